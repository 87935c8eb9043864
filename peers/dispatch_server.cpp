#include "peers/dispatch_server.h"

#include "core/bus/error_xml.h"
#include "platform/error_text.h"
#include "platform/udp_socket.h"

#include <algorithm>
#include <cstdio>

namespace peers {

namespace {

using Clock = std::chrono::steady_clock;

CIdeaKey KeyFor(const DispatchAccount& account, const LinkKeyBase& base)
{
    CIdeaKey key;
    LinkKey k = MakeLinkKey(account.user, account.password, base);
    key.Set(k.data());
    WipeBytes(k.data(), k.size());
    return key;
}

std::vector<std::uint8_t> U16(unsigned v) { return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)}; }

} // namespace

std::string FormatRecord(const DispatchRecord& r)
{
    std::string s = r.direction == DispatchRecord::Direction::In ? "in " : "out ";
    s += platform::FormatIpv4(r.ip) + ":" + std::to_string(r.port) + " len " + std::to_string(r.length);
    if (r.dropped)
        s += " dropped";
    if (!r.decoded)
        return s + " undecoded";
    s += " type " + std::to_string(r.type);
    if (r.type == CPackRmt::kTypeData)
        s += " cmd " + std::to_string(r.command) + " (" + RmtCommandName(r.command) + ")";
    s += " ident " + std::to_string(r.ident) + " acks [";
    for (std::size_t i = 0; i < r.acks.size(); ++i)
        s += (i ? " " : "") + std::to_string(r.acks[i]);
    s += "] data ";
    static const char* hex = "0123456789ABCDEF";
    for (std::uint8_t b : r.data) {
        s += hex[b >> 4];
        s += hex[b & 15];
    }
    return s;
}

// --- One peer: its account and its sender ---------------------------------------------------

class DispatchServer::Peer {
public:
    class Sender : public CSendRmt {
    public:
        Sender(DispatchServer& server, std::uint32_t ip, int port)
            : CSendRmt(ip, port, server.m_Config.clock ? *server.m_Config.clock : platform::SystemClock::Instance()),
              m_Server(server)
        {
        }
        ~Sender() override { Halt(); }
        void LogText(const std::string&, int) override { }
        void LogError(const std::string&, int) override { }
        void LogBytes(const std::string&, const std::uint8_t*, int) override { }
        int Send(const std::uint8_t* bytes, int length, std::uint32_t ip, int port) override
        {
            if (!m_Server.m_Config.withholdAcks)
                return m_Server.Output(bytes, length, ip, port);
            // The same packet without its acks; a bare carrier is not sent at all.
            CPackRmt p;
            if (!p.Decode(bytes, length, Key()) || p.AckCount() == 0 || p.Type() != CPackRmt::kTypeData)
                return m_Server.Output(bytes, length, ip, port);
            if (!p.IsDataPacket())
                return length;
            CPackRmt q;
            q.InitCommand(p.Command());
            const auto data = p.Data();
            q.SetData(data.data(), static_cast<int>(data.size()));
            q.SetIdent(p.Ident());
            if (p.ClearFlag())
                q.SetClearFlag();
            std::uint8_t out[CPackRmt::kBufferSize];
            RmtDefaultRandom random;
            const int n = q.Encode(out, sizeof out, Key(), random);
            return m_Server.Output(out, n, ip, port) < 0 ? -1 : length;
        }
        void RemoteLost(std::uint32_t, int) override { }

    private:
        DispatchServer& m_Server;
    };

    Peer(DispatchServer& server, std::uint32_t ip, int port, int account, const CIdeaKey& key)
        : m_Ip(ip), m_Port(port), m_Account(account), m_Sender(server, ip, port)
    {
        m_Key = key;
        LinkKey k =
            MakeLinkKey(server.m_Config.accounts[static_cast<std::size_t>(account)].user,
                        server.m_Config.accounts[static_cast<std::size_t>(account)].password, server.m_Config.base);
        m_Sender.SetKey(k);
        WipeBytes(k.data(), k.size());
        m_Sender.Start();
    }

    std::uint32_t m_Ip;
    int m_Port;
    int m_Account;
    CIdeaKey m_Key;
    Sender m_Sender;
};

// --- The receiving side: the driver's receiver with every peer allowed ----------------------

class DispatchServer::Receiver : public CReceivRmt {
public:
    explicit Receiver(DispatchServer& server)
        : CReceivRmt(server.m_Config.clock ? *server.m_Config.clock : platform::SystemClock::Instance()),
          m_Server(server)
    {
        SetPeerCheck(PeerCheck::None);
        SetLocalAddress(server.m_Config.bindIp, server.m_Config.port);
    }
    ~Receiver() override = default;

    void LogText(const std::string& text, int) override { m_LastError = text; }
    void LogError(const std::string& text, int code) override
    {
        m_LastError = text + " - " + platform::FormatErrorCode(code);
    }
    void LogBytes(const std::string&, const std::uint8_t*, int) override { }
    void OnReceive(const CPackRmt& packet, CSendRmt* sender) override
    {
        if (Peer* peer = m_Server.FindPeer(sender->PeerIp(), sender->PeerPort()))
            m_Server.Handle(packet, *peer);
    }
    CSendRmt* GetSendRemote(std::uint32_t ip, int port) override
    {
        Peer* peer = m_Server.FindPeer(ip, port);
        return peer ? &peer->m_Sender : nullptr;
    }
    CSendRmt* NewSendRemote(std::uint32_t ip, int port, const std::uint8_t* bytes, int length) override
    {
        Peer* peer = m_Server.TryKeys(ip, port, bytes, length);
        return peer ? &peer->m_Sender : nullptr;
    }
    void RemoteLost(std::uint32_t, int) override { }

    bool AcceptDatagram(const std::uint8_t* bytes, int length, std::uint32_t ip, int port) override
    {
        if (m_Reentry)
            return true;
        DispatchServer& s = m_Server;
        DispatchRecord record;
        if (s.NeedsDescription(s.m_Config.fromHandheld)) {
            Peer* peer = s.FindPeer(ip, port);
            record = s.Describe(DispatchRecord::Direction::In, bytes, length, ip, port, peer ? &peer->m_Key : nullptr);
            for (std::size_t i = 0; !record.decoded && !peer && i < s.m_Config.accounts.size(); ++i) {
                const CIdeaKey key = KeyFor(s.m_Config.accounts[i], s.m_Config.base);
                record = s.Describe(DispatchRecord::Direction::In, bytes, length, ip, port, &key);
            }
        } else {
            record = s.Describe(DispatchRecord::Direction::In, bytes, length, ip, port, nullptr);
        }
        {
            std::vector<std::shared_ptr<Peer>> gone;
            std::lock_guard<std::mutex> guard(s.m_Lock);
            gone.swap(s.m_Forgotten);
            const int n = ++s.m_InCount;
            const auto& f = s.m_Config.fromHandheld;
            record.dropped = s.Lose(f, record, n);
        }
        const bool dropped = record.dropped;
        s.Record(record);
        if (length == 1 && bytes[0] == 0) {
            s.ForgetPeer(ip, port);
            return false;
        }
        if (dropped || length <= 5)
            return !dropped;
        const auto& f = s.m_Config.fromHandheld;
        std::vector<std::uint8_t> held;
        std::uint32_t heldIp = 0;
        int heldPort = 0;
        bool duplicate = false;
        {
            std::lock_guard<std::mutex> guard(s.m_Lock);
            duplicate = f.duplicatePercent > 0 && s.Roll(f.duplicatePercent);
            if (s.m_HeldIn.empty() && f.reorderPercent > 0 && s.Roll(f.reorderPercent)) {
                s.m_HeldIn.assign(bytes, bytes + length);
                s.m_HeldInIp = ip;
                s.m_HeldInPort = port;
                return false;
            }
            held.swap(s.m_HeldIn);
            heldIp = s.m_HeldInIp;
            heldPort = s.m_HeldInPort;
        }
        m_Reentry = true;
        HandleDatagram(bytes, length, ip, port);
        if (duplicate)
            HandleDatagram(bytes, length, ip, port);
        if (!held.empty())
            HandleDatagram(held.data(), static_cast<int>(held.size()), heldIp, heldPort);
        m_Reentry = false;
        return false;
    }

    void Receive(const std::uint8_t* bytes, int length, std::uint32_t ip, int port)
    {
        HandleDatagram(bytes, length, ip, port);
    }

    std::string m_LastError;

private:
    DispatchServer& m_Server;
    bool m_Reentry = false;
};

// --- Server ---------------------------------------------------------------------------------

DispatchServer::DispatchServer(DispatchConfig config) : m_Config(std::move(config)), m_Random(m_Config.seed) { }

DispatchServer::~DispatchServer() { Stop(); }

bool DispatchServer::Start(std::string& error)
{
    m_Receiver = std::make_unique<Receiver>(*this);
    if (m_Config.voice.enabled) {
        m_Voice = std::make_unique<VoicePeer>(m_Config.voice, m_Config.bindIp);
        if (!m_Voice->Start(error)) {
            m_Voice.reset();
            m_Receiver.reset();
            return false;
        }
    }
    {
        std::lock_guard<std::mutex> guard(m_WireLock);
        m_WireRunning = true;
    }
    m_WireThread = std::thread([this] { WireProc(); });
    try {
        m_Receiver->Start();
    } catch (const ErrorXML& e) {
        error = m_Receiver->m_LastError.empty() ? platform::FormatErrorCode(e.Code()) : m_Receiver->m_LastError;
        Stop();
        return false;
    }
    return true;
}

void DispatchServer::Stop()
{
    if (m_Receiver)
        m_Receiver->Stop();
    {
        std::lock_guard<std::mutex> guard(m_WireLock);
        m_WireRunning = false;
    }
    m_WireChanged.notify_all();
    if (m_WireThread.joinable())
        m_WireThread.join();
    std::vector<std::shared_ptr<Peer>> peers;
    {
        std::lock_guard<std::mutex> guard(m_WireLock);
        m_Wire.clear();
    }
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        peers.swap(m_Peers);
        for (auto& p : m_Forgotten)
            peers.push_back(std::move(p));
        m_Forgotten.clear();
    }
    peers.clear();
    m_Receiver.reset();
    if (m_Voice)
        m_Voice->Stop();
}

int DispatchServer::Port() const { return m_Receiver ? m_Receiver->LocalPort() : 0; }

int DispatchServer::VoicePort() const { return m_Voice ? m_Voice->Port() : 0; }

bool DispatchServer::Roll(int percent) { return std::uniform_int_distribution<int>(0, 99)(m_Random) < percent; }

bool DispatchServer::Lose(const DispatchFaults& faults, const DispatchRecord& record, int number)
{
    if (faults.dropNth.count(number) != 0)
        return true;
    if (faults.lossPercent <= 0 || !Roll(faults.lossPercent))
        return false;
    if (faults.maxLossesPerPacket < 0 || !record.decoded || record.ident == 0)
        return true;
    std::string key = (record.direction == DispatchRecord::Direction::In ? "in " : "out ") +
        std::to_string(record.port) + " " + std::to_string(record.ident) + " " + std::to_string(record.command) + " ";
    key.append(record.data.begin(), record.data.end());
    int& lost = m_Losses[key];
    if (lost >= faults.maxLossesPerPacket)
        return false;
    ++lost;
    return true;
}

void DispatchServer::Record(DispatchRecord record)
{
    if (!m_Config.record)
        return;
    std::lock_guard<std::mutex> guard(m_Lock);
    m_Records.push_back(std::move(record));
}

bool DispatchServer::NeedsDescription(const DispatchFaults& faults) const
{
    return m_Config.record || (faults.lossPercent > 0 && faults.maxLossesPerPacket >= 0);
}

DispatchRecord DispatchServer::Describe(DispatchRecord::Direction direction, const std::uint8_t* bytes, int length,
                                        std::uint32_t ip, int port, const CIdeaKey* key) const
{
    DispatchRecord r;
    r.direction = direction;
    r.ip = ip;
    r.port = port;
    r.length = length;
    if (key == nullptr || length < 8 || length > CPackRmt::kMaxDatagram)
        return r;
    CPackRmt p;
    if (!p.Decode(bytes, length, *key))
        return r;
    r.decoded = true;
    r.type = p.Type();
    r.command = p.Command();
    r.ident = p.Ident();
    for (std::uint8_t a : p.Acks())
        r.acks.push_back(a);
    const auto d = p.Data();
    r.data.assign(d.begin(), d.end());
    return r;
}

int DispatchServer::Output(const std::uint8_t* bytes, int length, std::uint32_t ip, int port, bool noFaults)
{
    Peer* peer = NeedsDescription(m_Config.toHandheld) ? FindPeer(ip, port) : nullptr;
    DispatchRecord record =
        Describe(DispatchRecord::Direction::Out, bytes, length, ip, port, peer ? &peer->m_Key : nullptr);
    int copies = 1;
    int delayMs = 0;
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        const auto& f = m_Config.toHandheld;
        if (!noFaults) {
            const int n = ++m_OutCount;
            record.dropped = Lose(f, record, n);
            if (f.duplicatePercent > 0 && Roll(f.duplicatePercent))
                copies = 2;
            delayMs = f.delayMs;
            if (f.reorderPercent > 0 && Roll(f.reorderPercent))
                delayMs += std::uniform_int_distribution<int>(20, 120)(m_Random);
        }
    }
    const bool dropped = record.dropped;
    Record(std::move(record));
    if (dropped)
        return length;
    if (delayMs == 0) {
        int result = 0;
        for (int i = 0; i < copies; ++i)
            result = m_Receiver->Send(bytes, length, ip, port);
        return result;
    }
    {
        std::lock_guard<std::mutex> guard(m_WireLock);
        for (int i = 0; i < copies; ++i) {
            m_Wire.push_back(Outgoing{Clock::now() + std::chrono::milliseconds(delayMs), m_WireOrder++,
                                      std::vector<std::uint8_t>(bytes, bytes + length), ip, port, nullptr, CPackRmt()});
            std::push_heap(m_Wire.begin(), m_Wire.end(), std::greater<>());
        }
    }
    m_WireChanged.notify_all();
    return length;
}

void DispatchServer::WireProc()
{
    std::unique_lock<std::mutex> lock(m_WireLock);
    while (m_WireRunning) {
        if (m_Wire.empty()) {
            m_WireChanged.wait(lock);
            continue;
        }
        const auto due = m_Wire.front().due;
        if (Clock::now() < due) {
            m_WireChanged.wait_until(lock, due);
            continue;
        }
        std::pop_heap(m_Wire.begin(), m_Wire.end(), std::greater<>());
        Outgoing o = std::move(m_Wire.back());
        m_Wire.pop_back();
        lock.unlock();
        bool take = true;
        if (o.voiceEnd != 0) {
            std::lock_guard<std::mutex> guard(m_Lock);
            take = o.voiceEnd == m_VoiceGrants && m_VoiceLinkUp;
            if (take)
                m_VoiceLinkUp = false;
        }
        if (take && o.voiceEnd != 0 && m_Voice)
            m_Voice->End();
        if (take && o.answerTo)
            o.answerTo->m_Sender.Put(o.answer, true);
        else if (take)
            m_Receiver->Send(o.bytes.data(), static_cast<int>(o.bytes.size()), o.ip, o.port);
        o.answerTo.reset();
        lock.lock();
    }
}

DispatchServer::Peer* DispatchServer::FindPeer(std::uint32_t ip, int port)
{
    std::lock_guard<std::mutex> guard(m_Lock);
    for (auto& p : m_Peers)
        if (p->m_Ip == ip && p->m_Port == port)
            return p.get();
    return nullptr;
}

DispatchServer::Peer* DispatchServer::TryKeys(std::uint32_t ip, int port, const std::uint8_t* bytes, int length)
{
    for (std::size_t i = 0; i < m_Config.accounts.size(); ++i) {
        const CIdeaKey key = KeyFor(m_Config.accounts[i], m_Config.base);
        CPackRmt p;
        if (!p.Decode(bytes, length, key))
            continue;
        auto peer = std::make_shared<Peer>(*this, ip, port, static_cast<int>(i), key);
        std::lock_guard<std::mutex> guard(m_Lock);
        m_Peers.push_back(std::move(peer));
        return m_Peers.back().get();
    }
    return nullptr;
}

void DispatchServer::ForgetPeer(std::uint32_t ip, int port)
{
    std::lock_guard<std::mutex> guard(m_Lock);
    for (auto it = m_Peers.begin(); it != m_Peers.end(); ++it) {
        if ((*it)->m_Ip == ip && (*it)->m_Port == port) {
            m_Forgotten.push_back(std::move(*it));
            m_Peers.erase(it);
            return;
        }
    }
}

std::vector<DispatchServer::Peer*> DispatchServer::AllPeers()
{
    std::lock_guard<std::mutex> guard(m_Lock);
    std::vector<Peer*> out;
    for (auto& p : m_Peers)
        out.push_back(p.get());
    return out;
}

int DispatchServer::PeerCount() const
{
    std::lock_guard<std::mutex> guard(m_Lock);
    return static_cast<int>(m_Peers.size());
}

int DispatchServer::Handled() const
{
    std::lock_guard<std::mutex> guard(m_Lock);
    return m_Handled;
}

std::vector<DispatchRecord> DispatchServer::Records(std::size_t first) const
{
    std::lock_guard<std::mutex> guard(m_Lock);
    if (first >= m_Records.size())
        return {};
    return std::vector<DispatchRecord>(m_Records.begin() + static_cast<std::ptrdiff_t>(first), m_Records.end());
}

const CReceivRmt::Counters& DispatchServer::ReceiveCounters() const { return m_Receiver->GetCounters(); }

std::vector<CPackRmt> DispatchServer::HandledPackets(std::size_t first) const
{
    std::lock_guard<std::mutex> guard(m_Lock);
    if (first >= m_Commands.size())
        return {};
    return std::vector<CPackRmt>(m_Commands.begin() + static_cast<std::ptrdiff_t>(first), m_Commands.end());
}

void DispatchServer::Receive(const std::uint8_t* bytes, int length, std::uint32_t ip, int port)
{
    m_Receiver->Receive(bytes, length, ip, port);
}

bool DispatchServer::Idle()
{
    for (Peer* peer : AllPeers())
        if (!peer->m_Sender.IsIdle())
            return false;
    return true;
}

std::vector<CPackRmt> DispatchServer::ReceivedCommands(int command) const
{
    std::lock_guard<std::mutex> guard(m_Lock);
    std::vector<CPackRmt> out;
    for (const auto& p : m_Commands)
        if (p.Type() == CPackRmt::kTypeData && p.Command() == command)
            out.push_back(p);
    return out;
}

// --- Handlers ---------------------------------------------------------------------------

void DispatchServer::Answer(Peer& peer, int command, const std::vector<std::uint8_t>& data, bool delayed)
{
    CPackRmt p;
    p.InitCommand(command);
    p.SetData(data.data(), static_cast<int>(data.size()));
    // Owed to the handheld: its next packet's clear flag must not drop it.
    p.SetKeepOnClear();
    if (delayed && m_Config.answerDelayMs > 0) {
        // Late on purpose: the wire thread queues it when it is due.
        std::shared_ptr<Peer> keep = Keep(peer);
        if (!keep)
            return;
        {
            std::lock_guard<std::mutex> guard(m_WireLock);
            m_Wire.push_back(Outgoing{Clock::now() + std::chrono::milliseconds(m_Config.answerDelayMs),
                                      m_WireOrder++,
                                      {},
                                      peer.m_Ip,
                                      peer.m_Port,
                                      keep,
                                      p});
            std::push_heap(m_Wire.begin(), m_Wire.end(), std::greater<>());
        }
        m_WireChanged.notify_all();
        return;
    }
    peer.m_Sender.Put(p, true);
}

std::shared_ptr<DispatchServer::Peer> DispatchServer::Keep(Peer& peer)
{
    std::lock_guard<std::mutex> guard(m_Lock);
    for (auto& q : m_Peers)
        if (q.get() == &peer)
            return q;
    return nullptr;
}

namespace {

std::vector<std::uint8_t> VoiceAnswerData(std::vector<std::uint8_t> unit, int code)
{
    unit[3] = static_cast<std::uint8_t>((unit[3] & 0x0F) | ((code & 0x0F) << 4));
    return unit;
}

} // namespace

void DispatchServer::HandleVoice(const CPackRmt& packet, Peer& peer)
{
    const auto d = packet.Data();
    if (d.size() < 6)
        return;
    std::vector<std::uint8_t> unit(d.begin(), d.begin() + 6);
    const int requestCode = unit[3] >> 4;
    if (requestCode != 1) {
        // Switch-off: the unit's audio stops; nothing is answered.
        {
            std::lock_guard<std::mutex> guard(m_Lock);
            m_VoiceLinkUp = false;
        }
        if (m_Voice)
            m_Voice->End();
        return;
    }
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        m_VoiceUnit = unit;
    }
    if (m_Config.voiceSilent)
        return;
    const int code = m_Config.voiceCode & 0x0F;
    if (code == 1) {
        {
            std::lock_guard<std::mutex> guard(m_Lock);
            ++m_VoiceGrants;
            m_VoiceLinkUp = true;
        }
        // The unit speaks from the grant on: the handheld's opening datagram comes after it.
        if (m_Voice)
            m_Voice->Grant();
    }
    Answer(peer, 10, VoiceAnswerData(unit, code), false);
    if (code == 1 && m_Config.voiceGrantTwice)
        Answer(peer, 10, VoiceAnswerData(unit, code), false);
    if (code == 1 && m_Config.voiceEndAfterMs >= 0)
        ScheduleVoiceEnd(peer, unit);
}

void DispatchServer::ScheduleVoiceEnd(Peer& peer, const std::vector<std::uint8_t>& unit)
{
    std::shared_ptr<Peer> keep = Keep(peer);
    if (!keep)
        return;
    CPackRmt p;
    p.InitCommand(10);
    const auto data = VoiceAnswerData(unit, 6);
    p.SetData(data.data(), static_cast<int>(data.size()));
    p.SetKeepOnClear();
    std::uint64_t grant = 0;
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        grant = m_VoiceGrants;
    }
    {
        std::lock_guard<std::mutex> guard(m_WireLock);
        Outgoing o{Clock::now() + std::chrono::milliseconds(m_Config.voiceEndAfterMs),
                   m_WireOrder++,
                   {},
                   peer.m_Ip,
                   peer.m_Port,
                   keep,
                   p};
        o.voiceEnd = grant;
        m_Wire.push_back(std::move(o));
        std::push_heap(m_Wire.begin(), m_Wire.end(), std::greater<>());
    }
    m_WireChanged.notify_all();
}

void DispatchServer::SendVoiceAnswer(int code)
{
    std::vector<std::uint8_t> unit;
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        unit = m_VoiceUnit;
        if (code == 1) {
            ++m_VoiceGrants;
            m_VoiceLinkUp = true;
        } else {
            m_VoiceLinkUp = false;
        }
    }
    if (m_Voice) {
        if (code == 1)
            m_Voice->Grant();
        else
            m_Voice->End();
    }
    for (Peer* peer : AllPeers())
        Answer(*peer, 10, VoiceAnswerData(unit, code), false);
}

void DispatchServer::Handle(const CPackRmt& packet, Peer& peer)
{
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        if (m_Config.keepCommands)
            m_Commands.push_back(packet);
        ++m_Handled;
    }
    if (packet.Type() == CPackRmt::kTypeClose) {
        ForgetPeer(peer.m_Ip, peer.m_Port);
        return;
    }
    const auto d = packet.Data();
    switch (static_cast<RmtCommand>(packet.Command())) {
    case RmtCommand::Packs:
        HandlePacks(packet, peer);
        break;
    case RmtCommand::AskSubnet: {
        if (d.size() < 2)
            break;
        const int subnet = static_cast<int>(GetU16(d.data()));
        const auto it = m_Config.subnets.find(subnet);
        if (it != m_Config.subnets.end()) {
            auto data = U16(static_cast<unsigned>(subnet));
            data.push_back(static_cast<std::uint8_t>(it->second.first));
            data.push_back(static_cast<std::uint8_t>(it->second.second & 0x0F));
            Answer(peer, 2, data, true);
        } else if (m_Config.undeclaredShortAnswer) {
            Answer(peer, 2, U16(static_cast<unsigned>(subnet)), true);
        }
        break;
    }
    case RmtCommand::AskSlot: {
        if (d.size() < 4)
            break;
        const int subnet = static_cast<int>(GetU16(d.data()));
        const bool declared = m_Config.declaredSlots.count({subnet, d[2], d[3] & 0x0F}) != 0;
        auto data = U16(static_cast<unsigned>(subnet));
        data.push_back(d[2]);
        data.push_back(static_cast<std::uint8_t>((d[3] & 0x0F) | (declared ? 0x10 : 0)));
        Answer(peer, 6, data, true);
        break;
    }
    case RmtCommand::AskParamConfig: {
        if (!m_Config.answerParamConfig)
            break;
        std::vector<std::uint8_t> data(10);
        PutU16(data.data(), m_Config.deviceTotal);
        PutU32(data.data() + 2, m_Config.configCrc);
        PutU32(data.data() + 6, m_Config.configCfg);
        Answer(peer, 12, data, true);
        break;
    }
    case RmtCommand::AskConfig:
        if (d.size() >= 2)
            SendPieces(peer, static_cast<int>(GetU16(d.data())),
                       d.size() >= 4 ? static_cast<int>(GetU16(d.data() + 2)) : 0);
        break;
    case RmtCommand::Voice:
        HandleVoice(packet, peer);
        break;
    default:
        break;
    }
}

void DispatchServer::SendPieces(Peer& peer, int number, int onlyIndex)
{
    const auto it = m_Config.texts.find(number);
    if (it == m_Config.texts.end())
        return;
    const std::u16string& text = it->second;
    const std::size_t unit = static_cast<std::size_t>(std::max(1, m_Config.pieceUnits));
    const int count = std::max(1, static_cast<int>((text.size() + unit - 1) / unit));
    const auto piece = [&](int index, int wireIndex, bool last) {
        std::vector<std::uint8_t> data(6);
        PutU16(data.data(), static_cast<unsigned>(number));
        PutU16(data.data() + 2, static_cast<unsigned>(wireIndex));
        PutU16(data.data() + 4, last ? 1 : 0);
        const std::size_t from = static_cast<std::size_t>(index - 1) * unit;
        for (std::size_t i = from; i < std::min(text.size(), from + unit); ++i) {
            data.push_back(static_cast<std::uint8_t>(text[i]));
            data.push_back(static_cast<std::uint8_t>(text[i] >> 8));
        }
        Answer(peer, 8, data, true);
    };
    if (onlyIndex > 0) {
        if (onlyIndex <= count)
            piece(onlyIndex, onlyIndex, onlyIndex == count);
        return;
    }
    bool dropNow = false;
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        dropNow = !m_Config.dropPiecesOnce.empty() && m_PiecesDropped.insert(number).second;
    }
    std::vector<int> order;
    for (int i = 1; i <= count; ++i)
        order.push_back(i);
    if (m_Config.piecesReversed)
        std::reverse(order.begin(), order.end());
    if (m_Config.extraBadPieces) {
        piece(1, 0, false);
        piece(1, 40000, false);
    }
    for (int i : order) {
        if (dropNow && m_Config.dropPiecesOnce.count(i))
            continue;
        piece(i, i, i == count);
        if (m_Config.duplicatePieces)
            piece(i, i, i == count);
    }
}

CPack StatePack(const DispatchDevice& device, const CPack& request)
{
    const SextetPair src = PackPair(device.node, device.slot);
    const SextetPair dst = PackPair(request.m_SrcModule, request.m_SrcSlot);
    const SextetPair address = PackPair(device.address, 0);
    std::vector<std::uint8_t> bytes = {src.first,      src.second, dst.first, dst.second, 0, 25, address.first,
                                       address.second, 0,          0,         0,          0, 0,  0};
    for (int flag : device.stateFlags)
        if (flag >= 0 && flag < 35)
            bytes[8 + flag / 6] |= static_cast<std::uint8_t>(1 << (flag % 6));
    CPack pack;
    pack.Parse(bytes);
    return pack;
}

namespace {
CPack UnitAnswer(const DispatchDevice& device, const CPack& request, int sub, const std::vector<std::uint8_t>& data)
{
    const SextetPair src = PackPair(device.node, device.slot);
    const SextetPair dst = PackPair(request.m_SrcModule, request.m_SrcSlot);
    const SextetPair address = PackPair(device.address, sub);
    std::vector<std::uint8_t> bytes = {src.first, src.second, dst.first,     dst.second,
                                       0,         26,         address.first, address.second};
    bytes.insert(bytes.end(), data.begin(), data.end());
    CPack pack;
    pack.Parse(bytes);
    return pack;
}
} // namespace

CPack MainStatePack(const DispatchDevice& device, const CPack& request)
{
    const bool moving = (device.mainStateByte & 0x06) != 0;
    std::vector<std::uint8_t> data(14, 0);
    data[0] = 0x01;
    data[1] = moving ? 0x04 : 0;
    data[4] = static_cast<std::uint8_t>(device.mainStateByte & 0x3F);
    data[6] = static_cast<std::uint8_t>(device.floor & 0x3F);
    data[8] = static_cast<std::uint8_t>(device.unitKind & 0x3F);
    data[9] = static_cast<std::uint8_t>(device.subtype & 0x3F);
    return UnitAnswer(device, request, 10, data);
}

CPack FloorsPack(const DispatchDevice& device, const CPack& request)
{
    return UnitAnswer(device, request, 5,
                      {static_cast<std::uint8_t>((device.floor << 1) & 0x3F),
                       static_cast<std::uint8_t>((device.floors << 1) & 0x3F), 0, 0});
}

std::vector<CPack> DispatchServer::DeviceReplies(const CPack& request)
{
    const DispatchDevice* dev = nullptr;
    for (const auto& d : m_Config.devices)
        if (d.subnet == request.m_Channel && d.node == request.m_DstModule && d.slot == request.m_DstSlot &&
            d.address == request.m_Address)
            dev = &d;
    if (dev == nullptr)
        return {};
    if (dev->answersState && request.m_Command == 57 && request.m_SubCommand == 1)
        return {StatePack(*dev, request)};
    if (dev->answersMainState && request.m_Command == 58 && request.m_SubCommand == 10)
        return {MainStatePack(*dev, request)};
    if (dev->answersMainState && request.m_Command == 58 && request.m_SubCommand == 5)
        return {FloorsPack(*dev, request)};
    static constexpr ConsoleDeviceKind kinds[] = {ConsoleDeviceKind::LiftUnit, ConsoleDeviceKind::Station,
                                                  ConsoleDeviceKind::Silent, ConsoleDeviceKind::Refusing,
                                                  ConsoleDeviceKind::PlainUnit};
    return m_Devices.Replies(kinds[static_cast<int>(dev->kind)], dev->unitKind, dev->subtype, request);
}

void DispatchServer::HandlePacks(const CPackRmt& packet, Peer& peer)
{
    CPackRmt in = packet;
    in.Rewind();
    CPack request;
    CPackRmt out;
    // Every pack packet of the handheld carries the clear flag: the replies to the requests
    // before it, still queued when it comes, are owed all the same.
    out.InitCommand(0);
    out.SetKeepOnClear();
    while (in.NextPack(request)) {
        for (CPack reply : DeviceReplies(request)) {
            reply.m_Channel = request.m_Channel;
            reply.m_Kind = 255;
            if (!out.AddPack(reply)) {
                peer.m_Sender.Put(out, true);
                out.InitCommand(0);
                out.SetKeepOnClear();
                out.AddPack(reply);
            }
        }
    }
    if (out.HasRecords())
        peer.m_Sender.Put(out, true);
}

void DispatchServer::SendPacks(const std::vector<CPack>& packs, int subnet)
{
    for (Peer* peer : AllPeers()) {
        CPackRmt out;
        out.InitCommand(0);
        // Owed like the replies to requests: the handheld's next clear flag must not drop them.
        out.SetKeepOnClear();
        for (CPack p : packs) {
            p.m_Channel = subnet;
            p.m_Kind = 255;
            out.AddPack(p);
        }
        peer->m_Sender.Put(out, true);
    }
}

// --- Triggers ---------------------------------------------------------------------------

void DispatchServer::SendClose()
{
    for (Peer* peer : AllPeers()) {
        CPackRmt close;
        close.InitType(CPackRmt::kTypeClose);
        std::uint8_t out[CPackRmt::kBufferSize];
        RmtDefaultRandom random;
        const int n = close.Encode(out, sizeof out, peer->m_Key, random);
        Output(out, n, peer->m_Ip, peer->m_Port, true);
    }
}

void DispatchServer::SendEmptyDatagram()
{
    for (Peer* peer : AllPeers())
        Output(nullptr, 0, peer->m_Ip, peer->m_Port, true);
}

void DispatchServer::SendOversizeDatagram()
{
    std::vector<std::uint8_t> big(300, 0x5A);
    for (Peer* peer : AllPeers())
        Output(big.data(), 300, peer->m_Ip, peer->m_Port, true);
}

void DispatchServer::SendGarbage()
{
    std::vector<std::uint8_t> junk(40);
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        for (auto& b : junk)
            b = static_cast<std::uint8_t>(m_Random());
    }
    for (Peer* peer : AllPeers())
        Output(junk.data(), 40, peer->m_Ip, peer->m_Port, true);
}

void DispatchServer::SendWithWrongKey()
{
    const CIdeaKey wrong = KeyFor({"nobody", "wrong"}, m_Config.base);
    for (Peer* peer : AllPeers()) {
        CPackRmt p;
        p.InitCommand(4);
        const std::uint8_t item[3] = {1, 0, 0};
        p.SetData(item, 3);
        std::uint8_t out[CPackRmt::kBufferSize];
        RmtDefaultRandom random;
        const int n = p.Encode(out, sizeof out, wrong, random);
        Output(out, n, peer->m_Ip, peer->m_Port, true);
    }
}

void DispatchServer::SendClearFlag()
{
    for (Peer* peer : AllPeers()) {
        CPackRmt p;
        p.InitCommand(4);
        const std::uint8_t item[3] = {2, 0, 0};
        p.SetData(item, 3);
        p.SetClearFlag();
        peer->m_Sender.Put(p, true);
    }
}

void DispatchServer::SendFromOtherPort()
{
    platform::UdpSocket other;
    if (other.Open() != 0 || other.Bind(m_Config.bindIp, 0) != 0)
        return;
    for (Peer* peer : AllPeers()) {
        CPackRmt p;
        p.InitCommand(4);
        const std::uint8_t item[3] = {3, 0, 0};
        p.SetData(item, 3);
        std::uint8_t out[CPackRmt::kBufferSize];
        RmtDefaultRandom random;
        const int n = p.Encode(out, sizeof out, peer->m_Key, random);
        other.SendTo(out, n, peer->m_Ip, peer->m_Port);
    }
}

} // namespace peers
