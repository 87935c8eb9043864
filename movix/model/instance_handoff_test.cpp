#include "movix/model/instance_handoff.h"
#include "movix/model/testsupport/movix_test_support.h"
#include "platform/testsupport/test_wait.h"
#include "platform/testsupport/test_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <optional>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sys/stat.h>
#include <vector>
#include <thread>
#include <unistd.h>

using namespace movix_test;

namespace {

class HandOff : public ::testing::Test {
protected:
    void SetUp() override { dir = platform::testing::UniqueTempDir("movix-handoff-"); }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::unique_ptr<InstanceHandOff> Start()
    {
        auto record = std::make_unique<InstanceHandOff>(dir.string());
        std::string error;
        EXPECT_TRUE(record->Open(error)) << error;
        return record;
    }
    static std::int32_t At(InstanceHandOff& r, std::size_t offset)
    {
        std::int32_t v;
        std::memcpy(&v, r.Data() + offset, 4);
        return v;
    }

    std::filesystem::path dir;
};

TEST_F(HandOff, SecondStartHandsItsLiftToTheMonitor)
{
    auto monitor = Start();
    ASSERT_TRUE(monitor->BecomeMonitor());
    auto second = Start();
    EXPECT_FALSE(second->BecomeMonitor());
    EXPECT_EQ(At(*monitor, handoff::kCounter), 1);

    LiftSettings lift = Settings(65541, 0, 7, 1);
    lift.managerIndex = 5;
    lift.floorBase = 2;
    lift.permissions = true;
    lift.directChannel = 4;
    lift.site = "  Дом 7";
    lift.name = "Лифт 1";
    lift.floorLabels = "П;1;2";
    ASSERT_TRUE(second->Hand(lift));

    // The layout as the record's other users read it.
    EXPECT_EQ(At(*monitor, handoff::kR), 5);
    EXPECT_EQ(At(*monitor, handoff::kN), 65541);
    EXPECT_EQ(At(*monitor, handoff::kS), 7);
    EXPECT_EQ(At(*monitor, handoff::kA), 1);
    EXPECT_EQ(At(*monitor, handoff::kPending), 1);
    EXPECT_EQ(At(*monitor, handoff::kB), 2);
    EXPECT_EQ(At(*monitor, handoff::kX), 1);
    EXPECT_EQ(At(*monitor, handoff::kD), 4);
    EXPECT_EQ(monitor->Data()[handoff::kL + 2], 0xC4); // 'Д' in windows-1251, blanks kept
    EXPECT_EQ(monitor->Data()[handoff::kI + 6], 0);

    LiftSettings got;
    ASSERT_EQ(monitor->Take(got), InstanceHandOff::Taken::Lift);
    EXPECT_EQ(got.subnet, 65541);
    EXPECT_EQ(got.managerIndex, 5);
    EXPECT_EQ(got.site, "  Дом 7");
    EXPECT_EQ(got.name, "Лифт 1");
    EXPECT_EQ(got.floorLabels, "П;1;2");
    EXPECT_TRUE(got.permissions);
    EXPECT_EQ(At(*monitor, handoff::kPending), 0);
    EXPECT_EQ(monitor->Take(got), InstanceHandOff::Taken::Nothing);
}

// A hand-off wakes the monitor through its pipe, so it needs no timer to find it; a start
// without a monitor that watches the pipe hands over all the same.
TEST_F(HandOff, AHandOffWakesTheMonitor)
{
    const auto readable = [](int fd) {
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, 0) == 1;
    };
    auto monitor = Start();
    ASSERT_TRUE(monitor->BecomeMonitor());
    auto second = Start();
    EXPECT_FALSE(second->BecomeMonitor());
    // Only the monitor watches, and nobody watches yet.
    EXPECT_EQ(second->WakeFd(), -1);
    ASSERT_TRUE(second->Hand(Settings(1, 5, 3, 2), std::chrono::milliseconds(0)));

    const int wake = monitor->WakeFd();
    ASSERT_GE(wake, 0);
    EXPECT_EQ(monitor->WakeFd(), wake);
    struct stat st { };
    ASSERT_EQ(::lstat((dir / handoff::kWakeName).c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_FALSE(readable(wake));
    LiftSettings got;
    ASSERT_EQ(monitor->Take(got), InstanceHandOff::Taken::Lift);

    ASSERT_TRUE(second->Hand(Settings(1, 5, 3, 3), std::chrono::milliseconds(0)));
    EXPECT_TRUE(readable(wake));
    monitor->ClearWake();
    EXPECT_FALSE(readable(wake));
    ASSERT_EQ(monitor->Take(got), InstanceHandOff::Taken::Lift);
    EXPECT_EQ(got.address, 3);
}

TEST_F(HandOff, StringsAreCutToTheirFieldsAndReadWithinThem)
{
    auto monitor = Start();
    ASSERT_TRUE(monitor->BecomeMonitor());
    LiftSettings lift = Settings(1, 5, 3, 1);
    lift.site = std::string(200, 'L');
    lift.name = std::string(40, 'I');
    lift.floorLabels = std::string(500, 'F');
    ASSERT_TRUE(Start()->Hand(lift));
    LiftSettings got;
    ASSERT_EQ(monitor->Take(got), InstanceHandOff::Taken::Lift);
    EXPECT_EQ(got.site, std::string(127, 'L'));
    EXPECT_EQ(got.name, std::string(15, 'I'));
    EXPECT_EQ(got.floorLabels, std::string(400, 'F'));

    // A writer that left no terminators: each string stays within its field less the byte
    // its zero belongs in, as long as a written one can be.
    ASSERT_TRUE(Start()->Hand(lift));
    std::memset(monitor->Data() + handoff::kL, 'x', handoff::kSize - handoff::kL);
    ASSERT_EQ(monitor->Take(got), InstanceHandOff::Taken::Lift);
    EXPECT_EQ(got.site, std::string(127, 'x'));
    EXPECT_EQ(got.name, std::string(15, 'x'));
    EXPECT_EQ(got.floorLabels, std::string(400, 'x'));
}

// A record folder or file that another user prepared is refused before anything is read from
// it or written to it.
TEST_F(HandOff, RecordOthersCouldHoldIsRefused)
{
    struct Row {
        const char* name;
        mode_t folderMode;
        uid_t recordOwner; // of a record already there; 0: none
        const char* reason;
    };
    std::vector<Row> rows = {
        {"folder open to all", 0777, 0, "доступ имеют другие пользователи (режим 0777)"},
        {"folder readable by the group", 0750, 0, "доступ имеют другие пользователи (режим 0750)"}};
    if (::geteuid() == 0)
        rows.push_back({"record of another user", 0700, 65534, "принадлежит другому пользователю (uid 65534)"});
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::filesystem::remove_all(dir);
        std::filesystem::create_directory(dir);
        const auto record = dir / handoff::kRecordName;
        if (row.recordOwner != 0) {
            // What another user left for the monitor: a pending lift, site and lift names.
            std::ofstream(record).write(std::string(handoff::kSize, '\1').data(), handoff::kSize);
            ASSERT_EQ(::chmod(record.c_str(), 0600), 0);
            ASSERT_EQ(::chown(record.c_str(), row.recordOwner, row.recordOwner), 0);
        }
        ASSERT_EQ(::chmod(dir.c_str(), row.folderMode), 0);
        InstanceHandOff handOff(dir.string());
        std::string error;
        int code = -1;
        EXPECT_FALSE(handOff.Open(error, &code));
        EXPECT_EQ(code, 0);
        EXPECT_NE(error.find(row.reason), std::string::npos) << error;
        EXPECT_FALSE(handOff.BecomeMonitor());
        EXPECT_FALSE(handOff.Hand(Settings(1, 5, 3, 1)));
        LiftSettings got;
        EXPECT_EQ(handOff.Take(got), InstanceHandOff::Taken::Nothing);
        EXPECT_EQ(std::filesystem::exists(record), row.recordOwner != 0);
    }
}

TEST_F(HandOff, OutOfRangeValuesAddNoLift)
{
    auto monitor = Start();
    ASSERT_TRUE(monitor->BecomeMonitor());
    const LiftSettings rows[] = {Settings(1, 5, 16, 1), Settings(1, 256, 3, 1), Settings(1, 5, 3, 0),
                                 Settings(1, 5, 3, 128), Settings(1, -1, 3, 1)};
    RecordingSink sink;
    MovixEngine engine{sink};
    for (const auto& row : rows) {
        ASSERT_TRUE(Start()->Hand(row));
        LiftSettings got;
        EXPECT_EQ(monitor->Take(got), InstanceHandOff::Taken::Refused);
        ASSERT_TRUE(Start()->Hand(row));
        EXPECT_TRUE(engine.TakeHandOff(*monitor));
    }
    EXPECT_EQ(engine.Lifts().Count(), 0u);
    EXPECT_EQ(At(*monitor, handoff::kPending), 0);
}

TEST_F(HandOff, WriterWaitsForTheRecordToBeTakenWithinItsLimit)
{
    auto monitor = Start();
    ASSERT_TRUE(monitor->BecomeMonitor());
    ASSERT_TRUE(Start()->Hand(Settings(1, 5, 3, 1)));
    EXPECT_FALSE(Start()->Hand(Settings(1, 5, 3, 2), std::chrono::milliseconds(20)));
    LiftSettings got;
    ASSERT_EQ(monitor->Take(got), InstanceHandOff::Taken::Lift);
    EXPECT_EQ(got.address, 1);
}

TEST_F(HandOff, BurstOfStartsAllBecomeLiftsOfTheMonitor)
{
    auto monitor = Start();
    ASSERT_TRUE(monitor->BecomeMonitor());
    RecordingSink sink;
    MovixEngine engine{sink};
    // Replaying a file, the monitor has no server: connecting succeeds at once.
    const auto scenario = dir / "empty.scn";
    std::ofstream(scenario).put('\n');
    ASSERT_TRUE(engine.StartScenario(scenario.string()));
    std::vector<std::thread> starts;
    for (int i = 1; i <= 5; ++i)
        starts.emplace_back([this, i] {
            auto second = Start();
            EXPECT_FALSE(second->BecomeMonitor());
            EXPECT_TRUE(second->Hand(Settings(1, 5, 3, i)));
        });
    platform::testing::Eventually([&] {
        engine.TakeHandOff(*monitor);
        return engine.Lifts().Count() >= 5;
    });
    for (auto& t : starts)
        t.join();
    EXPECT_EQ(engine.Lifts().Count(), 5u);
    engine.StopThreads();
}

TEST_F(HandOff, AfterTheMonitorEndsTheNextStartIsTheMonitorWithAFreshRecord)
{
    auto monitor = Start();
    ASSERT_TRUE(monitor->BecomeMonitor());
    ASSERT_TRUE(Start()->Hand(Settings(1, 5, 3, 1)));
    monitor.reset(); // its lock goes, as when the process dies
    auto next = Start();
    EXPECT_TRUE(next->BecomeMonitor());
    EXPECT_EQ(At(*next, handoff::kPending), 0);
    EXPECT_EQ(At(*next, handoff::kCounter), 0);
    EXPECT_EQ(std::filesystem::status(dir / handoff::kRecordName).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// A later start's whole hand-over, by what the monitor does meanwhile.
TEST_F(HandOff, LaterStartEndsOnlyOnceItsLiftIsTakenOrSaysWhy)
{
    using HandOver = InstanceHandOff::HandOver;
    const struct {
        const char* name;
        bool takes;   // the monitor takes lifts
        bool resigns; // the monitor lets go meanwhile, before taking anything
        bool dies;    // the monitor's process dies meanwhile (its lock goes with it)
        HandOver result;
    } rows[] = {
        {"taken by the monitor", true, false, false, HandOver::Taken},
        {"monitor that never takes", false, false, false, HandOver::NotTaken},
        {"monitor that ends meanwhile", false, true, false, HandOver::Monitor},
        {"monitor that dies meanwhile", false, false, true, HandOver::Monitor},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::filesystem::remove_all(dir);
        auto monitor = Start();
        ASSERT_TRUE(monitor->BecomeMonitor());
        std::atomic<bool> done{false};
        std::thread serving([&] {
            LiftSettings got;
            if (row.resigns || row.dies) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                if (row.resigns)
                    monitor->Resign();
                else
                    monitor.reset();
            }
            while (row.takes && !done && monitor->Take(got) == InstanceHandOff::Taken::Nothing)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
        auto later = Start();
        EXPECT_FALSE(later->BecomeMonitor());
        EXPECT_EQ(
            later->HandAndWait(Settings(1, 5, 3, 2),
                               row.resigns || row.dies ? std::chrono::seconds(20) : std::chrono::milliseconds(300)),
            row.result);
        done = true;
        serving.join();
        // Nothing is left waiting in the record: not taken means withdrawn.
        EXPECT_EQ(At(*later, handoff::kPending), 0);
        EXPECT_EQ(later->IsMonitor(), row.result == HandOver::Monitor);
        if (row.result == HandOver::Monitor) {
            // The next start hands its lift to the new monitor.
            auto next = Start();
            EXPECT_FALSE(next->BecomeMonitor());
            EXPECT_TRUE(next->Hand(Settings(1, 5, 3, 3)));
            LiftSettings got;
            EXPECT_EQ(later->Take(got), InstanceHandOff::Taken::Lift);
            EXPECT_EQ(got.address, 3);
        }
    }
}

} // namespace
