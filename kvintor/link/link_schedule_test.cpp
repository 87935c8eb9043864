// The link layer under schedules: the real station queue and receive step against a node that
// speaks the whole link layer (replies whole or split over two frames, mark-only answers to
// repeats, late answers, its own resends), over a slow line on the manual clock that loses
// frames, hands the node's frames on 0..3 frames late and falls silent for a while. Each
// job is one row of seven word reads; the invariants are checked after every step.

#include "kvintor/link/bus_subnet.h"

#include "core/bus/crc8.h"
#include "core/bus/parameter_sextets.h"
#include "platform/testsupport/schedule_seeds.h"
#include "platform/testsupport/test_wait.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <optional>
#include <set>

namespace {

using platform::Duration;
using platform::SteadyTime;
using platform::testing::Eventually;
using platform::testing::Schedule;
using std::chrono::milliseconds;

constexpr int kStation = 3;
constexpr int kModule = 12;
constexpr int kKvintor = 8;
constexpr int kWordsPerRow = 7;
constexpr int kWritesPerRow = 5;
constexpr SteadyTime kNever = SteadyTime::max();

// 10 bits a byte at 9600, and the separators around a frame.
Duration WireTime(const CPackFrame& frame) { return std::chrono::microseconds(1100 * (frame.Length() + 4)); }

std::vector<std::uint8_t> Bytes(const CPackFrame& f) { return {f.Bytes().begin(), f.Bytes().end()}; }

// What the schedule chose for one job.
struct Shape {
    bool split = false;     // the reply goes out in two frames back to back
    Duration late{};        // the answer waits this long
    Duration lateRepeat{};  // the mark-only answer to a repeat waits this long
    bool silent = false;    // the node hears nothing during the whole job
    Duration silentAfter{}; // or falls silent this long after the job starts ...
    Duration silentFor{};   // ... for this long
};

// The node: station 3 of module 12, its 64 words the word numbers plus 0x100.
class Node {
public:
    struct Own {
        CPackFrame frame; // without a mark: each transmission carries the latest
        int ident = 0;
        int sends = 0;
        SteadyTime next{};
    };

    Node(platform::ManualClock& clock, Schedule& schedule) : m_Clock(clock), m_Schedule(schedule) { }

    Shape shape;
    bool silentNow = false;
    // Frames put on the line towards Kvintor, with the delay the node chose.
    std::vector<std::pair<CPackFrame, Duration>> outbox;

    void Hear(const CPackFrame& frame)
    {
        if (silentNow || frame.GetSourceNibble() != kKvintor || frame.GetDestinationNibble() != kStation)
            return;
        for (std::uint8_t m : frame.Marks())
            Settle(m);
        if (!frame.HasIdent()) {
            Pump({}, false);
            return;
        }
        if (frame.IdentValue() == m_LastKvIdent) {
            // A repeat: acknowledged again with a frame holding only the mark, not executed.
            CPackFrame f;
            f.InitHeader(kStation, kKvintor, CPackFrame::kNoKind);
            f.AddMark(m_LastKvIdent);
            outbox.emplace_back(f, shape.lateRepeat);
            m_Schedule.Note("node: repeat of " + std::to_string(frame.IdentValue()) + ", mark-only answer");
            return;
        }
        m_LastKvIdent = frame.IdentValue();
        std::vector<CPack> replies;
        CPack pack;
        for (auto packs = frame.Packs(); packs.Next(pack);) {
            if (pack.m_Command != static_cast<int>(PackCommand::ParameterWord) || pack.Length() != 7)
                continue; // a write (or anything else) has no reply
            const int n = pack.Bytes()[6] & 0x3F;
            CPack reply;
            reply.BuildRaw(kModule, kKvintor, kModule, kStation, PackCommand::ParameterReply,
                           ParameterWordSextets(n, static_cast<std::uint16_t>(0x100 + n)));
            replies.push_back(reply);
        }
        m_Waiting.insert(m_Waiting.end(), replies.begin(), replies.end());
        Pump(shape.late, true);
    }

    // Own frames due again.
    void Poll()
    {
        if (silentNow)
            return;
        for (Own& own : m_Own) {
            if (m_Clock.SteadyNow() < own.next)
                continue;
            if (own.sends >= 5)
                continue;
            ++own.sends;
            own.next = m_Clock.DeadlineAfter(milliseconds(2000));
            Transmit(own, {});
        }
    }

    SteadyTime NextDue() const
    {
        SteadyTime due = kNever;
        if (silentNow)
            return due;
        for (const Own& own : m_Own)
            if (own.sends < 5)
                due = std::min(due, own.next);
        return due;
    }

private:
    void Settle(int mark)
    {
        // Kvintor acknowledges the last ident it took: everything up to it is taken.
        const auto it = std::find_if(m_Own.begin(), m_Own.end(), [&](const Own& o) { return o.ident == mark; });
        if (it != m_Own.end())
            m_Own.erase(m_Own.begin(), it + 1);
    }

    CPackFrame NextFrame()
    {
        CPackFrame f;
        f.InitHeader(kStation, kKvintor, CPackFrame::kNoKind);
        const std::size_t most = shape.split ? (m_Waiting.size() + 1) / 2 : m_Waiting.size();
        for (std::size_t n = 0; n < most && !m_Waiting.empty() && f.AddPack(m_Waiting.front()); ++n)
            m_Waiting.pop_front();
        return f;
    }

    // Whole: one own frame out at a time, the next once it was acknowledged. Split: the
    // whole reply at once in two frames. A mark owed and nothing to say: a mark-only frame.
    void Pump(Duration late, bool markOwed)
    {
        bool sent = false;
        while (!m_Waiting.empty() && (shape.split || m_Own.empty())) {
            CPackFrame f = NextFrame();
            if (f.IsEmpty())
                break;
            m_Ident = m_Ident % 63 + 1;
            f.SetIdent(m_Ident);
            m_Own.push_back({f, m_Ident, 1, m_Clock.DeadlineAfter(milliseconds(2000) + late)});
            Transmit(m_Own.back(), late);
            sent = true;
        }
        if (!sent && markOwed) {
            CPackFrame f;
            f.InitHeader(kStation, kKvintor, CPackFrame::kNoKind);
            f.AddMark(m_LastKvIdent);
            outbox.emplace_back(f, late);
        }
    }

    void Transmit(const Own& own, Duration late)
    {
        CPackFrame wire = own.frame;
        if (m_LastKvIdent >= 0)
            wire.AddMark(m_LastKvIdent);
        outbox.emplace_back(wire, late);
    }

    platform::ManualClock& m_Clock;
    Schedule& m_Schedule;
    int m_LastKvIdent = -1;
    int m_Ident = 0;
    std::deque<Own> m_Own;
    std::deque<CPack> m_Waiting;
};

struct Job {
    int number = 0;
    std::shared_ptr<SendBatch> batch;
    int ident = -1;         // the ident Kvintor gave its frame (learned from the line)
    bool markTaken = false; // a frame with its mark reached Kvintor while it was awaited
    std::set<int> words;    // replies received
    bool clean = true;      // nothing lost and the node never silent while it ran
    SteadyTime started{};
    int copies = 0;
    bool write = false;
};

class LinkRun {
public:
    explicit LinkRun(Schedule& schedule)
        : m_Schedule(schedule), m_Subnet(m_Out, m_Timing, m_Clock, nullptr), m_Node(m_Clock, schedule)
    {
        m_Drop = schedule.Chance(0.5) ? static_cast<double>(schedule.Between(1, 8)) / 100.0 : 0.0;
        // A reader that sends its next row once the last was acknowledged, its replies taken
        // as they come; else one that waits for them.
        m_Pipelined = schedule.Chance(0.6);
        EXPECT_TRUE(m_Subnet.StartQueues());
    }
    ~LinkRun() { m_Subnet.StopQueues(); }

    void Go(int jobs)
    {
        for (int n = 0; n < jobs && !::testing::Test::HasFailure(); ++n) {
            StartJob(n);
            while (!JobOver() && !::testing::Test::HasFailure())
                Step();
            EndJob();
        }
        // What is still on its way arrives; then every row read against a node that answered
        // on a line that lost nothing has all its words.
        m_Node.shape = Shape{};
        m_Node.silentNow = false;
        const SteadyTime until = m_Clock.SteadyNow() + milliseconds(20000);
        while (m_Clock.SteadyNow() < until && !::testing::Test::HasFailure())
            Step();
        if (m_Drop > 0.0)
            return;
        for (const Job& job : m_Done)
            if (!job.write && job.clean && job.batch->Get() == SendBatch::Result::Delivered) {
                EXPECT_EQ(job.words.size(), static_cast<std::size_t>(kWordsPerRow))
                    << "row " << job.number << " read against a node that answered";
            }
    }

private:
    CQueueOut& Queue() { return m_Subnet.Queue(kStation); }

    void StartJob(int n)
    {
        Shape shape;
        shape.split = m_Schedule.Chance(0.5);
        if (m_Schedule.Chance(0.3))
            shape.late = m_Schedule.DurationBetween(milliseconds(50), milliseconds(2600));
        if (m_Schedule.Chance(0.5))
            shape.lateRepeat = m_Schedule.DurationBetween(milliseconds(0), milliseconds(400));
        shape.silent = m_Schedule.Chance(0.08);
        if (!shape.silent && m_Schedule.Chance(0.1)) {
            shape.silentAfter = m_Schedule.DurationBetween(milliseconds(0), milliseconds(1000));
            shape.silentFor = m_Schedule.DurationBetween(milliseconds(300), milliseconds(4000));
        }
        m_Node.shape = shape;
        m_Node.silentNow = shape.silent;
        m_Schedule.Note("job " + std::to_string(n) + (shape.split ? " split" : " whole") + " late " +
                        std::to_string(shape.late.count() / 1000000) + " ms, repeats late " +
                        std::to_string(shape.lateRepeat.count() / 1000000) + " ms" + (shape.silent ? ", silent" : "") +
                        (shape.silentFor > Duration{} ? ", silent a while" : ""));

        // A row of word reads (done when the replies came), or of word writes (done when the
        // frame is acknowledged: the next row follows at once).
        const bool write = m_Schedule.Chance(0.4);
        CPackFrame f;
        f.InitHeader(kKvintor, kStation, CPackFrame::kNoKind);
        for (int w = 0; w < (write ? kWritesPerRow : kWordsPerRow); ++w) {
            const int word = (n * kWordsPerRow + w) % 64;
            CPack p;
            if (write) {
                const auto s = ParameterWordSextets(word, static_cast<std::uint16_t>(0x100 + word));
                const std::uint8_t data[4] = {static_cast<std::uint8_t>(word), s[1], s[2], s[3]};
                p.BuildRaw(kModule, kStation, kModule, kKvintor, PackCommand::ParameterWord, data);
            } else {
                p.BuildShort(kModule, kStation, kModule, kKvintor, PackCommand::ParameterWord, word);
            }
            EXPECT_TRUE(f.AddPack(p));
        }
        m_Job = Job{};
        m_JobEnded = false;
        m_Job.write = write;
        m_Job.number = n;
        m_Job.batch = std::make_shared<SendBatch>();
        m_Job.clean = !shape.silent && shape.silentFor == Duration{};
        m_Job.started = m_Clock.SteadyNow();
        ASSERT_TRUE(m_Subnet.QueueFrame(kStation, f, m_Job.batch));
    }

    bool Replied() const { return m_Job.write || m_Job.words.size() == static_cast<std::size_t>(kWordsPerRow); }

    // The job is over when its frame is settled and its replies came, or nothing more can
    // come (a reader gives up on its row after a while).
    bool JobOver()
    {
        const auto result = m_Job.batch->Get();
        if (result == SendBatch::Result::Pending)
            return false;
        if (m_Pipelined || Replied() || result == SendBatch::Result::Failed)
            return true;
        return m_Clock.SteadyNow() - m_Job.started > milliseconds(14000);
    }

    void EndJob()
    {
        const auto result = m_Job.batch->Get();
        m_Schedule.Note("job " + std::to_string(m_Job.number) +
                        (result == SendBatch::Result::Delivered ? " delivered" : " failed") + ", " +
                        std::to_string(m_Job.words.size()) + " words");
        // A frame the node acknowledged is never counted lost.
        EXPECT_FALSE(result == SendBatch::Result::Failed && m_Job.markTaken)
            << "job " << m_Job.number << ": the node's mark " << m_Job.ident << " came, yet the frame was given up";
        // A frame the node never acknowledged ends the job as failed.
        EXPECT_FALSE(result == SendBatch::Result::Delivered && !m_Job.markTaken)
            << "job " << m_Job.number << " delivered without the node's mark";
        // A read against a node that answers completes.
        if (m_Job.clean) {
            EXPECT_EQ(result, SendBatch::Result::Delivered) << "job " << m_Job.number;
            if (!m_Pipelined) {
                EXPECT_TRUE(Replied()) << "job " << m_Job.number << ": " << m_Job.words.size() << " words";
            }
        }
        if (m_Node.shape.silent) {
            EXPECT_EQ(result, SendBatch::Result::Failed) << "job " << m_Job.number << " against a silent node";
        }
        m_LastIdent = m_Job.ident;
        m_Done.push_back(m_Job);
        m_JobEnded = true; // its replies go to its copy among the done
    }

    // The station queue's threads have done what they can; what they handed on joins the line.
    void Settle()
    {
        for (;;) {
            ASSERT_TRUE(Eventually([&] { return Queue().Quiet(); }));
            SerialOutQueue::Element e;
            if (!m_Out.TryPop(e)) {
                if (Queue().Quiet())
                    return;
                continue;
            }
            // The job's frame: the first one with packs and an ident since it started.
            if (e.acknowledged && !e.frame.IsMarkOnly() && e.frame.HasIdent()) {
                const int ident = e.frame.IdentValue();
                if (m_Job.ident < 0 && ident != m_LastIdent)
                    m_Job.ident = ident;
                if (ident == m_Job.ident)
                    ++m_Job.copies;
            }
            m_Line.push_back(std::move(e));
        }
    }

    void CheckLine()
    {
        std::map<int, int> unsent;
        for (const auto& e : m_Line)
            if (e.frame.HasIdent())
                ++unsent[e.frame.IdentValue()];
        for (const auto& [ident, count] : unsent)
            EXPECT_LE(count, 1) << "copies of frame " << ident << " pile up behind the line";
        EXPECT_LE(m_Job.copies, 5) << "frame " << m_Job.ident << " sent more than five times";
    }

    void Step()
    {
        Settle();
        CheckLine();
        if (::testing::Test::HasFailure())
            return;
        // The next thing due: the line's head leaving it, a node frame reaching Kvintor, the
        // node's resend, the queue's timer, the node's silence beginning or ending.
        if (!m_Line.empty() && m_HeadDone == kNever)
            m_HeadDone = std::max(m_LineFree, m_Clock.SteadyNow()) + WireTime(m_Line.front().frame);
        SteadyTime due = std::min({m_HeadDone, m_Node.NextDue(), Queue().TimerDue()});
        if (!m_ToKvintor.empty())
            due = std::min(due, m_ToKvintor.front().first);
        const Shape& shape = m_Node.shape;
        if (shape.silentFor > Duration{}) {
            const SteadyTime from = m_Job.started + shape.silentAfter;
            const SteadyTime until = from + shape.silentFor;
            if (m_Clock.SteadyNow() < from) {
                due = std::min(due, from);
            } else if (m_Clock.SteadyNow() < until) {
                due = std::min(due, until);
            }
        }
        // A reader that waits for its replies looks at the clock now and then.
        due = std::min(due, m_Clock.SteadyNow() + milliseconds(1000));
        if (due > m_Clock.SteadyNow())
            m_Clock.Advance(due - m_Clock.SteadyNow());
        const SteadyTime now = m_Clock.SteadyNow();
        // What the queue's timer does at this instant comes first, then what the line brings.
        Settle();
        if (!m_Line.empty() && m_HeadDone == kNever)
            m_HeadDone = std::max(m_LineFree, now) + WireTime(m_Line.front().frame);

        if (shape.silentFor > Duration{}) {
            const bool silent =
                now >= m_Job.started + shape.silentAfter && now < m_Job.started + shape.silentAfter + shape.silentFor;
            if (silent != m_Node.silentNow)
                m_Schedule.Note(silent ? "node falls silent" : "node speaks again");
            m_Node.silentNow = silent;
        }
        if (m_HeadDone <= now)
            LeaveLine();
        while (!m_ToKvintor.empty() && m_ToKvintor.front().first <= now) {
            CPackFrame f = m_ToKvintor.front().second;
            m_ToKvintor.pop_front();
            Receive(f);
        }
        m_Node.Poll();
        FlushNode();
    }

    void LeaveLine()
    {
        SerialOutQueue::Element e = std::move(m_Line.front());
        m_Line.pop_front();
        m_LineFree = m_HeadDone;
        m_HeadDone = kNever;
        m_Schedule.Note("line: frame " + std::to_string(e.frame.HasIdent() ? e.frame.IdentValue() : -1) +
                        (e.frame.IsMarkOnly() ? " (mark-only)" : "") + " went out");
        if (e.onWire)
            e.onWire();
        // The node hears what the line carried, as the serial side loads it.
        const std::vector<std::uint8_t> bytes = Bytes(e.frame);
        if (m_Schedule.Chance(m_Drop)) {
            m_Job.clean = false;
            m_Schedule.Note("line: lost on the way to the node");
            return;
        }
        CPackFrame heard;
        heard.Load(bytes);
        m_Node.Hear(heard);
        FlushNode();
    }

    void FlushNode()
    {
        for (auto& [frame, late] : m_Node.outbox) {
            if (m_Schedule.Chance(m_Drop)) {
                m_Job.clean = false;
                m_Schedule.Note("node frame lost");
                continue;
            }
            // A receive lag of 0..3 frames; the serial line keeps the order.
            const Duration lag = WireTime(frame) * m_Schedule.Between(1, 4);
            SteadyTime at = m_Clock.SteadyNow() + late + lag;
            if (!m_ToKvintor.empty())
                at = std::max(at, m_ToKvintor.back().first);
            auto pos = std::upper_bound(m_ToKvintor.begin(), m_ToKvintor.end(), at,
                                        [](SteadyTime t, const auto& entry) { return t < entry.first; });
            m_ToKvintor.insert(pos, {at, frame});
        }
        m_Node.outbox.clear();
    }

    void Receive(const CPackFrame& sent)
    {
        ReceivedFrame item;
        item.frame.Load(Bytes(sent));
        const bool ours = m_Job.batch->Get() == SendBatch::Result::Pending && m_Job.ident >= 0;
        for (std::uint8_t m : item.frame.Marks())
            if (ours && m == m_Job.ident)
                m_Job.markTaken = true;
        std::string words;
        CPack each;
        for (auto packs = item.frame.Packs(); packs.Next(each);) {
            int number = 0;
            std::uint16_t value = 0;
            if (each.GetNodeWord(number, value))
                words += " " + std::to_string(number);
        }
        m_Schedule.Note("kvintor: frame " + std::to_string(item.frame.HasIdent() ? item.frame.IdentValue() : -1) +
                        " marks " + std::to_string(item.frame.MarkCount() > 0 ? item.frame.Marks()[0] : -1) +
                        (words.empty() ? "" : ", words" + words));
        // The receive step, with the queue's threads done between its halves (in the program
        // either order may come; here the one the seed replays).
        m_Subnet.TakeMarks(item);
        Settle();
        m_Subnet.TakeIdent(item);
        Settle();
        if (item.repeat)
            return;
        CPack pack;
        for (auto packs = item.frame.Packs(); packs.Next(pack);) {
            int number = 0;
            std::uint16_t value = 0;
            if (pack.GetNodeWord(number, value)) {
                EXPECT_EQ(value, 0x100 + number);
                if (Job* job = ReadOf(number))
                    job->words.insert(number);
            }
        }
    }

    Schedule& m_Schedule;
    platform::ManualClock m_Clock;
    BusTiming m_Timing;
    SerialOutQueue m_Out;
    CBusSubnet m_Subnet;
    Node m_Node;
    double m_Drop = 0.0;
    // The latest row read that holds word `number`.
    Job* ReadOf(int number)
    {
        const auto holds = [&](const Job& job) {
            return !job.write && (number - job.number * kWordsPerRow % 64 + 64) % 64 < kWordsPerRow;
        };
        if (!m_JobEnded && holds(m_Job))
            return &m_Job;
        for (auto it = m_Done.rbegin(); it != m_Done.rend(); ++it)
            if (holds(*it))
                return &*it;
        return nullptr;
    }

    Job m_Job;
    std::deque<Job> m_Done;
    bool m_Pipelined = false;
    bool m_JobEnded = false;
    int m_LastIdent = -1;
    std::deque<SerialOutQueue::Element> m_Line;
    SteadyTime m_LineFree{};
    SteadyTime m_HeadDone = kNever;
    std::deque<std::pair<SteadyTime, CPackFrame>> m_ToKvintor;
};

TEST(LinkSchedule, AcknowledgedFramesAreNeverLostAndRowsAgainstAnAnsweringNodeComplete)
{
    platform::testing::ForEachSeed(60, [](Schedule& schedule) {
        LinkRun run(schedule);
        run.Go(24);
    });
}

} // namespace
