#include "pocketa/model/testsupport/model_test_support.h"

#include "platform/clock.h"
#include "platform/testsupport/test_wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace test;

namespace {

struct Ask {
    int command;
    int sub;
    int firstData; // -1: none
    bool operator==(const Ask&) const = default;
};

std::vector<Ask> Asks(const std::vector<SentPack>& sent)
{
    std::vector<Ask> asks;
    for (const SentPack& s : sent) {
        EXPECT_EQ(s.kind, 16);
        if (s.pack.m_Command == 46)
            asks.push_back({46, s.pack.GetByte(6) & 0x0F, s.pack.GetByte(3)}); // function, period byte
        else if (s.pack.m_Command == 56)
            asks.push_back({56, 0, -1});
        else
            asks.push_back({s.pack.m_Command, s.pack.m_SubCommand, s.pack.Length() > 8 ? s.pack.GetByte(2) : -1});
    }
    return asks;
}

void Identify(Network& net, bool capable, int kind = 4)
{
    net.Lift().m_Type = kind;
    net.model.ApplyPack(Received(StatePack({})));
    net.model.ApplyPack(Received(SlotPack(24, {0, 0, 0, capable ? 0x02 : 0})));
    net.model.Take();
}

// Data sextets as the pack carries them: [2,0,0,0] -> first sextet 2.
const Ask kAsk2{58, 10, 2}, kAsk1{58, 10, 1}, kAskNone{58, 10, -1}, kFloors{58, 5, -1};

} // namespace

TEST(PollRound, FirstRoundsOfANewUnit)
{
    Network net;
    CParDev& par = net.Par();
    par.SendRound();
    const std::vector<Ask> expected = {kAsk2, kAsk1, kAskNone, kFloors, {58, 0, -1}, {57, 1, -1}, {56, 0, -1}};
    EXPECT_EQ(Asks(net.model.Take()), expected);
    EXPECT_EQ(par.m_PollCount, 1);
}

TEST(PollRound, FormatZeroOnACapableSlotSubscribes)
{
    Network net;
    Identify(net, true);
    net.Lift().m_Unit.format = 0;
    CParDev& par = net.Par();
    par.SendRound();
    par.SendRound();
    EXPECT_EQ(Asks(net.model.Take()).size(), 8u);
    par.SendRound();
    const std::vector<Ask> expected = {{46, 10, 3}, {46, 5, 3}};
    EXPECT_EQ(Asks(net.model.Take()), expected);
    EXPECT_TRUE(par.m_Subscribed);
    par.EndSubscriptions();
    const std::vector<Ask> ended = {{46, 10, 0}, {46, 5, 0}};
    EXPECT_EQ(Asks(net.model.Take()), ended);
}

TEST(PollRound, ByStateFormat)
{
    struct Row {
        const char* name;
        int format;
        bool capable;
        int kind;
        std::vector<Ask> round2;
    };
    const Row rows[] = {
        {"format 0, not capable", 0, false, 4, {kAskNone, kFloors}},
        {"format 2, capable", 2, true, 4, {{46, 10, 3}}},
        {"format 1, not capable", 1, false, 4, {kAsk1}},
        {"kind 6 is never subscribed", 0, true, 6, {kAskNone, kFloors}},
        {"unknown format", -1, true, 4, {kAsk2, kAsk1, kAskNone, kFloors}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Network net;
        Identify(net, row.capable, row.kind);
        net.Lift().m_Unit.format = row.format;
        net.Par().m_PollCount = 2;
        net.Par().SendRound();
        EXPECT_EQ(Asks(net.model.Take()), row.round2);
    }
}

TEST(PollRound, UnknownFormatStopsTheMainStateAsksAfterRoundFour)
{
    Network net;
    Identify(net, false);
    net.Par().m_PollCount = 5;
    net.Par().SendRound();
    EXPECT_EQ(Asks(net.model.Take()), std::vector<Ask>{kFloors});
}

TEST(PollThread, WaitsEndOnTimeOrWakeAndAStopDoesNotWaitItOut)
{
    platform::ManualClock clock;
    Network net;
    Identify(net, true);
    net.Lift().m_Unit.format = 0;
    CParDev par(&net.Lift(), net.Par().Node(), clock);

    std::vector<SentPack> all;
    // Waits for the thread to have sent `packs` in all.
    const auto sent = [&](std::size_t packs) {
        return platform::testing::Eventually([&] {
            auto more = net.model.Take();
            all.insert(all.end(), more.begin(), more.end());
            return all.size() >= packs;
        });
    };
    // The thread has sent its round and sleeps on the clock: nothing goes out until its
    // wait ends.
    const auto asleepAfter = [&](std::size_t packs) {
        return sent(packs) && clock.WaitForSleepers(1) && net.model.Take().empty();
    };
    par.StartAskThread();
    ASSERT_TRUE(asleepAfter(4)) << "round 0";
    clock.Advance(std::chrono::milliseconds(CParDev::kRoundWaitMs - 1));
    EXPECT_TRUE(net.model.Take().empty()) << "not before the 15 s";
    clock.Advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(asleepAfter(8)) << "round 1 after the 15 s wait";
    clock.Advance(std::chrono::milliseconds(CParDev::kRoundWaitMs));
    ASSERT_TRUE(asleepAfter(10)) << "round 2 subscribes";
    EXPECT_TRUE(par.m_Subscribed);
    EXPECT_EQ(all.size(), 10u);
    clock.Advance(std::chrono::milliseconds(CParDev::kRoundWaitMs));
    EXPECT_TRUE(net.model.Take().empty()) << "a subscribed unit waits 30 s";
    // A report's early round is for a unit not yet subscribed: its wake leaves this wait alone.
    EXPECT_FALSE(par.WakeAskThread(2000, true));
    EXPECT_TRUE(par.WakeAskThread());
    ASSERT_TRUE(sent(12)) << "a wake ends the 30 s wait";
    par.StopAskThread(); // no time moves: the wait is not waited out
    EXPECT_FALSE(par.AskThreadRunning());
    const auto ended = Asks(net.model.Take());
    const std::vector<Ask> expected = {{46, 10, 0}, {46, 5, 0}};
    EXPECT_EQ(ended, expected);
}
