#include "platform/testsupport/test_dir.h"
#include "core/nvram/nvram_job.h"

#include "core/bus/error_xml.h"
#include "platform/hresult.h"
#include "platform/testsupport/test_wait.h"
#include "platform/testsupport/target_kinds.h"
#include "platform/error_text.h"
#include "core/nvram/nvram_file.h"
#include "core/nvram/testsupport/nvram_test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <optional>

namespace {

using namespace nvram;
using namespace nvram::testing;
using namespace std::chrono_literals;
using End = NvramJobResult::End;

std::vector<std::uint8_t> ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteAll(const std::string& path, std::span<const std::uint8_t> bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::size_t CountOf(const std::vector<std::string>& list, const std::string& item)
{
    return static_cast<std::size_t>(std::count(list.begin(), list.end(), item));
}

class JobTest : public ::testing::Test {
protected:
    explicit JobTest(bool liftUnit = true)
        : target(MakeTarget(liftUnit)),
          ex(liftUnit ? CNvramExchange::Mode::LiftUnit : CNvramExchange::Mode::LinkController, kModule, kSlot,
             liftUnit ? kAddress : 0, clock),
          device(ex), runner(target, ex, device, host, Texts)
    {
    }

    static SollixTarget MakeTarget(bool liftUnit)
    {
        SollixTarget t;
        t.subnet = 12;
        t.module = kModule;
        t.slot = kSlot;
        t.address = liftUnit ? kAddress : 0;
        t.liftUnit = liftUnit;
        return t;
    }

    mutable std::optional<platform::testing::ScopedTempDir> m_TempDir;

    std::string TempPath(const std::string& name) const
    {
        if (!m_TempDir)
            m_TempDir.emplace(std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_");
        return (m_TempDir->Path() / name).string();
    }

    // Runs the job on a worker thread, letting every timed wait for a reply run out on the
    // manual clock, as often as the job waits.
    NvramJobResult Run(const std::function<NvramJobResult()>& job)
    {
        std::atomic<bool> done{false};
        auto future = std::async(std::launch::async, [&] {
            NvramJobResult r = job();
            done = true;
            return r;
        });
        int advancedWait = 0;
        while (!done) {
            // A wait begun after the last advance, and blocked: let it run out.
            const bool waiting = platform::testing::Eventually(
                [&] { return done.load() || (ex.ReplyWaits() > advancedWait && ex.IsWaitingForReply()); });
            if (!waiting || done)
                break;
            advancedWait = ex.ReplyWaits();
            clock.Advance(30s);
            ++timeouts;
        }
        return future.get();
    }

    // Starts a job that the test steers itself.
    std::future<NvramJobResult> Start(const std::function<NvramJobResult()>& job)
    {
        return std::async(std::launch::async, job);
    }

    NvramJobResult Detected()
    {
        const NvramJobResult r = Run([&] { return runner.Detect(); });
        EXPECT_EQ(r.end, End::Done) << r.message;
        return r;
    }

    // A unit whose image is not active: a load writes no leading state byte.
    NvramJobResult DetectedInactive()
    {
        device.nvram[kStateByte] = 0x00;
        return Detected();
    }

    platform::ManualClock clock;
    SollixTarget target;
    CNvramExchange ex;
    FakeDevice device;
    RecordingHost host;
    CNvramJobRunner runner;
    int timeouts = 0;
};

class LinkControllerJobTest : public JobTest {
protected:
    LinkControllerJobTest() : JobTest(false) { }
};

// --- Detection ----------------------------------------------------------------------------

TEST_F(JobTest, DetectLiftUnitReadsVersionAndState)
{
    Detected();
    EXPECT_EQ(device.Sent(), (std::vector<std::string>{"I", "R0", "R8"}));
    EXPECT_EQ(runner.Device().version, 0x0341);
    EXPECT_EQ(runner.Device().nvramState, 0x55);
    EXPECT_EQ(runner.Device().unit.type, 4);
    EXPECT_EQ(runner.Device().unit.subtype, 7);
    EXPECT_EQ(host.Steps(), (std::vector<std::string>{"Определение параметров...", ""}));
    EXPECT_EQ(timeouts, 0);
}

TEST_F(JobTest, DetectWithoutNvramSupportClosesTheWindow)
{
    device.nvramSupport = false;
    const NvramJobResult r = Run([&] { return runner.Detect(); });
    EXPECT_EQ(r,
              (NvramJobResult{End::Failed, "Устройство не поддерживает чтение/запись NVRAM или не отвечает", 0, true}));
    EXPECT_EQ(CountOf(device.Sent(), "I"), 5u);
}

TEST_F(JobTest, DetectSilentUnitGivesUpAfterFiveAttempts)
{
    device.Script({Act::Silent, Act::Silent, Act::Silent, Act::Silent, Act::Silent});
    const NvramJobResult r = Run([&] { return runner.Detect(); });
    EXPECT_EQ(r.end, End::Failed);
    EXPECT_TRUE(r.closeWindow);
    EXPECT_EQ(device.Sent().size(), 5u);
    EXPECT_EQ(timeouts, 5);
}

TEST_F(JobTest, DetectRefusalsThenAnswer)
{
    device.Script({Act::Refuse, Act::Refuse, Act::Silent});
    Detected();
    EXPECT_EQ(CountOf(device.Sent(), "I"), 4u);
}

TEST_F(JobTest, DetectBusyAttemptsAreNotCounted)
{
    device.Script({Act::BusyThenReady, Act::BusyThenReady, Act::BusyThenReady, Act::Silent, Act::Silent, Act::Silent,
                   Act::Silent});
    Detected();
    EXPECT_EQ(CountOf(device.Sent(), "I"), 8u);
}

TEST_F(JobTest, DetectNoAnswerToWordEight)
{
    device.Script({Act::Answer, Act::Answer, Act::Silent, Act::Silent, Act::Silent, Act::Silent, Act::Silent});
    const NvramJobResult r = Run([&] { return runner.Detect(); });
    EXPECT_EQ(r, (NvramJobResult{End::Failed, "Нет ответа на запрос слова 8", 0, true}));
    EXPECT_EQ(CountOf(device.Sent(), "R8"), 5u);
}

TEST_F(LinkControllerJobTest, DetectAcceptsLinkController)
{
    device.nodeKind = 52;
    Detected();
    EXPECT_EQ(device.Sent(), (std::vector<std::string>{"N"}));
    EXPECT_EQ(runner.Device().node.nodeKind, 52);
    EXPECT_EQ(runner.Device().node.values[0], 2);
    EXPECT_EQ(runner.Device().node.values[1], 7);
}

TEST_F(LinkControllerJobTest, DetectRefusesOtherNodeKinds)
{
    device.nodeKind = 32;
    const NvramJobResult r = Run([&] { return runner.Detect(); });
    EXPECT_EQ(r, (NvramJobResult{End::Failed, "Устройство не отвечает или не ВЕЛН+", 0, true}));
    EXPECT_EQ(device.Sent().size(), 5u);
}

// --- Save ---------------------------------------------------------------------------------

TEST_F(JobTest, SaveLiftUnitByteForByte)
{
    Detected();
    const std::string path = TempPath("unit.N0407653");
    const NvramJobResult r = Run([&] { return runner.Save(path); });
    ASSERT_EQ(r.end, End::Done) << r.message;
    const auto file = ReadAll(path);
    ASSERT_EQ(file.size(), 64u);
    EXPECT_TRUE(std::equal(file.begin(), file.end(), device.nvram.begin()));
    EXPECT_EQ(file[62], device.nvram[62]);
    EXPECT_EQ(file[63], 0xFE) << "a word above 0x8000 is data, not a refusal";

    const auto steps = host.Steps();
    EXPECT_EQ(CountOf(steps, "Выгрузка..."), 1u);
    EXPECT_EQ(CountOf(steps, "Выгрузка 1/32"), 1u);
    EXPECT_EQ(CountOf(steps, "Выгрузка 32/32"), 1u);
    EXPECT_EQ(steps.back(), "");
    const std::string text = "12:5:3:2 - выгрузка NVRAM в файл " + path;
    EXPECT_EQ(host.Log(), (std::vector<std::string>{text + " НАЧАЛО", text + " КОНЕЦ"}));
}

TEST_F(LinkControllerJobTest, SaveLinkControllerByteForByte)
{
    Detected();
    const std::string path = TempPath("node.N37");
    // A partial file left open to others by an earlier run does not keep its mode.
    WriteAll(PartialPath(path), std::vector<std::uint8_t>(5, 0));
    ::chmod(PartialPath(path).c_str(), 0644);
    const NvramJobResult r = Run([&] { return runner.Save(path); });
    ASSERT_EQ(r.end, End::Done) << r.message;
    struct stat st { };
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "the image holds the enciphered password: owner only";
    const auto file = ReadAll(path);
    ASSERT_EQ(file.size(), 2048u);
    EXPECT_TRUE(std::equal(file.begin(), file.end(), device.memory.begin()));
    EXPECT_EQ(CountOf(host.Steps(), "Выгрузка 64/64"), 1u);
    const std::string text = "12:5:3 - выгрузка NVRAM в файл " + path;
    EXPECT_EQ(host.Log(), (std::vector<std::string>{text + " НАЧАЛО", text + " КОНЕЦ"}));
}

// Every block came, only the file could not be written (its folder went away, as a disk
// fills): the box says the write failed and not that the read stopped at the last block.
TEST_F(LinkControllerJobTest, SaveWhoseFileWriteFailsDoesNotSayTheReadStopped)
{
    Detected();
    const std::filesystem::path folder = TempPath("images");
    std::filesystem::create_directory(folder);
    const std::string path = (folder / "node.N37").string();
    host.OnStep([&](const std::string& step) {
        if (step == "Выгрузка 64/64")
            std::filesystem::rename(folder, folder.string() + ".gone");
    });
    const NvramJobResult r = Run([&] { return runner.Save(path); });
    host.OnStep({});
    EXPECT_EQ(r.end, End::Failed);
    EXPECT_EQ(r.message, "Ошибка при выводе в файл " + path);
    EXPECT_EQ(r.code, ENOENT);
    EXPECT_EQ(r.consequence.find("остановлена"), std::string::npos) << r.consequence;
}

TEST_F(LinkControllerJobTest, BlockWithBadStatusTimesOut)
{
    Detected();
    device.Script({Act::BadStatus, Act::WrongAddress});
    const NvramJobResult r = Run([&] { return runner.Save(TempPath("node.N37")); });
    ASSERT_EQ(r.end, End::Done) << r.message;
    EXPECT_EQ(CountOf(device.Sent(), "B0"), 3u);
    EXPECT_EQ(timeouts, 2);
}

TEST_F(LinkControllerJobTest, UnansweredBlockNamesItsOffset)
{
    Detected();
    device.Script({Act::Answer, Act::Silent, Act::Silent, Act::Silent, Act::Silent, Act::Silent});
    const std::string path = TempPath("node.N37");
    const NvramJobResult r = Run([&] { return runner.Save(path); });
    EXPECT_EQ(r,
              (NvramJobResult{End::Failed, "Нет ответа на запрос слова 32", 0, false,
                              "Выгрузка остановлена на блоке 2 из 64. 32 байта в " + PartialPath(path) + "."}));
    EXPECT_EQ(ReadAll(PartialPath(path)).size(), 32u) << "the file keeps what was saved";
}

// The device answers the second block with fewer bytes than the count it names, every time.
class ShortSecondBlock final : public INvramRequests {
public:
    ShortSecondBlock(FakeDevice& device, CNvramExchange& exchange, std::size_t bytes)
        : m_Device(device), m_Exchange(exchange), m_Bytes(bytes)
    {
    }
    void Identify() override { m_Device.Identify(); }
    void NodeInfo() override { m_Device.NodeInfo(); }
    void ReadWord(int word) override { m_Device.ReadWord(word); }
    void WriteByte(int address, std::uint8_t value) override { m_Device.WriteByte(address, value); }
    void ReadBlock(int offset) override
    {
        if (offset != 32) {
            m_Device.ReadBlock(offset);
            return;
        }
        const auto data = std::span<const std::uint8_t>(m_Device.memory).subspan(32, m_Bytes);
        m_Exchange.OnPack(MemoryReply(offset, kBlockSize, 0, data));
    }
    void WriteBlock(int offset, std::span<const std::uint8_t> data) override { m_Device.WriteBlock(offset, data); }
    void Restart() override { m_Device.Restart(); }

private:
    FakeDevice& m_Device;
    CNvramExchange& m_Exchange;
    std::size_t m_Bytes;
};

// A block reply shorter than its count fails the save: the old image stays whole and the
// partial file beside it holds only the blocks that came whole, never zeros for the rest.
TEST_F(LinkControllerJobTest, ShortBlockReplyFailsTheSaveAndStoresNoZeros)
{
    Detected();
    for (std::size_t i = 0; i < device.memory.size(); ++i)
        device.memory[i] = static_cast<std::uint8_t>(0x80 | (i & 0x3F));
    const std::vector<std::uint8_t> old(2048, 0xA5);
    struct Row {
        const char* name;
        std::size_t bytes;
        bool saved;
    } rows[] = {
        {"no data", 0, false},   {"3 bytes", 3, false},         {"12 bytes", 12, false},
        {"30 bytes", 30, false}, {"the whole block", 32, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path = TempPath(std::string("node_") + std::to_string(row.bytes) + ".N37");
        WriteAll(path, old);
        ShortSecondBlock requests(device, ex, row.bytes);
        CNvramJobRunner shortRunner(target, ex, requests, host, Texts);
        ASSERT_EQ(Run([&] { return shortRunner.Detect(); }).end, End::Done);
        const NvramJobResult r = Run([&] { return shortRunner.Save(path); });
        if (row.saved) {
            ASSERT_EQ(r.end, End::Done) << r.message;
            EXPECT_TRUE(std::equal(device.memory.begin(), device.memory.end(), ReadAll(path).begin()));
            continue;
        }
        EXPECT_EQ(r,
                  (NvramJobResult{End::Failed, "Нет ответа на запрос слова 32", 0, false,
                                  "Выгрузка остановлена на блоке 2 из 64. Файл " + path + " прежний. 32 байта в " +
                                      PartialPath(path) + "."}));
        EXPECT_EQ(ReadAll(path), old);
        const auto partial = ReadAll(PartialPath(path));
        ASSERT_EQ(partial.size(), 32u);
        EXPECT_TRUE(std::equal(partial.begin(), partial.end(), device.memory.begin()));
        EXPECT_GE(ex.IgnoredCount(), 5);
    }
}

TEST_F(JobTest, UnansweredWordTwelveSaysThirteen)
{
    Detected();
    std::vector<Act> acts(12, Act::Answer);
    acts.insert(acts.end(), 5, Act::Silent);
    for (Act a : acts)
        device.Script({a});
    const std::string path = TempPath("unit");
    const NvramJobResult r = Run([&] { return runner.Save(path); });
    EXPECT_EQ(r,
              (NvramJobResult{End::Failed, "Нет ответа на запрос слова 13", 0, false,
                              "Выгрузка остановлена на слове 13 из 32. 24 байта в " + PartialPath(path) + "."}));
    const std::string text = "12:5:3:2 - выгрузка NVRAM в файл " + path;
    EXPECT_EQ(host.Log(), (std::vector<std::string>{text + " НАЧАЛО", text + " ОШИБКА"}));
    EXPECT_EQ(CountOf(device.Sent(), "R12"), 5u);
    EXPECT_EQ(timeouts, 5);
}

TEST_F(JobTest, BadWordReplyEndsSaveWithAMessage)
{
    Detected();
    device.Script({Act::Answer, Act::Answer, Act::Bad});
    const std::string path = TempPath("unit");
    const NvramJobResult r = Run([&] { return runner.Save(path); });
    EXPECT_EQ(r,
              (NvramJobResult{End::Failed, "Неверный ответ на запрос слова 3", 0, false,
                              "Выгрузка остановлена на слове 3 из 32. 4 байта в " + PartialPath(path) + "."}));
    EXPECT_EQ(ReadAll(PartialPath(path)).size(), 4u);
    EXPECT_EQ(CountOf(device.Sent(), "R2"), 1u) << "a bad reply is not sent again";
}

TEST_F(JobTest, RefusedWordIsSentAgain)
{
    Detected();
    device.Script({Act::Refuse, Act::WrongAddress, Act::Refuse});
    const NvramJobResult r = Run([&] { return runner.Save(TempPath("unit")); });
    EXPECT_EQ(r.end, End::Done) << r.message;
    EXPECT_EQ(CountOf(device.Sent(), "R0"), 1u + 4u) << "detection's read and four of the save";
    EXPECT_EQ(timeouts, 1) << "only the reply for another word had to run out";
}

TEST_F(JobTest, BusyHoldsTheSaveWithoutUsingASending)
{
    Detected();
    // Busy, then four refusals: had the busy wake counted, the fifth sending would be the last.
    device.Script({Act::Busy, Act::Refuse, Act::Refuse, Act::Refuse, Act::Refuse});
    auto job = Start([&] { return runner.Save(TempPath("unit")); });
    ASSERT_TRUE(platform::testing::Eventually([&] { return ex.IsWaitingForReady(); }));
    const auto sentWhileBusy = device.Sent().size();
    ex.OnPack(Notice(CPack::kNoticeReady));
    const NvramJobResult r = job.get();
    EXPECT_EQ(r.end, End::Done) << r.message;
    EXPECT_EQ(device.Sent()[sentWhileBusy], "R0") << "the same request again after ready";
    EXPECT_EQ(CountOf(device.Sent(), "R0"), 1u + 6u);
}

TEST_F(JobTest, CancelWhileBusyEndsTheJob)
{
    Detected();
    device.Script({Act::Answer, Act::Busy});
    const std::string path = TempPath("unit");
    auto job = Start([&] { return runner.Save(path); });
    ASSERT_TRUE(platform::testing::Eventually([&] { return ex.IsWaitingForReady(); }));
    ex.Cancel();
    EXPECT_EQ(job.get(), (NvramJobResult{End::Cancelled, "", 0, false}));
    const std::string text = "12:5:3:2 - выгрузка NVRAM в файл " + path;
    EXPECT_EQ(host.Log(), (std::vector<std::string>{text + " НАЧАЛО", text + " ОТМЕНА"}));
}

TEST_F(JobTest, CancelWakesAWaitingRequest)
{
    Detected();
    device.Script({Act::Silent});
    auto job = Start([&] { return runner.Save(TempPath("unit")); });
    ASSERT_TRUE(platform::testing::Eventually([&] { return ex.IsWaitingForReply(); }));
    ex.Cancel();
    EXPECT_FALSE(ex.InLinkCall()) << "waiting for the device, not for the link";
    EXPECT_EQ(job.get().end, End::Cancelled);
    EXPECT_EQ(device.Sent().back(), "R0") << "nothing more is sent after the cancel";
}

// A sender whose call for one word the link holds (a server that does not answer the call)
// until the test lets it go, as the window's dropping of the connection does.
class HeldSender final : public INvramRequests {
public:
    HeldSender(FakeDevice& device, int heldWord) : m_Device(device), m_HeldWord(heldWord) { }

    void Identify() override { m_Device.Identify(); }
    void NodeInfo() override { m_Device.NodeInfo(); }
    void ReadWord(int word) override
    {
        std::unique_lock lock(m_Lock);
        m_Words.push_back(word);
        if (word != m_HeldWord) {
            lock.unlock();
            m_Device.ReadWord(word);
            return;
        }
        m_Holding = true;
        m_Changed.wait(lock, [&] { return m_Released; });
        m_Holding = false;
    }
    void WriteByte(int address, std::uint8_t value) override { m_Device.WriteByte(address, value); }
    void ReadBlock(int offset) override { m_Device.ReadBlock(offset); }
    void WriteBlock(int offset, std::span<const std::uint8_t> data) override { m_Device.WriteBlock(offset, data); }
    void Restart() override { m_Device.Restart(); }

    bool IsHolding()
    {
        std::lock_guard lock(m_Lock);
        return m_Holding;
    }
    void Release()
    {
        std::lock_guard lock(m_Lock);
        m_Released = true;
        m_Changed.notify_all();
    }
    std::vector<int> Words()
    {
        std::lock_guard lock(m_Lock);
        return m_Words;
    }

private:
    FakeDevice& m_Device;
    const int m_HeldWord;
    std::mutex m_Lock;
    std::condition_variable m_Changed;
    bool m_Holding = false;
    bool m_Released = false;
    std::vector<int> m_Words;
};

// A cancel during a call the link holds: the exchange says the worker is in the call (the
// window then ends it), and once the call returns the job stops without another request, in
// this job or in one started with the cancel still standing.
TEST_F(JobTest, CancelDuringAHeldLinkCall)
{
    HeldSender sender(device, 3);
    CNvramJobRunner held(target, ex, sender, host, Texts);
    const std::string path = TempPath("unit");
    auto job = Start([&] { return held.Save(path); });
    ASSERT_TRUE(platform::testing::Eventually([&] { return sender.IsHolding(); }));
    EXPECT_TRUE(ex.InLinkCall());
    ex.Cancel();
    EXPECT_TRUE(ex.InLinkCall()) << "a cancel does not end the call by itself";
    sender.Release();
    EXPECT_EQ(job.get().end, End::Cancelled);
    EXPECT_FALSE(ex.InLinkCall());
    EXPECT_EQ(sender.Words(), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(ReadAll(PartialPath(path)).size(), 6u) << "the three words read are kept beside";

    EXPECT_FALSE(ex.EnterLinkCall()) << "no request goes out while the cancel stands";
    EXPECT_FALSE(ex.InLinkCall());
}

TEST_F(JobTest, ShutdownEndsAJobThatWaitsForReady)
{
    Detected();
    device.Script({Act::Busy});
    auto job = Start([&] { return runner.Save(TempPath("unit")); });
    ASSERT_TRUE(platform::testing::Eventually([&] { return ex.IsWaitingForReady(); }));
    ex.Shutdown();
    EXPECT_EQ(job.get().end, End::Cancelled);
}

TEST_F(JobTest, SaveFileErrors)
{
    Detected();
    const std::string dir = TempPath("missing") + "/unit";
    NvramJobResult r = Run([&] { return runner.Save(dir); });
    EXPECT_EQ(r, (NvramJobResult{End::Failed, "Ошибка при открытии файла " + dir, ENOENT, false}));
    EXPECT_TRUE(host.Log().empty()) << "nothing started";

    // A device or a named pipe is no image file: refused before anything is opened or asked.
    r = Run([&] { return runner.Save("/dev/full"); });
    EXPECT_EQ(r, (NvramJobResult{End::Failed, "Ошибка при открытии файла /dev/full", FILE_E_NOT_REGULAR, false}));
    const std::string fifo = TempPath("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    r = Run([&] { return runner.Save(fifo); });
    EXPECT_EQ(r, (NvramJobResult{End::Failed, "Ошибка при открытии файла " + fifo, FILE_E_NOT_REGULAR, false}));
    const LoadPreparation prep = PrepareLoad(fifo, true, 0x0407, nullptr);
    EXPECT_FALSE(prep.error.empty()) << "a named pipe is refused without waiting for a writer";
}

// A save that fails half-way leaves the file it would replace as it was, and what it read
// beside it under the partial name; a whole save replaces the file and leaves nothing beside.
TEST_F(JobTest, FailedSaveLeavesTheOldFileAndThePartialBeside)
{
    Detected();
    const std::string path = TempPath("backup.N0407653");
    const std::vector<std::uint8_t> old(64, 0xA5);
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(old.data()), static_cast<std::streamsize>(old.size()));
    }
    std::vector<Act> acts(12, Act::Answer);
    acts.insert(acts.end(), 5, Act::Silent);
    for (Act a : acts)
        device.Script({a});
    NvramJobResult r = Run([&] { return runner.Save(path); });
    EXPECT_EQ(r.message, "Нет ответа на запрос слова 13");
    EXPECT_EQ(ReadAll(path), old);
    const auto partial = ReadAll(PartialPath(path));
    ASSERT_EQ(partial.size(), 24u);
    EXPECT_TRUE(std::equal(partial.begin(), partial.end(), device.nvram.begin()));

    r = Run([&] { return runner.Save(path); });
    ASSERT_EQ(r.end, End::Done) << r.message;
    EXPECT_TRUE(std::equal(device.nvram.begin(), device.nvram.end(), ReadAll(path).begin()));
    EXPECT_FALSE(std::filesystem::exists(PartialPath(path)));
}

// A save over every kind of name: the image goes to the regular file the name leads to, owner
// only; whatever refuses it refuses before the device is asked anything; nothing around the
// file is touched.
TEST_F(JobTest, SaveOverEveryKindOfTarget)
{
    using platform::testing::TargetKind;
    Detected();
    const std::filesystem::path base = TempPath("kinds");
    // A full file system is found out only when the image is written, after the reading.
    for (const auto& [kind, name] : platform::testing::kTargetKinds) {
        SCOPED_TRACE(name);
        const bool full = kind == TargetKind::FullFileSystem;
        const struct {
            TargetKind kind;
            int code;
            bool beforeAsking;
        } row{kind, platform::testing::ReplaceRefusalOf(kind), !full};
        const platform::testing::TargetOfKind target(row.kind, base, "unit.N0407653", "old image");
        if (!target.Available())
            continue;
        const uid_t owner = target.Owner();
        const std::size_t asked = device.Sent().size();
        const NvramJobResult r = Run([&] { return runner.Save(target.Name().string()); });
        EXPECT_EQ(r.code, row.code) << platform::ErrorText(r.code);
        EXPECT_EQ(target.Others(), target.OthersBefore());
        if (row.code != 0) {
            EXPECT_EQ(r.end, End::Failed);
            EXPECT_EQ(r.message,
                      (row.beforeAsking ? "Ошибка при открытии файла " : "Ошибка при выводе в файл ") +
                          target.Name().string());
            if (row.beforeAsking) {
                EXPECT_EQ(device.Sent().size(), asked) << "nothing asked of the device";
            }
            if (target.Content()) {
                EXPECT_EQ(*target.Content(), "old image");
            }
            continue;
        }
        ASSERT_EQ(r.end, End::Done) << r.message;
        const auto saved = target.Content();
        ASSERT_TRUE(saved);
        EXPECT_TRUE(std::equal(saved->begin(), saved->end(), device.nvram.begin(), device.nvram.end(),
                               [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; }));
        EXPECT_EQ(target.Mode(), 0600);
        if (row.kind != TargetKind::Missing) {
            EXPECT_EQ(target.Owner(), owner);
        }
    }
}

// A save that fails half-way keeps what it read under the partial name only where that name
// is free or its own earlier partial: a link there, or another user's file, stays as it is.
TEST_F(JobTest, FailedSaveLeavesAPartialNameThatIsNotItsOwnAlone)
{
    using platform::testing::TargetKind;
    Detected();
    const std::filesystem::path base = TempPath("partials");
    for (const TargetKind kind : {TargetKind::Regular, TargetKind::LeftoverLink, TargetKind::LeftoverOtherUsers}) {
        SCOPED_TRACE(static_cast<int>(kind));
        const platform::testing::TargetOfKind target(kind, base, "unit.N0407653", "old image");
        if (!target.Available())
            continue;
        std::vector<Act> acts(12, Act::Answer);
        acts.insert(acts.end(), 5, Act::Silent);
        for (Act a : acts)
            device.Script({a});
        const NvramJobResult r = Run([&] { return runner.Save(target.Name().string()); });
        EXPECT_EQ(r.message, "Нет ответа на запрос слова 13");
        EXPECT_EQ(target.Content(), "old image");
        if (kind == TargetKind::Regular) {
            EXPECT_EQ(ReadAll(PartialPath(target.Name().string())).size(), 24u);
        } else {
            EXPECT_EQ(target.Others(), target.OthersBefore());
        }
    }
}

// A link failure from the sender (second failed send) ends the job with its text and code;
// the save read nothing and leaves nothing on disk.
class FailingSender final : public INvramRequests {
public:
    void Identify() override { }
    void NodeInfo() override { }
    void ReadWord(int) override { throw ErrorXML("m_pICommSend->SendPack", static_cast<int>(0x800706BA)); }
    void WriteByte(int, std::uint8_t) override { }
    void ReadBlock(int) override { }
    void WriteBlock(int, std::span<const std::uint8_t>) override { }
    void Restart() override { }
};

TEST_F(JobTest, LinkErrorEndsTheJob)
{
    FailingSender sender;
    CNvramJobRunner failing(target, ex, sender, host, Texts);
    const std::string path = TempPath("unit");
    const NvramJobResult r = Run([&] { return failing.Save(path); });
    EXPECT_EQ(r,
              (NvramJobResult{End::Failed, "m_pICommSend->SendPack", static_cast<int>(0x800706BA), false,
                              "Выгрузка остановлена на слове 1 из 32."}));
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_FALSE(std::filesystem::exists(PartialPath(path)));
}

// --- Load ---------------------------------------------------------------------------------

std::vector<std::uint8_t> Image(std::size_t n, std::uint8_t base)
{
    std::vector<std::uint8_t> image(n);
    for (std::size_t i = 0; i < n; ++i)
        image[i] = static_cast<std::uint8_t>(base + i * 3);
    return image;
}

TEST_F(JobTest, LoadLiftUnitWritesStateByteLast)
{
    Detected();
    auto image = Image(64, 0x10);
    image[17] = 0x55;
    const std::string path = TempPath("unit.N0407653");
    const NvramJobResult r = Run([&] { return runner.Load(path, image); });
    ASSERT_EQ(r.end, End::Done) << r.message;
    EXPECT_TRUE(std::equal(image.begin(), image.end(), device.nvram.begin()));
    // The unit was active: byte 17 first goes to 0x00, and from the file last.
    ASSERT_EQ(device.writeOrder.size(), 65u);
    EXPECT_EQ(device.writeOrder.front(), 17);
    EXPECT_EQ(device.writeOrder.back(), 17);
    for (std::size_t i = 0; i < 63; ++i)
        EXPECT_EQ(device.writeOrder[i + 1], static_cast<int>(i < 17 ? i : i + 1));

    const auto steps = host.Steps();
    const auto first = std::find(steps.begin(), steps.end(), "Загрузка 1/64");
    const auto last = std::find(steps.begin(), steps.end(), "Загрузка 64/64");
    const auto cleared = std::find(steps.begin(), steps.end(), "Загрузка 17");
    const auto state = std::find(last, steps.end(), "Загрузка 17");
    ASSERT_NE(state, steps.end());
    EXPECT_LT(cleared, first);
    EXPECT_LT(first, last);
    EXPECT_LT(last, state);
    EXPECT_EQ(CountOf(steps, "Загрузка 18/64"), 1u) << "the kept byte still shows its place";
    const std::string text = "12:5:3:2 - загрузка NVRAM из файла " + path;
    EXPECT_EQ(host.Log(), (std::vector<std::string>{text + " НАЧАЛО", text + " КОНЕЦ"}));
}

TEST_F(JobTest, FiveRefusedByteWritesEndTheLoad)
{
    DetectedInactive();
    device.Script({Act::Answer, Act::Answer, Act::Refuse, Act::Refuse, Act::Refuse, Act::Refuse, Act::Refuse});
    const std::string path = TempPath("unit");
    const NvramJobResult r = Run([&] { return runner.Load(path, Image(64, 0)); });
    EXPECT_EQ(r,
              (NvramJobResult{End::Failed, "Нет ответа на запись байта 3", 0, false,
                              "Загрузка остановлена на байте 3 из 64. Блок не активен."}));
    const std::string text = "12:5:3:2 - загрузка NVRAM из файла " + path;
    EXPECT_EQ(host.Log(), (std::vector<std::string>{text + " НАЧАЛО", text + " ОШИБКА"}));
    EXPECT_EQ(CountOf(device.Sent(), "W2=6"), 5u);
    EXPECT_EQ(timeouts, 0);
}

TEST_F(JobTest, UnansweredStateByteSaysSeventeen)
{
    DetectedInactive();
    std::vector<Act> acts(63, Act::Answer);
    acts.insert(acts.end(), 5, Act::Silent);
    for (Act a : acts)
        device.Script({a});
    const NvramJobResult r = Run([&] { return runner.Load(TempPath("unit"), Image(64, 0)); });
    EXPECT_EQ(r.message, "Нет ответа на запись байта 17");
    EXPECT_EQ(r.consequence, "Загрузка остановлена на байте 17. Блок не активен.");
}

// An active unit that confirmed not even the clearing of its state byte: nothing is said to
// be inactive.
TEST_F(JobTest, ActiveUnitThatConfirmedNothing)
{
    Detected();
    device.Script({Act::Silent, Act::Silent, Act::Silent, Act::Silent, Act::Silent});
    const NvramJobResult r = Run([&] { return runner.Load(TempPath("unit"), Image(64, 0)); });
    EXPECT_EQ(r,
              (NvramJobResult{End::Failed, "Нет ответа на запись байта 17", 0, false,
                              "Загрузка остановлена на байте 17. Ни одной записи."}));
}

TEST_F(JobTest, BadWriteReplyEndsLoadWithAMessage)
{
    DetectedInactive();
    device.Script({Act::Bad});
    const NvramJobResult r = Run([&] { return runner.Load(TempPath("unit"), Image(64, 0)); });
    EXPECT_EQ(r,
              (NvramJobResult{End::Failed, "Неверный ответ на запись байта 1", 0, false,
                              "Загрузка остановлена на байте 1 из 64. Блок не активен."}));
}

TEST_F(JobTest, CancelDuringLoad)
{
    DetectedInactive();
    device.Script({Act::Answer, Act::Silent});
    const std::string path = TempPath("unit");
    auto job = Start([&] { return runner.Load(path, Image(64, 0)); });
    ASSERT_TRUE(platform::testing::Eventually([&] { return ex.IsWaitingForReply(); }));
    ex.Cancel();
    EXPECT_EQ(job.get(), (NvramJobResult{End::Cancelled, "", 0, false}));
    EXPECT_EQ(host.Log().back(), "12:5:3:2 - загрузка NVRAM из файла " + path + " ОТМЕНА");
    EXPECT_EQ(device.writeOrder, (std::vector<int>{0}));
}

TEST_F(LinkControllerJobTest, LoadSkipsThreeBlocksAndRestarts)
{
    Detected();
    const auto image = Image(2048, 0x33);
    const auto before = device.memory;
    const NvramJobResult r = Run([&] { return runner.Load(TempPath("node.N37"), image); });
    ASSERT_EQ(r.end, End::Done) << r.message;
    ASSERT_EQ(device.blockOrder.size(), 61u);
    for (int offset : {1536, 1568, 1600})
        EXPECT_EQ(std::count(device.blockOrder.begin(), device.blockOrder.end(), offset), 0) << offset;
    EXPECT_EQ(std::count(device.blockOrder.begin(), device.blockOrder.end(), 1632), 1);
    EXPECT_TRUE(std::equal(image.begin(), image.begin() + 1536, device.memory.begin()));
    EXPECT_TRUE(std::equal(before.begin() + 1536, before.begin() + 1632, device.memory.begin() + 1536));
    EXPECT_TRUE(std::equal(image.begin() + 1632, image.end(), device.memory.begin() + 1632));
    EXPECT_EQ(device.Sent().back(), "X");
    EXPECT_EQ(CountOf(host.Steps(), "Загрузка 64/64"), 1u);
}

TEST_F(LinkControllerJobTest, LoadShortImageEndsWithShortBlock)
{
    Detected();
    const NvramJobResult r = Run([&] { return runner.Load(TempPath("node"), Image(100, 1)); });
    ASSERT_EQ(r.end, End::Done) << r.message;
    const auto sent = device.Sent();
    EXPECT_EQ(sent, (std::vector<std::string>{"N", "BW0:32", "BW32:32", "BW64:32", "BW96:4", "X"}));
}

TEST_F(LinkControllerJobTest, UnansweredBlockWriteEndsWithoutRestart)
{
    Detected();
    device.Script({Act::Silent, Act::Silent, Act::Silent, Act::Silent, Act::Silent});
    const NvramJobResult r = Run([&] { return runner.Load(TempPath("node"), Image(64, 1)); });
    EXPECT_EQ(r.message, "Нет ответа на запись байта 0");
    EXPECT_EQ(r.consequence, "Загрузка остановлена на блоке 1 из 2. Без перезапуска: 0 байт из 64.");
}

// --- Load preparation ---------------------------------------------------------------------

TEST_F(JobTest, PrepareLoadRefusesBeforeAnyWrite)
{
    const std::string dir = TempPath("dir");
    std::error_code ignored;
    std::filesystem::create_directories(dir, ignored);
    struct Row {
        const char* name;
        bool liftUnit;
        std::size_t size; // 0 with `path` set: that path as it is
        std::string path;
        std::string error;
        int code;
    };
    const std::string lu = TempPath("lu");
    const Row rows[] = {
        {"missing file", true, 0, TempPath("none"), "Ошибка при открытии файла " + TempPath("none"), ENOENT},
        {"what a failed save left", true, 64, lu + ".partial", "Ошибка при открытии файла " + lu + ".partial",
         FILE_E_PARTIAL_FILE},
        {"a folder", true, 0, dir, "Ошибка при определении размера файла " + dir, EISDIR},
        {"link-controller image into a lift unit", true, 2048, lu, "Файл " + lu + ": 2048 байт, нужно 64", 0},
        {"short lift-unit image", true, 63, lu, "Файл " + lu + ": 63 байт, нужно 64", 0},
        {"long lift-unit image", true, 65, lu, "Файл " + lu + ": 65 байт, нужно 64", 0},
        {"long link-controller image", false, 2049, lu, "Файл " + lu + ": 2049 байт, нужно от 1 до 2048", 0},
        {"empty link-controller image", false, 0, lu, "Файл " + lu + ": 0 байт, нужно от 1 до 2048", 0},
        {"short link-controller image", false, 100, lu, "", 0},
        {"lift-unit image", true, 64, lu, "", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.path.starts_with(lu))
            WriteAll(row.path, Image(row.size, 0));
        const LoadPreparation prep = PrepareLoad(row.path, row.liftUnit, 0x0341, Texts);
        EXPECT_EQ(prep.error, row.error);
        EXPECT_EQ(prep.code, row.code);
        EXPECT_EQ(prep.image.size(), row.error.empty() ? row.size : 0u);
    }
    EXPECT_TRUE(device.Sent().empty());
}

TEST_F(JobTest, PrepareLoadAsksAboutVersionThenState)
{
    const std::string path = TempPath("unit");
    auto image = Image(64, 0);
    image[0] = 0x41;
    image[1] = 0x03;
    image[17] = 0x55;
    WriteAll(path, image);
    EXPECT_TRUE(PrepareLoad(path, true, 0x0341, Texts).questions.empty());
    EXPECT_EQ(
        PrepareLoad(path, true, 0x0342, Texts).questions,
        (std::vector<std::string>{"Версии микропрограмм в файле и в блоке не соответсвуют, все равно загрузить ?"}));
    image[17] = 0;
    WriteAll(path, image);
    EXPECT_EQ(PrepareLoad(path, true, 0x0342, Texts).questions,
              (std::vector<std::string>{"Версии микропрограмм в файле и в блоке не соответсвуют, все равно загрузить ?",
                                        "Образ NVRAM в файле не активен, все равно загрузить ?"}));
    EXPECT_TRUE(PrepareLoad(path, false, 0, Texts).questions.empty()) << "a link controller is not asked";
}

TEST_F(JobTest, LogTextsByMode)
{
    SollixTarget managed = target;
    managed.manager = 4;
    managed.subnet = 65540;
    CNvramJobRunner byIndex(managed, ex, device, host, Texts);
    EXPECT_EQ(byIndex.LogText(NvramJob::Save, "f"), "4 - выгрузка NVRAM в файл f");
    EXPECT_EQ(byIndex.LogText(NvramJob::Load, "f"), "4 - загрузка NVRAM из файла f");
    EXPECT_EQ(runner.LogText(NvramJob::Load, "f"), "12:5:3:2 - загрузка NVRAM из файла f");
}

} // namespace
