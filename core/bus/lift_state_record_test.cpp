#include "core/bus/lift_state_record.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace bus;
using Texts = std::vector<std::string>;

enum Bit : unsigned {
    Message = 1u << 0,
    Restart = 1u << 1,
    NoInfo = 1u << 2,
    NoLink = 1u << 3,
    Other = 1u << 4, // flag 2, which the reaction ignores
};

// A state reply with the given flags, as the decoder gives it.
CDevState State(unsigned bits)
{
    CDevState s;
    s.m_Origin = CDevState::kOriginReply;
    s.m_Count = 4;
    s.m_Flags[0] =
        static_cast<std::uint8_t>(((bits & Message) ? 1 : 0) | ((bits & Restart) ? 2 : 0) | ((bits & Other) ? 4 : 0));
    s.m_Extra = static_cast<std::uint16_t>(((bits & NoInfo) ? 1u << 12 : 0) | ((bits & NoLink) ? 1u << 13 : 0));
    return s;
}

Texts TextsOf(const std::vector<PollRequest>& requests)
{
    Texts texts;
    for (const PollRequest& r : requests)
        texts.push_back(PollRequestText(r));
    return texts;
}

TEST(StateRecord, FlagsComingOnAskAndLinkComingBackResets)
{
    const Texts kMessage = {"Ask StationMessage"};
    const Texts kRestart = {"Ask Restart"};
    const Texts kBoth = {"Ask StationMessage", "Ask Restart"};
    const struct {
        const char* name;
        unsigned before;
        unsigned after;
        Texts requests;
        bool messageAnew = false;
        bool linkFlagsChanged = false;
        bool linkBack = false;
    } rows[] = {
        {"nothing on, nothing changes", 0, 0, {}},
        {"another flag coming on asks nothing", 0, Other, {}},
        {"station message coming on asks it and starts it anew", 0, Message, kMessage, true},
        {"station message staying on asks nothing", Message, Message | Other, {}},
        {"station message going off asks nothing", Message, 0, {}},
        {"restart coming on asks its code", 0, Restart, kRestart},
        {"restart staying on asks nothing", Restart, Restart, {}},
        {"both coming on ask the message first", 0, Message | Restart, kBoth, true},
        {"restart on, message coming on", Restart, Message | Restart, kMessage, true},
        {"no link coming on", 0, NoLink, {}, false, true},
        {"no information coming on", Message, NoInfo, {}, false, true},
        {"no link turning into no information is no link back", NoLink, NoInfo, {}, false, true},
        {"both link flags staying on", NoInfo | NoLink, NoInfo | NoLink, {}},
        {"link back", NoLink, 0, {}, false, true, true},
        {"information back", NoInfo, Other, {}, false, true, true},
        {"link back with both flags on", NoInfo | NoLink, Message | Restart, kBoth, true, true, true},
        {"one of two link flags going off is not back", NoInfo | NoLink, NoLink, {}, false, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const StateRecordStep step = ReactToStateRecord(State(row.before), State(row.after));
        EXPECT_EQ(TextsOf(step.requests), row.requests);
        EXPECT_EQ(step.messageAnew, row.messageAnew);
        EXPECT_EQ(step.linkFlagsChanged, row.linkFlagsChanged);
        EXPECT_EQ(step.linkBack, row.linkBack);
    }
}

} // namespace
