#include "core/link/pult_link.h"

#include <new>

using server_link::ServerKind;

namespace {

struct SideTexts {
    const char* create;
    const char* sink;
    const char* advise;
    const char* registration;
};

const SideTexts& TextsOf(ServerKind side)
{
    static constexpr SideTexts kLine{link_text::kCreateComm, link_text::kSinkComm, link_text::kAdviseComm,
                                     link_text::kRegisterComm};
    static constexpr SideTexts kManager{link_text::kCreateManager, link_text::kSinkManager, link_text::kAdviseManager,
                                        link_text::kRegisterManager};
    return side == ServerKind::Line ? kLine : kManager;
}

} // namespace

const char* SendFailureText(ServerKind side, SendVariant variant)
{
    if (side == ServerKind::Manager)
        return link_text::kManagerSendPack;
    switch (variant) {
    case SendVariant::Pack:
        return link_text::kSendPack;
    case SendVariant::PackNoIdent:
        return link_text::kSendPackNoIdent;
    case SendVariant::PackDirect:
        return link_text::kSendPackDirect;
    case SendVariant::PackDirectNoIdent:
        return link_text::kSendPackDirectNoIdent;
    }
    return link_text::kSendPack;
}

// --- ServerSideLink ---------------------------------------------------------------------

ServerSideLink::ServerSideLink(ServerKind side, std::string programTag, std::string computer, SinkTarget target,
                               ServerLinkOptions options)
    : m_Side(side), m_Tag(std::move(programTag)), m_Computer(std::move(computer)), m_Target(std::move(target)),
      m_Options(std::move(options))
{
}

ServerSideLink::~ServerSideLink()
{
    Held held;
    {
        std::unique_lock lock(m_Lock);
        WaitForConnect(lock);
        held = TakeLocked();
    }
    End(held);
}

void ServerSideLink::WaitForConnect(std::unique_lock<std::mutex>& lock)
{
    m_ConnectDone.wait(lock, [this] { return !m_Connecting; });
}

ServerSideLink::Held ServerSideLink::TakeLocked()
{
    Held held = std::move(m_Held);
    m_Held = Held{};
    ++m_Generation;
    return held;
}

void ServerSideLink::End(Held& held)
{
    // Ends the connection itself, so that a call another sender still waits in fails now.
    for (IServerObject* server :
         {static_cast<IServerObject*>(held.comm.get()), static_cast<IServerObject*>(held.pro.get())})
        if (auto* info = dynamic_cast<IServerConnectionInfo*>(server))
            info->Close();
    held = Held{};
}

void ServerSideLink::Let(Held& held, bool dead)
{
    // A connection that still answers stays for the senders whose calls are in it: the server
    // may have taken their frames, and they get their own replies. The last holder closes it.
    if (dead)
        End(held);
    else
        held = Held{};
}

void ServerSideLink::Connect()
{
    std::unique_lock lock(m_Lock);
    WaitForConnect(lock);
    if (m_InJob && m_JobLost)
        throw ErrorXML(TextsOf(m_Side).create, LINK_E_LOST);
    if (m_Held.Empty())
        ConnectShared(lock, true);
}

void ServerSideLink::BeginJob()
{
    std::lock_guard lock(m_Lock);
    m_InJob = true;
    m_JobLost = false;
}

void ServerSideLink::EndJob()
{
    std::lock_guard lock(m_Lock);
    m_InJob = false;
    m_JobLost = false;
}

bool ServerSideLink::LostInJob() const
{
    std::lock_guard lock(m_Lock);
    return m_InJob && m_JobLost;
}

namespace {

bool Closed(const IServerObject* server)
{
    const auto* info = dynamic_cast<const IServerConnectionInfo*>(server);
    return info != nullptr && !info->IsOpen();
}

} // namespace

bool ServerSideLink::LostLocked(std::unique_lock<std::mutex>& lock, const Held& held, std::uint64_t generation)
{
    if (!m_InJob)
        return false;
    if (m_JobLost)
        return true;
    // A connection the program released or replaced meanwhile was not lost.
    if (generation != m_Generation || held.Empty() || !(Closed(held.comm.get()) || Closed(held.pro.get())))
        return false;
    m_JobLost = true;
    Held lost = TakeLocked();
    lock.unlock();
    End(lost);
    lock.lock();
    return true;
}

void ServerSideLink::Reconnect()
{
    std::unique_lock lock(m_Lock);
    WaitForConnect(lock);
    Held old = TakeLocked();
    lock.unlock();
    End(old);
    lock.lock();
    WaitForConnect(lock);
    ConnectShared(lock, true);
}

void ServerSideLink::ConnectShared(std::unique_lock<std::mutex>& lock, bool replacedDead)
{
    // The held server stays until the new one replaces it, so the side reads as connected
    // for the senders that come meanwhile (they wait for this connect).
    m_Connecting = true;
    lock.unlock();
    Held built;
    std::optional<ErrorXML> failure;
    try {
        Build(built);
    } catch (const ErrorXML& e) {
        failure = e;
    }
    lock.lock();
    Held old = std::move(m_Held);
    m_Held = std::move(built);
    ++m_Generation;
    m_ConnectFailure = failure;
    m_Connecting = false;
    m_ConnectDone.notify_all();
    // The replaced connection ends outside the lock: its sink may still be delivering.
    lock.unlock();
    Let(old, replacedDead);
    lock.lock();
    if (failure)
        throw *failure;
}

void ServerSideLink::Build(Held& held) const
{
    const SideTexts& texts = TextsOf(m_Side);
    const bool line = m_Side == ServerKind::Line;

    std::shared_ptr<IServerObject> created;
    HRESULT hr = CreateComServerInstance(m_Computer, server_link::ClassOf(m_Side), server_link::InterfaceOf(m_Side),
                                         &created, m_Options);
    if (FAILED(hr))
        throw ErrorXML(texts.create, hr);
    IServerObject* server;
    if (line) {
        held.comm = std::dynamic_pointer_cast<ICommSend>(created);
        server = held.comm.get();
    } else {
        held.pro = std::dynamic_pointer_cast<IPROSend>(created);
        server = held.pro.get();
    }
    created.reset();
    if (server == nullptr)
        throw ErrorXML(texts.create, E_NOINTERFACE);

    try {
        if (line)
            held.sink = std::make_shared<CReceive>(m_Target);
        else
            held.sink = std::make_shared<CReceivePro>(m_Target);
    } catch (const std::bad_alloc&) {
        throw ErrorXML(texts.sink, E_OUTOFMEMORY);
    }

    std::uint32_t cookie = 0;
    hr = server->Advise(server_link::SinkInterfaceOf(m_Side), held.sink, &cookie);
    if (FAILED(hr))
        throw ErrorXML(texts.advise, hr);
    held.cookie = cookie;

    if (line) {
        std::int32_t value = 0; // the server's; never read
        hr = held.comm->Connect(m_Tag, &value);
    } else {
        hr = held.pro->Application(m_Tag);
    }
    if (FAILED(hr))
        throw ErrorXML(texts.registration, hr);
}

void ServerSideLink::Disconnect()
{
    Held held;
    {
        std::unique_lock lock(m_Lock);
        WaitForConnect(lock);
        held = TakeLocked();
        m_InJob = false;
        m_JobLost = false;
    }
    IServerObject* server = m_Side == ServerKind::Line ? static_cast<IServerObject*>(held.comm.get())
                                                       : static_cast<IServerObject*>(held.pro.get());
    if (server == nullptr)
        return;
    // Outside the lock, and bounded by the call limit even while a sink still runs.
    if (held.cookie != 0)
        server->Unadvise(server_link::SinkInterfaceOf(m_Side), held.cookie);
    End(held);
}

void ServerSideLink::Drop()
{
    Held held;
    {
        std::unique_lock lock(m_Lock);
        WaitForConnect(lock);
        held = TakeLocked();
    }
    End(held);
}

bool ServerSideLink::IsConnected() const
{
    std::lock_guard lock(m_Lock);
    return !m_Held.Empty();
}

std::uint32_t ServerSideLink::Cookie() const
{
    std::lock_guard lock(m_Lock);
    return m_Held.cookie;
}

std::shared_ptr<ICommSend> ServerSideLink::CommSend() const
{
    std::lock_guard lock(m_Lock);
    return m_Held.comm;
}

std::shared_ptr<IPROSend> ServerSideLink::ProSend() const
{
    std::lock_guard lock(m_Lock);
    return m_Held.pro;
}

HRESULT ServerSideLink::Retry(const std::function<HRESULT(const Held&)>& call)
{
    Held held;
    std::uint64_t generation;
    {
        std::unique_lock lock(m_Lock);
        WaitForConnect(lock);
        if (m_InJob && m_JobLost)
            return LINK_E_LOST;
        if (m_Held.Empty())
            return S_FALSE;
        held = m_Held;
        generation = m_Generation;
        if (LostLocked(lock, held, generation))
            return LINK_E_LOST;
    }
    const HRESULT first = call(held);
    if (EndsSend(first))
        return first;
    Held next;
    {
        std::unique_lock lock(m_Lock);
        WaitForConnect(lock);
        if (LostLocked(lock, held, generation)) {
            lock.unlock();
            held = Held{};
            return LINK_E_LOST;
        }
        if (m_Generation == generation) {
            // This sender reconnects; the others that fail meanwhile wait for it. A call
            // unanswered within its limit counts the connection dead; a closed one is closed.
            ConnectShared(lock, first == LINK_E_TIMEOUT);
        } else if (m_ConnectFailure) {
            throw *m_ConnectFailure;
        }
        next = m_Held;
    }
    // Outside the lock: this copy may be the replaced connection's last, and its end waits
    // for its sink.
    held = std::move(next);
    if (held.Empty())
        return S_FALSE; // released meanwhile
    return call(held);
}

HRESULT ServerSideLink::CallLine(const std::function<HRESULT(ICommSend&)>& call)
{
    if (m_Side != ServerKind::Line)
        return S_FALSE;
    return Retry([&](const Held& held) { return call(*held.comm); });
}

HRESULT ServerSideLink::CallManager(const std::function<HRESULT(IPROSend&)>& call)
{
    if (m_Side != ServerKind::Manager)
        return S_FALSE;
    return Retry([&](const Held& held) { return call(*held.pro); });
}

HRESULT ServerSideLink::SendFrame(SendVariant variant, std::int32_t channel, const CPackFrame& frame)
{
    const std::int32_t kind = frame.Kind();
    const std::int32_t length = frame.Length();
    const std::uint8_t* bytes = frame.Bytes().data();
    if (m_Side == ServerKind::Manager)
        return CallManager([&](IPROSend& s) { return s.SendPack(channel, kind, length, bytes); });
    return CallLine([&](ICommSend& s) {
        switch (variant) {
        case SendVariant::Pack:
            return s.SendPack(channel, kind, length, bytes);
        case SendVariant::PackNoIdent:
            return s.SendPackNoIdent(channel, kind, length, bytes);
        case SendVariant::PackDirect:
            return s.SendPackDirect(channel, kind, length, bytes);
        case SendVariant::PackDirectNoIdent:
            return s.SendPackDirectNoIdent(channel, kind, length, bytes);
        }
        return E_INVALIDARG;
    });
}

// --- PultLink ---------------------------------------------------------------------------

namespace {

SinkTarget TargetOf(const PultLinkSetup& setup, platform::GuiQueue<CPackFrame>& queue)
{
    if (!setup.deliver)
        return QueueSinkTarget(queue, setup.framesArrived);
    SinkTarget target;
    target.deliver = setup.deliver;
    return target;
}

SinkTarget TargetWithLost(const PultLinkSetup& setup, platform::GuiQueue<CPackFrame>& queue)
{
    SinkTarget target = TargetOf(setup, queue);
    target.lost = setup.linkLost;
    return target;
}

} // namespace

PultLink::PultLink(PultLinkSetup setup)
    : m_Setup(std::move(setup)), m_Queue(m_Setup.queue != nullptr ? m_Setup.queue : &m_OwnQueue),
      m_Line(ServerKind::Line, m_Setup.programTag, m_Setup.switches.C, TargetWithLost(m_Setup, *m_Queue),
             m_Setup.server),
      m_Manager(ServerKind::Manager, m_Setup.programTag, m_Setup.switches.C, TargetWithLost(m_Setup, *m_Queue),
                m_Setup.server)
{
}

PultLink::~PultLink() = default;

void PultLink::BuildTree()
{
    const PultSwitches& sw = m_Setup.switches;
    // The own address stays (0, 0) until Start has connected a side.
    m_OwnDevice = AddDesktopDevice(*this, sw.N, sw.U, sw.S, sw.A, 0, 0);
    m_OwnSlot = m_OwnDevice != nullptr ? m_OwnDevice->m_Slot : nullptr;
    m_OwnSubnet = m_OwnSlot != nullptr ? m_OwnSlot->Subnet() : nullptr;
}

bool PultLink::Start()
{
    if (m_OwnDevice == nullptr)
        BuildTree();
    try {
        if (UsesManager()) {
            m_Manager.Connect();
            m_OwnSubnet->m_OwnModule = 0;
            m_OwnSubnet->m_OwnSlot = 8;
        } else {
            m_Line.Connect();
            m_OwnSubnet->m_OwnModule = 255;
            m_OwnSubnet->m_OwnSlot = 15;
        }
    } catch (const ErrorXML& e) {
        if (!e.Text().empty() && m_Setup.reportError)
            m_Setup.reportError(e);
        return false;
    }
    m_Linked = true;
    return true;
}

void PultLink::Reconnect() { SelectedSide().Reconnect(); }

void PultLink::BeginJob()
{
    m_Line.BeginJob();
    m_Manager.BeginJob();
}

void PultLink::EndJob()
{
    m_Line.EndJob();
    m_Manager.EndJob();
}

void PultLink::Relink()
{
    if (m_Linked.load())
        SelectedSide().Connect();
}

void PultLink::SendPack(CPult* subnet, CPackFrame* frame) { Send(subnet, frame, false, kNoDirectChannel); }

void PultLink::SendPackNoIdent(CPult* subnet, CPackFrame* frame) { Send(subnet, frame, true, kNoDirectChannel); }

void PultLink::SendFrame(CPult* subnet, CPackFrame* frame, bool noIdent, int directChannel)
{
    // Without a channel of the sender's, through SendPack: a subclass may override that.
    if (directChannel == kNoDirectChannel)
        CDisp::SendFrame(subnet, frame, noIdent, directChannel);
    else
        Send(subnet, frame, noIdent, directChannel);
}

void PultLink::Send(CPult* subnet, CPackFrame* frame, bool noIdent, int directChannel)
{
    if (subnet == nullptr || frame == nullptr)
        return;
    const int n = subnet->m_Number;
    // The program still holds the link: a connection that a failed reconnect or a cancel
    // left empty is built again, or this send fails with the server's step.
    ServerSideLink& side = n > kManagerChannelBase ? m_Manager : m_Line;
    if (m_Linked.load() && !side.LostInJob())
        side.Connect();
    if (n > kManagerChannelBase) {
        const HRESULT hr = m_Manager.SendFrame(SendVariant::Pack, n - kManagerChannelBase, *frame);
        if (!EndsSend(hr))
            throw ErrorXML(SendFailureText(ServerKind::Manager, SendVariant::Pack), hr);
        return;
    }
    if (!m_Line.IsConnected() && !m_Line.LostInJob())
        return;
    frame->SetChannel(n);
    const int d = directChannel != kNoDirectChannel ? directChannel : m_Setup.switches.D;
    SendVariant variant = noIdent ? SendVariant::PackNoIdent : SendVariant::Pack;
    if (d >= 0) {
        frame->SetDestinationNibble(d & 0x0F);
        variant = noIdent ? SendVariant::PackDirectNoIdent : SendVariant::PackDirect;
    }
    const HRESULT hr = m_Line.SendFrame(variant, n, *frame);
    if (!EndsSend(hr))
        throw ErrorXML(SendFailureText(ServerKind::Line, variant), hr);
}

void PultLink::LogRefusal(PackRefusal kind, const CPack& pack)
{
    if (m_Setup.log)
        m_Setup.log(PackRefusalLine(kind, pack, PackWay::Sent));
}

void PultLink::Disconnect()
{
    m_Linked = false;
    m_Line.Disconnect();
    m_Manager.Disconnect();
}
