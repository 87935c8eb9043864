#pragma once

// A serial port with modem lines, as the bus driver uses it. The termios port is the real
// one; the simulated bus (peers/) implements the same interface for tests and demos.

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace platform {

class SerialPort {
public:
    virtual ~SerialPort() = default;

    // Opens `name` exclusively, raw 8N1 at `baud`, no flow control. 0 on success, else an
    // errno value (EBUSY: another program has it). Opening an open port closes it first.
    virtual int Open(const std::string& name, int baud) = 0;
    // After an Open refused with EBUSY: the program that holds the port, "name (pid N)";
    // empty when it cannot be known.
    virtual std::string Holder() const { return {}; }
    // Releases the port; safe when closed.
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;

    // DTR on (true) or off. 0 or an errno value.
    virtual int SetDtr(bool on) = 0;
    // Reads DSR into `on`. 0 or an errno value.
    virtual int GetDsr(bool& on) = 0;

    // Queues the bytes for sending without waiting for them to leave. Returns the count
    // accepted, or -errno.
    virtual int Write(std::span<const std::uint8_t> bytes) = 0;
    // Bytes still waiting in the driver's output queue; -1 when the port cannot say.
    virtual int OutputPending() = 0;

    // Waits at most `limit` for input, then reads what is waiting (at most the buffer).
    // Returns the count (0: time-out or woken), or -errno.
    virtual int Read(std::span<std::uint8_t> buffer, std::chrono::milliseconds limit) = 0;
    // Makes a Read that waits now (or the next one) return at once. Safe from any thread.
    virtual void Wake() = 0;

    // Discards what is waiting in both directions.
    virtual void Purge() = 0;
};

// The termios port on a character device ("/dev/ttyS0", "/dev/ttyUSB0", a pty's slave).
// Exclusive through TIOCEXCL, and through an advisory lock on the device (flock), which
// binds root as well, whom TIOCEXCL lets through; DTR/DSR through TIOCMBIS/TIOCMBIC/TIOCMGET; TIOCOUTQ for the
// output queue; poll on the port and an eventfd so that Wake ends a Read at once.
class TermiosSerialPort final : public SerialPort {
public:
    TermiosSerialPort();
    ~TermiosSerialPort() override;
    TermiosSerialPort(const TermiosSerialPort&) = delete;
    TermiosSerialPort& operator=(const TermiosSerialPort&) = delete;

    int Open(const std::string& name, int baud) override;
    std::string Holder() const override { return m_Holder; }
    void Close() override;
    bool IsOpen() const override;
    int SetDtr(bool on) override;
    int GetDsr(bool& on) override;
    int Write(std::span<const std::uint8_t> bytes) override;
    int OutputPending() override;
    int Read(std::span<std::uint8_t> buffer, std::chrono::milliseconds limit) override;
    void Wake() override;
    void Purge() override;

    // The termios speed constant of a baud rate; 0 for a rate termios does not have.
    static unsigned SpeedConstant(int baud);

private:
    int m_Fd = -1;
    int m_WakeFd = -1;
    std::string m_Holder;
};

// A port without modem lines (a pseudo-terminal of a demo bus) made to look like one: DTR
// is remembered, DSR follows it, so every claim wins at once. Never for a real bus, where
// the equipment's DSR is the only thing that keeps two stations from talking at once.
class EmulatedModemLines final : public SerialPort {
public:
    explicit EmulatedModemLines(SerialPort& port) : m_Port(port) { }

    int Open(const std::string& name, int baud) override { return m_Port.Open(name, baud); }
    std::string Holder() const override { return m_Port.Holder(); }
    void Close() override { m_Port.Close(); }
    bool IsOpen() const override { return m_Port.IsOpen(); }
    int SetDtr(bool on) override
    {
        m_Dtr = on;
        return 0;
    }
    int GetDsr(bool& on) override
    {
        on = !m_Dtr;
        return 0;
    }
    int Write(std::span<const std::uint8_t> bytes) override { return m_Port.Write(bytes); }
    int OutputPending() override { return m_Port.OutputPending(); }
    int Read(std::span<std::uint8_t> buffer, std::chrono::milliseconds limit) override
    {
        return m_Port.Read(buffer, limit);
    }
    void Wake() override { m_Port.Wake(); }
    void Purge() override { m_Port.Purge(); }

private:
    SerialPort& m_Port;
    bool m_Dtr = true;
};

// The termios port, behind emulated modem lines where the port has none: on a
// pseudo-terminal, or on every port when `emulateAlways` (a setting says so). Which one an
// Open chose stays readable until the next Open.
class ModemLinesPort final : public SerialPort {
public:
    explicit ModemLinesPort(bool emulateAlways = false) : m_EmulateAlways(emulateAlways) { }

    int Open(const std::string& name, int baud) override;
    std::string Holder() const override { return m_Termios.Holder(); }
    void Close() override { m_Termios.Close(); }
    bool IsOpen() const override { return m_Termios.IsOpen(); }
    int SetDtr(bool on) override { return Lines().SetDtr(on); }
    int GetDsr(bool& on) override { return Lines().GetDsr(on); }
    int Write(std::span<const std::uint8_t> bytes) override { return m_Termios.Write(bytes); }
    int OutputPending() override { return m_Termios.OutputPending(); }
    int Read(std::span<std::uint8_t> buffer, std::chrono::milliseconds limit) override
    {
        return m_Termios.Read(buffer, limit);
    }
    void Wake() override { m_Termios.Wake(); }
    void Purge() override { m_Termios.Purge(); }

    bool Emulated() const { return m_Emulated; }

private:
    SerialPort& Lines() { return m_Emulated ? static_cast<SerialPort&>(m_Lines) : m_Termios; }

    TermiosSerialPort m_Termios;
    EmulatedModemLines m_Lines{m_Termios};
    bool m_EmulateAlways;
    bool m_Emulated = false;
};

// The program holding the device `path` as "name (pid N)": the holder of its advisory lock,
// else a process that has it open (as far as this user may see); empty when none is seen.
std::string DeviceHolder(const std::string& path);

// True when `path` (links followed) is the slave side of a pseudo-terminal.
bool IsPseudoTerminal(const std::string& path);

// A port name as the user gives it: "/dev/ttyUSB0" stays, "ttyS0" becomes "/dev/ttyS0".
std::string SerialDevicePath(const std::string& name);

} // namespace platform
