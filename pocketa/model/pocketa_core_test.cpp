#include "pocketa/model/pocketa_core.h"

#include "core/app/message_box.h"
#include "pocketa/model/testsupport/model_test_support.h"
#include "platform/codepage.h"
#include "platform/testsupport/test_dir.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <fstream>
#include <iterator>

namespace {

namespace fs = std::filesystem;

class Boxes final : public CMessageBoxService {
public:
    BoxAnswer Show(std::string_view text, BoxButtons, BoxIcon) override
    {
        shown.emplace_back(text);
        return BoxAnswer::Ok;
    }
    std::vector<std::string> shown;
};

class Shell final : public IPocketaShell {
public:
    void LinkLost(const std::string& text) override { lost.push_back(text); }
    void SetCallSound(bool on) override { sound.push_back(on); }
    std::vector<std::string> lost;
    std::vector<bool> sound;
};

class Poster final : public IPocketaPoster {
public:
    void PostToApp(platform::AppEvent) override { }
    void PostNodeAdded(int) override { }
};

class Receiver final : public IMessageReceiver {
public:
    void PostMessage(platform::AppEvent message) override { messages.push_back(message); }
    std::vector<platform::AppEvent> messages;
};

struct Core {
    Core() { core.Start(folder); }
    std::string BadLog() const
    {
        std::ifstream in(folder / "BadPult" / "B0000001.Bad", std::ios::binary);
        return platform::Cp1251ToUtf8(std::string(std::istreambuf_iterator<char>(in), {})).text;
    }
    platform::testing::ScopedTempDir dir{"pocketa_core_"};
    fs::path folder = dir.Path();
    Boxes boxes;
    Shell shell;
    Poster poster;
    CPocketaCore core{boxes, shell, poster, folder / "unused.key"};
};

} // namespace

TEST(PocketaCore, ForwardsOnlyToTheActiveReceiver)
{
    Core c;
    c.core.Forward(platform::AppEvent::MessagesQueued);
    Receiver form;
    c.core.SetActiveReceiver(&form);
    c.core.Forward(platform::AppEvent::PacketSent);
    c.core.Forward(platform::AppEvent::VoiceReceived);
    Receiver dialog;
    c.core.SetActiveReceiver(&dialog);
    c.core.Forward(platform::AppEvent::VoiceStarted);
    c.core.SetActiveReceiver(nullptr);
    c.core.Forward(platform::AppEvent::VoiceEnded);
    EXPECT_EQ(form.messages,
              (std::vector<platform::AppEvent>{platform::AppEvent::PacketSent, platform::AppEvent::VoiceReceived}));
    EXPECT_EQ(dialog.messages, std::vector<platform::AppEvent>{platform::AppEvent::VoiceStarted});
}

// The application forwards the driver's events by name, not a range of numbers: the events
// of the main view and of the application itself stay where they are posted.
TEST(PocketaCore, ForwardsTheDriversEventsOnly)
{
    const struct {
        const char* name;
        bool forwarded;
    } rows[] = {
        {"FramesReceived", false}, {"VoiceLinkUp", false},     {"LinkLost", false},      {"Reconnect", true},
        {"MessagesQueued", true},  {"PacketSent", true},       {"PacketReceived", true}, {"VoiceStarted", true},
        {"VoiceRefused", true},    {"VoiceEnded", true},       {"VoiceSent", true},      {"VoiceReceived", true},
        {"NodeAdded", false},      {"CountersChanged", false}, {"LiftsChanged", false},  {"BoxesQueued", false},
    };
    // Every event the system has is a row.
    ASSERT_EQ(std::size(rows), std::size(platform::kAppEvents));
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto* entry = std::ranges::find_if(
            platform::kAppEvents, [&row](const platform::AppEventEntry& e) { return std::string(e.name) == row.name; });
        ASSERT_NE(entry, std::end(platform::kAppEvents));
        EXPECT_EQ(IsForwardedEvent(platform::AppEventNumber(entry->event)), row.forwarded);
    }
    EXPECT_FALSE(IsForwardedEvent(platform::AppEventNumber(platform::AppEvent::BoxesQueued) + 1));
}

TEST(PocketaCore, CountingPassSetsCountersSoundAndTellsTheReceiver)
{
    Core c;
    CRoot& root = c.core.Root();
    root.CreateDOM();
    root.LoadText(std::string(test::kNetworkText));
    PocketaDisp& disp = c.core.Disp();
    disp.BuildModel(root);
    Receiver form;
    c.core.SetActiveReceiver(&form);

    disp.m_RingOption = 1;
    c.core.CountTick();
    EXPECT_EQ(c.core.Counters(), (LiftCounters{3, 0, 0, 3}));
    EXPECT_EQ(form.messages, std::vector<platform::AppEvent>{platform::AppEvent::CountersChanged});
    EXPECT_TRUE(c.shell.sound.empty());

    CPocketaDev* lift = disp.FindDevice(5, 3, 2, 7);
    lift->m_Type = 4;
    disp.ApplyPack(test::Received(test::StatePack({SF_DISPATCHER_CALL})));
    c.core.CountTick();
    c.core.CountTick();
    EXPECT_EQ(c.core.Counters().calling, 1);
    EXPECT_EQ(c.shell.sound, std::vector<bool>{true}) << "started once and kept looping, not restarted";
    disp.m_RingOption = 0;
    c.core.CountTick();
    EXPECT_EQ(c.shell.sound, (std::vector<bool>{true, false}));
}

TEST(PocketaCore, LinkLostShowsItsBoxOnce)
{
    Core c;
    c.core.OnLinkLost();
    c.core.OnLinkLost();
    EXPECT_EQ(c.shell.lost, std::vector<std::string>{"Связь прервалась"});
}

TEST(PocketaCore, ExitWithoutAConnectionKeepsTheCache)
{
    Core c;
    const fs::path cache = c.folder / "Connect0.XML";
    {
        std::ofstream(cache) << "good cache";
    }
    c.core.Root().CreateDOM();
    c.core.Root().LoadText(std::string("<D N=\"partial\" T=\"10\" I=\"0\"/>"));
    c.core.Exit();
    std::ifstream in(cache);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "good cache");
    const std::string log = c.BadLog();
    EXPECT_NE(log.find(" Start\n"), std::string::npos) << log;
    EXPECT_NE(log.find(" Stop\n"), std::string::npos) << log;
}

TEST(PocketaCore, ReportTextGoesToTheLogAndABox)
{
    Core c;
    c.core.ReportText("Not receive configuration");
    EXPECT_EQ(c.boxes.shown, std::vector<std::string>{"Not receive configuration"});
    EXPECT_NE(c.BadLog().find("Not receive configuration\n"), std::string::npos);
}

TEST(PocketaCore, AThreadThatDoesNotEndIsLoggedWithoutABox)
{
    Core c;
    c.core.Reports().ThreadNotEnding("m_hAskThread");
    const std::string log = c.BadLog();
    EXPECT_TRUE(log.ends_with(" m_hAskThread - thread not be completed\n")) << log;
    EXPECT_TRUE(c.boxes.shown.empty());
}

TEST(PocketaCore, LargeScreen)
{
    struct Row {
        int w, h;
        bool large;
    };
    for (const Row r : {Row{480, 640, true}, Row{640, 480, true}, Row{240, 320, false}, Row{4000, 5000, false},
                        Row{480, 639, false}, Row{1920, 1080, true}}) {
        SCOPED_TRACE(std::to_string(r.w) + "x" + std::to_string(r.h));
        EXPECT_EQ(IsLargeScreen(r.w, r.h), r.large);
    }
}
