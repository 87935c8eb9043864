#include "pocketa/model/pocketa_disp.h"

#include "core/text/text_format.h"
#include "pocketa/model/lift_state.h"
#include "pocketa/model/par_dev.h"
#include "pocketa/model/remot_node.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <thread>

namespace {

constexpr int kVoiceRequest = static_cast<int>(RmtCommand::Voice);
constexpr int kVoiceAnswer = static_cast<int>(RmtCommand::VoiceAnswer);

} // namespace

bool BuildVoiceCommand(CPackRmt& packet, const VoiceCommand& command)
{
    if (packet.Type() != CPackRmt::kTypeData || (packet.Command() != kVoiceRequest && packet.Command() != kVoiceAnswer))
        return false;
    const std::array<std::uint8_t, 6> data = {
        static_cast<std::uint8_t>(command.subnet & 0xFF),
        static_cast<std::uint8_t>((command.subnet >> 8) & 0xFF),
        static_cast<std::uint8_t>(command.node & 0xFF),
        static_cast<std::uint8_t>((command.slot & 0x0F) | ((command.code & 0x0F) << 4)),
        static_cast<std::uint8_t>(command.address & 0xFF),
        static_cast<std::uint8_t>(command.target & 0xFF),
    };
    const int priority = packet.Priority();
    packet.InitCommand(packet.Command());
    packet.SetData(data.data(), static_cast<int>(data.size()));
    packet.SetPriority(priority);
    return true;
}

bool ParseVoiceCommand(const CPackRmt& packet, VoiceCommand& command)
{
    if (packet.Type() != CPackRmt::kTypeData || (packet.Command() != kVoiceRequest && packet.Command() != kVoiceAnswer))
        return false;
    const auto data = packet.Data();
    if (data.size() < 6)
        return false;
    command.subnet = data[0] | (data[1] << 8);
    command.node = data[2];
    command.slot = data[3] & 0x0F;
    command.code = data[3] >> 4;
    command.address = data[4];
    command.target = data[5];
    return true;
}

PocketaDisp::PocketaDisp(IConsoleReports& reports, IPocketaPoster& poster, platform::GuiQueue<CPack>& queue,
                         CRoot& root, platform::Clock& clock)
    : m_Reports(reports), m_Poster(poster), m_Root(root), m_Clock(clock),
      m_Path({.priority = kPocketaPriority}, queue, m_Sender,
             {.post = [this](platform::AppEvent event) { m_Poster.PostToApp(event); },
              .log = [this](const std::string& line) { m_Reports.Line(line); },
              .lost = [this] { LinkLost(); }}),
      m_Receiver(*this, clock), m_Sender(*this, clock)
{
}

PocketaDisp::~PocketaDisp()
{
    // The poll threads send through the sender: they end first.
    ForEachDevice([](CPocketaDev& dev) {
        if (CParDev* par = dev.Par())
            par->StopAskThread();
    });
    Stop();
}

std::filesystem::path PocketaDisp::GetConnectFileName() const
{
    return m_ProgramFolder / ("Connect" + std::to_string(m_ConnectionNumber) + ".XML");
}

bool PocketaDisp::Connect()
{
    try {
        m_Reports.MarkLinkOpen();
        if (!OpenServerLink(m_Receiver, m_Sender, m_ServerIp, m_DataPort, m_User, m_Password, m_Base))
            return false;
        m_Poster.PostToApp(platform::AppEvent::PacketSent);

        m_ReceivedTotal = 0;
        m_ReceivedCrc = 0;
        try {
            std::uint32_t cfg = 0;
            m_Receiver.AskParamConfig(m_ReceivedTotal, m_ReceivedCrc, cfg);
            m_Reports.Text(FormatText(
                "TotalDev %u CRC %u CFG  %u",
                {m_ReceivedTotal, static_cast<std::int64_t>(m_ReceivedCrc), static_cast<std::int64_t>(cfg)}));
        } catch (const ErrorXML&) {
            m_ReceivedTotal = 0;
            m_ReceivedCrc = 0;
        }

        m_FromCache = false;
        if (m_ReceivedCrc != 0 && m_SavedTotal == m_ReceivedTotal && m_SavedCrc == m_ReceivedCrc) {
            try {
                m_Root.CreateDOM();
                m_Root.LoadFile(GetConnectFileName().string());
                m_FromCache = true;
            } catch (const ErrorXML& error) {
                // Downloaded again below; the user is not asked about it.
                m_Reports.Text("Кэш конфигурации " + GetConnectFileName().string() +
                               " не читается и не взят: " + error.Text());
                m_Root.CloseDOM();
                m_Root.Clear();
                m_Root.m_Kind = kNodeRoot;
            }
        }
        if (!m_FromCache) {
            std::u16string text;
            m_Receiver.AskConfig(0, text);
            m_Root.CreateDOM();
            m_Root.LoadText(text);
        }
        BuildModel(m_Root);
        m_Connected = true;
        return true;
    } catch (const ErrorXML& error) {
        CloseFailedLink(m_Receiver, m_Sender, m_Reports, error);
        return false;
    }
}

void PocketaDisp::Stop()
{
    if (m_Sender.IsRunning())
        m_Sender.Stop();
    if (m_Receiver.IsRunning())
        m_Receiver.Stop();
    m_Connected = false;
}

void PocketaDisp::AskConfig(int number, std::u16string& text) { m_Receiver.AskConfig(number, text); }

void PocketaDisp::RequestConfig(int number) { m_Sender.Put(ConfigRequest(number, 0)); }

void PocketaDisp::QueueCommand(CPackRmt packet)
{
    packet.SetPriority(kPocketaPriority);
    m_Sender.Put(packet);
}

void PocketaDisp::SendPack(CPult* subnet, CPackFrame* frame) { m_Path.Send(subnet->m_Number, *frame); }

void PocketaDisp::LinkLost()
{
    // A request waiting for the server ends now; one box per lost link: the program closes on
    // the first; what follows is a line only.
    m_Receiver.AbandonRequests();
    if (m_Reports.MarkLinkLost())
        m_Poster.PostToApp(platform::AppEvent::LinkLost);
}

void PocketaDisp::OnReceive(const CPackRmt& packet)
{
    VoiceCommand answer;
    if (m_Path.Receive(packet) != remote::HandheldPath::Taken::Other || packet.Command() != kVoiceAnswer ||
        !ParseVoiceCommand(packet, answer))
        return;
    if (answer.code == kVoiceGranted) {
        try {
            if (m_Voice != nullptr &&
                m_Voice->StartVoice(m_ServerIp, m_VoicePort, answer.subnet, answer.node, answer.slot, answer.address))
                m_Poster.PostToApp(platform::AppEvent::VoiceStarted);
        } catch (const ErrorXML& error) {
            m_Reports.Error(error.Text(), error.ReportedCode());
        }
    } else if (answer.code == kVoiceEndedCode) {
        m_Poster.PostToApp(platform::AppEvent::VoiceEnded);
    } else {
        m_Poster.PostToApp(platform::AppEvent::VoiceRefused);
    }
}

void PocketaDisp::OnConfigPiece(int number, int index, const std::u16string& text, bool last, CSendRmt* sender)
{
    CRemotNode* node = m_Root.FindNode(number);
    if (node == nullptr || node->m_Loaded || index <= 0)
        return;
    std::vector<unsigned> missing;
    const CConfigPieces::Result result = node->AddPiece(static_cast<unsigned>(index), text, last, missing);
    CSendRmt* out = sender != nullptr ? sender : &m_Sender;
    for (unsigned piece : missing)
        out->Put(ConfigRequest(number, piece));
    if (result == CConfigPieces::Result::Complete)
        m_Poster.PostNodeAdded(number);
}

void PocketaDisp::Receiver::OnReceive(const CPackRmt& packet, CSendRmt*) { m_Owner.OnReceive(packet); }

// The socket takes datagrams of the server only, so every peer it hands over is the server.
CSendRmt* PocketaDisp::Receiver::GetSendRemote(std::uint32_t, int) { return &m_Owner.m_Sender; }

void PocketaDisp::Receiver::RemoteLost(std::uint32_t, int) { m_Owner.LinkLost(); }

void PocketaDisp::Receiver::OnConfigPiece(int number, int index, const std::u16string& text, bool last,
                                          CSendRmt* sender)
{
    m_Owner.OnConfigPiece(number, index, text, last, sender);
}

int PocketaDisp::Sender::Send(const std::uint8_t* bytes, int length, std::uint32_t ip, int port)
{
    return m_Owner.m_Receiver.Send(bytes, length, ip, port);
}

void PocketaDisp::Sender::RemoteLost(std::uint32_t, int) { m_Owner.LinkLost(); }
