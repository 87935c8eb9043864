#include "peers/kvintor_bus/sim_bus.h"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <random>
#include <time.h>

namespace peers {

std::int64_t SimBus::NowMicros()
{
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

namespace {

constexpr std::int64_t kTurnaroundMicros = 2000;

std::int64_t MicrosPerByte(int baud) { return baud > 0 ? 10000000 / baud : 0; }

} // namespace

SimBus::SimBus(int baud, platform::Clock& clock) : m_Baud(baud), m_Clock(clock), m_Thread([this] { Run(); }) { }

SimBus::~SimBus()
{
    {
        std::lock_guard lock(m_Lock);
        m_Stop = true;
    }
    m_Work.notify_all();
    m_Thread.join();
}

void SimBus::AddStation(std::shared_ptr<SimStation> station)
{
    std::lock_guard lock(m_Lock);
    m_Stations.push_back(std::move(station));
}

void SimBus::SetFaults(const SimBusFaults& faults)
{
    {
        std::lock_guard lock(m_Lock);
        m_Faults = faults;
        m_Kicked = true;
    }
    m_Work.notify_all();
}

SimBusFaults SimBus::Faults() const
{
    std::lock_guard lock(m_Lock);
    return m_Faults;
}

std::vector<BusEvent> SimBus::Tap() const
{
    std::lock_guard lock(m_Lock);
    return m_Tap;
}

void SimBus::ClearTap()
{
    std::lock_guard lock(m_Lock);
    m_Tap.clear();
    m_KvintorFrames.clear();
}

std::vector<CPackFrame> SimBus::KvintorFrames() const
{
    std::lock_guard lock(m_Lock);
    return m_KvintorFrames;
}

std::size_t SimBus::KvintorFrameCount() const
{
    std::lock_guard lock(m_Lock);
    return m_KvintorFrames.size();
}

std::vector<std::string> SimBus::Violations() const
{
    std::lock_guard lock(m_Lock);
    std::vector<std::string> out;
    for (const auto& e : m_Tap)
        if (e.kind == BusEvent::Kind::Violation)
            out.push_back(e.text);
    return out;
}

void SimBus::Record(BusEvent event)
{
    event.micros = NowMicros();
    m_Tap.push_back(std::move(event));
}

std::int64_t SimBus::ByteMicros() const { return MicrosPerByte(m_PortBaud > 0 ? m_PortBaud : m_Baud); }

void SimBus::Transmit(std::vector<std::uint8_t> wire)
{
    {
        std::lock_guard lock(m_Lock);
        m_Outbox.push_back({std::move(wire), NowMicros() + kTurnaroundMicros});
        m_Kicked = true;
    }
    m_Work.notify_all();
}

void SimBus::InjectToKvintor(std::span<const std::uint8_t> bytes)
{
    {
        std::lock_guard lock(m_Lock);
        m_Rx.insert(m_Rx.end(), bytes.begin(), bytes.end());
    }
    m_RxReady.notify_all();
}

bool SimBus::Attach()
{
    std::lock_guard lock(m_Lock);
    if (m_Attached)
        return false;
    m_Attached = true;
    m_Dtr = true;
    m_Rx.clear();
    m_TxBytes.clear();
    m_TxDone.clear();
    m_Wake = false;
    return true;
}

void SimBus::Detach()
{
    std::lock_guard lock(m_Lock);
    m_Attached = false;
    m_Dtr = true;
    m_TxBytes.clear();
    m_TxDone.clear();
    m_RxReady.notify_all();
}

void SimBus::PortOpened(int baud)
{
    std::lock_guard lock(m_Lock);
    m_PortBaud = baud;
}

void SimBus::SetDtr(bool on)
{
    std::vector<std::uint8_t> departed;
    bool speedMatches = false;
    {
        std::lock_guard lock(m_Lock);
        const bool wasClaimed = !m_Dtr;
        m_Dtr = on;
        Record({0, on ? BusEvent::Kind::DtrSet : BusEvent::Kind::DtrCleared, on, {}, {}});
        if (!(on && wasClaimed))
            return;
        const std::int64_t now = NowMicros();
        m_ReleasedAt = now;
        std::size_t left = 0;
        while (left < m_TxDone.size() && m_TxDone[left] <= now)
            ++left;
        if (left < m_TxBytes.size())
            Record({0,
                    BusEvent::Kind::Violation,
                    false,
                    {},
                    "released with " + std::to_string(m_TxBytes.size() - left) + " bytes still to send"});
        departed.assign(m_TxBytes.begin(), m_TxBytes.begin() + static_cast<std::ptrdiff_t>(left));
        m_TxBytes.clear();
        m_TxDone.clear();
        speedMatches = m_PortBaud == m_Baud;
        if (m_Faults.echo && !departed.empty()) {
            m_Rx.insert(m_Rx.end(), departed.begin(), departed.end());
            m_RxReady.notify_all();
        }
    }
    if (speedMatches && !departed.empty())
        DeliverToStations(std::move(departed));
    Kick();
}

void SimBus::DeliverToStations(std::vector<std::uint8_t> bytes)
{
    std::vector<std::vector<std::uint8_t>> runs;
    std::vector<std::shared_ptr<SimStation>> stations;
    {
        std::lock_guard lock(m_Lock);
        bool halted = m_Faults.stationsHalted;
        m_StationSide.Feed(bytes, [&](std::span<const std::uint8_t> run) {
            CPackFrame frame;
            frame.Load(run.subspan(1, run.size() - 2));
            m_KvintorFrames.push_back(frame);
            if (!halted && m_Faults.haltAt && m_Faults.haltAt(frame))
                halted = m_Faults.stationsHalted = true;
            if (!halted)
                runs.emplace_back(run.begin(), run.end());
            BusEvent e{0, BusEvent::Kind::KvintorFrame, true, {run.begin() + 1, run.end() - 1}, {}};
            Record(std::move(e));
        });
        stations = m_Stations;
    }
    for (const auto& run : runs)
        for (const auto& s : stations)
            s->OnLineFrame(*this, run);
}

bool SimBus::ReadDsr()
{
    std::lock_guard lock(m_Lock);
    bool dsr = m_Attached && !m_Dtr && NowMicros() >= m_StationBusyUntil && !m_Faults.dsrOffAlways;
    if (dsr && m_Faults.dsrOffTries > 0) {
        --m_Faults.dsrOffTries;
        dsr = false;
    }
    Record({0, BusEvent::Kind::DsrRead, dsr, {}, {}});
    return dsr;
}

int SimBus::Write(std::span<const std::uint8_t> bytes)
{
    std::lock_guard lock(m_Lock);
    const std::int64_t now = NowMicros();
    if (m_Dtr)
        Record({0, BusEvent::Kind::Violation, false, {}, "write without a claim"});
    Record({0, BusEvent::Kind::KvintorBytes, !m_Dtr, {bytes.begin(), bytes.end()}, {}});
    std::int64_t at = std::max(now, m_LineFreeAt);
    const std::int64_t per = MicrosPerByte(m_PortBaud);
    for (std::uint8_t b : bytes) {
        at += per;
        m_TxBytes.push_back(b);
        m_TxDone.push_back(at);
    }
    m_LineFreeAt = at;
    return static_cast<int>(bytes.size());
}

int SimBus::OutputPending()
{
    std::lock_guard lock(m_Lock);
    const std::int64_t now = NowMicros();
    return static_cast<int>(std::count_if(m_TxDone.begin(), m_TxDone.end(), [now](std::int64_t t) { return t > now; }));
}

int SimBus::Read(std::span<std::uint8_t> buffer, std::chrono::milliseconds limit)
{
    std::unique_lock lock(m_Lock);
    m_RxReady.wait_for(lock, limit, [this] { return !m_Rx.empty() || m_Wake || !m_Attached; });
    if (m_Wake) {
        m_Wake = false;
        return 0;
    }
    std::size_t n = std::min(buffer.size(), m_Rx.size());
    if (m_Faults.chunk > 0)
        n = std::min(n, m_Faults.chunk);
    for (std::size_t i = 0; i < n; ++i) {
        buffer[i] = m_Rx.front();
        m_Rx.pop_front();
    }
    return static_cast<int>(n);
}

void SimBus::Wake()
{
    {
        std::lock_guard lock(m_Lock);
        m_Wake = true;
    }
    m_RxReady.notify_all();
}

void SimBus::Purge()
{
    std::lock_guard lock(m_Lock);
    m_Rx.clear();
}

void SimBus::Run()
{
    std::mt19937 noise(12345);
    struct InFlight {
        std::vector<std::uint8_t> wire;
        std::int64_t arrives = 0;
        bool active = false;
    } flight;
    const bool systemClock = dynamic_cast<platform::SystemClock*>(&m_Clock) != nullptr;
    std::unique_lock lock(m_Lock);
    while (!m_Stop) {
        m_Kicked = false;
        const std::int64_t now = NowMicros();
        if (flight.active && now >= flight.arrives) {
            flight.active = false;
            if (m_Attached) {
                if (m_Faults.dropNextStationFrames > 0) {
                    --m_Faults.dropNextStationFrames;
                } else if (m_PortBaud == m_Baud) {
                    std::vector<std::uint8_t> wire = flight.wire;
                    if (m_Faults.corruptNextStationCrc > 0 && wire.size() >= 4) {
                        --m_Faults.corruptNextStationCrc;
                        wire[wire.size() - 3] ^= 0x01; // the check byte
                    }
                    m_Rx.insert(m_Rx.end(), wire.begin(), wire.end());
                } else if (m_Faults.noiseWhenSpeedDiffers) {
                    for (std::size_t i = 0; i < flight.wire.size(); ++i)
                        m_Rx.push_back(static_cast<std::uint8_t>(noise() % 0xFF)); // never FF
                }
                m_RxReady.notify_all();
            }
        }
        // Stations talk only on a free bus, a turnaround after Kvintor let it go.
        const bool halted = m_Faults.stationsHalted;
        if (!halted && !flight.active && !m_Outbox.empty() && m_Outbox.front().due <= now && m_Dtr &&
            now >= m_StationBusyUntil && now >= m_ReleasedAt + kTurnaroundMicros) {
            flight.wire = std::move(m_Outbox.front().wire);
            m_Outbox.pop_front();
            flight.arrives = now + static_cast<std::int64_t>(flight.wire.size()) * MicrosPerByte(m_Baud);
            flight.active = true;
            m_StationBusyUntil = flight.arrives;
            BusEvent e{0, BusEvent::Kind::StationFrame, true, flight.wire, {}};
            Record(std::move(e));
        }
        auto stations = halted ? std::vector<std::shared_ptr<SimStation>>{} : m_Stations;
        lock.unlock();
        platform::SteadyTime due = platform::SteadyTime::max();
        for (const auto& s : stations) {
            s->Poll(*this);
            due = std::min(due, s->NextDue());
        }
        lock.lock();
        if (m_Stop)
            break;

        // Sleep until the next thing is due; whatever changes the plan (a station's frame,
        // Kvintor's lines, the stop) wakes the wait.
        const std::int64_t later = NowMicros();
        std::int64_t wake = std::numeric_limits<std::int64_t>::max();
        if (flight.active)
            wake = flight.arrives;
        else if (!halted && !m_Outbox.empty() && m_Dtr)
            wake = std::max({m_Outbox.front().due, m_StationBusyUntil, m_ReleasedAt + kTurnaroundMicros});
        if (due != platform::SteadyTime::max()) {
            // The stations' waits run on the protocol clock; a clock moved by hand is
            // looked at every millisecond while a station waits on it.
            const std::int64_t left = systemClock
                ? std::chrono::duration_cast<std::chrono::microseconds>(due - m_Clock.SteadyNow()).count()
                : 1000;
            wake = std::min(wake, later + std::max<std::int64_t>(left, 0));
        }
        const auto kicked = [this] { return m_Kicked || m_Stop; };
        if (wake == std::numeric_limits<std::int64_t>::max())
            m_Work.wait(lock, kicked);
        else if (wake > later)
            m_Work.wait_for(lock, std::chrono::microseconds(wake - later), kicked);
    }
}

void SimBus::Kick()
{
    {
        std::lock_guard lock(m_Lock);
        m_Kicked = true;
    }
    m_Work.notify_all();
}

// --- Network and port --------------------------------------------------------------------

void SimNetwork::Add(const std::string& name, std::shared_ptr<SimBus> bus)
{
    std::lock_guard lock(m_Lock);
    m_Buses[name] = std::move(bus);
}

std::shared_ptr<SimBus> SimNetwork::Find(const std::string& name) const
{
    std::lock_guard lock(m_Lock);
    const auto it = m_Buses.find(name);
    return it != m_Buses.end() ? it->second : nullptr;
}

std::vector<std::string> SimNetwork::Names() const
{
    std::lock_guard lock(m_Lock);
    std::vector<std::string> names;
    for (const auto& [name, bus] : m_Buses)
        names.push_back(name);
    return names;
}

int SimSerialPort::Open(const std::string& name, int baud)
{
    Close();
    auto bus = m_Network.Find(name);
    if (!bus)
        return ENOENT;
    if (baud <= 0)
        return EINVAL;
    if (!bus->Attach())
        return EBUSY;
    bus->PortOpened(baud);
    std::lock_guard lock(m_Lock);
    m_Bus = std::move(bus);
    return 0;
}

void SimSerialPort::Close()
{
    std::shared_ptr<SimBus> bus;
    {
        std::lock_guard lock(m_Lock);
        bus.swap(m_Bus);
    }
    if (bus)
        bus->Detach();
}

bool SimSerialPort::IsOpen() const
{
    std::lock_guard lock(m_Lock);
    return m_Bus != nullptr;
}

std::shared_ptr<SimBus> SimSerialPort::Current() const
{
    std::lock_guard lock(m_Lock);
    return m_Bus;
}

int SimSerialPort::SetDtr(bool on)
{
    const auto bus = Current();
    if (!bus)
        return EBADF;
    bus->SetDtr(on);
    return 0;
}

int SimSerialPort::GetDsr(bool& on)
{
    on = false;
    const auto bus = Current();
    if (!bus)
        return EBADF;
    on = bus->ReadDsr();
    return 0;
}

int SimSerialPort::Write(std::span<const std::uint8_t> bytes)
{
    const auto bus = Current();
    if (!bus)
        return -EBADF;
    return bus->Write(bytes);
}

int SimSerialPort::OutputPending()
{
    const auto bus = Current();
    if (!bus)
        return -1;
    return bus->OutputPending();
}

int SimSerialPort::Read(std::span<std::uint8_t> buffer, std::chrono::milliseconds limit)
{
    const auto bus = Current();
    if (!bus)
        return -EBADF;
    return bus->Read(buffer, limit);
}

void SimSerialPort::Wake()
{
    const auto bus = Current();
    if (!bus)
        return;
    bus->Wake();
}

void SimSerialPort::Purge()
{
    const auto bus = Current();
    if (!bus)
        return;
    bus->Purge();
}

} // namespace peers
