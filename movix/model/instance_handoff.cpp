#include "movix/model/instance_handoff.h"

#include "platform/error_text.h"

#include "platform/codepage.h"
#include "platform/private_folder.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// The last byte of a field is its terminator's, whatever a writer left there.
std::string ReadString(const std::uint8_t* field, std::size_t size)
{
    const std::size_t length = ::strnlen(reinterpret_cast<const char*>(field), size - 1);
    const std::string_view raw(reinterpret_cast<const char*>(field), length);
    return platform::Cp1251ToUtf8(raw).text;
}

void WriteString(std::uint8_t* field, std::size_t size, const std::string& utf8)
{
    std::memset(field, 0, size);
    std::string ansi = platform::Utf8ToCp1251(utf8).text;
    if (ansi.size() > size - 1)
        ansi.resize(size - 1);
    std::memcpy(field, ansi.data(), ansi.size());
}

// The writer lock, waited for until `giveUp`.
bool LockWriter(int fd, platform::SteadyTime giveUp, platform::Clock& clock)
{
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (clock.SteadyNow() >= giveUp)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

} // namespace

std::string InstanceHandOff::DefaultFolder()
{
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        struct stat st { };
        if (::stat(runtime, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid())
            return runtime;
    }
    std::string base;
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data)
        base = data;
    else if (const char* home = std::getenv("HOME"); home && *home)
        base = std::string(home) + "/.local/share";
    else
        base = "/tmp/movix-" + std::to_string(::getuid());
    return base + "/ZORV/Movix";
}

InstanceHandOff::InstanceHandOff(std::string folder) : m_Folder(std::move(folder)) { }

InstanceHandOff::~InstanceHandOff()
{
    if (m_Data) {
        if (m_Counted)
            std::atomic_ref<std::int32_t>(*reinterpret_cast<std::int32_t*>(m_Data + handoff::kCounter)).fetch_sub(1);
        ::munmap(m_Data, handoff::kSize);
    }
    for (int fd : {m_WakeFd, m_WriterFd, m_MonitorFd, m_RecordFd})
        if (fd >= 0)
            ::close(fd);
}

bool InstanceHandOff::Open(std::string& error, int* code)
{
    platform::PrivateFolder& folder = m_Private;
    platform::FolderError refused;
    const auto fail = [&](int errorCode, std::string text) {
        if (code != nullptr)
            *code = errorCode;
        error = std::move(text);
        return false;
    };
    if (!folder.Open(m_Folder, refused))
        return fail(refused.code, refused.text);
    for (auto [fd, name] :
         {std::pair{&m_RecordFd, handoff::kRecordName}, std::pair{&m_MonitorFd, handoff::kMonitorLockName},
          std::pair{&m_WriterFd, handoff::kWriterLockName}}) {
        *fd = folder.OpenFile(name, refused);
        if (*fd < 0)
            return fail(refused.code, refused.text);
    }
    const std::string record = (folder.Path() / handoff::kRecordName).string();
    struct stat st { };
    if (::fstat(m_RecordFd, &st) != 0 ||
        (st.st_size != static_cast<off_t>(handoff::kSize) &&
         ::ftruncate(m_RecordFd, static_cast<off_t>(handoff::kSize)) != 0))
        return fail(errno, platform::ErrnoText(errno) + std::string(": ") + record);
    void* map = ::mmap(nullptr, handoff::kSize, PROT_READ | PROT_WRITE, MAP_SHARED, m_RecordFd, 0);
    if (map == MAP_FAILED)
        return fail(errno, platform::ErrnoText(errno) + std::string(": ") + record);
    m_Data = static_cast<std::uint8_t*>(map);
    return true;
}

std::int32_t InstanceHandOff::Read(std::size_t offset) const noexcept
{
    return std::atomic_ref<std::int32_t>(*reinterpret_cast<std::int32_t*>(m_Data + offset))
        .load(std::memory_order_acquire);
}

void InstanceHandOff::Write(std::size_t offset, std::int32_t value) noexcept
{
    std::atomic_ref<std::int32_t>(*reinterpret_cast<std::int32_t*>(m_Data + offset))
        .store(value, std::memory_order_release);
}

void InstanceHandOff::Reset() noexcept
{
    std::memset(m_Data, 0, handoff::kSize);
    Write(handoff::kD, -1);
    Write(handoff::kCounter, 0);
}

bool InstanceHandOff::BecomeMonitor()
{
    if (!m_Data)
        return false;
    if (::flock(m_MonitorFd, LOCK_EX | LOCK_NB) == 0) {
        // Nobody serves the record: whatever a crashed monitor left is void. A writer that
        // holds its lock is alive and waits for its lift to be taken: its record stays.
        if (::flock(m_WriterFd, LOCK_EX | LOCK_NB) == 0) {
            Reset();
            ::flock(m_WriterFd, LOCK_UN);
        } else {
            Write(handoff::kCounter, 0);
        }
        m_Monitor = true;
        m_Counted = true;
        return true;
    }
    std::atomic_ref<std::int32_t>(*reinterpret_cast<std::int32_t*>(m_Data + handoff::kCounter)).fetch_add(1);
    m_Counted = true;
    return false;
}

void InstanceHandOff::Resign()
{
    if (m_Monitor) {
        ::flock(m_MonitorFd, LOCK_UN);
        m_Monitor = false;
    }
}

bool InstanceHandOff::TakeOverIfFree()
{
    if (::flock(m_MonitorFd, LOCK_EX | LOCK_NB) != 0)
        return false;
    Reset();
    m_Monitor = true;
    return true;
}

InstanceHandOff::HandOver InstanceHandOff::WriteWhenFree(const LiftSettings& lift, platform::SteadyTime giveUp,
                                                         platform::Clock& clock, bool mayTakeOver)
{
    for (;;) {
        if (Read(handoff::kPending) == 0) {
            Write(handoff::kR, lift.managerIndex);
            Write(handoff::kN, lift.subnet);
            Write(handoff::kU, lift.module);
            Write(handoff::kS, lift.slot);
            Write(handoff::kA, lift.address);
            Write(handoff::kB, lift.floorBase);
            Write(handoff::kX, lift.permissions ? 1 : 0);
            Write(handoff::kD, lift.directChannel);
            WriteString(m_Data + handoff::kL, handoff::kLSize, lift.site);
            WriteString(m_Data + handoff::kI, handoff::kISize, lift.name);
            WriteString(m_Data + handoff::kF, handoff::kFSize, lift.floorLabels);
            Write(handoff::kPending, 1);
            Wake();
            return HandOver::Taken;
        }
        if (mayTakeOver && TakeOverIfFree())
            return HandOver::Monitor;
        if (clock.SteadyNow() >= giveUp)
            return HandOver::Busy;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

bool InstanceHandOff::Hand(const LiftSettings& lift, std::chrono::milliseconds limit, platform::Clock& clock)
{
    if (!m_Data)
        return false;
    const platform::SteadyTime giveUp = clock.DeadlineAfter(limit);
    if (!LockWriter(m_WriterFd, giveUp, clock))
        return false;
    const bool written = WriteWhenFree(lift, giveUp, clock, false) == HandOver::Taken;
    ::flock(m_WriterFd, LOCK_UN);
    return written;
}

InstanceHandOff::HandOver InstanceHandOff::HandAndWait(const LiftSettings& lift, std::chrono::milliseconds limit,
                                                       platform::Clock& clock)
{
    if (!m_Data)
        return HandOver::Busy;
    const platform::SteadyTime giveUp = clock.DeadlineAfter(limit);
    if (!LockWriter(m_WriterFd, giveUp, clock))
        return HandOver::Busy;
    HandOver result = WriteWhenFree(lift, giveUp, clock, true);
    while (result == HandOver::Taken && Read(handoff::kPending) != 0) {
        // Nobody else writes while the writer lock is held: a pending lift is this one.
        if (TakeOverIfFree()) {
            result = HandOver::Monitor;
        } else if (clock.SteadyNow() >= giveUp) {
            Write(handoff::kPending, 0);
            result = HandOver::NotTaken;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    ::flock(m_WriterFd, LOCK_UN);
    return result;
}

void InstanceHandOff::Wake() const
{
    // No reader (a monitor that watches no pipe): it looks at the record on its timer.
    platform::FolderError refused;
    const int fd = m_Private.OpenPipe(handoff::kWakeName, false, refused);
    if (fd < 0)
        return;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(fd, &byte, 1); // a full pipe is awake already
    ::close(fd);
}

int InstanceHandOff::WakeFd()
{
    if (m_WakeFd < 0 && m_Monitor) {
        platform::FolderError refused;
        m_WakeFd = m_Private.OpenPipe(handoff::kWakeName, true, refused);
    }
    return m_WakeFd;
}

void InstanceHandOff::ClearWake()
{
    char bytes[64];
    while (m_WakeFd >= 0 && ::read(m_WakeFd, bytes, sizeof bytes) > 0) { }
}

InstanceHandOff::Taken InstanceHandOff::Take(LiftSettings& lift)
{
    if (!m_Data || Read(handoff::kPending) == 0)
        return Taken::Nothing;
    LiftSettings got;
    got.managerIndex = Read(handoff::kR);
    got.subnet = Read(handoff::kN);
    got.module = Read(handoff::kU);
    got.slot = Read(handoff::kS);
    got.address = Read(handoff::kA);
    got.floorBase = Read(handoff::kB);
    got.permissions = Read(handoff::kX) != 0;
    got.directChannel = Read(handoff::kD);
    got.site = ReadString(m_Data + handoff::kL, handoff::kLSize);
    got.name = ReadString(m_Data + handoff::kI, handoff::kISize);
    got.floorLabels = ReadString(m_Data + handoff::kF, handoff::kFSize);
    Write(handoff::kPending, 0);
    if (!LiftAddressInRange(got.module, got.slot, got.address))
        return Taken::Refused;
    lift = std::move(got);
    return Taken::Lift;
}
