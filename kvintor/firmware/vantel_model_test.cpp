#include "kvintor/firmware/vantel_model.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <fstream>
#include <functional>
#include <algorithm>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

#include "core/bus/pack.h"
#include "kvintor/firmware/testsupport/vantel_test_view.h"
#include "peers/kvintor_bus/sim_iap_module.h"
#include "platform/testsupport/test_wait.h"
#include "platform/testsupport/test_dir.h"

namespace {

using vantel_test::Quick;
using vantel_test::RecordingView;

constexpr int kModule = 3;
constexpr int kSlot = 2;
constexpr int kDevice = 17;
constexpr int kOwnSlot = 8;

// The equipment behind the link: answers arrive on a thread of their own, as the receive
// loop hands them to the dialog.
class SimLink : public VantelLink {
public:
    explicit SimLink(bool deviceMode) : m_DeviceMode(deviceMode)
    {
        m_Thread = std::thread([this] { Deliver(); });
    }
    ~SimLink() override { Stop(); }

    void Stop()
    {
        {
            std::lock_guard lock(m_Mutex);
            m_Stop = true;
        }
        m_Cv.notify_all();
        if (m_Thread.joinable())
            m_Thread.join();
    }

    // Packs reach `model` until the returned guard goes (declare it after the model).
    struct Attachment {
        SimLink* link;
        ~Attachment()
        {
            std::lock_guard lock(link->m_DeliverMutex);
            link->m_Model = nullptr;
        }
    };
    [[nodiscard]] std::unique_ptr<Attachment> Attach(VantelModel* model)
    {
        std::lock_guard lock(m_DeliverMutex);
        m_Model = model;
        return std::unique_ptr<Attachment>(new Attachment{this});
    }

    bool SendIap(std::span<const std::uint8_t> request) override
    {
        std::lock_guard lock(m_Mutex);
        if (onRequest) {
            if (const int notice = onRequest(request))
                Queue(NoticePack(notice));
        }
        if (const auto answer = module.Handle(request)) {
            if (m_DeviceMode)
                Queue(BuildIapDeviceAnswer(kModule, kOwnSlot, kModule, kSlot, kDevice, *answer));
            else
                Queue(BuildIapSlotAnswer(kModule, kOwnSlot, kModule, kSlot, *answer));
        }
        return true;
    }

    bool SendIdentification(bool) override
    {
        std::lock_guard lock(m_Mutex);
        ++identifications;
        if (!iapSupported && noIdentification)
            return true;
        CPack pack;
        if (m_DeviceMode) {
            const std::uint8_t data[] = {4, 0, static_cast<std::uint8_t>(iapSupported ? 0x10 : 0), 7};
            pack.BuildCommand(kModule, kOwnSlot, kModule, kSlot, kDevice, PackCommand::DeviceReply, 0, data, 0);
        } else {
            const std::uint8_t status[] = {0, 0, 0, static_cast<std::uint8_t>(iapSupported ? 1 : 0)};
            pack.BuildShort(kModule, kOwnSlot, kModule, kSlot, PackCommand::SlotReport, status);
        }
        Queue(pack);
        return true;
    }

    // A notice of the slot: 1 busy, 2 ready.
    void Notice(int value)
    {
        std::lock_guard lock(m_Mutex);
        Queue(NoticePack(value));
    }

    static CPack NoticePack(int value)
    {
        CPack pack;
        const std::uint8_t data[] = {1, static_cast<std::uint8_t>(value)};
        pack.BuildShort(kModule, kOwnSlot, kModule, kSlot, PackCommand::Notice, data);
        return pack;
    }

    std::size_t RequestCount()
    {
        std::lock_guard lock(m_Mutex);
        return module.requests.size();
    }

    int RequestsOf(int op, int fragment = -1)
    {
        std::lock_guard lock(m_Mutex);
        int n = 0;
        for (const auto& r : module.requests) {
            const int f = (r[2] & 0x3F) | ((r[3] & 0x3F) << 6) | (((r[1] >> 4) & 3) << 12);
            if ((r[0] & 0x1F) == op && (fragment < 0 || f == fragment))
                ++n;
        }
        return n;
    }

    template <class F> void WithModule(F f)
    {
        std::lock_guard lock(m_Mutex);
        f(module);
    }

    SimIapModule module;
    bool iapSupported = true;
    bool noIdentification = false;
    int identifications = 0;
    // Called with the link's lock held; a notice value (1 busy, 2 ready) it returns is sent.
    std::function<int(std::span<const std::uint8_t>)> onRequest;

private:
    void Queue(const CPack& pack)
    {
        CPack received;
        received.Parse(pack.Bytes());
        received.Decode();
        m_Queue.push_back(received);
        m_Cv.notify_all();
    }

    void Deliver()
    {
        std::unique_lock lock(m_Mutex);
        for (;;) {
            m_Cv.wait(lock, [&] { return m_Stop || !m_Queue.empty(); });
            if (m_Stop)
                return;
            CPack pack = m_Queue.front();
            m_Queue.pop_front();
            lock.unlock();
            {
                std::lock_guard deliver(m_DeliverMutex);
                if (m_Model)
                    m_Model->OnPack(pack);
            }
            lock.lock();
        }
    }

    const bool m_DeviceMode;
    VantelModel* m_Model = nullptr;
    std::mutex m_DeliverMutex;
    std::mutex m_Mutex;
    std::condition_variable m_Cv;
    std::deque<CPack> m_Queue;
    bool m_Stop = false;
    std::thread m_Thread;
};

class VantelModelTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        m_Dir = platform::testing::UniqueTempDir("zorv-vantel-");
        // The page locks live in it: only a folder private to the user holds them.
        std::filesystem::permissions(m_Dir, std::filesystem::perms::owner_all);
    }
    void TearDown() override { std::filesystem::remove_all(m_Dir); }

    VantelTarget Target() const { return VantelTarget{kModule, kSlot, DeviceMode() ? kDevice : 0, DeviceMode()}; }
    bool DeviceMode() const { return GetParam(); }

    std::filesystem::path Image(const std::string& name, std::size_t size)
    {
        const auto path = m_Dir / name;
        std::ofstream out(path, std::ios::binary);
        for (std::size_t i = 0; i < size; ++i)
            out.put(static_cast<char>(i * 7));
        return path;
    }

    // Opens the dialog's model and waits for the detection and the page read.
    [[nodiscard]] std::unique_ptr<SimLink::Attachment> Open(VantelModel& model, SimLink& link, RecordingView& view)
    {
        auto attached = link.Attach(&model);
        model.Open();
        EXPECT_TRUE(view.WaitEnded(0));
        EXPECT_TRUE(view.Get(view.reports).empty());
        return attached;
    }

    std::filesystem::path m_Dir;
};

TEST_P(VantelModelTest, DetectsAndShowsThePages)
{
    SimLink link(DeviceMode());
    link.WithModule([](SimIapModule& m) {
        m.pages[1].state = 0xAA;
        m.pages[1].active = true;
        m.pages[1].data.assign(64, 1);
        m.pages[1].descriptor = "LIFT";
        m.pages[2].state = 0x17;
    });
    RecordingView view;
    VantelModel model(Target(), link, view, m_Dir, Quick());
    const auto attachedModel = Open(model, link, view);

    EXPECT_EQ(model.PageCount(), 3);
    EXPECT_EQ(view.Get(view.status)[0], "33"); // the loader's hardware part
    const auto rows = view.Get(view.rows);
    EXPECT_EQ(rows.at(0).hardwarePart, "33");
    EXPECT_EQ(rows.at(0).softwarePart, "3");
    EXPECT_TRUE(rows.at(0).buttonEnabled); // the loader is inactive: it can be activated
    EXPECT_EQ(rows.at(1).stateOrLength, "Пусто");
    EXPECT_EQ(rows.at(1).buttonText, "Загрузить");
    EXPECT_EQ(rows.at(2).stateOrLength, "64");
    EXPECT_TRUE(rows.at(2).active);
    EXPECT_FALSE(rows.at(2).buttonEnabled);
    EXPECT_EQ(rows.at(2).buttonText, "Нет действий");
    EXPECT_EQ(rows.at(2).descriptor, "LIFT");
    EXPECT_EQ(rows.at(3).stateOrLength, "Мусор");
    EXPECT_EQ(rows.at(3).buttonText, "Очистить");
    for (int row = 4; row <= 8; ++row) {
        EXPECT_FALSE(rows.at(row).buttonEnabled);
        EXPECT_EQ(rows.at(row).buttonText, "Отсутствует");
    }
    EXPECT_EQ(model.PageAction(1), VantelModel::Action::ChooseFile);
    EXPECT_EQ(model.PageAction(2), VantelModel::Action::Nothing);
    EXPECT_EQ(model.PageAction(3), VantelModel::Action::AskErase);
    EXPECT_EQ(model.PageAction(4), VantelModel::Action::NotPresent);
    if (DeviceMode())
        EXPECT_EQ(view.Get(view.title).rfind("3:2:17 - ", 0), 0u) << view.Get(view.title);
    else
        EXPECT_EQ(view.Get(view.title), "3:2");
}

TEST_P(VantelModelTest, LoadsAndActivatesA96ByteImage)
{
    SimLink link(DeviceMode());
    RecordingView view;
    VantelModel model(Target(), link, view, m_Dir, Quick());
    const auto attachedModel = Open(model, link, view);

    ASSERT_EQ(model.Load(1, Image("fw.B21", 96)), VantelModel::Action::Started);
    ASSERT_TRUE(view.WaitEnded(1));
    ASSERT_TRUE(view.Get(view.reports).empty()) << view.Get(view.reports).front();
    EXPECT_EQ(link.RequestsOf(4), 3);
    link.WithModule([](SimIapModule& m) {
        EXPECT_EQ(m.pages[0].state, 0xAA);
        ASSERT_EQ(m.pages[0].data.size(), 96u);
        for (std::size_t i = 0; i < 96; ++i)
            EXPECT_EQ(m.pages[0].data[i], static_cast<std::uint8_t>(i * 7));
    });
    EXPECT_EQ(view.Get(view.rows).at(1).stateOrLength, "96");
    EXPECT_EQ(model.RowState(1), PRS_IMAGE);
    const auto log = view.Get(view.log);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0],
              "3:2:" + std::to_string(DeviceMode() ? kDevice : 0) + " - загрузка в страницу 1 файла " +
                  (m_Dir / "fw.B21").string() + " НАЧАЛО");

    ASSERT_EQ(model.Activate(1), VantelModel::Action::Started);
    ASSERT_TRUE(view.WaitEnded(1, 2));
    ASSERT_TRUE(view.Get(view.reports).empty()) << view.Get(view.reports).front();
    link.WithModule([](SimIapModule& m) { EXPECT_TRUE(m.pages[0].active); });
    EXPECT_TRUE(view.Get(view.rows).at(1).active);
    EXPECT_EQ(view.Get(view.rows).at(1).buttonText, "Нет действий");
}

TEST_P(VantelModelTest, RepeatedAcknowledgementIsSentAgain)
{
    SimLink link(DeviceMode());
    RecordingView view;
    VantelModel model(Target(), link, view, m_Dir, Quick());
    const auto attachedModel = Open(model, link, view);
    link.WithModule([](SimIapModule& m) { m.repeatAck = true; });

    ASSERT_EQ(model.Load(1, Image("fw.B21", 96)), VantelModel::Action::Started);
    ASSERT_TRUE(view.WaitEnded(1));
    EXPECT_TRUE(view.Get(view.reports).empty());
    EXPECT_EQ(link.RequestsOf(4, 0), 2);
    EXPECT_EQ(link.RequestsOf(4, 1), 1);
    link.WithModule([](SimIapModule& m) { EXPECT_EQ(m.pages[0].data.size(), 96u); });
}

TEST_P(VantelModelTest, JumpedFragmentEndsTheJob)
{
    SimLink link(DeviceMode());
    RecordingView view;
    VantelModel model(Target(), link, view, m_Dir, Quick());
    const auto attachedModel = Open(model, link, view);
    link.WithModule([](SimIapModule& m) { m.jumpFragment = true; });

    ASSERT_EQ(model.Load(1, Image("fw.B21", 96)), VantelModel::Action::Started);
    ASSERT_TRUE(view.WaitEnded(1));
    const auto reports = view.Get(view.reports);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], "Нарушение фрагментации данных - ожидаемый номер фрагмента 1, полученный 2");
    EXPECT_EQ(link.RequestsOf(4), 1);
}

TEST_P(VantelModelTest, ErasingTheActivePageShowsTheDevicesError)
{
    SimLink link(DeviceMode());
    link.WithModule([](SimIapModule& m) {
        m.pages[0].state = 0xAA;
        m.pages[0].active = true;
        m.pages[0].data.assign(32, 0);
    });
    RecordingView view;
    VantelModel model(Target(), link, view, m_Dir, Quick());
    const auto attachedModel = Open(model, link, view);

    ASSERT_EQ(model.Erase(1), VantelModel::Action::Started);
    ASSERT_TRUE(view.WaitEnded(1));
    const auto reports = view.Get(view.reports);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], "Очистка страницы произошла с ошибкой (8) Попытка стереть активную страницу памяти");
    // The log gets the answer's data from the byte after the command: header, then code 8.
    const auto dump = view.Get(view.dumps)[0];
    const std::vector<std::uint8_t> tail = {0x23, 0x01, 0x00, 0x00, 0x08};
    ASSERT_GE(dump.size(), tail.size());
    EXPECT_TRUE(std::search(dump.begin(), dump.end(), tail.begin(), tail.end()) != dump.end());
    link.WithModule([](SimIapModule& m) { EXPECT_TRUE(m.pages[0].active); });
}

// A file refused here gets its box and puts nothing on the wire: no fragment, and no update
// or descriptor request after it either.
TEST_P(VantelModelTest, ALocallyRefusedImageSendsNothing)
{
    SimLink link(DeviceMode());
    RecordingView view;
    VantelModel model(Target(), link, view, m_Dir, Quick());
    const auto attachedModel = Open(model, link, view);
    const auto fifo = m_Dir / "pipe.B21";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        const char* name;
        std::filesystem::path file;
        std::string box;
    };
    const Case cases[] = {
        {"33 bytes", Image("odd.B21", 33), "Длина файла образа микропрограммы не кратна 32"},
        {"over 524288 bytes", Image("big.B21", 524288 + 32), "Длина файла образа микропрограммы больше 524288 байт"},
        {"named pipe", fifo, "Ошибка при открытии файла " + fifo.string()},
        {"folder", m_Dir, "Ошибка при открытии файла " + m_Dir.string()},
        {"missing", m_Dir / "none.B21", "Ошибка при открытии файла " + (m_Dir / "none.B21").string()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = link.RequestCount();
        const std::size_t reportsBefore = view.Get(view.reports).size();
        EXPECT_EQ(model.Load(1, c.file), VantelModel::Action::ImageRefused);
        EXPECT_FALSE(model.IsRunning(1));
        const auto reports = view.Get(view.reports);
        ASSERT_EQ(reports.size(), reportsBefore + 1);
        EXPECT_EQ(reports.back(), c.box);
        EXPECT_EQ(link.RequestCount(), before);
    }
    // The page is free afterwards: a good image loads.
    ASSERT_EQ(model.Load(1, Image("fw.B21", 64)), VantelModel::Action::Started);
    ASSERT_TRUE(view.WaitEnded(1));
    EXPECT_EQ(link.RequestsOf(4), 2);
}

TEST_P(VantelModelTest, BadImageErrorFromTheDevice)
{
    SimLink link(DeviceMode());
    RecordingView view;
    VantelModel model(Target(), link, view, m_Dir, Quick());
    const auto attachedModel = Open(model, link, view);
    link.WithModule([](SimIapModule& m) { m.badImage = true; });

    ASSERT_EQ(model.Load(1, Image("fw.B21", 64)), VantelModel::Action::Started);
    ASSERT_TRUE(view.WaitEnded(1));
    const auto reports = view.Get(view.reports);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], "Запись фрагмента произошла с ошибкой (2) Некорректная прошивка (ошибочная CRC заголовка)");
}

TEST_P(VantelModelTest, SecondHolderOfAPageIsRefused)
{
    SimLink link(DeviceMode());
    SimLink otherLink(DeviceMode());
    RecordingView view, otherView;
    VantelModel model(Target(), link, view, m_Dir, Quick());
    VantelModel other(Target(), otherLink, otherView, m_Dir, Quick());
    const auto attachedModel = Open(model, link, view);
    const auto attachedOther = Open(other, otherLink, otherView);

    // The first instance's load waits for the device's answers that the test holds back.
    link.WithModule([](SimIapModule& m) { m.silent = true; });
    ASSERT_EQ(model.Load(1, Image("fw.B21", 64)), VantelModel::Action::Started);
    EXPECT_EQ(other.Erase(1), VantelModel::Action::PageBusy);
    EXPECT_EQ(other.Activate(2), VantelModel::Action::ActivateBlocked);
    model.Cancel(1);
    ASSERT_TRUE(view.WaitEnded(1));
    EXPECT_TRUE(view.Get(view.reports).empty()); // a cancel ends without a box
    EXPECT_EQ(other.Erase(1), VantelModel::Action::Started);
    ASSERT_TRUE(otherView.WaitEnded(1));
}

// Page locks in a folder or file that another user could hold are refused with the reason in
// an error box; the job does not start and no lock is left behind.
TEST_P(VantelModelTest, LockFolderOthersCouldHoldIsRefused)
{
    const std::string lockFile =
        (DeviceMode() ? PageLockName(kModule, kSlot, kDevice, 1) : PageLockName(kModule, kSlot, 1)) + ".lock";
    struct Row {
        const char* name;
        std::filesystem::perms mode;
        uid_t folderOwner;
        uid_t fileOwner; // of a lock file left there; 0: none
        const char* reason;
    };
    std::vector<Row> rows = {
        {"folder open to the group", std::filesystem::perms::owner_all | std::filesystem::perms::group_all, 0, 0,
         "доступ имеют другие пользователи"},
        {"folder open to all", std::filesystem::perms::all, 0, 0, "доступ имеют другие пользователи"},
    };
    // Root can give the folder and the file to another user.
    if (::geteuid() == 0) {
        rows.push_back({"folder of another user", std::filesystem::perms::owner_all, 65534, 0,
                        "принадлежит другому пользователю"});
        rows.push_back({"lock file of another user", std::filesystem::perms::owner_all, 0, 65534,
                        "принадлежит другому пользователю"});
    }
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto folder = m_Dir / "locks";
        std::filesystem::remove_all(folder);
        std::filesystem::create_directory(folder);
        if (row.fileOwner != 0) {
            std::ofstream(folder / lockFile).put('x');
            std::filesystem::permissions(folder / lockFile,
                                         std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
            ASSERT_EQ(::chown((folder / lockFile).c_str(), row.fileOwner, row.fileOwner), 0);
        }
        std::filesystem::permissions(folder, row.mode);
        if (row.folderOwner != 0) {
            ASSERT_EQ(::chown(folder.c_str(), row.folderOwner, row.folderOwner), 0);
        }

        SimLink link(DeviceMode());
        RecordingView view;
        VantelModel model(Target(), link, view, folder, Quick());
        const auto attached = Open(model, link, view);
        EXPECT_EQ(model.Erase(1), VantelModel::Action::Nothing);
        EXPECT_EQ(model.Activate(1), VantelModel::Action::Nothing);
        EXPECT_FALSE(model.IsRunning(1));
        const auto reports = view.Get(view.reports);
        ASSERT_EQ(reports.size(), 2u);
        EXPECT_NE(reports[0].find(row.reason), std::string::npos) << reports[0];
        EXPECT_NE(reports[0].find(folder.string()), std::string::npos) << reports[0];
    }
}

TEST_P(VantelModelTest, DeviceWithoutIap)
{
    SimLink link(DeviceMode());
    link.iapSupported = false;
    RecordingView view;
    VantelModel model(Target(), link, view, m_Dir, Quick());
    const auto attached = link.Attach(&model);
    model.Open();
    ASSERT_TRUE(view.WaitEnded(0));
    const auto reports = view.Get(view.reports);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], "Устройство не поддерживает IAP или не отвечает");
    EXPECT_EQ(link.identifications, 5);
    EXPECT_EQ(link.RequestsOf(6), 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, VantelModelTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& mode) {
                             return mode.param ? "DeviceMode" : "SlotMode";
                         });

// Time-outs and busy periods on a clock the test moves.
class VantelTimingTest : public ::testing::Test {
protected:
    void SetUp() override { m_Dir = platform::testing::UniqueTempDir("zorv-vantel-t-"); }
    void TearDown() override { std::filesystem::remove_all(m_Dir); }
    std::filesystem::path m_Dir;
};

TEST_F(VantelTimingTest, NoAnswerAfterFiveSends)
{
    platform::ManualClock clock;
    SimLink link(false);
    RecordingView view;
    VantelModel model(VantelTarget{kModule, kSlot, 0, false}, link, view, m_Dir, Quick(), clock);
    link.WithModule([](SimIapModule& m) { m.silent = true; });
    const auto attached = link.Attach(&model);
    model.Open();
    // Detection answers at once; then the page update request waits 30 s five times.
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(platform::testing::Eventually([&] { return link.RequestsOf(6) >= i + 1; }));
        ASSERT_EQ(link.RequestsOf(6), i + 1);
        ASSERT_TRUE(clock.WaitForSleepers(1));
        clock.Advance(std::chrono::seconds(30));
    }
    ASSERT_TRUE(view.WaitEnded(0));
    // Five sends, then the refresh after the failure (update and descriptor, not awaited).
    EXPECT_EQ(link.RequestsOf(6), 6);
    const auto reports = view.Get(view.reports);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], "Нет ответа на запрос состояния страниц");
}

TEST_F(VantelTimingTest, BusyNoticeResendsAfterReadyWithoutCounting)
{
    platform::ManualClock clock;
    SimLink link(false);
    RecordingView view;
    VantelModel model(VantelTarget{kModule, kSlot, 0, false}, link, view, m_Dir, Quick(), clock);
    std::atomic<int> updates{0};
    // The first update request makes the device busy and unanswered.
    link.onRequest = [&](std::span<const std::uint8_t> r) {
        if ((r[0] & 0x1F) == 6 && updates++ == 0) {
            link.module.silent = true;
            return 1;
        }
        link.module.silent = false;
        return 0;
    };
    const auto attached = link.Attach(&model);
    model.Open();
    // The worker now waits for the ready notice, not for the 30 s time-out.
    ASSERT_TRUE(clock.WaitForSleepers(0));
    ASSERT_TRUE(platform::testing::Eventually([&] { return model.Busy(); }));
    link.Notice(2);
    ASSERT_TRUE(view.WaitEnded(0));
    EXPECT_TRUE(view.Get(view.reports).empty());
    EXPECT_EQ(updates.load(), 2);
}

TEST_F(VantelTimingTest, CancelEndsABusyWait)
{
    SimLink link(false);
    RecordingView view;
    VantelModel model(VantelTarget{kModule, kSlot, 0, false}, link, view, m_Dir, Quick());
    const auto attached = link.Attach(&model);
    model.Open();
    ASSERT_TRUE(view.WaitEnded(0));
    link.Notice(1);
    ASSERT_TRUE(platform::testing::Eventually([&] { return model.Busy(); }));
    model.Refresh();
    model.Cancel(0);
    ASSERT_TRUE(view.WaitEnded(0, 2)); // without the ready notice
    EXPECT_TRUE(view.Get(view.reports).empty());
}

} // namespace
