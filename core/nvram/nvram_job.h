#pragma once

// The worker's jobs: detection of the device, save of its NVRAM into an image file and load
// of an image back, with the waits and re-sends of every request. Runs on the worker thread;
// the window sees it only through INvramJobHost (title step, log lines, both non-blocking)
// and the returned result, which the window turns into a message box.

#include "core/nvram/nvram_exchange.h"
#include "core/nvram/nvram_file.h"
#include "core/nvram/nvram_image.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace nvram {

enum class NvramJob { Detect = 1, Save = 2, Load = 3 };

// The one device that the command line names.
struct SollixTarget {
    int subnet = -1;        // N; 65536 + R on the manager server
    int module = 0;         // U
    int slot = -1;          // S
    int address = 0;        // A
    int manager = 0;        // R
    bool liftUnit = false;  // an address was given (-a, or -r)
    bool withSubnet = true; // log texts name the subnet (a serial-bus tool has none)
};

// How long the worker waits. Tests and the end-to-end runs shorten them.
struct NvramTimeouts {
    platform::Duration detect = std::chrono::milliseconds(2000); // one detection attempt
    platform::Duration reply = std::chrono::milliseconds(30000); // one sending of a request
};

inline constexpr int kDetectAttempts = 5;
inline constexpr int kSendings = 5;

// The requests of the worker toward the device; each is sent at once. May throw ErrorXML
// (the link's second failure); the job then ends with that error.
class INvramRequests {
public:
    virtual ~INvramRequests() = default;
    virtual void Identify() = 0;
    virtual void NodeInfo() = 0;
    virtual void ReadWord(int word) = 0;
    virtual void WriteByte(int address, std::uint8_t value) = 0;
    virtual void ReadBlock(int offset) = 0;
    virtual void WriteBlock(int offset, std::span<const std::uint8_t> data) = 0;
    virtual void Restart() = 0;
};

// What the worker shows while it runs. Both calls return at once.
class INvramJobHost {
public:
    virtual ~INvramJobHost() = default;
    // The step text after the title; empty: the plain title again.
    virtual void ShowStep(const std::string& step) = 0;
    virtual void WriteLog(const std::string& line) = 0;
};

using TextLoader = std::function<std::string(int id)>;

struct NvramJobResult {
    enum class End { Done, Cancelled, Failed };
    End end = End::Done;
    std::string message;      // shown in an error box when not empty
    int code = 0;             // system error or HRESULT for the error line; 0: the text alone
    bool closeWindow = false; // a detection that did not find the device
    // A save or load that failed on its way: where it stopped and what it left, shown after
    // the message.
    std::string consequence;

    bool operator==(const NvramJobResult&) const = default;
};

// What detection found.
struct DetectedDevice {
    UnitIdentity unit;
    std::uint16_t version = 0; // word 0
    int nvramState = 0;        // high byte of word 8
    NodeIdentity node;
};

class CNvramJobRunner {
public:
    CNvramJobRunner(const SollixTarget& target, CNvramExchange& exchange, INvramRequests& requests, INvramJobHost& host,
                    TextLoader texts, NvramTimeouts timeouts = {});

    NvramJobResult Detect();
    // Reads the device into a new file at `path`.
    NvramJobResult Save(const std::string& path);
    // Writes an image that the caller has read and checked (see PrepareLoad).
    NvramJobResult Load(const std::string& path, std::span<const std::uint8_t> image);

    const DetectedDevice& Device() const noexcept { return m_Device; }

    // The log line body of a save or load: "N:U:S:A - выгрузка NVRAM в файл <path>" and so on.
    std::string LogText(NvramJob job, const std::string& path) const;

private:
    struct Stop;
    // How far a save or load came: the place its title showed, and what the device took.
    struct Reached {
        int shown = 0; // 0: the closing state byte of a lift-unit load
        int total = 0;
        int confirmed = 0;  // bytes the device confirmed (load)
        bool before = true; // no step yet
        bool whole = false; // the device gave everything: only the file was left to write
    };

    // The texts of a failure name `shownNumber`.
    std::uint16_t ReadNvramWord(int word, int shownNumber);
    void WriteNvramByte(int address, std::uint8_t value, const std::string& noAnswer, const std::string& badReply);
    std::array<std::uint8_t, kBlockSize> ReadMemoryBlock(int offset, const std::string& noAnswer);
    void WriteMemoryBlock(int offset, std::span<const std::uint8_t> data, const std::string& noAnswer);
    // One request with its waits and re-sends: begun, sent once the slot is not busy, sent again
    // after a wait without an answer (a busy slot's does not count), until `done` takes a reply.
    // kSendings sendings without one end the job with `noAnswer`.
    ReplyState Exchange(const std::function<void()>& begin, const std::function<void()>& send,
                        const std::string& noAnswer, const std::function<bool(const ReplyState&)>& done);
    // One word request; returns the value.
    std::uint16_t WordExchange(const std::function<void()>& begin, const std::function<void()>& send,
                               const std::string& noAnswer, const std::string& badReply);
    // One block request; returns the block of its reply.
    std::array<std::uint8_t, kBlockSize> BlockExchange(const std::function<void()>& begin,
                                                       const std::function<void()>& send, const std::string& noAnswer);
    // Hands one request to the link, unless the job is cancelled (then it stops the job).
    void Send(const std::function<void()>& send);
    void DetectSteps();
    void SaveSteps(std::vector<std::uint8_t>& image);
    void LoadSteps(std::span<const std::uint8_t> image);
    // Runs a job's steps; a Stop or the link's failure (ErrorXML) ends them with its result.
    NvramJobResult RunSteps(const std::function<void()>& steps);
    NvramJobResult Finish(NvramJob job, NvramJobResult result, const std::string& logText);
    // A failed save or load: its end line, and where it stopped and what it left, into the
    // result. `read` bytes of a save lie in `partial`; `targetKept` names the old file.
    void BrokenOff(NvramJob job, NvramJobResult& result, const std::string& logText, std::int64_t read = 0,
                   const std::string& partial = {}, const std::string& targetKept = {});
    std::string Text(int id) const;

    const SollixTarget m_Target;
    CNvramExchange& m_Exchange;
    INvramRequests& m_Requests;
    INvramJobHost& m_Host;
    TextLoader m_Texts;
    NvramTimeouts m_Timeouts;
    DetectedDevice m_Device;
    Reached m_Reached;
};

// --- Preparing a save or a load on the window's side ----------------------------------

struct FilePreparation {
    // Not empty: the job is refused with this text (and `code` when a system error), without
    // a question.
    std::string error;
    int code = 0;
    // Texts to ask, in order, before the job; a "no" to any ends it without a message.
    std::vector<std::string> questions;
};
using SavePreparation = FilePreparation;

struct LoadPreparation : FilePreparation {
    std::vector<std::uint8_t> image;
};

// Checks the file a save will write, named as it will be written: refused as the save would
// refuse it (write-protected, not a regular file, a folder that does not take it), else a
// question when it exists.
SavePreparation PrepareSave(const std::string& path, const TextLoader& texts);

// Reads and checks an image for the device: open, size, read, the sizes the device takes,
// then (lift unit) the version word against the unit's and the state byte.
LoadPreparation PrepareLoad(const std::string& path, bool liftUnit, std::uint16_t unitVersion, const TextLoader& texts);

} // namespace nvram
