#pragma once

// Firmware loading into device flash: requests, answers, page descriptors, error texts and
// the names of the page locks.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

enum class IapOp : int {
    General = 1,    // general parameters of the IAP module
    Descriptor = 2, // page descriptor
    Erase = 3,
    WriteFragment = 4,
    Activate = 5, // page 0 = the loader
    Update = 6,   // page 0 = all pages
};

// Bytes of image per write request; the image length must be a multiple of it.
inline constexpr int kIapFragmentBytes = 32;
// Fragment numbers have 14 bits: a longer image cannot be numbered.
inline constexpr std::int64_t kIapMaxImageBytes = 524288;
inline constexpr int kIapMaxFragments = 1 << 14;
inline constexpr int kIapShortRequestBytes = 4;
inline constexpr int kIapFragmentRequestBytes = 48;
// The answer payload is unpacked into a buffer of this size.
inline constexpr int kIapPayloadBytes = 40;
inline constexpr int kIapMaxPages = 8;

// The 4-byte request of every operation but a write.
std::array<std::uint8_t, kIapShortRequestBytes> BuildIapShortRequest(IapOp op, int page);

// The 48-byte write request of one fragment: bit 5 of byte 0 on every fragment but the
// last, the 14-bit fragment number over bytes 1-3, the 32 data bytes as 11 groups of four
// sextets (the last group's third byte is padding 0). `fragment` is 0..16383.
std::array<std::uint8_t, kIapFragmentRequestBytes> BuildIapFragmentRequest(std::span<const std::uint8_t, 32> data,
                                                                           int page, int fragment, bool last);

// The four header bytes of an answer (and of a request: the same layout).
struct IapHeader {
    int op = 0;         // bits 0-4 of byte 0
    bool error = false; // bit 5 of byte 0
    int page = 0;       // bits 0-3 of byte 1
    int fragment = 0;   // 14 bits
    bool operator==(const IapHeader&) const = default;
};

IapHeader DecodeIapHeader(std::uint8_t h0, std::uint8_t h1, std::uint8_t h2, std::uint8_t h3) noexcept;

// Unpacks payload sextets, four to three bytes, into at most kIapPayloadBytes bytes. An
// incomplete last group gives the bytes its sextets hold whole.
std::vector<std::uint8_t> UnpackIapPayload(std::span<const std::uint8_t> sextets);

// One decoded answer, from the sextets that follow the answer's marker (device mode: the
// data after the sub-function byte; slot mode: the data after the marker byte 1).
struct IapAnswer {
    IapHeader header;
    int errorCode = 0;                 // on an error answer
    std::vector<std::uint8_t> payload; // otherwise: the unpacked payload
};

// Needs the four header bytes; nullopt when they are missing.
std::optional<IapAnswer> DecodeIapAnswer(std::span<const std::uint8_t> sextets);

struct IapGeneral {
    int hardwarePart = 0; // required hardware part of the loader
    int softwarePart = 0; // required software part of the loader
    int pageCount = 0;
    int loaderInactive = 0; // 0: the loader is active
};

// Needs at least 4 payload bytes.
std::optional<IapGeneral> DecodeIapGeneral(std::span<const std::uint8_t> payload);

enum class PageState { Empty, Image, Loading, Garbage };

struct PageDescriptor {
    std::uint8_t stateByte = 0;
    PageState state = PageState::Garbage;
    bool active = false; // only with an image
    int length = 0;
    int hardwarePart = 0;
    int softwarePart = 0;
    std::string descriptor; // UTF-8, up to the first zero
};

// Needs at least 16 payload bytes.
std::optional<PageDescriptor> DecodePageDescriptor(std::span<const std::uint8_t> payload);

// The device's text for an error code; "???" for an unknown one.
std::string IapErrorText(int code);
// " (%d) %s" with the code and its text.
std::string IapErrorSuffix(int code);

// How a fragment's acknowledgement compares with the fragment sent.
enum class FragmentAck {
    Acknowledged, // the next number, or the same number for the last fragment
    Repeated,     // the same number, not the last fragment: a failed wait, sent again
    Broken,       // anything else: the sequence is broken
};
FragmentAck CheckFragmentAck(int sent, bool last, int reported) noexcept;
// The number the device must report for the fragment sent.
int ExpectedFragmentAck(int sent, bool last) noexcept;

// The names of the locks one process holds on a flash page: with the device number in
// device mode, without it in slot mode.
std::string PageLockName(int module, int slot, int device, int page);
std::string PageLockName(int module, int slot, int page);
