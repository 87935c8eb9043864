#pragma once

// The device side of firmware loading: a flash with a loader and numbered pages that
// answers IAP requests, with faults to switch on.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

class CPack;

struct SimIapPage {
    std::uint8_t state = 0x55; // 55 empty, AA image, BB being loaded, other: garbage
    bool active = false;
    std::vector<std::uint8_t> data;
    int hardwarePart = 0;
    int softwarePart = 0;
    std::string descriptor; // up to 8 characters, windows-1251
};

class SimIapModule {
public:
    int hardwarePart = 0x21;
    int softwarePart = 3;
    int loaderInactive = 1; // 0: the loader is active
    std::vector<SimIapPage> pages = std::vector<SimIapPage>(3);

    // Faults, each taking effect once.
    bool repeatAck = false;    // acknowledge a fragment with its own number
    bool jumpFragment = false; // acknowledge a fragment two numbers ahead
    bool badImage = false;     // answer the last fragment with error code 2
    bool silent = false;       // answer nothing (stays on)

    // The answer sextets (header, then payload or error code) to one request; nothing for
    // a request too short to read or while silent.
    std::optional<std::vector<std::uint8_t>> Handle(std::span<const std::uint8_t> request);

    // Requests seen, for tests.
    std::vector<std::vector<std::uint8_t>> requests;

private:
    int m_NextFragment = 0;
    int m_LoadingPage = 0;
    bool m_LoadComplete = false; // the loading page got its last fragment
};

// Packs carrying IAP answers back to the program at (module, slot): in slot mode a short
// command 14 with the marker 1 from the slot, in device mode a command 26 with
// sub-function 17 from the device at `address`, ending with the two-sextet trailer
// (refused: the device did not answer).
CPack BuildIapSlotAnswer(int dstModule, int dstSlot, int module, int slot, std::span<const std::uint8_t> answer);
CPack BuildIapDeviceAnswer(int dstModule, int dstSlot, int module, int slot, int address,
                           std::span<const std::uint8_t> answer, bool refused = false);
