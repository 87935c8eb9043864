#include "core/bus/lift_poll_plan.h"

#include <gtest/gtest.h>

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

} // namespace
