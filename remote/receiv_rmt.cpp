#include "remote/receiv_rmt.h"

#include "core/bus/error_xml.h"
#include "core/crypto/crc16.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <string_view>
#include <system_error>

namespace {

// Never 0, which the duplicate filter takes for "no digest".
std::uint64_t Digest(const void* bytes, std::size_t n)
{
    const std::uint64_t h = std::hash<std::string_view>{}(std::string_view(static_cast<const char*>(bytes), n));
    return h == 0 ? 1 : h;
}

} // namespace

std::uint64_t ContentDigest(const CPackRmt& packet)
{
    std::array<std::uint8_t, 3 + CPackRmt::kMaxLength> bytes{};
    bytes[0] = static_cast<std::uint8_t>(packet.Type());
    bytes[1] = static_cast<std::uint8_t>(packet.Command());
    bytes[2] = packet.ClearFlag() ? 1 : 0;
    const auto data = packet.Data();
    const std::size_t n = std::min(data.size(), bytes.size() - 3);
    std::copy_n(data.begin(), n, bytes.begin() + 3);
    return Digest(bytes.data(), 3 + n);
}

CPackRmt ConfigRequest(int number, unsigned index)
{
    CPackRmt ask;
    ask.InitCommand(static_cast<int>(RmtCommand::AskConfig));
    std::uint8_t d[4];
    PutU16(d, static_cast<unsigned>(number));
    PutU16(d + 2, index);
    ask.SetData(d, index > 0 ? 4 : 2);
    ask.SetPriority(1);
    return ask;
}

// --- Receiver ---------------------------------------------------------------------------

CReceivRmt::CReceivRmt(platform::Clock& clock) : m_Clock(clock) { }

CReceivRmt::~CReceivRmt()
{
    m_Running = false;
    {
        std::lock_guard<std::mutex> guard(m_PauseLock);
    }
    m_Pause.notify_all();
    {
        std::lock_guard<std::mutex> guard(m_SendLock);
        m_Socket.Wake();
    }
    m_Thread.Join();
}

void CReceivRmt::ThreadNotEnding(const std::string&) { }

void CReceivRmt::LogReceived(std::uint32_t, int, const std::uint8_t*, int) { }

CSendRmt* CReceivRmt::NewSendRemote(std::uint32_t, int, const std::uint8_t*, int) { return nullptr; }

void CReceivRmt::OnConfigPiece(int, int, const std::u16string&, bool, CSendRmt*) { }

std::string CReceivRmt::GetName() const { return "CReceivRmt"; }

bool CReceivRmt::AcceptDatagram(const std::uint8_t*, int, std::uint32_t, int) { return true; }

void CReceivRmt::SetLocalAddress(std::uint32_t ip, int port)
{
    m_LocalIp = ip;
    m_LocalPort = port;
}

void CReceivRmt::SetTimeouts(int answerMs, int pieceMs) noexcept
{
    m_AnswerMs = answerMs;
    m_PieceMs = pieceMs;
}

int CReceivRmt::LocalPort() const
{
    std::lock_guard<std::mutex> guard(m_SendLock);
    return m_Socket.LocalPort();
}

int CReceivRmt::Bind()
{
    CSendRmt* peer = GetSendRemote(0, 0);
    std::uint32_t peerIp = 0;
    int peerPort = 0;
    {
        std::lock_guard<std::mutex> guard(m_SendLock);
        int err = m_Socket.Open();
        if (err != 0) {
            LogError("CReceivRmt::Bind(): socket()", err);
            return err;
        }
        // An explicit bind gives the socket its port before anything is sent.
        err = m_Socket.Bind(m_LocalIp, m_LocalPort);
        if (err != 0) {
            m_Socket.Close();
            LogError("CReceivRmt::Bind(): bind()", err);
            return err;
        }
        if (m_PeerCheck == PeerCheck::None)
            return 0; // a server: every peer, no default one
        if (peer == nullptr) {
            m_Socket.Close();
            LogError("CReceivRmt::Bind(): GetSendRemote()", EDESTADDRREQ);
            return EDESTADDRREQ;
        }
        if (peer != nullptr) {
            peerIp = peer->PeerIp();
            peerPort = peer->PeerPort();
            m_PeerIp = peerIp;
            if (m_PeerCheck == PeerCheck::AddressAndPort) {
                err = m_Socket.Connect(peerIp, peerPort);
                if (err != 0) {
                    m_Socket.Close();
                    LogError("CReceivRmt::Bind(): connect()", err);
                    return err;
                }
            }
        }
    }
    if (m_LocalPort == 0) {
        const std::uint8_t zero = 0;
        Send(&zero, 1, peerIp, peerPort);
    }
    return 0;
}

void CReceivRmt::Start()
{
    m_Thread.Join();
    {
        std::lock_guard<std::mutex> guard(m_SlotLock);
        m_Abandoned = false;
    }
    const int err = Bind();
    if (err != 0)
        throw ErrorXML("", err);
    m_Running = true;
    if (int code = 0; !m_Thread.Start([this] { WinSockProc(); }, code)) {
        m_Running = false;
        throw ErrorXML("Error start CReceivRmt::WinSockProc", code);
    }
}

int CReceivRmt::Send(const std::uint8_t* bytes, int length, std::uint32_t ip, int port)
{
    std::lock_guard<std::mutex> guard(m_SendLock);
    const int result = m_Socket.SendTo(bytes, length, ip, port);
    if (result == -1) {
        const int err = errno;
        LogError("CReceivRmt::Send sendto()", err);
        errno = err;
    }
    return result;
}

bool CReceivRmt::Connect(std::string_view user, std::string_view password, const LinkKeyBase& base)
{
    CSendRmt* sender = GetSendRemote(0, 0);
    if (sender == nullptr) {
        LogText("CReceivRmt::Connect", 0);
        return false;
    }
    try {
        sender->SetKey(user, password, base);
    } catch (const ErrorXML& e) {
        if (e.Code() != 0)
            LogError(e.Text(), e.Code());
        else
            LogText(e.Text(), 0);
        return false;
    }
    return true;
}

void CReceivRmt::Stop()
{
    m_Running = false;
    {
        std::lock_guard<std::mutex> guard(m_PauseLock);
    }
    m_Pause.notify_all();
    {
        std::lock_guard<std::mutex> guard(m_SendLock);
        m_Socket.Wake();
    }
    m_Thread.Join(kThreadReportInterval, [this] { ThreadNotEnding("Not stopped CReceivRmt::WinSockProc"); });
    std::lock_guard<std::mutex> guard(m_SendLock);
    m_Socket.Close();
}

void CReceivRmt::WinSockProc()
{
    // Room for one more byte than the largest datagram, so a longer one shows as such.
    constexpr int kSlot = CPackRmt::kBufferSize + 1;
    std::uint8_t buffers[kBatch * kSlot];
    platform::UdpSocket::Received got[kBatch];
    Replies replies;
    while (m_Running.load()) {
        const int count = m_Socket.ReceiveMany(buffers, kSlot, kBatch, got);
        if (!m_Running.load())
            break;
        using Status = platform::UdpSocket::Received::Status;
        const auto& r = got[0];
        if (r.status == Status::Woken)
            continue;
        if (r.status == Status::Error) {
            if (r.error == ECONNREFUSED) {
                CSendRmt* peer = GetSendRemote(0, 0);
                RemoteLost(peer ? peer->PeerIp() : 0, peer ? peer->PeerPort() : 0);
                continue;
            }
            LogError("CReceivRmt::WinSockProc recvfrom()", r.error);
            {
                std::lock_guard<std::mutex> guard(m_SendLock);
                m_Socket.Close();
            }
            {
                std::unique_lock<std::mutex> lock(m_PauseLock);
                const auto until = m_Clock.DeadlineAfter(std::chrono::milliseconds(1000));
                while (m_Running.load() && m_Clock.SteadyNow() < until)
                    m_Clock.WaitUntil(m_Pause, lock, until);
            }
            if (!m_Running.load() || Bind() != 0)
                break;
            continue;
        }
        // Everything that waited is handled before any answer goes out: one ack carrier (or
        // the next packet) per peer answers them all.
        for (int i = 0; i < count; ++i) {
            if (got[i].truncated || got[i].length > CPackRmt::kMaxDatagram) {
                ++m_Counters.oversize;
                continue;
            }
            Handle(buffers + i * kSlot, got[i].length, got[i].ip, got[i].port, replies);
        }
        replies.Send(*this);
    }
    m_Running = false;
}

void CReceivRmt::Replies::Add(std::uint32_t ip, int port, bool refill)
{
    for (auto& p : m_Peers) {
        if (p.ip == ip && p.port == port) {
            p.refill = p.refill || refill;
            return;
        }
    }
    m_Peers.push_back({ip, port, refill});
}

void CReceivRmt::Replies::Send(CReceivRmt& receiver)
{
    // Looked up again: a later datagram of the same batch may have made the program drop
    // the sender (a peer that opened its socket again, a close packet).
    for (const auto& p : m_Peers) {
        CSendRmt* sender = receiver.GetSendRemote(p.ip, p.port);
        if (sender == nullptr)
            continue;
        sender->SendReply();
        if (p.refill)
            sender->Window().Refill();
    }
    m_Peers.clear();
}

void CReceivRmt::HandleDatagram(const std::uint8_t* bytes, int length, std::uint32_t ip, int port)
{
    Replies replies;
    Handle(bytes, length, ip, port, replies);
    replies.Send(*this);
}

void CReceivRmt::HandleDatagrams(const std::vector<std::vector<std::uint8_t>>& datagrams, std::uint32_t ip, int port)
{
    Replies replies;
    for (const auto& d : datagrams)
        Handle(d.data(), static_cast<int>(d.size()), ip, port, replies);
    replies.Send(*this);
}

void CReceivRmt::Handle(const std::uint8_t* bytes, int length, std::uint32_t ip, int port, Replies& replies)
{
    if (!AcceptDatagram(bytes, length, ip, port))
        return;
    if (length == 0) {
        RemoteLost(ip, port);
        return;
    }
    if (length <= 5) {
        ++m_Counters.ignored;
        return;
    }
    if (length > CPackRmt::kMaxDatagram) {
        ++m_Counters.oversize;
        return;
    }
    if (m_PeerCheck == PeerCheck::AddressOnly && ip != m_PeerIp) {
        ++m_Counters.unknown;
        return;
    }
    CSendRmt* sender = GetSendRemote(ip, port);
    if (sender == nullptr)
        sender = NewSendRemote(ip, port, bytes, length);
    if (sender == nullptr) {
        ++m_Counters.unknown;
        return;
    }
    CPackRmt packet;
    if (!packet.Decode(bytes, length, sender->Key())) {
        ++m_Counters.invalid;
        return;
    }
    ++m_Counters.received;
    LogReceived(ip, port, packet.Bytes().data(), packet.Length() + 2);
    // The failure counter is reset by acknowledgements only: a peer that sends but never
    // acknowledges is lost all the same.
    if (packet.Type() == CPackRmt::kTypeData) {
        const auto acks = packet.Acks();
        const auto ident =
            packet.Ident() == 0 ? CSendRmt::Ident::New : sender->MngIdentInp(packet.Ident(), ContentDigest(packet));
        // What the peer cannot have sent as it runs is not taken at all, its acks included:
        // an old ack must not finish a packet that now has the same ident.
        if (ident == CSendRmt::Ident::Refused) {
            ++m_Counters.refused;
            return;
        }
        // A copy of a datagram taken long ago gets its ack, but its own acks are as old.
        if (ident == CSendRmt::Ident::Seen) {
            ++m_Counters.duplicate;
            sender->SendReply();
            return;
        }
        // The places the acks free are filled once the datagrams that waited are handled
        // (their clear flags first), from this thread.
        sender->Window().Acknowledge(acks.data(), static_cast<int>(acks.size()), true);
        if (ident == CSendRmt::Ident::Duplicate) {
            // Our ack may have been lost: send it again now rather than with the next output.
            // A repeat does not clear the queue again: that would drop our answer to it.
            ++m_Counters.duplicate;
            sender->SendReply();
            if (!acks.empty())
                sender->Window().Refill();
            return;
        }
        if (packet.ClearFlag())
            sender->ClearQueue();
        HandleAnswer(packet, sender);
    }
    OnReceive(packet, sender);
    if (packet.Type() == CPackRmt::kTypeData)
        replies.Add(ip, port, packet.AckCount() > 0);
}

void CReceivRmt::HandleAnswer(const CPackRmt& packet, CSendRmt* sender)
{
    const auto data = packet.Data();
    const int command = packet.Command();
    if (command == static_cast<int>(RmtCommand::ConfigPiece)) {
        HandlePiece(packet, sender);
        return;
    }
    std::lock_guard<std::mutex> guard(m_SlotLock);
    const auto take = [&] {
        m_AnswerLength = static_cast<int>(std::min<std::size_t>(data.size(), kAnswerSize));
        std::copy_n(data.begin(), m_AnswerLength, m_Answer.begin());
    };
    if (command == static_cast<int>(RmtCommand::SubnetAnswer) && m_WaitState == kWaitSubnet) {
        take();
        m_Answered = true;
    } else if (command == static_cast<int>(RmtCommand::SlotAnswer) && m_WaitState == kWaitSlot) {
        // A short answer is no answer: the request runs into its time-out.
        if (data.size() >= 4 && static_cast<int>(GetU16(data.data())) == m_AskedSubnet && data[2] == m_AskedNode &&
            (data[3] & 0x0F) == m_AskedSlot) {
            take();
            m_Answered = true;
        }
    } else if (command == static_cast<int>(RmtCommand::ParamConfigAnswer) && m_WaitState == kWaitParamConfig) {
        if (data.size() >= 10) {
            take();
            m_Answered = true;
        }
    } else {
        return;
    }
    m_SlotChanged.notify_all();
}

void CReceivRmt::HandlePiece(const CPackRmt& packet, CSendRmt* sender)
{
    const auto data = packet.Data();
    int number = 0;
    unsigned index = 0;
    bool last = false;
    std::u16string text;
    std::unique_lock<std::mutex> lock(m_SlotLock);
    if (m_WaitState == kWaitConfig && data.size() > kAnswerSize) {
        ++m_Progress;
        lock.unlock();
        m_SlotChanged.notify_all();
        return;
    }
    if (!ParseConfigPiece(data, number, index, last, text))
        return;
    if (m_WaitState != kWaitConfig || number != m_Pieces.Number()) {
        const bool waiting = m_WaitState == kWaitConfig;
        if (waiting)
            ++m_Progress;
        lock.unlock();
        if (waiting)
            m_SlotChanged.notify_all();
        OnConfigPiece(number, static_cast<int>(index), text, last, sender);
        return;
    }
    std::vector<unsigned> missing;
    const auto result = m_Pieces.Add(index, std::move(text), last, missing);
    if (result != CConfigPieces::Result::Pending)
        m_Answered = true;
    ++m_Progress;
    lock.unlock();
    m_SlotChanged.notify_all();
    for (unsigned m : missing)
        sender->Put(ConfigRequest(number, m), true);
}

int CReceivRmt::WaitState() const
{
    std::lock_guard<std::mutex> guard(m_SlotLock);
    return m_WaitState;
}

CSendRmt* CReceivRmt::DefaultSender()
{
    CSendRmt* sender = GetSendRemote(0, 0);
    if (sender == nullptr)
        throw ErrorXML("Not define handler pack sending", 0);
    return sender;
}

void CReceivRmt::BeginRequest(int state)
{
    std::lock_guard<std::mutex> guard(m_SlotLock);
    m_WaitState = state;
    m_Answered = false;
    m_Progress = 0;
    m_AnswerLength = 0;
}

void CReceivRmt::AbandonRequests()
{
    {
        std::lock_guard<std::mutex> guard(m_SlotLock);
        m_Abandoned = true;
    }
    m_SlotChanged.notify_all();
}

void CReceivRmt::EndRequest()
{
    std::lock_guard<std::mutex> guard(m_SlotLock);
    m_WaitState = kWaitNone;
}

CReceivRmt::Answer CReceivRmt::WaitAnswer(int limitMs, bool restartOnProgress)
{
    Answer answer;
    std::unique_lock<std::mutex> lock(m_SlotLock);
    auto deadline = m_Clock.DeadlineAfter(std::chrono::milliseconds(limitMs));
    unsigned progress = m_Progress;
    while (!m_Answered && !m_Abandoned) {
        if (restartOnProgress && m_Progress != progress) {
            progress = m_Progress;
            deadline = m_Clock.DeadlineAfter(std::chrono::milliseconds(limitMs));
        }
        if (m_Clock.SteadyNow() >= deadline)
            break;
        m_Clock.WaitUntil(m_SlotChanged, lock, deadline);
    }
    answer.answered = m_Answered;
    answer.failed = m_WaitState == kWaitConfig && (m_Pieces.Failed() || !m_Pieces.LastSeen());
    answer.length = m_AnswerLength;
    answer.bytes = m_Answer;
    m_WaitState = kWaitNone;
    return answer;
}

namespace {

// Ends the request however the caller leaves.
struct RequestScope {
    std::function<void()> end;
    ~RequestScope() { end(); }
};

} // namespace

void CReceivRmt::AskSubnet(int subnet, int& node, int& slot)
{
    std::lock_guard<std::mutex> serial(m_RequestSerial);
    CSendRmt* sender = DefaultSender();
    node = 0;
    slot = 0;
    BeginRequest(kWaitSubnet);
    RequestScope scope{[this] { EndRequest(); }};
    CPackRmt ask;
    ask.InitCommand(static_cast<int>(RmtCommand::AskSubnet));
    std::uint8_t d[2];
    PutU16(d, static_cast<unsigned>(subnet));
    ask.SetData(d, 2);
    sender->Put(ask, true);
    const Answer a = WaitAnswer(m_AnswerMs, false);
    if (!a.answered)
        throw ErrorXML("Not receive configuration", 0);
    if (a.length < 4 || static_cast<int>(GetU16(a.bytes.data())) != subnet)
        throw ErrorXML("Undeclared subnet", 0);
    node = a.bytes[2];
    slot = a.bytes[3] & 0x0F;
}

bool CReceivRmt::AskSlot(int subnet, int node, int slot)
{
    std::lock_guard<std::mutex> serial(m_RequestSerial);
    CSendRmt* sender = DefaultSender();
    BeginRequest(kWaitSlot);
    {
        std::lock_guard<std::mutex> guard(m_SlotLock);
        m_AskedSubnet = subnet;
        m_AskedNode = node;
        m_AskedSlot = slot;
    }
    RequestScope scope{[this] { EndRequest(); }};
    CPackRmt ask;
    ask.InitCommand(static_cast<int>(RmtCommand::AskSlot));
    std::uint8_t d[4];
    PutU16(d, static_cast<unsigned>(subnet));
    d[2] = static_cast<std::uint8_t>(node);
    d[3] = static_cast<std::uint8_t>(slot);
    ask.SetData(d, 4);
    sender->Put(ask, true);
    const Answer a = WaitAnswer(m_AnswerMs, false);
    if (!a.answered)
        throw ErrorXML("Not receive answer for ask slot availability", 0);
    return (a.bytes[3] & 0x10) != 0;
}

void CReceivRmt::AskParamConfig(std::uint16_t& total, std::uint32_t& crc, std::uint32_t& cfg)
{
    std::lock_guard<std::mutex> serial(m_RequestSerial);
    CSendRmt* sender = DefaultSender();
    total = 0;
    crc = 0;
    cfg = 0;
    BeginRequest(kWaitParamConfig);
    RequestScope scope{[this] { EndRequest(); }};
    CPackRmt ask;
    ask.InitCommand(static_cast<int>(RmtCommand::AskParamConfig));
    ask.SetPriority(1);
    sender->Put(ask, true);
    const Answer a = WaitAnswer(m_AnswerMs, false);
    if (!a.answered)
        throw ErrorXML("Not receive param config", 0);
    total = static_cast<std::uint16_t>(GetU16(a.bytes.data()));
    crc = GetU32(a.bytes.data() + 2);
    cfg = GetU32(a.bytes.data() + 6);
}

void CReceivRmt::AskConfig(int number, std::u16string& text)
{
    std::lock_guard<std::mutex> serial(m_RequestSerial);
    CSendRmt* sender = DefaultSender();
    text.clear();
    {
        std::lock_guard<std::mutex> guard(m_SlotLock);
        m_Pieces.Reset(number);
    }
    BeginRequest(kWaitConfig);
    RequestScope scope{[this] { EndRequest(); }};
    sender->Put(ConfigRequest(number), true);
    const Answer a = WaitAnswer(m_PieceMs, true);
    if (!a.answered || a.failed)
        throw ErrorXML("Not receive configuration", 0);
    std::lock_guard<std::mutex> guard(m_SlotLock);
    text = m_Pieces.Join();
}
