#include "kvintor/link/comm.h"

#include "kvintor/link/bus_logs.h"
#include "kvintor/link/kv_strings.h"
#include "kvintor/link/kvintor_ids.h"

#include <algorithm>
#include <array>
#include <cerrno>

namespace {

constexpr int kOwnStation = 8;

} // namespace

CComm::CComm(Parts parts) : m_Parts(parts), m_Random(std::random_device{}()) { }

CComm::~CComm() { Close(); }

bool CComm::Open(const std::string& name, int baud, int& code, std::string& message)
{
    code = 0;
    message.clear();
    if (m_Running.load())
        return true;
    m_Parts.out.Clear();
    m_Parts.out.Restart();
    m_Assembler.Reset();

    // The hold time comes from the speed asked for, never from what a port reports.
    m_Baud = baud;
    m_ByteMicros = BusTiming::ByteMicros(baud);
    const int err = m_ByteMicros > 0 ? m_Parts.port.Open(name, baud) : EINVAL;
    if (err != 0) {
        code = err;
        message = kvintor::LoadString(kvintor::ids::kPortOpenFailed) + name;
        if (const std::string holder = m_Parts.port.Holder(); err == EBUSY && !holder.empty())
            message += ", " + kvintor::LoadString(kvintor::ids::kPortHeldBy) + " " + holder;
        m_Parts.port.Close();
        return false;
    }
    m_Parts.port.Purge();

    m_Running = true;
    int threadError = 0;
    if (!m_Input.Start([this] { InputThread(); }, threadError)) {
        Rollback();
        code = threadError;
        message = kvintor::LoadString(kvintor::ids::kInputThreadFailed);
        return false;
    }
    m_Parts.port.SetDtr(true); // released
    if (m_Queues != nullptr && !m_Queues->StartQueues()) {
        Rollback();
        code = EAGAIN;
        message = kvintor::LoadString(kvintor::ids::kOutputThreadFailed);
        return false;
    }
    if (!m_Output.Start([this] { OutputThread(); }, threadError)) {
        Rollback();
        code = threadError;
        message = kvintor::LoadString(kvintor::ids::kOutputThreadFailed);
        return false;
    }
    return true;
}

void CComm::Rollback()
{
    m_Running = false;
    m_Parts.out.Stop();
    m_Parts.port.Wake();
    kvintor::JoinReporting(m_Input, "CComm::m_hCommInpThread", m_Parts.errors, m_Parts.clock,
                           m_Parts.timing.joinReport);
    if (m_Queues != nullptr)
        m_Queues->StopQueues();
    kvintor::JoinReporting(m_Output, "CComm::m_hCommOutThread", m_Parts.errors, m_Parts.clock,
                           m_Parts.timing.joinReport);
    ReleasePort();
}

void CComm::Close()
{
    if (m_Running.load() || m_Input.Running() || m_Output.Running()) {
        Rollback();
        return;
    }
    ReleasePort();
}

void CComm::ReleasePort()
{
    m_Parts.port.SetDtr(false);
    m_Parts.port.Purge();
    m_Parts.port.Close();
    // What came on this connection counts for it alone: frames not yet taken are dropped, so
    // none of them is taken for an answer on the port opened next.
    m_Parts.received.Clear();
}

void CComm::InputThread()
{
    std::array<std::uint8_t, 100> buffer{};
    while (m_Running.load()) {
        const int n = m_Parts.port.Read(buffer, m_Parts.timing.readSlice);
        if (n > 0) {
            HandleInput(std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(n)));
        } else if (n < 0) {
            // A port error: pause a slice, in short steps so that a stop is seen, not spin.
            for (auto left = m_Parts.timing.readSlice; left.count() > 0 && m_Running.load();
                 left -= std::chrono::milliseconds(10))
                m_Parts.delay.DelayMicroseconds(10000);
        }
    }
}

void CComm::HandleInput(std::span<const std::uint8_t> bytes)
{
    m_Assembler.Feed(bytes, [this](std::span<const std::uint8_t> run) {
        if (m_Parts.traffic != nullptr)
            m_Parts.traffic->WritePacket(CComFile::kReceived, run, false);
        Candidate c = ClassifyCandidate(run, kOwnStation);
        switch (c.kind) {
        case CandidateKind::Good: {
            ReceivedFrame item;
            item.frame = c.frame;
            if (m_Filter)
                m_Filter(item);
            m_Parts.received.Push(item);
            if (m_Notify)
                m_Notify();
            break;
        }
        case CandidateKind::BadPacket:
            if (m_Parts.errors != nullptr)
                m_Parts.errors->WriteBadPacket(c.frame.Bytes());
            break;
        case CandidateKind::BadCrc:
            if (m_Parts.errors != nullptr)
                m_Parts.errors->WriteBadCrc(c.frame.Bytes());
            break;
        case CandidateKind::Echo:
        case CandidateKind::Ignored:
            break;
        }
    });
}

void CComm::OutputThread()
{
    SerialOutQueue::Element element;
    while (m_Running.load()) {
        if (!m_Parts.out.Pop(element))
            continue; // woken for the stop
        WriteFrame(element);
    }
}

bool CComm::Claim()
{
    const int tries = std::max(m_Parts.timing.claimTries, 1);
    for (int i = 0; i < tries; ++i) {
        m_Parts.port.SetDtr(false);
        m_Parts.delay.DelayMicroseconds(m_Parts.timing.settle.count());
        bool dsr = false;
        if (m_Parts.port.GetDsr(dsr) == 0 && dsr)
            return true;
        m_Parts.port.SetDtr(true);
        if (!m_Running.load())
            return false;
        const auto low = std::chrono::duration_cast<std::chrono::microseconds>(m_Parts.timing.backoffMin).count();
        const auto high = std::chrono::duration_cast<std::chrono::microseconds>(m_Parts.timing.backoffMax).count();
        std::uniform_int_distribution<std::int64_t> wait(low, std::max(low, high));
        m_Parts.delay.DelayMicroseconds(wait(m_Random));
    }
    return false;
}

void CComm::WaitSent(std::size_t wireBytes)
{
    const std::int64_t computed = static_cast<std::int64_t>(wireBytes) * m_ByteMicros;
    const std::int64_t start = m_Parts.delay.NowMicros();
    m_Parts.delay.DelayMicroseconds(computed);
    // A USB adapter may still hold bytes: keep the claim until its queue is empty and one
    // byte time more (the UART's shift register), within a ceiling.
    const std::int64_t ceiling =
        start + computed + std::chrono::duration_cast<std::chrono::microseconds>(m_Parts.timing.drainCeiling).count();
    int pending = m_Parts.port.OutputPending();
    if (pending <= 0)
        return;
    while (pending > 0 && m_Parts.delay.NowMicros() < ceiling) {
        m_Parts.delay.DelayMicroseconds(m_ByteMicros);
        pending = m_Parts.port.OutputPending();
    }
    m_Parts.delay.DelayMicroseconds(m_ByteMicros);
}

void CComm::WriteFrame(const SerialOutQueue::Element& element)
{
    const auto told = [](const SerialOutQueue::Element& e) {
        if (e.onWire)
            e.onWire();
    };
    if (element.frame.Length() < 1) {
        told(element);
        return;
    }
    std::vector<std::uint8_t> wire = BuildWireFrame(element.frame);
    if (m_Parts.traffic != nullptr)
        m_Parts.traffic->WritePacket(CComFile::kSent, wire, true);
    if (!Claim()) {
        m_Parts.port.SetDtr(true);
        if (m_Parts.errors != nullptr && m_Running.load())
            m_Parts.errors->WriteSendFailure(wire);
        told(element);
        return;
    }
    SerialOutQueue::Element next;
    const SerialOutQueue::Element* current = &element;
    for (;;) {
        if (m_Parts.port.Write(wire) < 0) {
            told(*current);
            break; // dropped; an acknowledged frame is sent again by its station queue
        }
        WaitSent(wire.size());
        told(*current);
        if (!m_Parts.out.TryPop(next))
            break;
        current = &next;
        wire = BuildWireFrame(next.frame);
        if (m_Parts.traffic != nullptr)
            m_Parts.traffic->WritePacket(CComFile::kSent, wire, false);
    }
    m_Parts.port.SetDtr(true);
}
