#include "peers/dispatch_handheld.h"

#include "core/bus/error_xml.h"
#include "platform/error_text.h"

namespace peers {

class TestHandheld::SendSide : public CSendRmt {
public:
    SendSide(TestHandheld& owner, std::uint32_t ip, int port) : CSendRmt(ip, port), m_Owner(owner) { }
    ~SendSide() override { Halt(); }
    void LogText(const std::string&, int) override { }
    void LogError(const std::string&, int) override { }
    void LogBytes(const std::string&, const std::uint8_t*, int) override { }
    int Send(const std::uint8_t* bytes, int length, std::uint32_t ip, int port) override;
    void RemoteLost(std::uint32_t, int) override { ++m_Owner.m_Lost; }

private:
    TestHandheld& m_Owner;
};

class TestHandheld::RecvSide : public CReceivRmt {
public:
    explicit RecvSide(TestHandheld& owner) : m_Owner(owner) { }
    ~RecvSide() override { Stop(); }
    void LogText(const std::string& text, int) override { m_Error = text; }
    void LogError(const std::string& text, int code) override { m_Error = text + ": " + platform::ErrorText(code); }
    void LogBytes(const std::string&, const std::uint8_t*, int) override { }
    void OnReceive(const CPackRmt& packet, CSendRmt*) override
    {
        std::lock_guard<std::mutex> guard(m_Owner.m_Lock);
        m_Owner.m_Received.push_back(packet);
    }
    CSendRmt* GetSendRemote(std::uint32_t, int) override { return m_Owner.m_Send.get(); }
    void RemoteLost(std::uint32_t, int) override { ++m_Owner.m_Lost; }
    void OnConfigPiece(int number, int index, const std::u16string&, bool, CSendRmt*) override
    {
        std::lock_guard<std::mutex> guard(m_Owner.m_Lock);
        m_Owner.m_Pieces.emplace_back(number, index);
    }

    std::string m_Error;

private:
    TestHandheld& m_Owner;
};

int TestHandheld::SendSide::Send(const std::uint8_t* bytes, int length, std::uint32_t ip, int port)
{
    return m_Owner.m_Recv->CReceivRmt::Send(bytes, length, ip, port);
}

TestHandheld::TestHandheld(std::uint32_t serverIp, int serverPort)
    : m_Send(std::make_unique<SendSide>(*this, serverIp, serverPort)), m_Recv(std::make_unique<RecvSide>(*this))
{
}

TestHandheld::~TestHandheld()
{
    m_Send->Halt();
    m_Recv->Stop();
}

bool TestHandheld::Connect(const std::string& user, const std::string& password, const LinkKeyBase& base,
                           std::string& error)
{
    try {
        m_Recv->Start();
        if (!m_Recv->Connect(user, password, base)) {
            error = "no default sender";
            return false;
        }
        m_Send->Start();
    } catch (const ErrorXML& e) {
        error = e.Text().empty() ? m_Recv->m_Error : e.Text();
        return false;
    }
    return true;
}

void TestHandheld::Close()
{
    m_Send->Stop();
    m_Recv->Stop();
}

CReceivRmt& TestHandheld::Receiver() { return *m_Recv; }
CSendRmt& TestHandheld::Sender() { return *m_Send; }

void TestHandheld::SendPack(const CPack& pack)
{
    CPackRmt p;
    if (!p.InitPack(pack))
        return;
    p.SetClearFlag();
    m_Send->Put(p, true);
}

std::vector<CPackRmt> TestHandheld::Received() const
{
    std::lock_guard<std::mutex> guard(m_Lock);
    return m_Received;
}

std::vector<CPack> TestHandheld::ReceivedPacks() const
{
    std::vector<CPack> packs;
    for (CPackRmt p : Received()) {
        if (p.Type() != CPackRmt::kTypeData || p.Command() != 0)
            continue;
        p.Rewind();
        CPack pack;
        while (p.NextPack(pack))
            packs.push_back(pack);
    }
    return packs;
}

std::vector<std::pair<int, int>> TestHandheld::ConfigPieces() const
{
    std::lock_guard<std::mutex> guard(m_Lock);
    return m_Pieces;
}

int TestHandheld::Closes() const
{
    std::lock_guard<std::mutex> guard(m_Lock);
    int n = 0;
    for (const auto& p : m_Received)
        n += p.Type() == CPackRmt::kTypeClose ? 1 : 0;
    return n;
}

} // namespace peers
