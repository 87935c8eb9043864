#include <QCoreApplication>
#include <QPoint>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "platform/qt/app_event.h"
#include "platform/qt/event_poster.h"
#include "platform/qt/settings.h"

namespace {

struct Received {
    platform::AppEvent number;
    std::intptr_t w;
    std::intptr_t l;
    bool onGuiThread;
};

class CReceiver final : public QObject {
public:
    bool event(QEvent* e) override
    {
        for (int n : platform::kAppEventNumbers) {
            if (const CAppEvent* app = CAppEvent::As(e, static_cast<platform::AppEvent>(n))) {
                m_Received.push_back(
                    {app->Number(), app->WParam(), app->LParam(), QThread::currentThread() == thread()});
                return true;
            }
        }
        return QObject::event(e);
    }
    std::vector<Received> m_Received;
};

} // namespace

class AppEventTest : public QObject {
    Q_OBJECT

private slots:
    void numbersAreTheWindowMessageNumbers()
    {
        QCOMPARE(static_cast<int>(platform::AppEvent::FramesReceived), 32768 + 100);
        QCOMPARE(static_cast<int>(platform::AppEvent::VoiceLinkUp), 32768 + 101);
        QCOMPARE(static_cast<int>(platform::AppEvent::LinkLost), 32869);
        QCOMPARE(static_cast<int>(platform::AppEvent::Reconnect), 0x8066);
        QCOMPARE(static_cast<int>(platform::AppEvent::MessagesQueued), 32870);
        QCOMPARE(static_cast<int>(platform::AppEvent::CountersChanged), 32879);
        for (int n : platform::kAppEventNumbers) {
            QVERIFY(n > QEvent::User && n < QEvent::MaxUser);
        }
        QCOMPARE(platform::AppEventName(32869), std::string("VoiceLinkUp/LinkLost"));
        QCOMPARE(platform::AppEventName(32870), std::string("Reconnect/MessagesQueued"));
        QCOMPARE(platform::AppEventName(32880), std::string("LiftsChanged"));
        QCOMPARE(platform::AppEventName(32881), std::string("BoxesQueued"));
        QCOMPARE(static_cast<int>(std::size(platform::kAppEventNumbers)), 14);
        QCOMPARE(platform::kAppEventNumbers[0], 32868);
        QCOMPARE(platform::kAppEventNumbers[13], 32881);
        QCOMPARE(platform::AppEventName(32000), std::string("AppEvent 32000"));
    }

    void reservingKeepsTheNumbersAwayFromOthers()
    {
        QVERIFY(ReserveAppEventTypes());
        QVERIFY(ReserveAppEventTypes());
        for (int i = 0; i < 50; ++i) {
            const int other = QEvent::registerEventType();
            for (int n : platform::kAppEventNumbers) {
                QVERIFY(other != n);
            }
        }
    }

    void postedFromWorkersArriveOnTheGuiThreadInOrder()
    {
        CReceiver receiver;
        CEventPoster poster(&receiver);
        std::atomic<int> refused{0};
        std::vector<std::thread> workers;
        for (int t = 0; t < 4; ++t) {
            workers.emplace_back([&poster, &refused, t] {
                for (int i = 0; i < 25; ++i) {
                    refused += poster.Post(platform::AppEvent::FramesReceived, t, i) ? 0 : 1;
                }
            });
        }
        for (auto& w : workers) {
            w.join();
        }
        QCOMPARE(refused.load(), 0);
        QTRY_COMPARE(receiver.m_Received.size(), std::size_t(100));
        std::vector<int> next(4, 0);
        for (const Received& r : receiver.m_Received) {
            QCOMPARE(r.number, platform::AppEvent::FramesReceived);
            QVERIFY(r.onGuiThread);
            QCOMPARE(r.l, static_cast<std::intptr_t>(next[static_cast<std::size_t>(r.w)]++));
        }
    }

    void carriesBothValuesAndThePosterCallable()
    {
        CReceiver receiver;
        CEventPoster poster(&receiver);
        int node = 0;
        QVERIFY(poster.Post(platform::AppEvent::NodeAdded, 7, reinterpret_cast<std::intptr_t>(&node)));
        poster.Poster(platform::AppEvent::MessagesQueued)();
        QTRY_COMPARE(receiver.m_Received.size(), std::size_t(2));
        QCOMPARE(receiver.m_Received[0].number, platform::AppEvent::NodeAdded);
        QCOMPARE(receiver.m_Received[0].w, std::intptr_t(7));
        QCOMPARE(reinterpret_cast<int*>(receiver.m_Received[0].l), &node);
        QCOMPARE(static_cast<int>(receiver.m_Received[1].number), 32870);
    }

    void nothingIsPostedWithoutATargetOrAfterItIsGone()
    {
        CEventPoster poster;
        QVERIFY(!poster.Post(platform::AppEvent::FramesReceived));
        auto receiver = std::make_unique<CReceiver>();
        poster.Attach(receiver.get());
        QVERIFY(poster.Post(platform::AppEvent::FramesReceived));
        receiver.reset(); // the pending event goes with it
        QVERIFY(!poster.Post(platform::AppEvent::FramesReceived));
        QCoreApplication::processEvents();
        CReceiver other;
        poster.Attach(&other);
        poster.Detach();
        QVERIFY(!poster.Post(platform::AppEvent::FramesReceived));
    }

    void settingsLiveUnderTheOrganisation()
    {
        QStandardPaths::setTestModeEnabled(true);
        SetApplicationIdentity("Movix");
        QCOMPARE(QCoreApplication::organizationName(), QString("ZORV"));
        {
            CZorvSettings settings("Movix");
            settings.setValue("WindowsPos", QPoint(10, 20));
            settings.sync();
            QCOMPARE(settings.status(), QSettings::NoError);
            QVERIFY(settings.fileName().endsWith("ZORV/Movix.conf"));
        }
        CZorvSettings again("Movix");
        QCOMPARE(again.value("WindowsPos").toPoint(), QPoint(10, 20));
        again.clear();
        QVERIFY(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation).endsWith("ZORV/Movix"));
    }
};

QTEST_GUILESS_MAIN(AppEventTest)
#include "app_event_test.moc"
