#pragma once

// The serial bus driver. Open starts an input thread (bytes to frames, check byte, echo
// drop, the link layer's verdict, ReceivedQueue and a notification) and an output thread
// (SerialOutQueue, bus claim over DTR/DSR, frames written back to back in one hold). The port
// itself is behind platform::SerialPort: termios on the machine, the simulated bus in tests.
//
// Bus convention: DTR set = released, DTR cleared = claim; DSR on while claimed = bus won.

#include "kvintor/link/bus_timing.h"
#include "core/serial/serial_framing.h"
#include "kvintor/link/serial_queues.h"
#include "kvintor/link/thread_watch.h"
#include "platform/clock.h"
#include "platform/micro_delay.h"
#include "platform/serial_port.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <random>
#include <string>

class CComFile;
class CBadLog;

// The 16 station queues, started and stopped with the port.
class StationQueues {
public:
    virtual ~StationQueues() = default;
    virtual bool StartQueues() = 0;
    virtual void StopQueues() = 0;
};

class CComm {
public:
    struct Parts {
        platform::SerialPort& port;
        SerialOutQueue& out;
        ReceivedQueue& received;
        CComFile* traffic = nullptr;
        CBadLog* errors = nullptr;
        const BusTiming& timing;
        platform::MicroDelay& delay = platform::MicroDelay::Instance();
        platform::Clock& clock = platform::SystemClock::Instance();
    };

    explicit CComm(Parts parts);
    ~CComm();
    CComm(const CComm&) = delete;
    CComm& operator=(const CComm&) = delete;

    void SetStationQueues(StationQueues* queues) { m_Queues = queues; }
    // Runs on the input thread for each good frame before it is queued: the link layer's
    // marks, idents and repeat verdict.
    void SetFrameFilter(std::function<void(ReceivedFrame&)> filter) { m_Filter = std::move(filter); }
    // Runs on the input thread after each good frame was queued.
    void SetNotify(std::function<void()> notify) { m_Notify = std::move(notify); }

    // Opens `name` at `baud` and starts everything; on any failure everything started is
    // stopped again and `code`/`message` say why. True at once when already open.
    bool Open(const std::string& name, int baud, int& code, std::string& message);
    // Stops the threads and the station queues (when running), then always releases the port
    // and drops the received frames not yet taken.
    void Close();
    bool IsOpen() const { return m_Running.load(); }

    int Baud() const { return m_Baud; }
    std::int64_t ByteMicros() const { return m_ByteMicros; }

    // One element: log, claim, hold, write, release. The output thread's step (public for
    // tests that drive it without threads).
    void WriteFrame(const SerialOutQueue::Element& element);
    // Bytes as the input thread hands them on.
    void HandleInput(std::span<const std::uint8_t> bytes);

private:
    void InputThread();
    void OutputThread();
    bool Claim();
    void WaitSent(std::size_t wireBytes);
    void Rollback();
    void ReleasePort();

    Parts m_Parts;
    StationQueues* m_Queues = nullptr;
    std::function<void(ReceivedFrame&)> m_Filter;
    std::function<void()> m_Notify;
    std::atomic<bool> m_Running{false};
    int m_Baud = 0;
    std::int64_t m_ByteMicros = 0;
    SerialLineAssembler m_Assembler;
    std::minstd_rand m_Random;
    platform::WatchedThread m_Input;
    platform::WatchedThread m_Output;
};
