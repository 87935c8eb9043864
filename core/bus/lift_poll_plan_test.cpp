#include "core/bus/lift_poll_plan.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace bus;
using Texts = std::vector<std::string>;

Texts TextsOf(const std::vector<PollRequest>& requests)
{
    Texts texts;
    for (const PollRequest& r : requests)
        texts.push_back(PollRequestText(r));
    return texts;
}

const Texts kProbes = {"Ask MainState [2]", "Ask MainState [1]", "Ask MainState"};
const Texts kIdentify = {"Ask Identification", "AskState"};

Texts Join(std::initializer_list<Texts> parts)
{
    Texts all;
    for (const Texts& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

PollInputs Inputs(int round, int format, bool capable, int type, bool identified, bool slotAnswered = true,
                  bool longPeriodForType12 = false)
{
    return {round, format, capable, type, identified, slotAnswered, longPeriodForType12};
}

TEST(LiftPollPlan, RoundsByWhatIsKnown)
{
    const struct {
        const char* name;
        PollInputs in;
        Texts requests;
        bool subscribes = false;
        int period = kSubscriptionPeriod;
    } rows[] = {
        {"a new unit: probes, floors, identification, slot report", Inputs(0, -1, false, 0, false, false),
         Join({kProbes, {"Ask Floors"}, kIdentify, {"AskSlotReport"}})},
        {"round 1 probes even with a known format", Inputs(1, 2, true, 4, true), Join({kProbes, {"Ask Floors"}})},
        {"unknown format: round 4 still probes", Inputs(4, -1, true, 4, true), Join({kProbes, {"Ask Floors"}})},
        {"unknown format: from round 5 the floors alone", Inputs(5, -1, false, 4, true), {"Ask Floors"}},
        {"format 0, not capable", Inputs(2, 0, false, 4, true), {"Ask MainState", "Ask Floors"}},
        {"format 0, capable: main state and floors subscribed",
         Inputs(2, 0, true, 11, true),
         {"Subscribe MainState 60 s", "Subscribe Floors 60 s"},
         true},
        {"format 1, not capable: asked with its block", Inputs(2, 1, false, 4, true), {"Ask MainState [1]"}},
        {"format 1, capable, still unidentified", Inputs(2, 1, true, 11, false),
         Join({{"Subscribe MainState [1] 60 s"}, kIdentify}), true},
        {"format 2, capable", Inputs(7, 2, true, 4, true), {"Subscribe MainState [2] 60 s"}, true},
        {"type 6 is never subscribed", Inputs(2, 0, true, 6, true), {"Ask MainState", "Ask Floors"}},
        {"type 6, format 2", Inputs(2, 2, true, 6, true), {"Ask MainState [2]"}},
        {"type 12 with the long period",
         Inputs(2, 2, true, 12, true, true, true),
         {"Subscribe MainState [2] 240 s"},
         true,
         kLongSubscriptionPeriod},
        {"type 12 without it", Inputs(2, 2, true, 12, true, true, false), {"Subscribe MainState [2] 60 s"}, true},
        {"the long period is type 12's only",
         Inputs(2, 0, true, 11, true, true, true),
         {"Subscribe MainState 60 s", "Subscribe Floors 60 s"},
         true},
        {"a slot not answered is asked every round",
         Inputs(3, 0, false, 4, true, false),
         {"Ask MainState", "Ask Floors", "AskSlotReport"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const PollPlan plan = PlanPollRound(row.in);
        EXPECT_EQ(TextsOf(plan.requests), row.requests);
        EXPECT_EQ(plan.subscribes, row.subscribes);
        EXPECT_EQ(plan.period, row.period);
    }
}

TEST(LiftPollPlan, SubscriptionsEndInTheFormatHeld)
{
    const struct {
        const char* name;
        PollInputs in;
        Texts requests;
    } rows[] = {
        {"format 0", Inputs(9, 0, true, 4, true), {"Subscribe MainState 0 s", "Subscribe Floors 0 s"}},
        {"format 2, type 12", Inputs(9, 2, true, 12, true, true, true), {"Subscribe MainState [2] 0 s"}},
        {"unidentified and unanswered play no part",
         Inputs(0, 1, true, 4, false, false),
         {"Subscribe MainState [1] 0 s"}},
        {"format unknown", Inputs(9, -1, true, 4, true), {}},
        {"not capable", Inputs(9, 0, false, 4, true), {}},
        {"type 6", Inputs(9, 0, true, 6, true), {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(TextsOf(PlanSubscriptionEnd(row.in)), row.requests);
        // Sent in that order and flushed once after them; nothing at all where none.
        Texts sent;
        SendSubscriptionEnd(
            row.in, [&](const PollRequest& r) { sent.push_back(PollRequestText(r)); },
            [&] { sent.push_back("flush"); });
        Texts expected = row.requests;
        if (!expected.empty())
            expected.push_back("flush");
        EXPECT_EQ(sent, expected);
    }
}

TEST(LiftPollPlan, RequestsCarryTheirWireValues)
{
    const PollPlan plan = PlanPollRound(Inputs(2, 2, true, 4, false, false));
    ASSERT_EQ(plan.requests.size(), 4u);
    const PollRequest& subscription = plan.requests[0];
    EXPECT_EQ(subscription.action, PollAction::Subscribe);
    EXPECT_EQ(static_cast<int>(subscription.sub), 10);
    EXPECT_EQ(std::vector<std::uint8_t>(subscription.Data().begin(), subscription.Data().end()),
              (std::vector<std::uint8_t>{2, 0, 0, 0}));
    EXPECT_EQ(subscription.period, 60);
    EXPECT_EQ(static_cast<int>(plan.requests[1].sub), 0);
    EXPECT_TRUE(plan.requests[1].Data().empty());
    EXPECT_EQ(plan.requests[2].action, PollAction::AskState);
    EXPECT_EQ(plan.requests[3].action, PollAction::AskSlotReport);
}

using Bytes = std::vector<int>;

Bytes BytesOf(const CPack& pack) { return {pack.Bytes().begin(), pack.Bytes().end()}; }

TEST(Subscription, PeriodCodes)
{
    const struct {
        const char* name;
        int period;
        int code;
    } rows[] = {
        {"0 ends the subscription", 0, 0},
        {"a negative period ends it too", -5, 0},
        {"one second is one unit", 1, 1},
        {"20 s", 20, 1},
        {"21 s rounds up", 21, 2},
        {"the plan's period", kSubscriptionPeriod, 3},
        {"61 s", 61, 4},
        {"the plan's long period", kLongSubscriptionPeriod, 12},
        {"300 s, the longest", kLongestSubscriptionPeriod, 15},
        {"301 s is held at 300, not wrapped to 0", 301, 15},
        {"310 s", 310, 15},
        {"320 s", 320, 15},
        {"far past the longest", 100000, 15},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(SubscriptionPeriodCode(row.period), row.code);
        EXPECT_EQ(BuildSubscription(5, 3, 255, 15, 1, row.period, 10, {}).Bytes()[9], row.code);
    }
}

TEST(Subscription, Packs)
{
    const struct {
        const char* name;
        int dstSlot;
        int address;
        int sub;
        std::vector<std::uint8_t> data;
        Bytes pack;
    } rows[] = {
        {"device 3 of slot 5/7, no data",
         7,
         3,
         10,
         {},
         {0x3F, 0x3F, 0x01, 0x17, 0x00, 0x2E, 0x02, 0x3F, 0x3F, 0x03, 0x00, 0x00, 0x3A}},
        {"four bytes make one group",
         3,
         1,
         10,
         {2, 0, 0, 0},
         {0x3F, 0x3F, 0x01, 0x13, 0x00, 0x2E, 0x02, 0x3F, 0x3F, 0x03, 0x01, 0x00, 0x1A, 2, 0, 0, 0}},
        {"five bytes make two, the rest read 0", 3, 1, 10, {2, 0, 0, 0, 7}, {0x3F, 0x3F, 0x01, 0x13, 0x00, 0x2E, 0x02,
                                                                             0x3F, 0x3F, 0x03, 0x02, 0x00, 0x1A, 2,
                                                                             0,    0,    0,    7,    0,    0,    0}},
        {"sub-command 17 sets bit 5 of the address byte",
         3,
         1,
         17,
         {},
         {0x3F, 0x3F, 0x01, 0x13, 0x00, 0x2E, 0x02, 0x3F, 0x3F, 0x03, 0x00, 0x20, 0x11}},
        {"device 7, sub-command 20, five bytes", 3, 7, 20, {1, 2, 3, 4, 5}, {0x3F, 0x3F, 0x01, 0x13, 0x00, 0x2E, 0x02,
                                                                             0x3F, 0x3F, 0x03, 0x02, 0x21, 0x34, 1,
                                                                             2,    3,    4,    5,    0,    0,    0}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(BytesOf(BuildSubscription(5, row.dstSlot, 255, 15, row.address, 60, row.sub, row.data)), row.pack);
    }
}

TEST(SendPollRequest, EachActionAppendsItsPackUnflushed)
{
    PollRequest subscribeFloors;
    subscribeFloors.action = PollAction::Subscribe;
    subscribeFloors.sub = DeviceSubCommand::Floors;
    subscribeFloors.period = kLongSubscriptionPeriod;
    const PollPlan subscribed = PlanPollRound(Inputs(2, 2, true, 4, false, false));
    const PollPlan asked = PlanPollRound(Inputs(2, 2, false, 4, true));
    const struct {
        const char* name;
        PollRequest request;
        int kind;
        int directChannel;
        Bytes pack;
    } rows[] = {
        {"ask with the format's block",
         asked.requests[0],
         16,
         kNoDirectChannel,
         {0x3F, 0x3F, 0x01, 0x13, 0x00, 0x3A, 0x00, 0x1A, 2, 0, 0, 0}},
        {"subscribe with the format's block",
         subscribed.requests[0],
         32,
         kNoDirectChannel,
         {0x3F, 0x3F, 0x01, 0x13, 0x00, 0x2E, 0x02, 0x3F, 0x3F, 0x03, 0x01, 0x00, 0x1A, 2, 0, 0, 0}},
        {"subscribe the floors for 240 s on a direct channel",
         subscribeFloors,
         32,
         2,
         {0x3F, 0x3F, 0x01, 0x13, 0x00, 0x2E, 0x02, 0x3F, 0x3F, 0x0C, 0x00, 0x00, 0x15}},
        {"the state record",
         IdentificationRequests()[1],
         16,
         kNoDirectChannel,
         {0x3F, 0x3F, 0x01, 0x13, 0x00, 0x39, 0x00, 0x11}},
        {"the slot report on a direct channel", subscribed.requests[3], 32, 3, {0x3F, 0x3F, 0x01, 0x13, 0x00, 0x38}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        struct Root : CDisp {
            int sent = 0;
            void SendPack(CPult*, CPackFrame*) override { ++sent; }
        } root;
        CDev* device = AddDesktopDevice(root, 1, 5, 3, 1, 255, 15);
        ASSERT_NE(device, nullptr);
        device->m_DirectChannel = row.directChannel;
        ASSERT_TRUE(SendPollRequest(*device, row.kind, row.request));
        EXPECT_EQ(root.sent, 0);
        CPackFrame frame;
        frame.Assign(device->m_Slot->m_Frame);
        EXPECT_EQ(frame.Kind(), row.kind);
        EXPECT_EQ(device->m_Slot->m_FrameDirect, row.directChannel);
        CPack pack;
        auto reader = frame.Packs();
        ASSERT_TRUE(reader.Next(pack));
        EXPECT_EQ(BytesOf(pack), row.pack);
        EXPECT_FALSE(reader.Next(pack)) << "one pack a request";
        device->m_Slot->Flush();
        EXPECT_EQ(root.sent, 1);
    }
}

TEST(SendPollRequest, ADeviceWithoutASlotSendsNothing)
{
    CDev device(1, nullptr, 4);
    for (const PollRequest& request : PlanPollRound(Inputs(2, 0, true, 4, false, false)).requests) {
        SCOPED_TRACE(PollRequestText(request));
        EXPECT_FALSE(SendPollRequest(device, 32, request));
    }
}

} // namespace
