#pragma once

// The parameter memory of a link controller as the parameter dialogs exchange it: the sound
// levels, the memory requests and answers, the writes of one save and the restart after it.
//
// A save hands its writes to the station queue one batch per write; the restart goes out only
// once every one was acknowledged. The first that fails ends the save: what is still queued
// of it is dropped, and the failure can say which writes the device took.

#include "kvintor/link/kv_tree.h"
#include "kvintor/link/queue_out.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

class CPack;

namespace kvparams {

inline constexpr int kMemoryKind = 32;
inline constexpr int kSoundAddress = 22;
inline constexpr int kTimingAddress = 38;
inline constexpr int kRadioAddress = 42;
inline constexpr int kRowBase = 128;
inline constexpr int kRowSize = 32;
inline constexpr int kPasswordAddress = 684;
inline constexpr const char* kKeyPlaceholder = "********";

constexpr int RowAddress(int k) noexcept { return kRowBase + kRowSize * k; }

// Sound level 1..16 from its two memory bytes (high byte first), clamped.
int SoundLevelFromBytes(std::uint8_t first, std::uint8_t second) noexcept;
// The parameter word (11 or 12) that stores `level`: byte-swapped level × 16.
std::uint16_t SoundLevelWord(int level) noexcept;
// Parameter word n of memory bytes 2n (low) and 2n + 1 (high).
constexpr std::uint16_t WordOf(std::uint8_t low, std::uint8_t high) noexcept
{
    return static_cast<std::uint16_t>(low | (high << 8));
}

// A memory answer (13) with status 0: its start address and bytes.
struct MemoryAnswer {
    int address = 0;
    std::vector<std::uint8_t> bytes;
};
// Only for a command-13 pack with status 0 (error answers change nothing).
std::optional<MemoryAnswer> TakeMemoryAnswer(const CPack& pack);

// One save: parameter words, memory blocks, the password bytes, in this order.
struct MemoryWrites {
    std::vector<std::pair<int, std::uint16_t>> words;
    std::vector<std::pair<int, std::vector<std::uint8_t>>> blocks;
    std::optional<std::array<std::uint8_t, 4>> password;

    // The device memory after these writes on top of `memory` (2048 bytes).
    void ApplyTo(std::span<std::uint8_t> memory) const;
};

// Memory read of `count` bytes at `address` (kind 32), not flushed.
bool RequestMemory(KvSlot& slot, int address, int count);
// The length of the memory answer to a read of `count` bytes.
constexpr int MemoryAnswerLength(int count) noexcept { return 10 + (count + 2) / 3 * 4; }
// The reads split into frames whose answers fit one answering frame each: a device answers
// a frame with one frame, and every further frame of its answer would make the link layer
// send the next request again.
std::vector<std::vector<std::pair<int, int>>> AnswerSizedGroups(const std::vector<std::pair<int, int>>& reads);

// The writes of one save on their way: each write (a word, a memory block, the password)
// settles on its own.
class WriteBatch {
public:
    enum class What { Word, Block, Password };
    struct Part {
        What what = What::Word;
        int number = 0; // word number or block address
        int size = 0;   // block bytes
        std::shared_ptr<SendBatch> batch;
    };

    // Failed as soon as one write failed or the save was cancelled; delivered once all were.
    SendBatch::Result Get() const;
    // Ends the save: nothing of it that has not gone out yet goes out.
    void Cancel() const;
    // The writes the device acknowledged, for the failure box: "слова 11–12, 19–22; байты
    // памяти 128–191, 676–683; пароль"; empty when none.
    std::string Confirmed() const;

    // The group of the parts' batches: the first write that fails ends it, at once, in the
    // station queue itself.
    std::shared_ptr<SendBatch> save = std::make_shared<SendBatch>();
    std::vector<Part> parts;
};

// Adds each write (kind 32) and flushes it as a batch of its own; nullopt when the port
// refused one (then nothing of the save waits).
std::optional<WriteBatch> SendWrites(KvSlot& slot, const MemoryWrites& writes);
// The restart after a save: command 39 with data 0 (kind 32), flushed without acknowledgement.
void SendRestart(KvSlot& slot);

// Whether a key text is to be written: edited and not the placeholder.
bool KeyChanged(bool edited, const std::string& text) noexcept;
// The key field after the password bytes came: empty when no key is set (first byte 00/FF).
std::string KeyFieldAfterRead(std::span<const std::uint8_t> password);

// Text of at most `field` bytes (windows-1251) followed by CR when shorter, padded with FF.
std::vector<std::uint8_t> FieldText(const std::string& utf8, std::size_t field);
// The text of a device's field as an edit shows it and FieldText writes it back: up to the
// first byte the edit cannot show (FF, CR, NUL, any other control byte, the byte
// windows-1251 leaves undefined), or the end of the field.
std::string ReadFieldText(std::span<const std::uint8_t> bytes);
// Where the field holds bytes past its shown text that a save of that text drops (1-based):
// a byte the edit cannot show with more after it, or text after a NUL. A text ended by CR,
// by FF or by NUL padding to the end drops nothing.
std::optional<int> UnshownFrom(std::span<const std::uint8_t> bytes);
// The place (1-based) of the first character of a typed text that the device's field cannot
// hold: one windows-1251 does not have, or a control character; nullopt when all can.
std::optional<int> UnwritableAt(const std::string& utf8);

} // namespace kvparams
