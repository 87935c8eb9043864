#include "platform/serial_port.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

namespace platform {

namespace {

int Errno() { return errno != 0 ? errno : EIO; }

std::string ProgramOf(long pid)
{
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    if (name.empty())
        return {};
    return name + " (pid " + std::to_string(pid) + ")";
}

// The pid holding an flock on the file `st` names, from /proc/locks
// ("1: FLOCK  ADVISORY  WRITE 1234 00:05:87 0 EOF"); 0 when none.
long LockHolder(const struct stat& st)
{
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
        std::istringstream in(line);
        std::string id, type, mode, access, where;
        long pid = 0;
        if (!(in >> id >> type) || type == "->" || !(in >> mode >> access >> pid >> where) || type != "FLOCK")
            continue;
        unsigned maj = 0, min = 0;
        unsigned long long ino = 0;
        if (std::sscanf(where.c_str(), "%x:%x:%llu", &maj, &min, &ino) == 3 && maj == major(st.st_dev) &&
            min == minor(st.st_dev) && ino == st.st_ino)
            return pid;
    }
    return 0;
}

// A process with `device` open, from /proc/<pid>/fd; 0 when none can be seen.
long OpenerOf(const std::filesystem::path& device)
{
    std::error_code ec;
    for (const auto& process : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = process.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::error_code fdError;
        for (const auto& fd : std::filesystem::directory_iterator(process.path() / "fd", fdError)) {
            std::error_code linkError;
            if (std::filesystem::read_symlink(fd.path(), linkError) == device)
                return std::stol(name);
        }
    }
    return 0;
}

} // namespace

std::string DeviceHolder(const std::string& path)
{
    struct stat st { };
    if (::stat(path.c_str(), &st) != 0)
        return {};
    long pid = LockHolder(st);
    if (pid == 0) {
        std::error_code ec;
        const auto device = std::filesystem::canonical(path, ec);
        pid = ec ? 0 : OpenerOf(device);
    }
    return pid != 0 ? ProgramOf(pid) : std::string();
}

std::string SerialDevicePath(const std::string& name)
{
    if (name.empty() || name.front() == '/')
        return name;
    return "/dev/" + name;
}

bool IsPseudoTerminal(const std::string& path)
{
    struct stat st { };
    if (::stat(path.c_str(), &st) != 0 || !S_ISCHR(st.st_mode))
        return false;
    // Unix98 pty slaves: majors 136..143 (/dev/pts/N).
    const unsigned m = major(st.st_rdev);
    return m >= 136 && m <= 143;
}

int ModemLinesPort::Open(const std::string& name, int baud)
{
    m_Emulated = m_EmulateAlways || IsPseudoTerminal(SerialDevicePath(name));
    m_Lines.SetDtr(true);
    return m_Termios.Open(name, baud);
}

unsigned TermiosSerialPort::SpeedConstant(int baud)
{
    switch (baud) {
    case 1200:
        return B1200;
    case 2400:
        return B2400;
    case 4800:
        return B4800;
    case 9600:
        return B9600;
    case 19200:
        return B19200;
    case 38400:
        return B38400;
    case 57600:
        return B57600;
    case 115200:
        return B115200;
    default:
        return 0;
    }
}

TermiosSerialPort::TermiosSerialPort() { m_WakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK); }

TermiosSerialPort::~TermiosSerialPort()
{
    Close();
    if (m_WakeFd >= 0)
        ::close(m_WakeFd);
}

int TermiosSerialPort::Open(const std::string& name, int baud)
{
    Close();
    m_Holder.clear();
    const unsigned speed = SpeedConstant(baud);
    if (speed == 0)
        return EINVAL;
    const std::string path = SerialDevicePath(name);
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int err = Errno();
        if (err == EBUSY)
            m_Holder = DeviceHolder(path);
        return err;
    }
    // Exclusive: a second open by anyone but root fails with EBUSY; the lock stops root too
    // (it goes with the descriptor: closing it frees the port, also when the holder dies).
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno == EWOULDBLOCK ? EBUSY : Errno();
        ::close(fd);
        if (err == EBUSY)
            m_Holder = DeviceHolder(path);
        return err;
    }
    if (::ioctl(fd, TIOCEXCL) != 0) {
        const int err = Errno();
        ::close(fd);
        return err;
    }
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) {
        const int err = Errno();
        ::close(fd);
        return err;
    }
    ::cfmakeraw(&tio);
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
    tio.c_cflag |= CS8 | CREAD | CLOCAL;
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (::cfsetispeed(&tio, speed) != 0 || ::cfsetospeed(&tio, speed) != 0 || ::tcsetattr(fd, TCSANOW, &tio) != 0) {
        const int err = Errno();
        ::close(fd);
        return err;
    }
    ::tcflush(fd, TCIOFLUSH);
    m_Fd = fd;
    if (m_WakeFd >= 0) {
        std::uint64_t drain = 0;
        [[maybe_unused]] const auto n = ::read(m_WakeFd, &drain, sizeof drain);
    }
    return 0;
}

void TermiosSerialPort::Close()
{
    if (m_Fd < 0)
        return;
    ::close(m_Fd);
    m_Fd = -1;
}

bool TermiosSerialPort::IsOpen() const { return m_Fd >= 0; }

int TermiosSerialPort::SetDtr(bool on)
{
    if (m_Fd < 0)
        return EBADF;
    int bits = TIOCM_DTR;
    return ::ioctl(m_Fd, on ? TIOCMBIS : TIOCMBIC, &bits) == 0 ? 0 : Errno();
}

int TermiosSerialPort::GetDsr(bool& on)
{
    on = false;
    if (m_Fd < 0)
        return EBADF;
    int bits = 0;
    if (::ioctl(m_Fd, TIOCMGET, &bits) != 0)
        return Errno();
    on = (bits & TIOCM_DSR) != 0;
    return 0;
}

int TermiosSerialPort::Write(std::span<const std::uint8_t> bytes)
{
    if (m_Fd < 0)
        return -EBADF;
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_Fd, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN) {
            // The driver's buffer is full: wait for room, a bounded time.
            pollfd p{m_Fd, POLLOUT, 0};
            if (::poll(&p, 1, 1000) > 0)
                continue;
        }
        return done > 0 ? static_cast<int>(done) : -Errno();
    }
    return static_cast<int>(done);
}

int TermiosSerialPort::OutputPending()
{
    if (m_Fd < 0)
        return -1;
    int pending = 0;
    return ::ioctl(m_Fd, TIOCOUTQ, &pending) == 0 ? pending : -1;
}

int TermiosSerialPort::Read(std::span<std::uint8_t> buffer, std::chrono::milliseconds limit)
{
    if (m_Fd < 0)
        return -EBADF;
    pollfd fds[2] = {{m_Fd, POLLIN, 0}, {m_WakeFd, POLLIN, 0}};
    const int count = m_WakeFd >= 0 ? 2 : 1;
    const int r = ::poll(fds, static_cast<nfds_t>(count), static_cast<int>(limit.count()));
    if (r < 0)
        return errno == EINTR ? 0 : -Errno();
    if (count == 2 && (fds[1].revents & POLLIN) != 0) {
        std::uint64_t drain = 0;
        [[maybe_unused]] const auto n = ::read(m_WakeFd, &drain, sizeof drain);
        return 0;
    }
    if ((fds[0].revents & (POLLERR | POLLNVAL)) != 0)
        return -EIO;
    if ((fds[0].revents & POLLHUP) != 0 && (fds[0].revents & POLLIN) == 0)
        return -EIO; // a pty whose other side is gone
    if ((fds[0].revents & POLLIN) == 0)
        return 0;
    const ssize_t n = ::read(m_Fd, buffer.data(), buffer.size());
    if (n < 0)
        return (errno == EAGAIN || errno == EINTR) ? 0 : -Errno();
    return static_cast<int>(n);
}

void TermiosSerialPort::Wake()
{
    if (m_WakeFd >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto n = ::write(m_WakeFd, &one, sizeof one);
    }
}

void TermiosSerialPort::Purge()
{
    if (m_Fd >= 0)
        ::tcflush(m_Fd, TCIOFLUSH);
}

} // namespace platform
