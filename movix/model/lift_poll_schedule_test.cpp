// The poll cycles of a monitor's lifts under schedules the test did not choose: lifts handed
// over, held for a voice link, stopped and started again, their reports arriving at random
// moments and rates on the manual clock, taken by the dispatcher's call at once or queued
// behind a pack the lift's thread holds. After every step each running lift is due no later
// than its rule gives: its first cycle at its start, an unsubscribed lift 15 s after its last
// cycle and 2 s after a report since, a subscribed one at half its period.

#include "movix/model/testsupport/movix_test_support.h"

#include "platform/testsupport/schedule.h"
#include "platform/testsupport/schedule_seeds.h"
#include "platform/testsupport/test_wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

using namespace movix_test;
using namespace std::chrono_literals;
using platform::Duration;
using platform::SteadyTime;
using platform::testing::Schedule;

namespace {

std::string Ms(Duration d) { return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(d).count()); }

CPack Parsed(const std::vector<std::uint8_t>& bytes)
{
    CPack pack;
    pack.Parse(bytes);
    pack.m_Channel = 1;
    return pack;
}

// How a unit reports on its own.
enum class Pattern { None, HalfSecond, EverySecond, Bursts, Random };
const std::vector<Pattern> kPatterns = {Pattern::None, Pattern::HalfSecond, Pattern::EverySecond, Pattern::Bursts,
                                        Pattern::Random};
const char* Name(Pattern p)
{
    switch (p) {
    case Pattern::None:
        return "none";
    case Pattern::HalfSecond:
        return "every 0.5 s";
    case Pattern::EverySecond:
        return "every 1 s";
    case Pattern::Bursts:
        return "bursts";
    case Pattern::Random:
        return "random";
    }
    return "?";
}

// A report on its way from unit `unit`: a main state, the floors or the identification.
struct Report {
    std::size_t unit;
    int kind; // 0 main state, 1 floors, 2 identification
};

struct Unit {
    CLift* lift = nullptr;
    int address = 0;
    int type = 11; // 11 subscribes where the slot takes it; 6 never does
    Pattern pattern = Pattern::None;
    SteadyTime nextReport{};
    int burstLeft = 0;
    bool held = false;
    // The model: what the rule says of the lift's next cycle.
    bool running = false;
    bool firstPending = false;
    SteadyTime startedAt{};
    int polls = 0;
    SteadyTime lastCycle{};
    bool subscribed = false;
    std::optional<SteadyTime> reportBound;
};

// What the schedules of a run brought about, so that a run that never reached a case says so.
struct Seen {
    int subscribedCycles = 0;
    int queued = 0;
    int beforeFirstCycle = 0;
    int voiceLinks = 0;
};

class PollRun {
public:
    PollRun(Schedule& s, Seen& seen) : m_S(s), m_Seen(seen), m_Net(s, m_Clock, Faults()) { }

    void Run()
    {
        m_Engine.Pult().SetLink(&m_Link);
        for (int i = 0; i < 3; ++i)
            AddUnit(false);
        AsMovixSlot(m_Units[0].lift->m_Slot)->m_TakesSubscriptions = true;
        AsMovixSlot(m_Units[0].lift->m_Slot)->m_Answered = true;
        Step("engine start", [&] { ASSERT_TRUE(m_Engine.StartThreads()); });
        const SteadyTime end = m_Clock.SteadyNow() + 90s;
        SteadyTime nextAction = m_Clock.SteadyNow() + m_S.DurationBetween(200ms, 6s);
        while (!::testing::Test::HasFailure() && m_Clock.SteadyNow() < end) {
            SteadyTime next = std::min(nextAction, end);
            for (const Unit& u : m_Units)
                if (u.pattern != Pattern::None)
                    next = std::min(next, u.nextReport);
            if (auto due = m_Net.NextDue())
                next = std::min(next, *due);
            for (const Unit& u : m_Units)
                if (u.lift->ThreadsRunning())
                    if (auto due = u.lift->PollDue())
                        next = std::min(next, *due);
            if (next > m_Clock.SteadyNow())
                m_Clock.Advance(next - m_Clock.SteadyNow());
            Generate();
            // What comes first at one moment, the cycles due or the reports that came, is the
            // schedule's choice.
            if (m_S.Chance(0.5)) {
                Deliver();
                Cycles();
            } else {
                Cycles();
                Deliver();
            }
            Check();
            if (m_Clock.SteadyNow() >= nextAction) {
                Act();
                nextAction = m_Clock.SteadyNow() + m_S.DurationBetween(200ms, 6s);
            }
            m_Link.Take();
        }
        m_Engine.StopThreads();
    }

private:
    static platform::testing::NetworkFaults Faults()
    {
        platform::testing::NetworkFaults f;
        f.duplicate = 0.05;
        f.min_delay = 0ms;
        f.max_delay = 300ms;
        f.hold = 0.05;
        f.hold_delay = 3s;
        return f;
    }

    void AddUnit(bool handedOver)
    {
        Unit u;
        u.address = static_cast<int>(m_Units.size()) + 1;
        u.type = m_S.Chance(0.7) ? 11 : 6;
        u.pattern = m_S.Pick(kPatterns);
        u.nextReport = m_Clock.SteadyNow() + m_S.DurationBetween(0ms, 1s);
        // Some units have reported before the lift's first cycle.
        const bool early = m_S.Chance(0.5);
        m_S.Note("unit " + std::to_string(u.address) + " type " + std::to_string(u.type) + " reports " +
                 Name(u.pattern) + (early ? ", one before its first cycle" : "") +
                 (handedOver ? " (handed over)" : ""));
        if (handedOver) {
            Step("hand-over of " + std::to_string(u.address), [&] {
                u.lift = m_Engine.TakeHandOff(Settings(1, 5, 3, u.address));
                ASSERT_NE(u.lift, nullptr);
                m_Units.push_back(u);
            });
        } else {
            u.lift = m_Engine.AddLift(Settings(1, 5, 3, u.address));
            ASSERT_NE(u.lift, nullptr);
            m_Units.push_back(u);
        }
        if (early)
            m_Net.Put(Report{m_Units.size() - 1, 0}, 0ms);
    }

    void Generate()
    {
        const SteadyTime now = m_Clock.SteadyNow();
        for (std::size_t i = 0; i < m_Units.size(); ++i) {
            Unit& u = m_Units[i];
            while (u.pattern != Pattern::None && u.nextReport <= now) {
                const int kind = m_S.Chance(0.85) ? 0 : static_cast<int>(m_S.Between(1, 2));
                m_Net.Send(Report{i, kind});
                Duration gap = 1s;
                switch (u.pattern) {
                case Pattern::HalfSecond:
                    gap = 500ms;
                    break;
                case Pattern::EverySecond:
                    gap = 1s;
                    break;
                case Pattern::Bursts:
                    if (u.burstLeft == 0)
                        u.burstLeft = static_cast<int>(m_S.Between(2, 8));
                    gap = --u.burstLeft > 0 ? m_S.DurationBetween(10ms, 100ms) : m_S.DurationBetween(2s, 8s);
                    break;
                case Pattern::Random:
                    gap = m_S.DurationBetween(50ms, 4s);
                    break;
                case Pattern::None:
                    break;
                }
                u.nextReport += gap;
            }
        }
    }

    std::vector<std::uint8_t> Bytes(const Report& r) const
    {
        const Unit& u = m_Units[r.unit];
        const auto type = static_cast<std::uint8_t>(u.type);
        switch (r.kind) {
        case 1:
            return Reply26(5, {0x06, 0x12}, u.address);
        case 2:
            return Reply26(0, {type, 0, 0, 4}, u.address);
        default:
            return Reply26(10, {1, 0, 0, 0, 0, 0, 3, 0, type, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, u.address);
        }
    }

    // Hands every report due now to its lift as the dispatcher does.
    void Deliver()
    {
        while (auto r = m_Net.TakeDue()) {
            Unit& u = m_Units[r->unit];
            // A pack that may ask the unit something goes to the lift's thread; a report
            // right behind it waits there too while the thread holds it.
            const bool queued = m_S.Chance(0.3);
            m_S.Note("report " + std::to_string(r->kind) + " of " + std::to_string(u.address) +
                     (queued ? " behind a station message" : "") + " at " + Ms(Now()));
            if (queued)
                u.lift->Take(Parsed(Reply26(6, {0, 0, 0, 0}, u.address)));
            const bool unsubscribed = !u.lift->Subscribed();
            u.lift->Take(Parsed(Bytes(*r)));
            m_Seen.queued += u.lift->PacksInHand() > 0;
            m_Seen.beforeFirstCycle += u.firstPending && u.lift->ThreadsRunning();
            if (r->kind == 0 && u.lift->ThreadsRunning() && unsubscribed && !u.firstPending) {
                const SteadyTime bound = m_Clock.SteadyNow() + 2s;
                u.reportBound = u.reportBound ? std::min(*u.reportBound, bound) : bound;
            }
        }
        Settle();
    }

    // Until the threads of every running lift have nothing in hand.
    void Settle()
    {
        ASSERT_TRUE(platform::testing::Eventually([&] {
            for (const Unit& u : m_Units)
                if (u.lift->ThreadsRunning() && u.lift->PacksInHand() != 0)
                    return false;
            return true;
        }));
    }

    void Cycles()
    {
        Settle();
        m_Engine.Polls().RunDue();
        for (Unit& u : m_Units) {
            const int polls = u.lift->PollCount();
            if (polls == u.polls)
                continue;
            m_S.Note("cycle of " + std::to_string(u.address) + " at " + Ms(Now()) +
                     (u.lift->Subscribed() ? " (subscribed)" : ""));
            EXPECT_EQ(polls, u.polls + 1) << "unit " << u.address << " polled twice at " << Ms(Now());
            u.polls = polls;
            u.firstPending = false;
            u.lastCycle = m_Clock.SteadyNow();
            u.subscribed = u.lift->Subscribed();
            u.reportBound.reset();
            m_Seen.subscribedCycles += u.subscribed;
        }
    }

    Duration Now() const { return m_Clock.SteadyNow() - m_T0; }

    // Runs a step that starts or stops lifts and brings the model along.
    template <class F> void Step(const std::string& what, F f)
    {
        m_S.Note(what + " at " + Ms(Now()));
        f();
        Settle();
        for (Unit& u : m_Units) {
            const bool running = u.lift->ThreadsRunning();
            if (running && !u.running) {
                u.firstPending = true;
                u.startedAt = m_Clock.SteadyNow();
                u.reportBound.reset();
            }
            u.running = running;
        }
    }

    void Act()
    {
        std::vector<std::size_t> running, held, stopped;
        for (std::size_t i = 0; i < m_Units.size(); ++i) {
            if (m_Units[i].held)
                held.push_back(i);
            else if (m_Units[i].lift->ThreadsRunning())
                running.push_back(i);
            else
                stopped.push_back(i);
        }
        const auto choice = m_S.Between(0, 5);
        if (choice <= 1 && m_Units.size() < 12) {
            AddUnit(true);
        } else if (choice == 2 && !running.empty()) {
            Unit& u = m_Units[m_S.Pick(running)];
            ++m_Seen.voiceLinks;
            Step("voice link of " + std::to_string(u.address), [&] {
                u.held = true;
                u.lift->SetHeld(true);
                u.lift->StopThreads();
            });
        } else if (choice == 3 && !held.empty()) {
            Unit& u = m_Units[m_S.Pick(held)];
            Step("voice link of " + std::to_string(u.address) + " ends", [&] {
                u.held = false;
                u.lift->SetHeld(false);
                if (m_Engine.Lifts().IsRunning())
                    u.lift->StartThreads();
            });
        } else if (choice == 4 && !running.empty()) {
            Unit& u = m_Units[m_S.Pick(running)];
            Step("stop of " + std::to_string(u.address), [&] { u.lift->StopThreads(); });
        } else if (!stopped.empty() && m_S.Chance(0.5)) {
            Unit& u = m_Units[m_S.Pick(stopped)];
            Step("start of " + std::to_string(u.address), [&] { u.lift->StartThreads(); });
        } else {
            Step("every lift stopped and started", [&] {
                m_Engine.StopThreads();
                ASSERT_TRUE(m_Engine.StartThreads());
            });
        }
        // A report may come before the next cycles run.
        for (std::size_t i = 0; i < m_Units.size(); ++i)
            if (m_Units[i].firstPending && m_S.Chance(0.5))
                m_Net.Put(Report{i, 0}, 0ms);
        if (m_S.Chance(0.5)) {
            Deliver();
            Cycles();
        } else {
            Cycles();
            Deliver();
        }
        Check();
    }

    void Check()
    {
        const SteadyTime now = m_Clock.SteadyNow();
        for (const Unit& u : m_Units) {
            if (!u.lift->ThreadsRunning())
                continue;
            SCOPED_TRACE("unit " + std::to_string(u.address) + " at " + Ms(Now()));
            const std::optional<SteadyTime> due = u.lift->PollDue();
            ASSERT_TRUE(due.has_value()) << "a running lift is out of the schedule";
            if (u.firstPending) {
                EXPECT_TRUE(now < u.startedAt + 1s) << "its first cycle has not run 1 s after its start";
                EXPECT_TRUE(*due <= u.startedAt)
                    << "its first cycle is due " << Ms(*due - u.startedAt) << " ms after its start";
                continue;
            }
            const Duration wait = u.subscribed ? 30s : 15s;
            EXPECT_TRUE(now <= u.lastCycle + wait) << "not asked for " << Ms(now - u.lastCycle) << " ms";
            SteadyTime bound = u.lastCycle + wait;
            if (u.reportBound && !u.subscribed)
                bound = std::min(bound, *u.reportBound);
            EXPECT_TRUE(*due <= bound) << "due " << Ms(*due - bound) << " ms later than its rule";
        }
    }

    Schedule& m_S;
    Seen& m_Seen;
    platform::ManualClock m_Clock;
    const SteadyTime m_T0 = m_Clock.SteadyNow();
    platform::testing::ScheduledNetwork<Report> m_Net;
    RecordingSink m_Sink;
    RecordingLink m_Link;
    MovixEngine m_Engine{m_Sink, m_Clock, movix::PollThread::Caller};
    std::vector<Unit> m_Units;
};

TEST(LiftPollSchedule, EveryRunningLiftIsDueByItsRuleInEveryOrderOfArrival)
{
    Seen seen;
    const auto failed = platform::testing::ForEachSeed(40, [&seen](Schedule& s) { PollRun(s, seen).Run(); });
    if (failed || std::getenv("ZORV_SCHEDULE_SEED") != nullptr)
        return;
    EXPECT_GT(seen.subscribedCycles, 0);
    EXPECT_GT(seen.queued, 0);
    EXPECT_GT(seen.beforeFirstCycle, 0);
    EXPECT_GT(seen.voiceLinks, 0);
}

} // namespace
