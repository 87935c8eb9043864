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
            item.frame.Rewind();
            while (item.frame.NextPack(p))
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
    std::vector<std::string> boxes;
    PortSearch withBoxes(*services, {"SIM1", "SIM9"}, [&](const std::string& line) { boxes.push_back(line); });
    ASSERT_EQ(Run(withBoxes, tried), PortSearch::Result::NotFound);
    EXPECT_EQ(tried.size(), 3u); // SIM1 at each speed; SIM9 never opens
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[0].rfind("Ошибка при открытии порта SIM9: ", 0), 0u) << boxes[0];
    EXPECT_FALSE(services->IsOpen());
    EXPECT_NE(ErrorLogText().find(platform::Utf8ToCp1251("Ошибка при открытии порта SIM9").text), std::string::npos);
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
    std::vector<std::string> boxes;
    PortSearch search(*services, {"SIM1"}, [&](const std::string& line) { boxes.push_back(line); });
    std::vector<std::pair<std::string, int>> tried;
    EXPECT_EQ(Run(search, tried), PortSearch::Result::NotFound);
    EXPECT_TRUE(tried.empty());
    EXPECT_TRUE(boxes.empty());
}

} // namespace
