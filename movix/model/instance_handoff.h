#pragma once

// The hand-off record shared by every Movix of one user: a 585-byte file mapped into memory
// (mode 0600) in the user's runtime folder, a folder that nobody else can hold. The running monitor holds an exclusive lock on a
// lock file beside it, which the kernel releases when the monitor dies: a start that gets the
// lock is the monitor and resets the record. Later starts write their lift into the record
// one at a time (a writer lock), each waiting a bounded time for the previous lift to be taken.
//
// Layout, integers 32-bit little-endian, strings in the ANSI code page with a zero byte:
//   0 counter, 4 R, 8 N, 12 U, 16 S, 20 A, 24 pending, 28 B, 32 X, 36 D,
//   40 L[128], 168 I[16], 184 F[401].

#include "movix/model/lift.h"
#include "platform/clock.h"
#include "platform/private_folder.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace handoff {
inline constexpr std::size_t kSize = 585;
inline constexpr std::size_t kCounter = 0, kR = 4, kN = 8, kU = 12, kS = 16, kA = 20, kPending = 24, kB = 28, kX = 32,
                             kD = 36, kL = 40, kI = 168, kF = 184;
inline constexpr std::size_t kLSize = 128, kISize = 16, kFSize = 401;
inline constexpr char kRecordName[] = "movix-handoff";
inline constexpr char kMonitorLockName[] = "movix-monitor.lock";
inline constexpr char kWriterLockName[] = "movix-writer.lock";
inline constexpr char kWakeName[] = "movix-wake";
} // namespace handoff

// How long a later start waits for the record to be free before it gives up.
inline constexpr std::chrono::milliseconds kHandOffLimit{5000};

class InstanceHandOff {
public:
    // $XDG_RUNTIME_DIR when set and usable, else a per-user folder under the data home.
    static std::string DefaultFolder();

    explicit InstanceHandOff(std::string folder = DefaultFolder());
    // Releases the locks and the mapping; a monitor sets the counter back to -1.
    ~InstanceHandOff();
    InstanceHandOff(const InstanceHandOff&) = delete;
    InstanceHandOff& operator=(const InstanceHandOff&) = delete;

    // Opens (creates) the record and the lock files in the folder, which must be private to
    // the user (platform/private_folder.h); false with the reason, and in `code` the system's
    // error code, or 0 when the folder or a file was refused.
    bool Open(std::string& error, int* code = nullptr);
    // Takes the monitor's lock when nobody holds it: this process is the monitor and the record
    // starts afresh (counter 0). False when another monitor runs; the counter is raised then.
    bool BecomeMonitor();
    bool IsMonitor() const noexcept { return m_Monitor; }

    // A later start hands its lift over: under the writer lock, waits at most `limit` for the
    // record to be free, writes the fields (L, I, F converted and cut to 127, 15 and 400
    // characters) and sets pending last. False when the record stayed busy or is not open. The
    // limit runs on `clock`; the record is looked at every 2 ms of real time.
    bool Hand(const LiftSettings& lift, std::chrono::milliseconds limit = kHandOffLimit,
              platform::Clock& clock = platform::SystemClock::Instance());

    enum class HandOver {
        Taken,    // the monitor took the lift
        NotTaken, // written, but no monitor took it within the limit: withdrawn again
        Busy,     // the record stayed busy: nothing written
        Monitor,  // the monitor let go meanwhile: this process is the monitor now, nothing handed
    };
    // A later start's whole hand-over: as Hand, then, still under the writer lock, waits
    // within the same limit until the monitor has taken the lift. A monitor that ends
    // meanwhile lets its lock go, and this process then becomes the monitor (the record
    // afresh), so that a start while the monitor is ending is never lost without a word.
    HandOver HandAndWait(const LiftSettings& lift, std::chrono::milliseconds limit = kHandOffLimit,
                         platform::Clock& clock = platform::SystemClock::Instance());
    // The monitor stops taking lifts (its frame is closing) and lets its lock go at once, so
    // that a start now waiting becomes the next monitor.
    void Resign();

    // The monitor's wake-up: a descriptor that turns readable when a later start has handed
    // a lift over (a named pipe beside the record), so that the monitor need not look at the
    // record on a timer; -1 when the pipe cannot be had. Opened once; closed with the record.
    int WakeFd();
    // Empties the wake-up before the record is looked at.
    void ClearWake();

    enum class Taken { Nothing, Lift, Refused };
    // The monitor takes a waiting lift: strings read within their fields less one byte (at
    // most 127, 15 and 400 characters); a slot outside 0..15,
    // a module outside 0..255 or an address outside 1..127 is refused. Pending is cleared last
    // in every case.
    Taken Take(LiftSettings& lift);

    // The mapped bytes (tests).
    std::uint8_t* Data() noexcept { return m_Data; }

private:
    std::int32_t Read(std::size_t offset) const noexcept;
    void Write(std::size_t offset, std::int32_t value) noexcept;
    void Wake() const;
    // Under the writer lock: waits until the record is free and writes the lift (Taken here
    // means written), or, when `mayTakeOver`, becomes the monitor once the monitor lets go.
    HandOver WriteWhenFree(const LiftSettings& lift, platform::SteadyTime giveUp, platform::Clock& clock,
                           bool mayTakeOver);
    // Takes the monitor's lock if it is free, without waiting; the record then starts afresh.
    // The writer lock must be held.
    bool TakeOverIfFree();
    void Reset() noexcept;

    std::string m_Folder;
    platform::PrivateFolder m_Private;
    int m_WakeFd = -1;
    int m_RecordFd = -1;
    int m_MonitorFd = -1;
    int m_WriterFd = -1;
    std::uint8_t* m_Data = nullptr;
    bool m_Monitor = false;
    bool m_Counted = false;
};
