#pragma once

// Simulated node devices on the bus, each a station 0..15 with the device side of the link
// layer, as Kvintor's own side works: frames to its station or to all; an ident from
// Kvintor acknowledged by a mark on its next frame (or a mark-only frame), and every frame
// it sends carries the mark of the last ident it took; repeats acknowledged again and not
// executed; one frame of its own out at a time, with an ident, sent again until Kvintor's
// mark comes back, the answers made meanwhile waiting to go out together in the next.
//
// SimSlotDevice is a generic slot device: identification (40 → 8), 64 parameter words
// (42 → 10, 42 with a value → stored), status (56 → 24), restart (39 → words reloaded and a
// restart report until 56/7). A local-bus controller kind lists lift units in words 32..47
// and answers 57/2 with 25 and excludes with 49/0.

#include "core/bus/pack.h"
#include "peers/kvintor_bus/sim_bus.h"
#include "peers/kvintor_bus/sim_iap_module.h"

#include <array>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace peers {

// A lift unit behind a local-bus controller (forwarded requests 58 → 26).
struct SimLiftUnit {
    int type = 1;
    int subtype = 0;
    int flags = 0;
    bool nvram = true;
    bool iap = false;
    std::array<std::uint16_t, 32> nvramWords{};
    // Its flash, for requests 58/17 (answered 26/17); none: not answered.
    std::shared_ptr<SimIapModule> flash;
};

struct SimSlotConfig {
    int station = 3;                        // slot number = bus station
    int module = 12;                        // node module number
    int kind = 39;                          // node kind
    std::array<int, 4> info = {1, 5, 2, 0}; // firmware 1.05, API 2.0
    int value4 = 0;
    int value8 = 0;
    std::array<std::uint16_t, 64> words{};
    std::array<std::uint8_t, 4> status{};
    // Link controllers (kinds 37..39, 41, 50..53): 2048 bytes of memory, bytes 0..127 the
    // words; 45 reads and writes it. A nonzero memoryStatus answers every 45 with it.
    std::array<std::uint8_t, 2048> memory{};
    int memoryStatus = 0;
    // The slot equipment's own flash, for requests 46 with the marker 1 (answered by 14
    // with the marker); none: not answered. Set status[3] bit 0 to report it.
    std::shared_ptr<SimIapModule> flash;
    // Local-bus controllers: the lift units by address.
    std::map<int, SimLiftUnit> liftUnits;

    // Link-layer policies.
    bool neverAck = false;       // never carries Kvintor's mark
    bool omitMarks = false;      // replies without a mark (provokes resends)
    bool identZeroFirst = false; // its first frame carries ident 0
    bool silent = false;         // executes, never answers
    // Answers (and their marks) held back this long on the protocol clock: late answers.
    platform::Duration answerDelay{};
    // The answer of more than one pack goes out in two frames back to back, each with an
    // ident of its own and the mark (the second not waiting for Kvintor's mark of the first).
    bool splitReplies = false;
    // With splitReplies: the second frame waits until Kvintor's next frame was heard, and
    // carries the mark of the request it answers (a second half that comes late).
    bool lateSecondHalf = false;
    // A repeat of a frame already taken is answered by a frame holding only the mark, held
    // back this long on the protocol clock: a repeat answered late.
    platform::Duration repeatDelay{};
    int resendLimit = 5;
    platform::Duration resend = std::chrono::seconds(2);
};

class SimSlotDevice : public SimStation {
public:
    explicit SimSlotDevice(SimSlotConfig config);

    void OnLineFrame(SimBus& bus, std::span<const std::uint8_t> run) override;
    void Poll(SimBus& bus) override;
    platform::SteadyTime NextDue() const override;

    // Test controls and readings.
    void SetStatus(SimBus& bus, std::array<std::uint8_t, 4> status, bool report);
    // Sends a frame of its own (with an ident) holding `packs`.
    void SendPacks(SimBus& bus, const std::vector<CPack>& packs);
    std::uint16_t Word(int n) const;
    std::uint8_t MemoryByte(int address) const;
    int Executed(int command) const; // requests carried out, by command
    int Repeats() const;             // frames taken as repeats
    int RestartReports() const;
    int UnackedOwnFrames() const; // own frame out and answers waiting for Kvintor's mark
    SimSlotConfig Config() const;
    // A lift unit as it is now (its NVRAM words after writes); a default one when absent.
    SimLiftUnit Unit(int address) const;
    void SetPolicy(const SimSlotConfig& policy); // link-layer flags only
    // Puts `bytes` into the memory at `address` (as a write would, without a frame).
    void SetMemory(int address, std::span<const std::uint8_t> bytes);

private:
    struct Own {
        CPackFrame frame; // without a mark: each transmission carries the latest
        int ident = 0;
        int sends = 0;
        platform::SteadyTime next{};
    };

    // Words and memory as configured (start and restart).
    void Reload();
    void Execute(const CPack& pack, std::vector<CPack>& replies);
    void ExecuteMemory(const CPack& pack, std::vector<CPack>& replies);
    void ExecuteUnit(const CPack& pack, std::vector<CPack>& replies);
    // Answers now, or holds the answer (and the mark owed with it) back by answerDelay.
    void Answer(SimBus& bus, std::vector<CPack> replies, bool mark);
    void AnswerNow(SimBus& bus, std::vector<CPack> replies, bool mark);
    // Sends what is waiting: the next frame of its own once the last one was acknowledged,
    // else a mark-only frame when a mark is owed.
    void Pump(SimBus& bus);
    // The mark this device puts on its frames, when it puts one.
    bool Marks() const;
    void SendOwn(SimBus& bus);
    CPack From(PackCommand command, std::span<const std::uint8_t> data) const;
    int NextIdent();

    mutable std::mutex m_Lock;
    SimSlotConfig m_Config;
    std::array<std::uint16_t, 64> m_Words;
    std::array<std::uint8_t, 2048> m_Memory;
    std::map<int, SimLiftUnit> m_Units;
    int m_LastKvIdent = -1;
    bool m_OweMark = false;
    int m_Ident = 0;
    bool m_FirstFrame = true;
    std::optional<Own> m_Own;
    // The first half of a split answer, sent before m_Own and settled with it.
    std::optional<Own> m_FirstHalf;
    // A late second half: its frame with the mark it was made with, sent once Kvintor speaks.
    std::optional<std::vector<std::uint8_t>> m_LateHalf;
    std::deque<CPack> m_Waiting; // answers for the next frame of its own
    struct Held {
        std::vector<CPack> replies;
        bool mark = false;
        platform::SteadyTime due;
        bool markOnly = false; // the answer to a repeat
    };
    void SendMarkOnly(SimBus& bus);
    std::vector<Held> m_Held;
    std::map<int, int> m_Executed;
    int m_Repeats = 0;
    bool m_Restarting = false;
    int m_RestartReports = 0;
    platform::SteadyTime m_NextRestartReport{};
    std::array<std::uint8_t, 4> m_Status{};
};

} // namespace peers
