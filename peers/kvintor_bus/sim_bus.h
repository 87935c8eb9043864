#pragma once

// A simulated shared serial bus for Kvintor's driver, at the platform::SerialPort interface:
// modem-line arbitration (DSR on only while Kvintor claims with DTR cleared and no station
// transmits), byte timing at 10 bits a byte, an optional echo of Kvintor's own bytes, station
// frames delivered in chunks, a speed of its own (a port opened at another speed hears
// noise), fault triggers, and a tap of every DTR edge, DSR read and frame.
//
// Byte timing runs on the real monotonic clock (the driver's holds are microsecond waits);
// the stations' protocol waits (their resends) run on an injectable platform::Clock.

#include "core/bus/pack_frame.h"
#include "core/serial/serial_framing.h"
#include "platform/clock.h"
#include "platform/serial_port.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace peers {

class SimBus;

struct BusEvent {
    enum class Kind {
        DtrSet,       // released
        DtrCleared,   // claimed
        DsrRead,      // value: what Kvintor read
        KvintorBytes, // bytes Kvintor wrote (value: written while claimed)
        KvintorFrame, // a complete frame from Kvintor on the line
        StationFrame, // a frame a station put on the line
        Violation,    // text says which
    };
    std::int64_t micros = 0; // real monotonic time
    Kind kind = Kind::DtrSet;
    bool value = false;
    std::vector<std::uint8_t> bytes; // wire bytes, or the frame's bytes (with marks)
    std::string text;
};

// A station on the bus: gets every complete frame that Kvintor put on the line.
class SimStation {
public:
    virtual ~SimStation() = default;
    virtual void OnLineFrame(SimBus& bus, std::span<const std::uint8_t> run) = 0;
    // Called from the bus thread when something may be due: protocol timers.
    virtual void Poll(SimBus& bus) = 0;
    // When Poll has something to do next on the bus's protocol clock (max: nothing).
    virtual platform::SteadyTime NextDue() const { return platform::SteadyTime::max(); }
};

struct SimBusFaults {
    int dsrOffTries = 0; // the next n claims are lost
    bool dsrOffAlways = false;
    bool echo = false;                 // Kvintor hears its own bytes
    std::size_t chunk = 0;             // station bytes reach Kvintor in reads of this size (0: whole frames)
    int corruptNextStationCrc = 0;     // the next n station frames carry a wrong check byte
    int dropNextStationFrames = 0;     // the next n station frames never reach Kvintor
    bool noiseWhenSpeedDiffers = true; // else silence
    // The node is stopped: its stations hear nothing, say nothing and their timers stand
    // (what they had queued goes out once they run again).
    bool stationsHalted = false;
    // The node stops at the first frame from Kvintor this takes, before its stations hear
    // it (called on the bus thread with the bus locked: it must not call the bus).
    std::function<bool(const CPackFrame&)> haltAt;
};

class SimBus {
public:
    // `baud`: the speed the stations talk at.
    SimBus(int baud, platform::Clock& clock);
    ~SimBus();
    SimBus(const SimBus&) = delete;
    SimBus& operator=(const SimBus&) = delete;

    void AddStation(std::shared_ptr<SimStation> station);
    platform::Clock& Clock() { return m_Clock; }
    int Baud() const { return m_Baud; }

    // --- Faults and the tap --------------------------------------------------------------
    void SetFaults(const SimBusFaults& faults);
    SimBusFaults Faults() const;
    std::vector<BusEvent> Tap() const;
    void ClearTap();
    // The frames Kvintor put on the line, in order, as loaded (ident and marks split out).
    std::vector<CPackFrame> KvintorFrames() const;
    std::size_t KvintorFrameCount() const;
    std::vector<std::string> Violations() const;

    // --- Station side --------------------------------------------------------------------
    // Puts a frame on the line once the bus is free, after a turnaround; `wire` as
    // BuildWireFrame gives it.
    void Transmit(std::vector<std::uint8_t> wire);
    // A station's timers changed: the bus thread looks again when it is due.
    void Kick();
    // Bytes straight into Kvintor's receive side (hostile streams), no timing.
    void InjectToKvintor(std::span<const std::uint8_t> bytes);

    // --- Kvintor's port side (SimSerialPort) -------------------------------------------
    bool Attach(); // false when a port has it open (EBUSY)
    void Detach();
    void PortOpened(int baud);
    void SetDtr(bool on);
    bool ReadDsr();
    int Write(std::span<const std::uint8_t> bytes);
    int OutputPending();
    int Read(std::span<std::uint8_t> buffer, std::chrono::milliseconds limit);
    void Wake();
    void Purge();

    static std::int64_t NowMicros();
    std::int64_t ByteMicros() const;

private:
    struct Outgoing {
        std::vector<std::uint8_t> wire;
        std::int64_t due = 0;
    };

    void Record(BusEvent event);
    void ReleaseLocked(std::int64_t now);
    void DeliverToStations(std::vector<std::uint8_t> bytes);
    void Run();

    const int m_Baud;
    platform::Clock& m_Clock;
    mutable std::mutex m_Lock;
    std::condition_variable m_RxReady;
    std::condition_variable m_Work;
    std::vector<std::shared_ptr<SimStation>> m_Stations;
    SimBusFaults m_Faults;
    std::vector<BusEvent> m_Tap;
    std::vector<CPackFrame> m_KvintorFrames;

    bool m_Attached = false;
    int m_PortBaud = 0;
    bool m_Dtr = false; // as Kvintor set it (true = released)
    bool m_Wake = false;
    std::deque<std::uint8_t> m_Rx;
    // Kvintor's bytes of the current claim: when each leaves the line.
    std::vector<std::uint8_t> m_TxBytes;
    std::vector<std::int64_t> m_TxDone;
    std::int64_t m_LineFreeAt = 0;
    std::int64_t m_StationBusyUntil = 0;
    std::int64_t m_ReleasedAt = 0; // when Kvintor last released the bus
    std::deque<Outgoing> m_Outbox;
    SerialLineAssembler m_StationSide;

    bool m_Stop = false;
    bool m_Kicked = false; // something changed since the bus thread last looked
    std::thread m_Thread;
};

// The buses by port name ("SIM1", …): what a SimSerialPort opens.
class SimNetwork {
public:
    void Add(const std::string& name, std::shared_ptr<SimBus> bus);
    std::shared_ptr<SimBus> Find(const std::string& name) const;
    std::vector<std::string> Names() const;

private:
    mutable std::mutex m_Lock;
    std::map<std::string, std::shared_ptr<SimBus>> m_Buses;
};

class SimSerialPort final : public platform::SerialPort {
public:
    explicit SimSerialPort(SimNetwork& network) : m_Network(network) { }
    ~SimSerialPort() override { Close(); }

    int Open(const std::string& name, int baud) override;
    void Close() override;
    bool IsOpen() const override;
    int SetDtr(bool on) override;
    int GetDsr(bool& on) override;
    int Write(std::span<const std::uint8_t> bytes) override;
    int OutputPending() override;
    int Read(std::span<std::uint8_t> buffer, std::chrono::milliseconds limit) override;
    void Wake() override;
    void Purge() override;

private:
    std::shared_ptr<SimBus> Current() const;

    SimNetwork& m_Network;
    mutable std::mutex m_Lock;
    std::shared_ptr<SimBus> m_Bus;
};

} // namespace peers
