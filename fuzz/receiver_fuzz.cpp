// The remote driver's receiver, datagram by datagram as a peer sends them. The input is a
// chain of datagrams: a flag byte (bit 0: clear text given a right check sum and enciphered
// with the link key; bit 1: taken together with the ones before, as one receive gives them),
// a length byte and that many bytes. Every datagram but an empty one is counted once (taken,
// too short, too long, undecodable), only a taken one that repeats no ident reaches the
// program, what reaches it is a whole packet, and each answer the peer gets is a valid packet.

#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/rmt_fuzz.h"
#include "remote/receiv_rmt.h"
#include "remote/testsupport/receiv_rmt_seam.h"
#include "remote/testsupport/rmt_test_support.h"

#include <vector>

namespace {

constexpr std::uint32_t kLoopback = 0x7F000001;

class FuzzReceiver : public CReceivRmt {
public:
    FuzzReceiver(CSendRmt& sender, platform::Clock& clock) : CReceivRmt(clock), m_Sender(sender)
    {
        SetLocalAddress(kLoopback, 0);
        SetPeerCheck(PeerCheck::None);
    }
    void LogText(const std::string&, int) override { }
    void LogError(const std::string&, int) override { }
    void LogBytes(const std::string&, const std::uint8_t*, int) override { }
    void RemoteLost(std::uint32_t, int) override { ++lost; }
    CSendRmt* GetSendRemote(std::uint32_t, int) override { return &m_Sender; }
    void OnReceive(const CPackRmt& packet, CSendRmt* sender) override
    {
        FUZZ_CHECK(sender == &m_Sender);
        FUZZ_CHECK(packet.IsValid());
        FUZZ_CHECK(packet.Length() >= 4 && packet.Length() <= CPackRmt::kMaxLength);
        FUZZ_CHECK(packet.Data().size() + packet.Acks().size() <= static_cast<std::size_t>(packet.Length()));
        ++handed;
    }
    void One(const std::vector<std::uint8_t>& d)
    {
        HandleDatagram(d.data(), static_cast<int>(d.size()), kLoopback, 5000);
    }
    void Together(const std::vector<std::vector<std::uint8_t>>& ds)
    {
        CReceivRmtSeam::HandleDatagrams(*this, ds, kLoopback, 5000);
    }

    unsigned Counted() const
    {
        const Counters& c = GetCounters();
        return c.received + c.ignored + c.oversize + c.invalid + c.unknown;
    }

    int handed = 0;
    int lost = 0;

private:
    CSendRmt& m_Sender;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const CIdeaKey key = rmt_test::KeyOf("user", "pass");
    platform::ManualClock clock;
    rmt_test::RecordingSender sender(clock);
    FuzzReceiver receiver(sender, clock);
    fuzz::FuzzInput in(data, size);
    std::vector<std::vector<std::uint8_t>> batch;
    int empty = 0;
    int datagrams = 0;
    const auto flush = [&] {
        if (batch.size() == 1)
            receiver.One(batch.front());
        else if (!batch.empty())
            receiver.Together(batch);
        batch.clear();
    };
    while (!in.Empty() && datagrams < 64) {
        const std::uint8_t flags = in.Byte();
        const auto bytes = in.Take(in.Byte());
        std::vector<std::uint8_t> datagram(bytes.begin(), bytes.end());
        if ((flags & 1) != 0 && !bytes.empty())
            datagram = fuzz::EncipheredWithCheck(bytes, key);
        if ((flags & 2) == 0)
            flush();
        empty += datagram.empty();
        batch.push_back(std::move(datagram));
        ++datagrams;
    }
    flush();
    const CReceivRmt::Counters& c = receiver.GetCounters();
    FUZZ_CHECK(receiver.Counted() == static_cast<unsigned>(datagrams - empty));
    FUZZ_CHECK(receiver.lost == empty);
    FUZZ_CHECK(c.duplicate + c.refused <= c.received);
    FUZZ_CHECK(receiver.handed == static_cast<int>(c.received - c.duplicate - c.refused));
    for (const CPackRmt& answer : sender.Sent())
        FUZZ_CHECK(answer.IsValid());
    return 0;
}
