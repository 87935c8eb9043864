#include "kvintor/link/port_search.h"

#include "kvintor/link/testsupport/bus_sim_fixture.h"
#include "platform/codepage.h"

using namespace kvtest;

namespace {

// SIM1 has nothing on it, SIM2's equipment talks at 38400 (noise at the speeds tried before),
// SIM3's answers at 19200.
struct SearchSim : BusSim {
    SearchSim()
    {
        sim2 = std::make_shared<peers::SimBus>(38400, clock);
        sim3 = std::make_shared<peers::SimBus>(19200, clock);
        network.Add("SIM2", sim2);
        network.Add("SIM3", sim3);
        peers::SimSlotConfig c;
        c.station = 2;
        c.module = 12;
        sim3->AddStation(std::make_shared<peers::SimSlotDevice>(c));
    }

    // The main dialog's part during a search: an identification reply marks the answer.
    void ReceiveLoopTick()
    {
        for (auto& item : Drain()) {
            CPack p;
            for (auto packs = item.frame.Packs(); packs.Next(p);)
                if (p.m_Command == 8 || p.m_Command == 24)
                    services->m_AnswerSeen = true;
        }
    }

    PortSearch::Result Run(PortSearch& search, std::vector<std::pair<std::string, int>>& tried)
    {
        PortSearch::Result r = search.Begin();
        while (r == PortSearch::Result::Searching) {
            r = search.Step();
            if (r == PortSearch::Result::Searching && search.ProbePending()) {
                tried.emplace_back(search.CurrentPort(), search.CurrentSpeed());
                // Wait (real time, bounded) for what a second of listening would bring.
                Eventually(
                    [&] {
                        ReceiveLoopTick();
                        return services->m_AnswerSeen.load();
                    },
                    std::chrono::milliseconds(300));
            }
        }
        return r;
    }

    std::shared_ptr<peers::SimBus> sim2;
    std::shared_ptr<peers::SimBus> sim3;
};

TEST_F(SearchSim, FindsThePortAndSpeedWhereTheEquipmentAnswers)
{
    // SIM2's equipment talks at 38400: at 9600 and 19200 its frames are noise.
    peers::SimSlotConfig c;
    c.station = 4;
    sim2->AddStation(std::make_shared<peers::SimSlotDevice>(c));
    PortSearch search(*services, {"SIM1", "SIM2", "SIM3"});
    std::vector<std::pair<std::string, int>> tried;
    ASSERT_EQ(Run(search, tried), PortSearch::Result::Found);
    const std::vector<std::pair<std::string, int>> want = {{"SIM1", 9600},  {"SIM2", 9600},  {"SIM3", 9600},
                                                           {"SIM1", 19200}, {"SIM2", 19200}, {"SIM3", 19200}};
    EXPECT_EQ(tried, want);
    EXPECT_TRUE(services->IsOpen());
    EXPECT_EQ(services->m_PortName, "SIM3");
    EXPECT_EQ(services->m_Speed, 19200);
}

TEST_F(SearchSim, ReportsNoneWhenNothingAnswersAndClosesEachProbe)
{
    PortSearch search(*services, {"SIM1", "SIM9"});
    std::vector<std::pair<std::string, int>> tried;
    ASSERT_EQ(Run(search, tried), PortSearch::Result::NotFound);
    EXPECT_EQ(tried.size(), 3u); // SIM1 at each speed; SIM9 never opens
    // SIM9 was tried once, at the first speed, and is named once, with its reason.
    ASSERT_EQ(search.UnopenedPorts().size(), 1u);
    EXPECT_EQ(search.UnopenedPorts()[0].port, "SIM9");
    EXPECT_EQ(search.UnopenedPorts()[0].line.rfind("Ошибка при открытии порта SIM9: ", 0), 0u);
    EXPECT_EQ(search.VanishedPorts(), std::vector<std::string>{"SIM9"});
    EXPECT_FALSE(services->IsOpen());
    const std::string log = ErrorLogText();
    const std::string line = platform::Utf8ToCp1251("Ошибка при открытии порта SIM9").text;
    ASSERT_NE(log.find(line), std::string::npos);
    EXPECT_EQ(log.find(line, log.find(line) + 1), std::string::npos) << "logged once";
}

TEST_F(SearchSim, EmptyListEndsAtOnceAndCancelClosesTheProbe)
{
    PortSearch none(*services, {});
    EXPECT_EQ(none.Begin(), PortSearch::Result::NotFound);
    EXPECT_EQ(none.Step(), PortSearch::Result::NotFound);

    PortSearch search(*services, {"SIM1"});
    ASSERT_EQ(search.Begin(), PortSearch::Result::Searching);
    search.Step();
    ASSERT_TRUE(services->IsOpen());
    search.Cancel();
    EXPECT_FALSE(services->IsOpen());
}

TEST_F(SearchSim, BusyPortIsSkippedWithoutABox)
{
    peers::SimSerialPort other(network);
    ASSERT_EQ(other.Open("SIM1", 9600), 0);
    PortSearch search(*services, {"SIM1"});
    std::vector<std::pair<std::string, int>> tried;
    EXPECT_EQ(Run(search, tried), PortSearch::Result::NotFound);
    EXPECT_TRUE(tried.empty());
    // Named at the end, but it stays listed: it is there, only held.
    ASSERT_EQ(search.UnopenedPorts().size(), 1u);
    EXPECT_EQ(search.UnopenedPorts()[0].code, EBUSY);
    EXPECT_TRUE(search.VanishedPorts().empty());
}

} // namespace
