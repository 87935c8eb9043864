#include "kvintor/link/kvintor_services.h"

#include "kvintor/link/kv_strings.h"
#include "kvintor/link/kvintor_ids.h"

KvintorServices::KvintorServices(Options options)
    : m_Timing(options.timing), m_Clock(options.clock != nullptr ? options.clock : &platform::SystemClock::Instance()),
      m_OwnPort(options.port == nullptr ? std::make_unique<platform::ModemLinesPort>(options.emulateModemLines)
                                        : nullptr),
      m_Port(options.port != nullptr ? options.port : m_OwnPort.get()), m_Traffic(*m_Clock, options.logKeepCount),
      m_Errors(*m_Clock, options.logKeepCount), m_Root(m_Received)
{
    auto subnet = std::make_unique<CBusSubnet>(m_Out, m_Timing, *m_Clock, &m_Errors);
    m_Subnet = subnet.get();
    m_Root.AddSubnet(std::move(subnet));
    m_Subnet->SetNoticeRaiser([this](int m, int s, int n) { RaiseNotice(m, s, n); });

    CComm::Parts parts{*m_Port,
                       m_Out,
                       m_Received,
                       &m_Traffic,
                       &m_Errors,
                       m_Timing,
                       options.delay != nullptr ? *options.delay : platform::MicroDelay::Instance(),
                       *m_Clock};
    m_Comm = std::make_unique<CComm>(parts);
    m_Comm->SetStationQueues(m_Subnet);
    m_Comm->SetFrameFilter([this](ReceivedFrame& item) { m_Subnet->LinkLayerStep(item); });
    m_Comm->SetNotify([this] { NotifyFramesReceived(); });
}

KvintorServices::~KvintorServices() { m_Comm->Close(); }

void KvintorServices::Start(const std::filesystem::path& dataRoot)
{
    m_DataRoot = dataRoot;
    std::error_code ec;
    for (const char* folder : {"LogTool", "BadTool", "NVRAM"})
        std::filesystem::create_directories(dataRoot / folder, ec);
    m_Traffic.Open(dataRoot);
    m_Errors.Open(dataRoot);
    m_Errors.WriteLine("Start");
    m_Subnet->Rebuild();
}

void KvintorServices::Stop()
{
    m_Comm->Close();
    m_Errors.WriteLine("Stop");
}

void KvintorServices::SetFrameReceiver(std::function<void()> notify)
{
    std::lock_guard lock(m_ReceiverLock);
    m_Receiver = std::move(notify);
}

int KvintorServices::DeliverReceived(const std::function<void(const CPack&)>& onPack, platform::Duration wait)
{
    int handed = 0;
    ReceivedFrame item;
    bool taken = wait > platform::Duration::zero() ? m_Received.PopFor(item, wait) : m_Received.TryPop(item);
    for (; taken; taken = m_Received.TryPop(item)) {
        if (!Subnet().ProcessReceivedFrame(item) || item.repeat)
            continue;
        CPack pack;
        for (auto packs = item.frame.Packs(); packs.Next(pack);) {
            onPack(pack);
            ++handed;
        }
    }
    return handed;
}

void KvintorServices::NotifyFramesReceived()
{
    std::lock_guard lock(m_ReceiverLock);
    if (m_Receiver)
        m_Receiver();
}

void KvintorServices::RaiseNotice(int module, int slot, int notice)
{
    ReceivedFrame item;
    item.synthetic = true;
    item.frame.InitHeader(slot, CBusSubnet::kOwnBusAddress, CPackFrame::kNoKind);
    CPack pack;
    pack.BuildNotice(m_Subnet->m_OwnModule, CBusSubnet::kOwnBusAddress, module, slot, notice);
    item.frame.AddPack(pack);
    m_Received.Push(item);
    m_Errors.WriteLine(kvintor::FormatNumbers(kvintor::LoadString(kvintor::ids::kNoticeLine), {module, slot, notice}));
    m_Errors.WriteDump("", item.frame.Bytes(), false);
}

bool KvintorServices::Open(int& code, std::string& message)
{
    if (!m_Comm->Open(m_PortName, m_Speed, code, message))
        return false;
    if (m_OwnPort != nullptr) {
        const int emulated = m_OwnPort->Emulated() ? 1 : 0;
        if (emulated != m_LinesLogged) {
            m_LinesLogged = emulated;
            m_Errors.WriteLine(
                kvintor::LoadString(emulated != 0 ? kvintor::ids::kLinesEmulated : kvintor::ids::kLinesReal) +
                m_PortName);
        }
    }
    return true;
}

void KvintorServices::Close() { m_Comm->Close(); }

void KvintorServices::ConnectTail()
{
    m_Subnet->m_OwnModule = 0;
    m_Subnet->Rebuild();
    m_Subnet->SendIdentifyAll();
}
