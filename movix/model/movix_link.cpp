#include "movix/model/movix_link.h"

#include "core/link/pult_switches.h"

using server_link::ServerKind;

SinkTarget CMovixLink::Target(CWaitFrameQueue& inbound, LiftViewSink& sink)
{
    SinkTarget target;
    target.deliver = [&inbound](const CPackFrame& frame) { inbound.Push(frame); };
    target.notify = [&sink](std::int32_t value) { sink.ManagerNotify(value); };
    // A push that wakes the dispatcher and a posted window message: no server call.
    target.callsServer = false;
    return target;
}

CMovixLink::CMovixLink(CWaitFrameQueue& inbound, LiftViewSink& sink, std::string computer, ServerLinkOptions options)
    : m_Line(ServerKind::Line, kMovixProgramTag, computer, Target(inbound, sink), options),
      m_Manager(ServerKind::Manager, kMovixProgramTag, computer, Target(inbound, sink), options)
{
}

CMovixLink::~CMovixLink() { Disconnect(); }

void CMovixLink::Connect(int managerIndex)
{
    ServerSideLink& side = managerIndex >= 1 ? m_Manager : m_Line;
    try {
        side.Connect();
    } catch (const ErrorXML&) {
        side.Disconnect();
        throw;
    }
}

void CMovixLink::Disconnect()
{
    m_Manager.Disconnect();
    m_Line.Disconnect();
}

HRESULT CMovixLink::Guarded(ServerSideLink& side, const std::function<HRESULT()>& call)
{
    try {
        return call();
    } catch (const ErrorXML&) {
        // A reconnect that broke off half-way leaves nothing that looks connected.
        side.Disconnect();
        throw;
    }
}

void CMovixLink::SendFrame(CPult& subnet, const CPackFrame& frame, int directChannel)
{
    const int n = subnet.m_Number;
    if (n >= kManagerChannelBase) {
        const HRESULT hr =
            Guarded(m_Manager, [&] { return m_Manager.SendFrame(SendVariant::Pack, n - kManagerChannelBase, frame); });
        if (!EndsSend(hr)) {
            m_Manager.Drop();
            throw ErrorXML(kMovixManagerSendFailure, hr);
        }
        return;
    }
    CPackFrame out;
    out.Assign(frame);
    out.SetChannel(n);
    SendVariant variant = SendVariant::Pack;
    if (directChannel >= 0) {
        out.SetDestinationNibble(directChannel & 0x0F);
        variant = SendVariant::PackDirect;
    }
    const HRESULT hr = Guarded(m_Line, [&] { return m_Line.SendFrame(variant, n, out); });
    if (!EndsSend(hr)) {
        m_Line.Drop();
        throw ErrorXML(kMovixLineSendFailure, hr);
    }
}

HRESULT CMovixLink::ConnectGgs(int subnet, int module, int slot, int address, int mode)
{
    if (subnet >= kManagerChannelBase)
        return Guarded(m_Manager, [&] {
            return m_Manager.CallManager(
                [&](IPROSend& server) { return server.ConnectGGS(subnet - kManagerChannelBase, mode); });
        });
    return Guarded(m_Line, [&] {
        return m_Line.CallLine(
            [&](ICommSend& server) { return server.ConnectGGS(subnet, module, slot, address, mode); });
    });
}

HRESULT CMovixLink::DisconnectGgs(int subnet, int module, int slot, int address)
{
    if (subnet >= kManagerChannelBase)
        return Guarded(m_Manager, [&] {
            return m_Manager.CallManager(
                [&](IPROSend& server) { return server.DisconnectGGS(subnet - kManagerChannelBase); });
        });
    return Guarded(m_Line, [&] {
        return m_Line.CallLine([&](ICommSend& server) { return server.DisconnectGGS(subnet, module, slot, address); });
    });
}
