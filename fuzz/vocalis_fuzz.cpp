// Vocalis's answers: whatever the unit (or anybody on the channel) sends, between ticks and
// clicks, the session writes NVRAM only once it identified a unit of kind 11 or 12 with the
// self-test and that unit said the self-test is there; nothing happens after it closed.

#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_input.h"
#include "tools/vocalis/vocalis_session.h"

using namespace vocalis;

namespace {

struct Requests final : IRequests {
    void Identify() override { }
    void SelfTest(int, std::span<const std::uint8_t>) override { }
    void ReadWord(int) override { }
    void WriteBytes(std::span<const ByteWrite> w) override { writes += static_cast<int>(w.size()); }
    int writes = 0;
};

struct Timers final : ITimers {
    void Start(TimerId, platform::Duration) override { }
    void Kill(TimerId) override { }
};

struct Host final : IHost {
    void Changed() override { }
    void Beep() override { }
    BoxAnswer Box(const std::string&, BoxButtons, BoxIcon) override { return BoxAnswer::Yes; }
    void Close() override { ++closes; }
    int closes = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Requests requests;
    Timers timers;
    Host host;
    CVocalisSession session(requests, timers, host, {}, "Vocalis (1:5:7:3)", 1, 5, 7, 3);
    session.Open(true);
    fuzz::FuzzInput in(data, size);
    bool identified = false; // a well-formed identification of a unit with the self-test came
    while (!in.Empty()) {
        const std::uint8_t what = in.Byte();
        const Phase before = session.GetPhase();
        switch (what % 8) {
        case 0:
            session.OnTimer(static_cast<TimerId>(1 + in.Byte() % 4));
            break;
        case 1:
            session.OnEnableClicked(in.Byte() % 2 == 0);
            break;
        case 2:
            session.OnSaveCriterion();
            break;
        case 3:
            session.OnCriterionDragged(in.Byte());
            break;
        case 4:
            session.OnReadValues();
            session.OnMeasure();
            break;
        default: {
            CPackFrame frame;
            frame.Load(in.Take(in.Byte() % 64));
            frame.SetChannel(what & 0x10 ? 2 : 1);
            CPack pack;
            for (auto packs = frame.Packs(); packs.Next(pack);)
                if (before == Phase::Identifying && pack.m_SubCommand == 0 && pack.IsConfirmed())
                    identified = true;
            session.OnFrame(frame);
            break;
        }
        }
        if (session.GetPhase() == Phase::Ready)
            FUZZ_CHECK(identified);
        if (before == Phase::Closed)
            FUZZ_CHECK(session.GetPhase() == Phase::Closed);
        if (requests.writes > 0)
            FUZZ_CHECK(identified && session.StateKnown());
        FUZZ_CHECK(host.closes <= 1);
    }
    return 0;
}
