#include "tools/vocalis/vocalis_session.h"

#include "core/bus/nvram_sextets.h"
#include "core/bus/self_test_pack.h"
#include "resources/vocalis_strings.h"
#include "tools/vocalis/vocalis_ids.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace vocalis;
using Bytes = std::vector<std::uint8_t>;

constexpr int kChannel = 1;
constexpr int kModule = 5;
constexpr int kSlot = 7;
constexpr int kAddress = 3;

std::string TextOf(int id)
{
    for (const StringRow& row : VocalisStrings())
        if (row.id == id)
            return std::string(row.text);
    return "String" + std::to_string(id);
}

class FakeTimers final : public ITimers {
public:
    void Start(TimerId id, platform::Duration period) override { running[id] = period; }
    void Kill(TimerId id) override { running.erase(id); }
    bool Runs(TimerId id) const { return running.count(id) != 0; }
    std::map<TimerId, platform::Duration> running;
};

// Each request as text: "identify", "self-test 63", "self-test 8 1", "word 8", "write 10=50 17=85".
class FakeRequests final : public IRequests {
public:
    void Identify() override { sent.push_back("identify"); }
    void SelfTest(int op, std::span<const std::uint8_t> data) override
    {
        std::string text = "self-test " + std::to_string(op);
        for (std::uint8_t b : data)
            text += " " + std::to_string(b);
        sent.push_back(text);
    }
    void ReadWord(int word) override { sent.push_back("word " + std::to_string(word)); }
    void WriteBytes(std::span<const ByteWrite> writes) override
    {
        std::string text = "write";
        for (const ByteWrite& w : writes)
            text += " " + std::to_string(w.address) + "=" + std::to_string(w.value);
        sent.push_back(text);
    }
    std::vector<std::string> Take()
    {
        std::vector<std::string> out;
        out.swap(sent);
        return out;
    }
    std::vector<std::string> sent;
};

struct Box {
    std::string text;
    BoxIcon icon;
};

class FakeHost final : public IHost {
public:
    void Changed() override { ++changes; }
    void Beep() override { ++beeps; }
    BoxAnswer Box(const std::string& text, BoxButtons buttons, BoxIcon icon) override
    {
        boxes.push_back({text, icon});
        if (answers.empty())
            return FirstButtonAnswer(buttons);
        const BoxAnswer a = answers.front();
        answers.pop_front();
        return a;
    }
    void Close() override { ++closes; }

    int changes = 0;
    int beeps = 0;
    int closes = 0;
    std::vector<::Box> boxes;
    std::deque<BoxAnswer> answers;
};

// A reply of the unit: command 26 with the data sextets and the trailer (00 00, or 00 20 refused).
CPack Reply(int subCommand, const Bytes& data, bool refused = false, int address = kAddress, int slot = kSlot)
{
    CPack pack;
    pack.BuildCommand(63, 15, kModule, slot, address, PackCommand::DeviceReply, subCommand, refused ? Bytes{} : data,
                      refused ? 2 : 0);
    return pack;
}

CPack IdentifyReply(int type, bool selfTest)
{
    return Reply(0, {static_cast<std::uint8_t>(type), 0, static_cast<std::uint8_t>(selfTest ? 0x0C : 0x08), 5});
}

CPack QueryReply(bool available) { return Reply(18, {63, 0, static_cast<std::uint8_t>(available ? 0x10 : 0), 0}); }

CPack ValuesReply(int criterion, int measured, int average, int attempts)
{
    Bytes bytes(33, 0);
    bytes[0] = 8;
    bytes[1] = static_cast<std::uint8_t>(criterion);
    bytes[2] = static_cast<std::uint8_t>(measured);
    bytes[3] = static_cast<std::uint8_t>(average);
    bytes[4] = static_cast<std::uint8_t>(attempts);
    Bytes sextets(44, 0);
    PackSextets(bytes, sextets);
    return Reply(18, sextets);
}

CPack WordReply(int word, int value)
{
    const auto d = WordReadSextets(word, value);
    return Reply(15, Bytes(d.begin(), d.end()));
}

CPack WriteEcho(int address, int value)
{
    const auto d = ByteWriteSextets(address, value);
    return Reply(15, Bytes(d.begin(), d.end()));
}

// A session of its own for each row of a table, opened.
struct OpenedSession {
    FakeRequests requests;
    FakeTimers timers;
    FakeHost host;
    CVocalisSession session{requests, timers, host, TextOf, "Vocalis (1:5:7:3)", kChannel, kModule, kSlot, kAddress};
    OpenedSession() { session.Open(true); }
};

class SessionTest : public ::testing::Test {
protected:
    CVocalisSession session{requests, timers, host, TextOf, "Vocalis (1:5:7:3)", kChannel, kModule, kSlot, kAddress};
    FakeRequests requests;
    FakeTimers timers;
    FakeHost host;

    // Up to the values and word 8: criterion 40 of 75/70, 3 attempts; state byte `state`.
    void OpenToState(int state)
    {
        session.Open(true);
        session.OnPack(IdentifyReply(11, true));
        session.OnPack(QueryReply(true));
        session.OnPack(ValuesReply(40, 75, 70, 3));
        session.OnPack(WordReply(8, (state << 8) | 0x10));
        requests.Take();
    }
};

TEST_F(SessionTest, OpensIdentifiesQueriesAndReadsTheValues)
{
    session.Open(true);
    EXPECT_EQ(requests.Take(), std::vector<std::string>{"identify"});
    EXPECT_EQ(timers.running,
              (std::map<TimerId, platform::Duration>{{TimerId::Spinner, std::chrono::milliseconds(500)},
                                                     {TimerId::Identify, std::chrono::milliseconds(5000)}}));
    EXPECT_EQ(session.GetPhase(), Phase::Identifying);
    EXPECT_FALSE(session.GetView().readEnabled || session.GetView().measureEnabled || session.GetView().saveEnabled);

    session.OnPack(IdentifyReply(12, true));
    EXPECT_EQ(requests.Take(), std::vector<std::string>{"self-test 63"});
    EXPECT_FALSE(timers.Runs(TimerId::Identify));
    EXPECT_TRUE(timers.Runs(TimerId::Query));
    EXPECT_TRUE(timers.Runs(TimerId::Spinner));

    session.OnTimer(TimerId::Spinner);
    EXPECT_EQ(session.GetView().title, "Vocalis (1:5:7:3) \\");
    session.OnPack(QueryReply(true));
    EXPECT_TRUE(timers.running.empty());
    EXPECT_EQ(session.GetView().title, "Vocalis (1:5:7:3)");
    EXPECT_EQ(requests.Take(), std::vector<std::string>{"self-test 8"});

    session.OnPack(ValuesReply(40, 75, 70, 3));
    const View& v = session.GetView();
    EXPECT_TRUE(v.valuesKnown);
    EXPECT_EQ(v.criterion, 40);
    EXPECT_EQ(v.measured, 75);
    EXPECT_EQ(v.average, 70);
    EXPECT_EQ(v.attemptsLeft, 3);
    EXPECT_FALSE(v.enabled); // the state is not known yet
    EXPECT_EQ(host.beeps, 1);
    EXPECT_EQ(requests.Take(), std::vector<std::string>{"word 8"});

    session.OnPack(WordReply(8, 0x5510));
    EXPECT_TRUE(session.StateKnown());
    EXPECT_EQ(session.NvramState(), 0x55);
    EXPECT_TRUE(v.enabled);
    EXPECT_TRUE(v.criterionValid);
    EXPECT_TRUE(v.readEnabled && v.measureEnabled && v.checkEnabled);
    EXPECT_FALSE(v.saveEnabled);
    EXPECT_TRUE(host.boxes.empty());

    // A second values reply does not ask for word 8 again; read and measure send op 8.
    session.OnReadValues();
    session.OnMeasure();
    session.OnPack(ValuesReply(40, 80, 72, 3));
    EXPECT_EQ(requests.Take(), (std::vector<std::string>{"self-test 8", "self-test 8 1"}));
    EXPECT_EQ(v.measured, 80);
    EXPECT_EQ(host.beeps, 2);
}

TEST_F(SessionTest, WrongOrSilentUnitsCloseTheWindow)
{
    struct Row {
        const char* name;
        std::vector<CPack> replies;
        int ticks; // spinner ticks after the replies
        int text;
    };
    const Row rows[] = {
        {"identify refused", {Reply(0, {}, true)}, 0, vocalis::ids::kNoAnswer},
        {"type 7", {IdentifyReply(7, true)}, 0, vocalis::ids::kNotMiral},
        {"no self-test bit", {IdentifyReply(11, false)}, 0, vocalis::ids::kNoSelfTest},
        {"query refused", {IdentifyReply(11, true), Reply(18, {}, true)}, 0, vocalis::ids::kNoSelfTest},
        {"not available", {IdentifyReply(11, true), QueryReply(false)}, 0, vocalis::ids::kNoSelfTest},
        {"silent", {}, 26, vocalis::ids::kNoAnswer},
        {"silent after identify", {IdentifyReply(11, true)}, 26, vocalis::ids::kNoSelfTest},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        OpenedSession fresh;
        auto& [r, t, h, s] = fresh;
        for (const CPack& p : row.replies)
            s.OnPack(p);
        for (int i = 0; i < row.ticks; ++i) {
            EXPECT_EQ(h.closes, 0) << "closed early at tick " << i;
            s.OnTimer(TimerId::Spinner);
        }
        ASSERT_EQ(h.boxes.size(), 1u);
        EXPECT_EQ(h.boxes[0].text, TextOf(row.text));
        EXPECT_EQ(h.boxes[0].icon, BoxIcon::Error);
        EXPECT_EQ(h.closes, 1);
        EXPECT_TRUE(s.Failed());
        EXPECT_TRUE(t.running.empty());
        // Nothing more happens once closed.
        r.Take();
        s.OnTimer(TimerId::Identify);
        s.OnPack(IdentifyReply(11, true));
        EXPECT_TRUE(r.sent.empty());
    }
    EXPECT_EQ(TextOf(vocalis::ids::kNotMiral), "Устройство должно быть лифтовым блоком Мирал");
}

TEST_F(SessionTest, SpinnerTurnsAndTimersResend)
{
    session.Open(true);
    requests.Take();
    std::vector<std::string> titles;
    for (int i = 0; i < 5; ++i) {
        session.OnTimer(TimerId::Spinner);
        titles.push_back(session.GetView().title);
    }
    EXPECT_EQ(titles,
              (std::vector<std::string>{"Vocalis (1:5:7:3) \\", "Vocalis (1:5:7:3) |", "Vocalis (1:5:7:3) /",
                                        "Vocalis (1:5:7:3) -", "Vocalis (1:5:7:3) \\"}));
    session.OnTimer(TimerId::Identify);
    EXPECT_EQ(requests.Take(), std::vector<std::string>{"identify"});
    session.OnPack(IdentifyReply(11, true));
    session.OnPack(IdentifyReply(11, true)); // a second answer is not taken again
    EXPECT_EQ(requests.Take(), std::vector<std::string>{"self-test 63"});
    session.OnTimer(TimerId::Query);
    EXPECT_EQ(requests.Take(), std::vector<std::string>{"self-test 63"});
    session.OnPack(QueryReply(true));
    session.OnPack(QueryReply(true)); // only the first answer counts
    EXPECT_EQ(requests.Take(), std::vector<std::string>{"self-test 8"});
    // The spinner is over: its ticks change nothing and never give up.
    for (int i = 0; i < 40; ++i)
        session.OnTimer(TimerId::Spinner);
    EXPECT_EQ(host.closes, 0);
}

TEST_F(SessionTest, PacksOfOtherDevicesAndChannelsAreIgnored)
{
    session.Open(true);
    requests.Take();
    session.OnPack(Reply(0, {11, 0, 0x0C, 5}, false, kAddress + 1));
    session.OnPack(Reply(0, {11, 0, 0x0C, 5}, false, kAddress, kSlot + 1));
    CPackFrame frame;
    frame.Init(7, 15, 255);
    frame.AddPack(IdentifyReply(11, true));
    frame.SetChannel(kChannel + 1);
    session.OnFrame(frame);
    EXPECT_TRUE(requests.sent.empty());
    EXPECT_EQ(session.Ignored(), 3);
    // A frame whose pack runs past its end is dropped whole.
    const Bytes broken{0x7F, 0x20, 0x3F};
    CPackFrame bad;
    bad.Load(broken);
    bad.SetChannel(kChannel);
    session.OnFrame(bad);
    EXPECT_TRUE(requests.sent.empty());
    frame.SetChannel(kChannel);
    session.OnFrame(frame);
    EXPECT_EQ(requests.Take(), std::vector<std::string>{"self-test 63"});
}

// Each answer is taken only in the phase whose request asked for it: an answer out of turn
// changes nothing, sends nothing, and the session goes on when the right answer comes.
TEST_F(SessionTest, AnswersOutOfTurnAreCountedAndDropped)
{
    struct Row {
        const char* name;
        int answered; // right answers before it: 1 identified, 2 query answered, 4 word 8 read
        CPack pack;
    };
    const Row rows[] = {
        {"query answer before the identification", 0, QueryReply(true)},
        {"values before the identification", 0, ValuesReply(40, 75, 70, 3)},
        {"word 8 before the identification", 0, WordReply(8, 0x5510)},
        {"self-test refusal before the identification", 0, Reply(18, {}, true)},
        {"write echo nobody asked for", 0, WriteEcho(10, 50)},
        {"values while querying", 1, ValuesReply(40, 75, 70, 3)},
        {"word 8 while querying", 1, WordReply(8, 0x5510)},
        {"identification once identified", 1, IdentifyReply(12, true)},
        {"identification once ready", 2, IdentifyReply(11, true)},
        {"second query answer", 2, QueryReply(false)},
        {"word 8 once read", 4, WordReply(8, 0x0010)},
    };
    const CPack steps[] = {IdentifyReply(11, true), QueryReply(true), ValuesReply(40, 75, 70, 3), WordReply(8, 0x5510)};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        OpenedSession fresh;
        auto& [r, t, h, s] = fresh;
        for (int i = 0; i < row.answered; ++i)
            s.OnPack(steps[i]);
        r.Take();
        const Phase phase = s.GetPhase();
        const bool stateKnown = s.StateKnown();
        const int nvram = s.NvramState();
        const int beeps = h.beeps;

        s.OnPack(row.pack);
        EXPECT_EQ(s.OutOfTurn(), 1);
        EXPECT_EQ(s.GetPhase(), phase);
        EXPECT_EQ(s.StateKnown(), stateKnown);
        EXPECT_EQ(s.NvramState(), nvram);
        EXPECT_EQ(h.beeps, beeps);
        EXPECT_TRUE(r.sent.empty());
        EXPECT_TRUE(h.boxes.empty());
        EXPECT_EQ(h.closes, 0);

        // The buttons stay dead until the unit is identified and the self-test is there.
        if (phase != Phase::Ready) {
            s.OnEnableClicked(true);
            s.OnSaveCriterion();
            s.OnReadValues();
            EXPECT_TRUE(r.sent.empty());
        }
        // The right answers still lead through to a known state.
        for (int i = row.answered; i < 4; ++i)
            s.OnPack(steps[i]);
        EXPECT_EQ(s.GetPhase(), Phase::Ready);
        EXPECT_TRUE(s.StateKnown());
    }
}

TEST_F(SessionTest, LinkThatDidNotStartLeavesTheWindowIdle)
{
    session.Open(false);
    EXPECT_TRUE(requests.sent.empty());
    EXPECT_TRUE(timers.running.empty());
    EXPECT_TRUE(session.Failed());
    session.OnPack(IdentifyReply(11, true));
    session.OnTimer(TimerId::Spinner);
    EXPECT_TRUE(requests.sent.empty());
    EXPECT_EQ(host.closes, 0);
}

TEST_F(SessionTest, InactiveImageMakesTheUnitsCriterionInvalid)
{
    OpenToState(0x00);
    const View& v = session.GetView();
    EXPECT_EQ(v.criterion, 40);
    EXPECT_FALSE(v.enabled);
    EXPECT_FALSE(v.criterionValid);
    EXPECT_FALSE(v.measureEnabled);
    EXPECT_TRUE(v.readEnabled);

    session.OnEnableClicked(true);
    EXPECT_TRUE(v.enabled);
    EXPECT_EQ(v.criterion, 50);
    EXPECT_TRUE(v.criterionValid);
    EXPECT_TRUE(v.measureEnabled);
    EXPECT_TRUE(v.saveEnabled);
    // The unit's criterion read again with measurements enabled still counts (the previous
    // value of "enabled" decides).
    session.OnPack(ValuesReply(40, 75, 70, 3));
    EXPECT_TRUE(v.enabled);
    session.OnEnableClicked(false);
    EXPECT_FALSE(v.enabled);
    EXPECT_EQ(v.criterion, 0);
    EXPECT_FALSE(v.criterionValid);
}

TEST_F(SessionTest, SavingActivatesAfterTheValueAndReportsOnlyWhenBothAreConfirmed)
{
    OpenToState(0x00);
    session.OnEnableClicked(true);
    session.OnCriterionDragged(64);

    host.answers = {BoxAnswer::No};
    session.OnSaveCriterion();
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].text, TextOf(vocalis::ids::kAskActivate));
    EXPECT_EQ(host.boxes[0].icon, BoxIcon::Question);
    EXPECT_TRUE(requests.sent.empty());
    EXPECT_TRUE(session.GetView().saveEnabled);

    host.answers = {BoxAnswer::Yes};
    session.OnSaveCriterion();
    EXPECT_EQ(requests.Take(), std::vector<std::string>{"write 10=64 17=85"});
    EXPECT_FALSE(session.GetView().saveEnabled);
    EXPECT_TRUE(timers.Runs(TimerId::Write));
    EXPECT_EQ(host.boxes.size(), 2u); // the question only: nothing is reported yet

    session.OnPack(WriteEcho(10, 63)); // another value confirms nothing
    session.OnPack(WriteEcho(10, 64));
    EXPECT_EQ(host.boxes.size(), 2u);
    EXPECT_EQ(session.NvramState(), 0);
    session.OnPack(WriteEcho(17, 0x55));
    ASSERT_EQ(host.boxes.size(), 3u);
    EXPECT_EQ(host.boxes[2].text, "Разрешены измерения качества канал ГГС и сохранена граница принятия решения");
    EXPECT_EQ(host.boxes[2].icon, BoxIcon::Information);
    EXPECT_FALSE(timers.Runs(TimerId::Write));
    EXPECT_EQ(session.NvramState(), 0x55);

    // Active now: the next save writes the criterion alone and does not ask.
    session.OnCriterionDragged(70);
    session.OnSaveCriterion();
    EXPECT_EQ(requests.Take(), std::vector<std::string>{"write 10=70"});
    EXPECT_EQ(host.boxes.size(), 3u);
}

TEST_F(SessionTest, DisablingWritesAZeroCriterionAndLeavesTheState)
{
    OpenToState(0x55);
    session.OnEnableClicked(false);
    session.OnSaveCriterion();
    EXPECT_EQ(requests.Take(), std::vector<std::string>{"write 10=0"});
    session.OnPack(WriteEcho(10, 0));
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].text, "Измерения качества канал ГГС запрещены");
    EXPECT_EQ(session.NvramState(), 0x55);
    EXPECT_FALSE(session.GetView().saveEnabled);
}

TEST_F(SessionTest, UnconfirmedWritesAreSentAgainFiveTimesThenReported)
{
    OpenToState(0x00);
    session.OnEnableClicked(true);
    host.answers = {BoxAnswer::Yes};
    session.OnSaveCriterion();
    EXPECT_EQ(requests.Take(), std::vector<std::string>{"write 10=50 17=85"});
    session.OnTimer(TimerId::Write);
    EXPECT_EQ(requests.Take(), std::vector<std::string>{"write 10=50 17=85"});
    // The criterion is confirmed late; only the state byte is sent from then on.
    session.OnPack(WriteEcho(10, 50));
    for (int i = 0; i < 4; ++i)
        session.OnTimer(TimerId::Write);
    EXPECT_EQ(requests.Take(), std::vector<std::string>(4, "write 17=85"));
    EXPECT_EQ(host.boxes.size(), 1u);
    session.OnTimer(TimerId::Write);
    EXPECT_TRUE(requests.sent.empty());
    ASSERT_EQ(host.boxes.size(), 2u);
    EXPECT_EQ(host.boxes[1].text, "Нет ответа на запись байта 17");
    EXPECT_EQ(host.boxes[1].icon, BoxIcon::Error);
    EXPECT_FALSE(timers.Runs(TimerId::Write));
    EXPECT_NE(session.NvramState(), 0x55);
    // A late echo after the report changes nothing; the user may save again.
    session.OnPack(WriteEcho(17, 0x55));
    EXPECT_EQ(host.boxes.size(), 2u);
    EXPECT_TRUE(session.GetView().saveEnabled);
}

TEST_F(SessionTest, DraggingNeedsAValidCriterionAndStaysWithinTheScale)
{
    OpenToState(0x55);
    struct Row {
        int to;
        int criterion;
    };
    for (const Row row : {Row{-20, 1}, Row{250, 100}, Row{33, 33}}) {
        SCOPED_TRACE(row.to);
        session.OnCriterionDragged(row.to);
        EXPECT_EQ(session.GetView().criterion, row.criterion);
        EXPECT_TRUE(session.GetView().saveEnabled);
    }
    session.OnEnableClicked(false);
    session.OnCriterionDragged(60);
    EXPECT_EQ(session.GetView().criterion, 0);
}

TEST(TimeScale, ParsesAndDivides)
{
    EXPECT_EQ(ParseTimeScale("10"), 10.0);
    EXPECT_FALSE(ParseTimeScale("0").has_value());
    EXPECT_FALSE(ParseTimeScale("fast").has_value());
    EXPECT_FALSE(ParseTimeScale("1001").has_value());
    const Timing t = Timing{}.Scaled(100);
    EXPECT_EQ(t.spinner, std::chrono::milliseconds(5));
    EXPECT_EQ(t.resend, std::chrono::milliseconds(50));
    EXPECT_EQ(t.spinnerTicks, 25);
}

} // namespace
