#pragma once

// NVRAM requests to one device and the matching of its replies.
//
// One request is outstanding at a time. The worker thread begins a request (which clears the
// reply event and records what answers it), sends it and waits on the reply event; the GUI
// thread feeds every received pack to OnPack, which fills the request state and sets the
// events. Busy and ready notices of the slot hold the worker back; Cancel wakes it from any
// of its waits. All shared state is behind one mutex.

#include "core/bus/pack.h"
#include "core/bus/pack_frame.h"
#include "platform/clock.h"
#include "platform/event.h"
#include "core/nvram/nvram_image.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <span>

namespace nvram {

// Kind byte of every Sollix request frame.
inline constexpr int kRequestKind = 16;
// Device-request sub-commands.
inline constexpr int kSubIdentify = 0;
inline constexpr int kSubNvram = 15;

// The four data sextets of a word read: [w, 0, 0, 0].
std::array<std::uint8_t, 4> WordReadData(int word) noexcept;
// The four data sextets of a byte write of `value` at `address` (11 address bits).
std::array<std::uint8_t, 4> ByteWriteData(int address, int value) noexcept;

enum class WordKind : std::uint8_t { Write = 0, Read = 1 };

// What the identify reply of a lift unit says.
struct UnitIdentity {
    int type = 0;
    int subtype = 0;
    int flags = 0; // bits 2-3 of the second data sextet, in place
    bool nvramSupport = false;
};

// What the node information reply of a slot says.
struct NodeIdentity {
    int nodeKind = -1;
    std::array<int, 4> values{}; // the first two: firmware major and minor
};

// The answer to the request in progress, as the worker reads it after a wake-up.
struct ReplyState {
    bool answered = false;   // a reply to this request came (accepted, refused or undecodable)
    bool refused = false;    // the device refused the word or identify request
    bool badReply = false;   // a word reply could not be decoded
    bool busyNotice = false; // the slot said busy since the request began
    std::uint16_t value = 0;
    std::array<std::uint8_t, kBlockSize> block{};
};

class CNvramExchange {
public:
    enum class Mode { LiftUnit, LinkController };

    // The device at (module, slot) and, for a lift unit, bus address `address`.
    CNvramExchange(Mode mode, int module, int slot, int address,
                   platform::Clock& clock = platform::SystemClock::Instance());

    Mode GetMode() const noexcept { return m_Mode; }

    // --- worker side ---
    // Each clears the reply event and both marks, and records what answers it.
    void BeginIdentify();
    void BeginNodeInfo();
    void BeginWordRead(int word);
    void BeginByteWrite(int address, std::uint8_t value);
    void BeginBlockRead(int offset);
    // Keeps the first 32 bytes of `data` as the block to send.
    void BeginBlockWrite(int offset, std::span<const std::uint8_t> data);

    // Waits for a wake-up of the reply event (reply, busy notice, cancel) up to `limit`.
    bool WaitReply(platform::Duration limit);
    // Waits until the slot is not busy. False when cancelled first.
    bool WaitWhileBusy();

    // Around every request handed to the link, whose call may block until the server answers:
    // false, and nothing marked, when the job is cancelled already (the request is not sent).
    bool EnterLinkCall() noexcept;
    void LeaveLinkCall() noexcept { m_InLinkCall.store(false); }

    bool IsBusy() const;
    bool IsCancelled() const noexcept { return m_Cancel.load(); }
    void ClearCancel() noexcept { m_Cancel.store(false); }

    ReplyState Reply() const;
    UnitIdentity Unit() const;
    NodeIdentity Node() const;
    // The data byte of the last byte write, for a re-send.
    std::uint8_t DataByte() const;
    std::array<std::uint8_t, kBlockSize> BlockToSend() const;

    // --- GUI side ---
    // Matches every pack of a received frame that passes the frame check.
    void OnFrame(const CPackFrame& frame);
    void OnPack(const CPack& pack);
    // The user's cancel: the running job ends at its next check; every wait wakes. A link call
    // the worker is in is not woken: InLinkCall tells the caller to end it (drop the connection).
    void Cancel();
    // Whether the worker is inside a link call. Read after Cancel: when false, the worker sends
    // nothing more.
    bool InLinkCall() const noexcept { return m_InLinkCall.load(); }
    // Closing: wakes every wait, including the busy wait, and keeps waking them.
    void Shutdown();

    // Packs from the device that matched nothing (counted, not logged).
    int IgnoredCount() const;
    // Whether the worker is blocked in a timed wait for a reply (not in the busy wait).
    bool IsWaitingForReply() const;
    // Whether the worker is blocked until the slot is ready.
    bool IsWaitingForReady() const;
    // Timed waits for a reply begun so far.
    int ReplyWaits() const noexcept { return m_ReplyWaits.load(); }

private:
    enum class Expect { Nothing, Identify, NodeInfo, Word, Block };

    void Begin(Expect expect, PackCommand command, int subCommand, int address, int count, WordKind kind);
    void MatchLiftUnit(const CPack& pack);
    void MatchLinkController(const CPack& pack);
    void OnNotice(const CPack& pack);

    const Mode m_Mode;
    const int m_Module;
    const int m_Slot;
    const int m_Address;

    mutable std::mutex m_Lock;
    Expect m_Expect = Expect::Nothing;
    PackCommand m_ExpectedCommand{};
    int m_ExpectedSub = 0;
    int m_ExpectedAddress = 0;
    int m_ExpectedCount = 0;
    WordKind m_ExpectedKind = WordKind::Read;
    ReplyState m_Reply;
    std::array<std::uint8_t, kBlockSize> m_SendBlock{};
    std::uint8_t m_DataByte = 0;
    bool m_Busy = false;
    UnitIdentity m_Unit;
    NodeIdentity m_Node;
    int m_Ignored = 0;

    std::atomic<bool> m_Cancel{false};
    std::atomic<bool> m_Shutdown{false};
    std::atomic<bool> m_InLinkCall{false};
    std::atomic<int> m_ReplyWaits{0};
    // Manual reset, created clear: a reply, a busy notice, a cancel.
    platform::Event m_ReplyEvent;
    // Manual reset, created set: clear while the slot reports busy.
    platform::Event m_ReadyEvent;
};

} // namespace nvram
