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
    // characters) and sets pending last. False when the record stayed busy or is not open.
    bool Hand(const LiftSettings& lift, std::chrono::milliseconds limit = kHandOffLimit);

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
