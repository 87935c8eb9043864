#include "kvintor/link/queue_out.h"

#include "kvintor/link/bus_logs.h"
#include "platform/testsupport/test_wait.h"
#include "platform/testsupport/test_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

using platform::testing::Eventually;

namespace {

CPack Short(int command, int data, int slot = 3)
{
    CPack p;
    p.BuildShort(12, slot, 12, 8, static_cast<PackCommand>(command), data);
    return p;
}

CPackFrame FrameFor(int station, std::initializer_list<CPack> packs)
{
    CPackFrame f;
    f.InitHeader(8, station, 255);
    for (const auto& p : packs)
        f.AddPack(p);
    return f;
}

// A station queue alone, its output read straight from SerialOutQueue, time by hand.
struct QueueFixture : ::testing::Test {
    QueueFixture() : queue(out, timing, clock) { queue.Start(3); }
    ~QueueFixture() override { queue.Stop(); }

    // The next frame handed to the bus, at once on the line (waits for the queue's threads,
    // not for time).
    CPackFrame NextSent()
    {
        SerialOutQueue::Element e = NextHanded();
        Leave(e);
        return e.frame;
    }
    static void Leave(const SerialOutQueue::Element& e)
    {
        if (e.onWire)
            e.onWire();
    }
    // The next frame handed to the bus, still waiting for the line.
    SerialOutQueue::Element NextHanded()
    {
        SerialOutQueue::Element e;
        EXPECT_TRUE(Eventually([&] { return out.TryPop(e); }));
        return e;
    }
    bool NothingSent()
    {
        // The timer thread goes to sleep on the clock holding the queue's lock, after its own
        // push and after the put thread has gone back to its wait: from then on nothing is
        // sent until the clock moves or the station speaks.
        return clock.WaitForSleepers(1) && out.Size() == 0;
    }
    void Advance(std::chrono::milliseconds d)
    {
        ASSERT_TRUE(clock.WaitForSleepers(1));
        clock.Advance(d);
    }

    platform::ManualClock clock;
    BusTiming timing;
    SerialOutQueue out;
    CQueueOut queue;
};

TEST_F(QueueFixture, UnansweredFrameGoesOutFiveTimesTwoSecondsApartThenIsGivenUp)
{
    auto batch = std::make_shared<SendBatch>();
    ASSERT_TRUE(queue.Push(FrameFor(3, {Short(42, 5)}), true, batch));
    const CPackFrame first = NextSent();
    ASSERT_TRUE(first.HasIdent());
    EXPECT_EQ(first.IdentValue(), 1);
    for (int n = 2; n <= 5; ++n) {
        EXPECT_TRUE(NothingSent());
        Advance(std::chrono::milliseconds(2000));
        const CPackFrame again = NextSent();
        EXPECT_EQ(again.Bytes()[1], first.Bytes()[1]) << "transmission " << n << " keeps the ident";
        EXPECT_EQ(std::vector<std::uint8_t>(again.Bytes().begin(), again.Bytes().end()),
                  std::vector<std::uint8_t>(first.Bytes().begin(), first.Bytes().end()));
    }
    Advance(std::chrono::milliseconds(2000));
    EXPECT_TRUE(Eventually([&] { return queue.IsIdle(); }));
    EXPECT_EQ(out.Size(), 0u);
    EXPECT_EQ(batch->Get(), SendBatch::Result::Failed);
}

TEST_F(QueueFixture, GivenUpFrameFailsItsBatchAtOnceAndDropsTheRestOfIt)
{
    auto batch = std::make_shared<SendBatch>();
    ASSERT_TRUE(queue.Push(FrameFor(3, {Short(42, 5)}), true, batch));
    const CPackFrame first = NextSent();
    // Queued behind the outstanding frame: the rest of the batch, and a frame of nobody's.
    ASSERT_TRUE(queue.Push(FrameFor(3, {Short(42, 6)}), true, batch));
    ASSERT_TRUE(queue.Push(FrameFor(3, {Short(40, 0)}), false));
    for (int n = 2; n <= 5; ++n) {
        Advance(std::chrono::milliseconds(2000));
        EXPECT_EQ(NextSent().IdentValue(), first.IdentValue());
    }
    Advance(std::chrono::milliseconds(2000));
    // The batch is over although a part of it never went out, and that part stays out.
    EXPECT_TRUE(Eventually([&] { return batch->Get() == SendBatch::Result::Failed; }));
    const CPackFrame next = NextSent();
    EXPECT_FALSE(next.HasIdent());
    ASSERT_GE(next.Length(), 8);
    EXPECT_EQ(next.Bytes()[7], 40); // the unacknowledged frame, not the batch's second
    EXPECT_TRUE(NothingSent());
}

TEST_F(QueueFixture, CancelledBatchIsDroppedAndItsFrameNotSentAgain)
{
    auto cancelled = std::make_shared<SendBatch>();
    auto other = std::make_shared<SendBatch>();
    ASSERT_TRUE(queue.Push(FrameFor(3, {Short(42, 1)}), true, cancelled));
    const CPackFrame out1 = NextSent();
    ASSERT_TRUE(queue.Push(FrameFor(3, {Short(42, 2)}), true, cancelled));
    cancelled->Cancel();
    EXPECT_EQ(cancelled->Get(), SendBatch::Result::Failed);
    // Its outstanding frame is not repeated once the resend is due: the queue is free again.
    Advance(std::chrono::milliseconds(2000));
    EXPECT_TRUE(Eventually([&] { return queue.IsIdle(); }));
    EXPECT_EQ(out.Size(), 0u);
    // Frames pushed for it afterwards are not queued; another batch goes on as before.
    EXPECT_TRUE(queue.Push(FrameFor(3, {Short(42, 3)}), true, cancelled));
    EXPECT_TRUE(queue.IsIdle());
    ASSERT_TRUE(queue.Push(FrameFor(3, {Short(42, 4)}), true, other));
    const CPackFrame out2 = NextSent();
    ASSERT_GE(out2.Length(), 10);
    EXPECT_EQ(out2.Bytes()[9], 4); // header, ident, length, then the pack: its data byte
    queue.OnMark(out2.IdentValue());
    EXPECT_TRUE(Eventually([&] { return other->Get() == SendBatch::Result::Delivered; }));
    EXPECT_NE(out1.IdentValue(), out2.IdentValue());
}

TEST_F(QueueFixture, FrameWithPacksOfNoBatchIsSentAgainThoughItsBatchWasCancelled)
{
    auto cancelled = std::make_shared<SendBatch>();
    ASSERT_TRUE(queue.Push(FrameFor(3, {Short(42, 1)}), true));
    const CPackFrame lone = NextSent();
    queue.Push(FrameFor(3, {Short(42, 2)}), true, cancelled);
    queue.Push(FrameFor(3, {Short(42, 3)}), true); // merged with it
    queue.OnMark(lone.IdentValue());
    const CPackFrame merged = NextSent();
    cancelled->Cancel();
    Advance(std::chrono::milliseconds(2000));
    EXPECT_EQ(NextSent().IdentValue(), merged.IdentValue());
}

TEST_F(QueueFixture, AwaitedMarkReleasesAtOnceAndDeliversTheBatch)
{
    auto batch = std::make_shared<SendBatch>();
    queue.Push(FrameFor(3, {Short(42, 5)}), true, batch);
    queue.Push(FrameFor(3, {Short(42, 6)}), false);
    const CPackFrame sent = NextSent();
    queue.OnMark(sent.IdentValue());
    // The unacknowledged frame follows without any time passing.
    const CPackFrame next = NextSent();
    EXPECT_FALSE(next.HasIdent());
    EXPECT_EQ(batch->Get(), SendBatch::Result::Delivered);
}

TEST_F(QueueFixture, FrameWithoutOurMarkIsSentAgainAtOnce)
{
    queue.Push(FrameFor(3, {Short(42, 5)}), true);
    const CPackFrame first = NextSent();
    queue.OnMark(0); // the station's frame carried no mark
    const CPackFrame again = NextSent();
    EXPECT_EQ(again.IdentValue(), first.IdentValue());
    queue.OnMark(first.IdentValue() + 1); // a wrong mark: again
    NextSent();
    queue.OnMark(first.IdentValue());
    EXPECT_TRUE(Eventually([&] { return queue.IsIdle(); }));
}

// A slow line: frames from the station without our mark come faster than copies leave.
// No copy piles up behind the one still waiting, and the mark that comes after the fifth
// copy is taken: the frame is delivered, not given up.
TEST_F(QueueFixture, AwaitedMarkIsTakenAfterEveryCopyWentOutAndNoCopyPilesUp)
{
    auto batch = std::make_shared<SendBatch>();
    queue.Push(FrameFor(3, {Short(42, 5)}), true, batch);
    SerialOutQueue::Element copy = NextHanded();
    const int ident = copy.frame.IdentValue();
    for (int sent = 1; sent <= 5; ++sent) {
        for (int i = 0; i < 3; ++i)
            queue.OnMark(ident - 1); // a mark-only answer to an older frame
        queue.OnMark(0);             // the second half of a split reply
        EXPECT_EQ(out.Size(), 0u) << "copy " << sent << " has not left the line: nothing more is handed on";
        Leave(copy);
        if (sent < 5) {
            queue.OnMark(0);
            copy = NextHanded();
            EXPECT_EQ(copy.frame.IdentValue(), ident);
        }
    }
    queue.OnMark(0);
    EXPECT_TRUE(NothingSent()) << "five copies at most";
    queue.OnMark(ident);
    EXPECT_TRUE(Eventually([&] { return batch->Get() == SendBatch::Result::Delivered; }));
    EXPECT_TRUE(Eventually([&] { return queue.IsIdle(); }));
}

// The fifth copy's wait starts when it left the line, not when it was handed on.
TEST_F(QueueFixture, GiveUpWaitsTheWholePeriodAfterTheLastCopyLeftTheLine)
{
    auto batch = std::make_shared<SendBatch>();
    queue.Push(FrameFor(3, {Short(42, 5)}), true, batch);
    for (int n = 1; n <= 4; ++n) {
        NextSent();
        Advance(std::chrono::milliseconds(2000));
    }
    SerialOutQueue::Element last = NextHanded();
    clock.Advance(std::chrono::milliseconds(5000)); // the line is held meanwhile
    EXPECT_EQ(batch->Get(), SendBatch::Result::Pending);
    Leave(last);
    Advance(std::chrono::milliseconds(1999));
    queue.OnMark(last.frame.IdentValue());
    EXPECT_TRUE(Eventually([&] { return batch->Get() == SendBatch::Result::Delivered; }));

    auto lost = std::make_shared<SendBatch>();
    queue.Push(FrameFor(3, {Short(42, 6)}), true, lost);
    for (int n = 1; n <= 5; ++n) {
        NextSent();
        Advance(std::chrono::milliseconds(2000));
    }
    EXPECT_TRUE(Eventually([&] { return lost->Get() == SendBatch::Result::Failed; }));
}

TEST_F(QueueFixture, SameKindFramesMergeAndTheOtherKindWaits)
{
    queue.Push(FrameFor(3, {Short(42, 1)}), true);
    // Queued while the first is out.
    const CPackFrame lone = NextSent();
    queue.Push(FrameFor(3, {Short(42, 2)}), true);
    queue.Push(FrameFor(3, {Short(42, 3)}), false);
    queue.Push(FrameFor(3, {Short(42, 4)}), true);
    queue.OnMark(lone.IdentValue());

    CPackFrame merged = NextSent();
    ASSERT_TRUE(merged.HasIdent());
    CPack p;
    std::vector<int> data;
    for (auto packs = merged.Packs(); packs.Next(p);)
        data.push_back(p.Bytes()[6]);
    EXPECT_EQ(data, (std::vector<int>{2, 4}));
    queue.OnMark(merged.IdentValue());

    CPackFrame unack = NextSent();
    EXPECT_FALSE(unack.HasIdent());
    auto reader = unack.Packs();
    ASSERT_TRUE(reader.Next(p));
    EXPECT_EQ(p.Bytes()[6], 3);
}

TEST_F(QueueFixture, IdentsRunOneToSixtyThreeThenOneNeverZero)
{
    std::vector<int> seen;
    for (int i = 0; i < 65; ++i)
        seen.push_back(queue.NextIdent());
    EXPECT_EQ(seen[0], 1);
    EXPECT_EQ(seen[62], 63);
    EXPECT_EQ(seen[63], 1);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 0), 0);
}

TEST_F(QueueFixture, StationIdentsAreAcknowledgedAndRepeatsReported)
{
    EXPECT_TRUE(queue.OnIdent(5));
    // Nothing else to send: a mark-only frame carries the acknowledgement.
    const CPackFrame ack = NextSent();
    EXPECT_EQ(std::vector<std::uint8_t>(ack.Bytes().begin(), ack.Bytes().end()),
              (std::vector<std::uint8_t>{0x83, 0x45}));
    EXPECT_FALSE(queue.OnIdent(5)); // a repeat: acknowledged again
    const CPackFrame again = NextSent();
    EXPECT_EQ(again.Bytes().back(), 0x45);
    EXPECT_TRUE(queue.OnIdent(6));
}

TEST_F(QueueFixture, IdentZeroAfterOpenOrRestartIsNew)
{
    EXPECT_TRUE(queue.OnIdent(0)); // the first ident ever, even 0
    NextSent();
    EXPECT_FALSE(queue.OnIdent(0));
    NextSent();
    queue.ResetStationIdent(); // the station reported a restart
    EXPECT_TRUE(queue.OnIdent(0));
}

TEST_F(QueueFixture, MarkRidesOnTheNextFrameInsteadOfItsOwn)
{
    queue.Push(FrameFor(3, {Short(42, 1)}), true);
    const CPackFrame first = NextSent();
    queue.Push(FrameFor(3, {Short(42, 2)}), true);
    queue.OnIdent(7); // something waits already, so no mark-only frame is queued
    queue.OnMark(first.IdentValue());
    const CPackFrame next = NextSent();
    ASSERT_EQ(next.Bytes().back(), 0x47);
    EXPECT_TRUE(next.HasIdent());
}

TEST_F(QueueFixture, UnacknowledgedFrameHoldsTheQueueTwoSecondsUnlessTheStationSpeaks)
{
    queue.Push(FrameFor(3, {Short(40, 0)}), false);
    queue.Push(FrameFor(3, {Short(42, 9)}), true);
    NextSent();
    EXPECT_TRUE(NothingSent());
    queue.OnMark(0); // any frame from the station ends the wait
    EXPECT_TRUE(NextSent().HasIdent());
}

TEST_F(QueueFixture, StoppedQueueRefusesAndFailsWhatWaited)
{
    auto waiting = std::make_shared<SendBatch>();
    queue.Push(FrameFor(3, {Short(42, 1)}), true);
    NextSent();
    queue.Push(FrameFor(3, {Short(42, 2)}), true, waiting);
    queue.Stop();
    EXPECT_EQ(waiting->Get(), SendBatch::Result::Failed);
    EXPECT_FALSE(queue.Push(FrameFor(3, {Short(42, 3)}), true));
}

TEST(QueueOutLog, GiveUpWritesTheStationAndTheFrame)
{
    const std::filesystem::path root = platform::testing::UniqueTempDir("kv_queue_");
    platform::ManualClock clock;
    BusTiming timing;
    SerialOutQueue out;
    CBadLog log(clock);
    ASSERT_TRUE(log.Open(root));
    {
        CQueueOut queue(out, timing, clock);
        queue.SetErrorLog(&log);
        queue.Start(5);
        queue.Push(FrameFor(5, {Short(42, 1, 5)}), true);
        for (int i = 0; i < 5; ++i) {
            SerialOutQueue::Element e;
            ASSERT_TRUE(Eventually([&] { return out.TryPop(e); }));
            e.onWire();
            ASSERT_TRUE(clock.WaitForSleepers(1));
            clock.Advance(std::chrono::seconds(2));
        }
        ASSERT_TRUE(Eventually([&] { return queue.IsIdle(); }));
        queue.Stop();
    }
    log.Close();
    std::ifstream in(root / "BadTool" / "B0000001.Log", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    // windows-1251 of "Станция 5 не подтвердила кадр -" and the frame.
    EXPECT_NE(text.str().find("\xD1\xF2\xE0\xED\xF6\xE8\xFF 5 "), std::string::npos) << text.str();
    EXPECT_NE(text.str().find(" - 85 81 08"), std::string::npos) << text.str();
    std::filesystem::remove_all(root);
}

} // namespace
