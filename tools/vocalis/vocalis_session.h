#pragma once

// Vocalis's dialog as a state machine, without a window: the identification of the unit, the
// self-test availability query, the measured values, NVRAM word 8 (the image's state) and the
// saving of the criterion, driven by received packs, timer ticks and the user's buttons.
// Everything runs on one thread (the window's); timers, requests, boxes and the window are
// reached through the interfaces below, so tests drive it with fakes and no clock.
//
// Saving writes NVRAM byte 10 (the criterion) and, when the image must be activated, byte 17
// after it, in one frame; the unit's echo of each write confirms it. Unconfirmed writes are
// sent again every write period, at most kWriteResends times, and then reported.

#include "core/app/message_box.h"
#include "core/bus/pack.h"
#include "core/bus/pack_frame.h"
#include "platform/clock.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vocalis {

// Kind bytes of the request frames.
inline constexpr int kIdentifyKind = 8; // identify and the self-test requests
inline constexpr int kNvramKind = 16;   // NVRAM word read and byte writes

// Self-test ops.
inline constexpr int kOpQuery = 63; // '?': is the self-test available
inline constexpr int kOpValues = 8; // read the values; with data 1: start a measurement
inline constexpr std::uint8_t kMeasureData = 1;

// NVRAM of the unit.
inline constexpr int kStateWord = 8;      // its high byte is byte 17
inline constexpr int kCriterionByte = 10; // the criterion in percent, 0: measurements off
inline constexpr int kStateByte = 17;     // 0x55: the image is active
inline constexpr std::uint8_t kActive = 0x55;
inline constexpr int kDefaultCriterion = 50; // set when the user enables measurements

// Unit types that have the self-test.
inline constexpr int kTypeMiral = 11;
inline constexpr int kTypeGarna = 12;

inline constexpr int kWriteResends = 5;

enum class TimerId { Spinner = 1, Identify = 2, Query = 3, Write = 4 };

struct Timing {
    platform::Duration spinner = std::chrono::milliseconds(500); // timer 1
    platform::Duration resend = std::chrono::milliseconds(5000); // timers 2 and 3
    platform::Duration write = std::chrono::milliseconds(5000);  // timer 4: unconfirmed writes
    int spinnerTicks = 25;                                       // ticks shown; the next one gives up (13 s at 500 ms)

    // Every period divided by `scale` (>= 1), at least 1 ms.
    Timing Scaled(double scale) const;
};

// ZORV_TIME_SCALE's value: a number from 1 to 1000; nullopt for anything else.
std::optional<double> ParseTimeScale(const std::string& text);

class ITimers {
public:
    virtual ~ITimers() = default;
    // (Re)starts the periodic timer.
    virtual void Start(TimerId id, platform::Duration period) = 0;
    virtual void Kill(TimerId id) = 0;
};

struct ByteWrite {
    int address = 0;
    std::uint8_t value = 0;
    bool operator==(const ByteWrite&) const = default;
};

// The requests toward the unit, each sent at once. May throw ErrorXML (the link's second
// failure), which leaves the session to the window's error handling.
class IRequests {
public:
    virtual ~IRequests() = default;
    virtual void Identify() = 0;
    virtual void SelfTest(int op, std::span<const std::uint8_t> data) = 0;
    virtual void ReadWord(int word) = 0;
    // All writes in one frame, in the given order.
    virtual void WriteBytes(std::span<const ByteWrite> writes) = 0;
};

// The window as the session sees it.
class IHost {
public:
    virtual ~IHost() = default;
    // The view changed (title, values, check box, buttons, scale).
    virtual void Changed() = 0;
    virtual void Beep() = 0;
    virtual BoxAnswer Box(const std::string& text, BoxButtons buttons, BoxIcon icon) = 0;
    // Closes the window; the program ends.
    virtual void Close() = 0;
};

using TextLoader = std::function<std::string(int id)>;

// What the window shows.
struct View {
    std::string title;
    bool valuesKnown = false; // the edits stay empty until the first values came
    int criterion = 0;
    int measured = 0;
    int average = 0;
    int attemptsLeft = 0;
    bool enabled = false;        // check box 3005
    bool checkEnabled = false;   // the check box can be used
    bool readEnabled = false;    // button 3008
    bool measureEnabled = false; // button 3006
    bool saveEnabled = false;    // button 3007
    bool criterionValid = false; // the scale shows the criterion, else it is grey
};

// Where the session is.
enum class Phase {
    Idle,        // the link did not start: nothing runs
    Identifying, // identify sent (timers 1 and 2)
    Querying,    // identified, the availability query sent (timers 1 and 3)
    Ready,       // the self-test is available
    Closed,      // the window was closed by a message
};

class CVocalisSession {
public:
    // `baseTitle`: the caption with the unit's address. The unit is at (module, slot, address)
    // on `channel`.
    CVocalisSession(IRequests& requests, ITimers& timers, IHost& host, TextLoader texts, std::string baseTitle,
                    int channel, int module, int slot, int address, Timing timing = {});

    // After the link's start: false leaves the session idle.
    void Open(bool linked);
    void OnTimer(TimerId id);
    // Every pack of a frame that is valid and came on the unit's channel.
    void OnFrame(const CPackFrame& frame);
    void OnPack(const CPack& pack);

    void OnReadValues();
    void OnMeasure();
    // The check box's new state: true checked, false cleared (a third state is not passed).
    void OnEnableClicked(bool checked);
    void OnSaveCriterion();
    // The scale was dragged to `criterion` (already limited to 1..100).
    void OnCriterionDragged(int criterion);

    const View& GetView() const noexcept { return m_View; }
    Phase GetPhase() const noexcept { return m_Phase; }
    // The program ends with code 1: the link did not start, or a message closed the window.
    bool Failed() const noexcept { return m_Failed; }
    bool StateKnown() const noexcept { return m_StateKnown; }
    int NvramState() const noexcept { return m_NvramState; }
    bool WritesPending() const noexcept { return !m_Pending.empty(); }
    // Packs that matched nothing (counted, not logged).
    int Ignored() const noexcept { return m_Ignored; }
    // Answers of the unit that no request of the current phase asked for: dropped.
    int OutOfTurn() const noexcept { return m_OutOfTurn; }

    // 1..100, NVRAM word 8 read, and the image active or measurements enabled (`enabled`).
    bool IsCriterionValid(bool enabled) const noexcept;

private:
    void OnIdentify(const CPack& pack);
    void OnSelfTest(const CPack& pack);
    void OnWordAccess(const CPack& pack);
    void OnWriteTick();
    // Kills every timer, shows the text with the error icon and closes the window.
    void Fail(int textId);
    void KillAll();
    void Refresh();
    std::string Text(int id) const;

    IRequests& m_Requests;
    ITimers& m_Timers;
    IHost& m_Host;
    TextLoader m_Texts;
    const std::string m_BaseTitle;
    const int m_Channel;
    const int m_Module;
    const int m_Slot;
    const int m_Address;
    const Timing m_Timing;

    Phase m_Phase = Phase::Idle;
    bool m_Failed = false;
    bool m_Identified = false;
    bool m_QueryAnswered = false;
    int m_SpinnerCount = 0;
    bool m_StateKnown = false;
    int m_NvramState = 0;
    bool m_SaveAllowed = false;
    bool m_SavingEnables = false; // the pending save enables measurements
    std::vector<ByteWrite> m_Pending;
    int m_Resends = 0;
    int m_Ignored = 0;
    int m_OutOfTurn = 0;
    bool m_WordAsked = false; // word 8 requested and not answered yet
    View m_View;
};

} // namespace vocalis
