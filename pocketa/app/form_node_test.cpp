// The main form: the tree with its icons, menus and double taps, the two polling timers, the
// lamps and counters, the total button's drawing, and the unit dialogs run through the runner.

#include "pocketa/app/form_node.h"

#include "core/app/scripted_message_boxes.h"
#include "pocketa/app/node_icons.h"
#include "pocketa/app/pocketa_app.h"
#include "pocketa/model/testsupport/model_test_support.h"
#include "pocketa/model/remot_node.h"
#include "pocketa/voice/fake_audio.h"
#include "consoles/widgets/console_paint.h"
#include "platform/qt/app_event.h"
#include "platform/qt/testsupport/posted_marker.h"

#include <QAction>
#include <QDir>
#include <QListWidget>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <map>
#include <set>

using namespace pocketa::app;

namespace {

// A network: a house with its lift and station (kind 80) known, a hidden container with a
// lift, a second house still unknown, a lift at the top, an unknown hidden container.
constexpr const char* kNetwork =
    "<?xml version=\"1.0\" encoding=\"windows-1251\"?>"
    "<D N=\"Корень\" T=\"10\" I=\"0\">"
    "<D N=\"Дом 1\" T=\"20\" I=\"1\">"
    "<D N=\"Лифт 1\" T=\"70\" I=\"2\" A=\"5:3:2:7\"/>"
    "<D N=\"Табло\" T=\"80\" I=\"3\" A=\"5:3:2:9\"/>"
    "</D>"
    "<D N=\"Скрытый\" T=\"90\" I=\"4\"><D N=\"Лифт 2\" T=\"70\" I=\"5\" A=\"6:1:0:1\"/></D>"
    "<D N=\"Дом 2\" T=\"40\" I=\"7\"/>"
    "<D N=\"Лифт 3\" T=\"70\" I=\"6\" A=\"5:3:2:8\"/>"
    "<D N=\"Склад\" T=\"90\" I=\"8\"/>"
    "</D>";

std::u16string U16(const char* utf8)
{
    const QString s = QString::fromUtf8(utf8);
    return std::u16string(reinterpret_cast<const char16_t*>(s.utf16()), static_cast<std::size_t>(s.size()));
}

// A dialog that records what it saw and ends itself once its event loop runs.
class ProbeDialog final : public QDialog {
public:
    ProbeDialog(CPocketaCore& core, std::vector<int>& events, IMessageReceiver*& receiver, QWidget* parent)
        : QDialog(parent), m_Core(core), m_Events(events), m_Receiver(receiver)
    {
        setObjectName("probe");
    }
    int exec() override
    {
        QTimer::singleShot(0, this, [this] {
            m_Receiver = m_Core.ActiveReceiver();
            // A message forwarded while the dialog runs reaches it.
            m_Core.Forward(platform::AppEvent::PacketReceived);
            QTimer::singleShot(0, this, [this] { reject(); });
        });
        return QDialog::exec();
    }
    bool event(QEvent* e) override
    {
        if (CAppEvent::As(e, platform::AppEvent::PacketReceived) != nullptr)
            m_Events.push_back(static_cast<int>(e->type()));
        return QDialog::event(e);
    }

private:
    CPocketaCore& m_Core;
    std::vector<int>& m_Events;
    IMessageReceiver*& m_Receiver;
};

struct Fixture {
    explicit Fixture(const char* text = kNetwork)
    {
        PocketaSettings settings;
        settings.folder = dir.path().toStdString();
        settings.keyFile = (dir.path() + "/user.key").toStdString();
        settings.timing.form.lampMs = 150;
        pocketa::voice::AudioSystem audio;
        audio.in = std::make_unique<pocketa::voice::FakeAudioIn>();
        audio.out = std::make_unique<pocketa::voice::FakeAudioOut>();
        app = std::make_unique<CPocketaApp>(boxes, settings, std::move(audio));
        app->Start();
        CRoot& root = app->Core().Root();
        root.CreateDOM();
        root.LoadText(std::string(text));
        app->Core().Disp().BuildModel(root);

        for (int command : {kUnitControl, kStationConsole, kUnitConsole})
            app->Runner().SetFactory(command, [this, command](CDev& unit, QWidget* parent) -> std::unique_ptr<QDialog> {
                opened.push_back({command, &unit});
                return std::make_unique<ProbeDialog>(app->Core(), dialogEvents, receiverInDialog, parent);
            });

        FormServices services = app->MakeFormServices();
        services.requestConfig = [this](int number) { requested.push_back(number); };
        services.askConfig = [this](int number, std::u16string& out) {
            asked.push_back(number);
            auto it = texts.find(number);
            if (it == texts.end())
                throw ErrorXML("Нет ответа на запрос конфигурации", 0);
            out = U16(it->second);
        };
        services.postToApp = [this](platform::AppEvent message) { posted.push_back(message); };
        services.showDiagram = [this](QWidget*) { shown.push_back(kCmdShowDiagram); };
        services.showList = [this](int mode, QWidget*) { shown.push_back(mode == 0 ? kCmdShowFaulty : kCmdShowCalls); };
        form = std::make_unique<CFormNode>(app->Core(), app->Runner(), std::move(services), settings.timing.form);
        form->resize(240, 300);
        form->show();
        app->SetMainView(form.get());
        form->OnInitialUpdate();
    }
    ~Fixture()
    {
        app->SetMainView(nullptr);
        form.reset();
        app.reset();
    }

    QTreeWidgetItem* Item(const char* name) const
    {
        const auto items = form->Tree()->findItems(QString::fromUtf8(name), Qt::MatchExactly | Qt::MatchRecursive);
        return items.isEmpty() ? nullptr : items.front();
    }
    QPoint PointOf(QTreeWidgetItem* item) const
    {
        form->Tree()->scrollToItem(item);
        return form->Tree()->visualItemRect(item).center();
    }
    CRemotNode* Node(int number) { return app->Core().Root().FindNode(number); }
    void SetState(int address, std::initializer_list<int> flags)
    {
        app->Core().Disp().ApplyPack(test::Received(test::StatePack(flags, 0, 3, 2, address)));
    }

    QTemporaryDir dir;
    CScriptedMessageBoxes boxes;
    std::unique_ptr<CPocketaApp> app;
    std::unique_ptr<CFormNode> form;
    std::map<int, const char*> texts;
    std::vector<int> requested, asked, shown;
    std::vector<platform::AppEvent> posted;
    std::vector<std::pair<int, CDev*>> opened;
    std::vector<int> dialogEvents;
    IMessageReceiver* receiverInDialog = nullptr;
};

QImage IconImage(const QTreeWidgetItem* item)
{
    return item->icon(0).pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32);
}

QImage Render(QWidget& w)
{
    QImage image(w.size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    w.render(&image);
    return image;
}

} // namespace

class FormNodeTest : public QObject {
    Q_OBJECT
private slots:
    void nodeIconsAreDistinctDrawings()
    {
        std::set<QByteArray> seen;
        for (int id : kNodeIconIds) {
            const QImage image = NodeIconPixmap(id, 32).toImage();
            QVERIFY(!image.isNull());
            QCOMPARE(image.size(), QSize(32, 32));
            QByteArray bytes(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes());
            QVERIFY2(seen.insert(bytes).second, qPrintable(QString::number(id)));
        }
        QVERIFY(NodeIconPixmap(135).isNull());
        const std::pair<int, int> kinds[] = {{20, 133}, {30, 130}, {40, 132}, {50, 134}, {60, 134},
                                             {61, 134}, {70, 131}, {80, 139}, {90, 0},   {10, 0}};
        for (auto [kind, id] : kinds)
            QCOMPARE(NodeIconId(kind), id);
    }

    void treeShowsTheShownKindsWithTheirIcons()
    {
        Fixture f;
        QTreeWidget* tree = f.form->Tree();
        QCOMPARE(tree->topLevelItemCount(), 3);
        QCOMPARE(tree->topLevelItem(0)->text(0), QStringLiteral("Дом 1"));
        QCOMPARE(tree->topLevelItem(1)->text(0), QStringLiteral("Дом 2"));
        QCOMPARE(tree->topLevelItem(2)->text(0), QStringLiteral("Лифт 3"));
        QVERIFY(f.Item("Склад") == nullptr);
        // The kind-90 node and everything below it stay out of the view.
        QVERIFY(f.Item("Скрытый") == nullptr);
        QVERIFY(f.Item("Лифт 2") == nullptr);
        const std::pair<const char*, int> icons[] = {
            {"Дом 1", 133}, {"Лифт 1", 131}, {"Табло", 139}, {"Дом 2", 132}, {"Лифт 3", 131}};
        for (auto [name, id] : icons) {
            QTreeWidgetItem* item = f.Item(name);
            QVERIFY2(item != nullptr, name);
            QCOMPARE(IconImage(item), NodeIconPixmap(id, 32).toImage().convertToFormat(QImage::Format_ARGB32));
            QCOMPARE(f.form->Tree()->NodeOf(item)->m_Name, std::string(name));
        }
    }

    void liftMenuOffersTheThreeUnitCommands()
    {
        Fixture f;
        QMenu* menu = f.form->Tree()->MenuForNodeAt(f.PointOf(f.Item("Лифт 1")));
        QVERIFY(menu != nullptr);
        const QList<QAction*> actions = menu->actions();
        QCOMPARE(actions.size(), 4);
        QCOMPARE(actions[0]->text(), QStringLiteral("Управление блоком"));
        QCOMPARE(actions[0]->data().toInt(), kUnitControl);
        QVERIFY(actions[1]->isSeparator());
        QCOMPARE(actions[2]->text(), QStringLiteral("Сервисный прибор станции управления лифтом"));
        QCOMPARE(actions[2]->data().toInt(), kStationConsole);
        QCOMPARE(actions[3]->text(), QStringLiteral("Сервисный прибор лифтового блока/инженерного терминал"));
        QCOMPARE(actions[3]->data().toInt(), kUnitConsole);

        // Each command opens its dialog for the unit's device, as the active receiver.
        for (QAction* action : {actions[2], actions[3], actions[0]})
            action->trigger();
        QTRY_COMPARE(f.opened.size(), std::size_t(3));
        CDev* lift = f.app->Core().Disp().FindDevice(5, 3, 2, 7);
        QCOMPARE(f.opened[0], std::make_pair(kStationConsole, lift));
        QCOMPARE(f.opened[1], std::make_pair(kUnitConsole, lift));
        QCOMPARE(f.opened[2], std::make_pair(kUnitControl, lift));
        QVERIFY(f.receiverInDialog != nullptr);
        QVERIFY(f.receiverInDialog != f.form->Receiver());
        QCOMPARE(f.dialogEvents.size(), std::size_t(3));
        QCOMPARE(f.app->Core().ActiveReceiver(), f.form->Receiver());
        delete menu;
    }

    void otherKindsGetNoMenu()
    {
        Fixture f;
        f.texts[7] = "<?xml version=\"1.0\"?><D N=\"Дом 2\" T=\"40\" I=\"7\"/>";
        // A unit of kind 80: nothing at all.
        QVERIFY(f.form->Tree()->MenuForNodeAt(f.PointOf(f.Item("Табло"))) == nullptr);
        QVERIFY(f.asked.empty());
        // A container: expanded (its configuration asked once) instead of a menu.
        QVERIFY(f.form->Tree()->MenuForNodeAt(f.PointOf(f.Item("Дом 2"))) == nullptr);
        QCOMPARE(f.asked, std::vector<int>{7});
        QVERIFY(f.Node(7)->m_Loaded);
        QVERIFY(f.form->Tree()->MenuForNodeAt(f.PointOf(f.Item("Дом 2"))) == nullptr);
        QCOMPARE(f.asked, std::vector<int>{7});
        // An empty place: nothing.
        QVERIFY(f.form->Tree()->MenuForNodeAt(QPoint(5, 290)) == nullptr);
    }

    void onlyOtherUnitsShowWithoutMenus()
    {
        Fixture f(
            "<?xml version=\"1.0\"?><D N=\"Корень\" T=\"10\" I=\"0\">"
            "<D N=\"Пульт 1\" T=\"80\" I=\"1\" A=\"5:3:2:9\"/><D N=\"Пульт 2\" T=\"80\" I=\"2\" A=\"5:3:2:10\"/></D>");
        QCOMPARE(f.form->Tree()->topLevelItemCount(), 2);
        for (const char* name : {"Пульт 1", "Пульт 2"}) {
            QCOMPARE(IconImage(f.Item(name)), NodeIconPixmap(139, 32).toImage().convertToFormat(QImage::Format_ARGB32));
            QVERIFY(f.form->Tree()->MenuForNodeAt(f.PointOf(f.Item(name))) == nullptr);
        }
        QVERIFY(f.form->Tree()->ChosenUnit() == nullptr);
    }

    void rightClickAndTapAndHoldOpenTheMenu()
    {
        Fixture f;
        QWidget* viewport = f.form->Tree()->viewport();
        const QPoint at = f.PointOf(f.Item("Лифт 3"));
        auto popupMenu = [] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* menu = qobject_cast<QMenu*>(w); menu != nullptr && menu->isVisible())
                    return menu;
            return static_cast<QMenu*>(nullptr);
        };
        QContextMenuEvent right(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
        QApplication::sendEvent(viewport, &right);
        QTRY_VERIFY(popupMenu() != nullptr);
        popupMenu()->close();
        QTRY_VERIFY(popupMenu() == nullptr);

        // A held press opens it too; a release before the hold does not. The hold's timer is
        // fired here rather than waited for.
        QTimer& hold = f.form->Tree()->HoldTimer();
        QTest::mousePress(viewport, Qt::LeftButton, {}, at);
        QVERIFY(hold.isActive());
        QCOMPARE(hold.interval(), CTreeNode::kHoldMs);
        QVERIFY(hold.isSingleShot());
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, at);
        QVERIFY(!hold.isActive());
        QVERIFY(popupMenu() == nullptr);
        QTest::mousePress(viewport, Qt::LeftButton, {}, at);
        QVERIFY(hold.isActive());
        hold.stop();
        QVERIFY(QMetaObject::invokeMethod(&hold, "timeout"));
        QTRY_VERIFY(popupMenu() != nullptr);
        QCOMPARE(f.form->Tree()->NodeOf(f.Item("Лифт 3")), f.form->Tree()->ChosenUnit());
        popupMenu()->close();
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, at);
    }

    void doubleTapAsksAnUnknownNodeOnceAndOpensALift()
    {
        Fixture f;
        f.texts[2] = "<?xml version=\"1.0\"?><D N=\"Лифт 1\" T=\"70\" I=\"2\" A=\"5:3:2:7\"/>";
        f.texts[7] = "<?xml version=\"1.0\"?><D N=\"Дом 2\" T=\"40\" I=\"7\"><D N=\"Лифт 4\" T=\"70\" I=\"9\" "
                     "A=\"5:3:3:1\"/></D>";
        QWidget* viewport = f.form->Tree()->viewport();
        QTest::mouseDClick(viewport, Qt::LeftButton, {}, f.PointOf(f.Item("Лифт 1")));
        QTRY_COMPARE(f.opened.size(), std::size_t(1));
        QCOMPARE(f.asked, std::vector<int>{2});
        QCOMPARE(f.opened[0].first, kUnitControl);
        QCOMPARE(f.opened[0].second, f.app->Core().Disp().FindDevice(5, 3, 2, 7));
        // Loaded now: the next double tap opens without asking.
        QTest::mouseDClick(viewport, Qt::LeftButton, {}, f.PointOf(f.Item("Лифт 1")));
        QTRY_COMPARE(f.opened.size(), std::size_t(2));
        QCOMPARE(f.asked, std::vector<int>{2});

        // A container: asked once, its new unit shown and in the model; no dialog.
        QTest::mouseDClick(viewport, Qt::LeftButton, {}, f.PointOf(f.Item("Дом 2")));
        QCOMPARE(f.asked, (std::vector<int>{2, 7}));
        QVERIFY(f.Item("Лифт 4") != nullptr);
        QVERIFY(f.Item("Дом 2")->isExpanded());
        QVERIFY(f.Item("Дом 2")->isSelected());
        QVERIFY(f.app->Core().Disp().FindDevice(5, 3, 3, 1) != nullptr);
        QTest::mouseDClick(viewport, Qt::LeftButton, {}, f.PointOf(f.Item("Дом 2")));
        QCOMPARE(f.asked, (std::vector<int>{2, 7}));
        QVERIFY(f.Item("Дом 2")->isExpanded());
        // Collapsed by hand, a double tap opens it again, on its text or on its branch mark.
        f.Item("Дом 2")->setExpanded(false);
        QTest::mouseDClick(viewport, Qt::LeftButton, {}, f.PointOf(f.Item("Дом 2")));
        QVERIFY(f.Item("Дом 2")->isExpanded());
        const QRect house = f.form->Tree()->visualItemRect(f.Item("Дом 2"));
        const QPoint mark(house.left() - f.form->Tree()->indentation() / 2, house.center().y());
        for (bool expanded : {true, false}) {
            f.Item("Дом 2")->setExpanded(expanded);
            QTest::mouseDClick(viewport, Qt::LeftButton, {}, mark);
            QVERIFY2(f.Item("Дом 2")->isExpanded(), expanded ? "from expanded" : "from collapsed");
        }
        QCOMPARE(f.asked, (std::vector<int>{2, 7}));
        // A lift's dialog opens from a posted call: once they are all handled, no third one.
        const platform::qt::testing::PostedMarker marker(f.form.get());
        QTRY_VERIFY(marker.Reached());
        QCOMPARE(f.opened.size(), std::size_t(2));
        // The house keeps its place before "Лифт 3".
        QCOMPARE(f.form->Tree()->topLevelItem(1)->text(0), QStringLiteral("Дом 2"));
        // A packet went out for each ask.
        QCOMPARE(std::count(f.posted.begin(), f.posted.end(), platform::AppEvent::PacketSent), 2);
    }

    void aUnitWithoutADeviceOpensNothing()
    {
        Fixture f("<?xml version=\"1.0\"?><D N=\"Корень\" T=\"10\" I=\"0\">"
                  "<D N=\"Плохой\" T=\"70\" I=\"1\" A=\"5:0:15:1\"/></D>");
        f.texts[1] = "<?xml version=\"1.0\"?><D N=\"Плохой\" T=\"70\" I=\"1\" A=\"5:0:15:1\"/>";
        QTest::mouseDClick(f.form->Tree()->viewport(), Qt::LeftButton, {}, f.PointOf(f.Item("Плохой")));
        const platform::qt::testing::PostedMarker marker(f.form.get());
        QTRY_VERIFY(marker.Reached());
        QVERIFY(f.opened.empty());
        QVERIFY(f.form->Tree()->ChosenUnit() != nullptr);
    }

    void runnerWithoutADialogOpensNothing()
    {
        Fixture f;
        CDev& lift = *f.app->Core().Disp().FindDevice(5, 3, 2, 7);
        CUnitDialogRunner& runner = f.app->Runner();
        runner.SetFactory(kUnitControl, {});
        QVERIFY(!runner.Run(kUnitControl, lift, f.form.get()));
        runner.SetFactory(kStationConsole, [](CDev&, QWidget*) { return std::unique_ptr<QDialog>(); });
        QVERIFY(!runner.Run(kStationConsole, lift, f.form.get()));
        QVERIFY(!runner.Run(1234, lift, f.form.get()));
        QCOMPARE(f.app->Core().ActiveReceiver(), f.form->Receiver());
        QVERIFY(runner.Current() == nullptr);
        QVERIFY(runner.Run(kUnitConsole, lift, f.form.get()));
        QCOMPARE(f.opened.size(), std::size_t(1));
        QVERIFY(runner.Current() == nullptr);
        QCOMPARE(f.app->Core().ActiveReceiver(), f.form->Receiver());
    }

    void aFailedAskIsReportedAndTheNodeStaysUnloaded()
    {
        Fixture f;
        QTest::mouseDClick(f.form->Tree()->viewport(), Qt::LeftButton, {}, f.PointOf(f.Item("Дом 2")));
        QCOMPARE(f.boxes.Texts(), std::vector<std::string>{"Нет ответа на запрос конфигурации"});
        QVERIFY(!f.Node(7)->m_Loaded);
        // A text that does not parse: reported, the view still usable.
        f.form->Tree()->LoadNode(f.Node(7), u"<D N=", false);
        QCOMPARE(f.boxes.Count(), std::size_t(2));
        QVERIFY(f.Item("Лифт 1") != nullptr);
    }

    void configurationTimerAsksNodeByNodeInRounds()
    {
        Fixture f;
        QVERIFY(f.form->ConfigPollActive());
        f.form->OnConfigTimer();
        f.form->OnConfigTimer();
        // The unknown house and the unknown hidden container; units and known nodes are not asked.
        QCOMPARE(f.requested, (std::vector<int>{7, 8}));
        QCOMPARE(f.posted,
                 (std::vector<platform::AppEvent>{platform::AppEvent::PacketSent, platform::AppEvent::PacketSent}));
        QVERIFY(f.Node(7)->m_Asked && f.Node(8)->m_Asked);
        // Nothing left to ask this round, but pending: the next round begins.
        f.form->OnConfigTimer();
        QVERIFY(!f.Node(7)->m_Asked && !f.Node(8)->m_Asked);
        QCOMPARE(f.requested.size(), std::size_t(2));
        f.form->OnConfigTimer();
        QCOMPARE(f.requested, (std::vector<int>{7, 8, 7}));

        // The answers come in as finished pieces.
        f.form->OnNodeAdded(7); // no pieces yet: an empty text
        QCOMPARE(f.boxes.Count(), std::size_t(1));
        f.boxes.Clear();
        for (int number : {7, 8}) {
            CRemotNode* node = f.Node(number);
            std::vector<unsigned> missing;
            node->AddPiece(1, number == 7 ? u"<D N=\"Дом 2\" T=\"40\" I=\"7\"/>" : u"<D N=\"Склад\" T=\"90\" I=\"8\"/>",
                           true, missing);
            f.app->PostNodeAdded(number);
        }
        QCoreApplication::processEvents();
        QVERIFY(f.Node(7)->m_Loaded && f.Node(8)->m_Loaded);
        QVERIFY(f.boxes.Texts().empty());

        CAllButton* total = f.form->TotalButton();
        total->SetCount(3);
        QCOMPARE(total->TriangleColour(), 0x0080FFu);
        f.form->OnConfigTimer();
        QVERIFY(!f.form->ConfigPollActive());
        QVERIFY(f.app->Core().m_TreeComplete.load());
        QCOMPARE(total->TriangleColour(), 0xFF8000u);
    }

    void aNodeAddedForANumberNotInTheTreeIsIgnored()
    {
        Fixture f;
        CRemotNode* node = f.Node(7);
        std::vector<unsigned> missing;
        node->AddPiece(1, u"<D N=\"Дом 2\" T=\"40\" I=\"7\"><D N=\"Новый\" T=\"60\" I=\"9\"/></D>", true, missing);
        QVERIFY(f.Node(99) == nullptr);
        f.form->OnNodeAdded(99);
        QVERIFY(!node->m_Loaded);
        f.form->OnNodeAdded(7);
        QVERIFY(node->m_Loaded);
        QVERIFY(f.Item("Новый") != nullptr);
        QCOMPARE(IconImage(f.Item("Новый")), NodeIconPixmap(134, 32).toImage().convertToFormat(QImage::Format_ARGB32));
        QVERIFY(!f.Item("Дом 2")->isSelected());
    }

    void stateTimerAsksEachLiftWithoutDataThenSlowsDown()
    {
        Fixture f;
        PocketaDisp& disp = f.app->Core().Disp();
        QVERIFY(f.form->StatePollActive());
        QCOMPARE(f.form->StatePollInterval(), 272);
        // Four devices in model order: 5:3:2:7, 5:3:2:9, 6:1:0:1 (under the hidden node), 5:3:2:8.
        std::vector<CPocketaDev*> devices;
        disp.ForEachDevice([&devices](CPocketaDev& d) { devices.push_back(&d); });
        QCOMPARE(devices.size(), std::size_t(4));
        f.SetState(7, {});
        for (int i = 0; i < 3; ++i)
            f.form->OnStateTimer();
        for (CPocketaDev* d : devices)
            QCOMPARE(d->Par()->m_Asked, d->m_Unit.identPending);
        // A round found nobody while the tree is pending: the marks go, the period stays.
        f.form->OnStateTimer();
        for (CPocketaDev* d : devices)
            QVERIFY(!d->Par()->m_Asked);
        QCOMPARE(f.form->StatePollInterval(), 272);

        // The tree complete: after the next empty round, 5000 ms while a lift has no data.
        for (int number : {7, 8})
            f.Node(number)->m_Loaded = true;
        for (int i = 0; i < 4; ++i)
            f.form->OnStateTimer();
        QVERIFY(f.form->StatePollActive());
        QCOMPARE(f.form->StatePollInterval(), 5000);
        for (CPocketaDev* d : devices)
            QVERIFY(!d->Par()->m_Asked);
        // Everyone answered: polling ends.
        for (int address : {8, 9})
            f.SetState(address, {});
        disp.ApplyPack(test::Received(test::StatePack({}, 0, 1, 0, 1), 6));
        f.form->OnStateTimer();
        QVERIFY(!disp.HasNoDataDevice());
        QVERIFY(!f.form->StatePollActive());
    }

    void lampsLightForAMomentAfterEachPacket()
    {
        Fixture f;
        f.app->PostToApp(platform::AppEvent::PacketSent);
        f.app->PostToApp(platform::AppEvent::PacketReceived);
        QTRY_VERIFY(f.form->SendLamp()->IsLit() && f.form->ReceiveLamp()->IsLit());
        QTRY_VERIFY(!f.form->SendLamp()->IsLit() && !f.form->ReceiveLamp()->IsLit());
        QCOMPARE(f.form->SendLamp()->OnColour(), 0x00FF00u);
        QCOMPARE(f.form->ReceiveLamp()->OnColour(), 0x0000FFu);
        // Without an active receiver the forward is dropped.
        f.app->Core().SetActiveReceiver(nullptr);
        f.app->PostToApp(platform::AppEvent::PacketSent);
        const platform::qt::testing::PostedMarker marker(f.form.get());
        QTRY_VERIFY(marker.Reached());
        QVERIFY(!f.form->SendLamp()->IsLit());
    }

    void packsQueuedAreDecodedByTheForm()
    {
        Fixture f;
        f.app->Core().Queue().Push(test::Received(test::StatePack({SF_DISPATCHER_CALL})));
        f.app->PostToApp(platform::AppEvent::MessagesQueued);
        QTRY_VERIFY(f.app->Core().Queue().IsEmpty());
        QVERIFY(!f.app->Core().Disp().FindDevice(5, 3, 2, 7)->m_Unit.identPending);
    }

    void countersReachTheButtonsAndOpenTheirViews()
    {
        Fixture f;
        f.form->OnShowDiagram();
        f.form->OnShowFaulty();
        f.form->OnShowCalls();
        QVERIFY(f.shown.empty());
        f.SetState(7, {SF_DISPATCHER_CALL});
        f.app->Core().CountTick();
        QTRY_COMPARE(f.form->TotalButton()->Count(), 4);
        QCOMPARE(f.form->FaultyButton()->Count(), 0);
        QCOMPARE(f.form->CallsButton()->Count(), 1);
        QTest::mouseClick(f.form->TotalButton(), Qt::LeftButton);
        QTest::mouseClick(f.form->FaultyButton(), Qt::LeftButton);
        QTest::mouseClick(f.form->CallsButton(), Qt::LeftButton);
        QCOMPARE(f.shown, (std::vector<int>{kCmdShowDiagram, kCmdShowCalls}));
        // The calls button draws its count in red.
        QCOMPARE(f.form->CallsButton()->palette().color(QPalette::WindowText), QColor(255, 0, 0));
    }

    void totalButtonDrawing()
    {
        std::atomic<bool> complete{false};
        CAllButton button(complete);
        button.resize(120, 30);
        const int h = 30, right = 120;
        const QPoint centre((right - h - 4 + right - 4 + right - h / 2 - 4) / 3, (4 + 4 + h - 4) / 3);
        // No triangle at 0: the centre shows the background.
        const QColor background = Render(button).pixelColor(centre);
        QVERIFY(background != QColor(255, 128, 0));
        button.SetCount(12);
        QImage image = Render(button);
        QCOMPARE(image.pixelColor(centre), QColor(255, 128, 0));
        complete = true;
        button.update();
        image = Render(button);
        QCOMPARE(image.pixelColor(centre), QColor(0, 128, 255));
        // The frame in the text colour at the top edge, the count left of the triangle.
        QCOMPARE(image.pixelColor(60, 0), button.palette().color(QPalette::WindowText));
        bool ink = false;
        for (int x = 5; x < 25 && !ink; ++x)
            for (int y = 2; y <= h / 2 && !ink; ++y)
                ink = image.pixelColor(x, y) == button.palette().color(QPalette::WindowText);
        QVERIFY(ink);
        // Nothing of the count below its base line at H/2 (no descender in digits).
        for (int x = 5; x < 25; ++x)
            QVERIFY(image.pixelColor(x, h / 2 + 3) != button.palette().color(QPalette::WindowText));
        QDir().mkpath(ZORV_SCREENSHOT_DIR);
        image.save(QStringLiteral(ZORV_SCREENSHOT_DIR "/pocketa-total-button.png"));
    }

    void errorListOpensFromTheCountersWithThePaths()
    {
        Fixture f;
        f.SetState(7, {SF_DISPATCHER_CALL});
        f.SetState(8, {SF_NO_CONTROL_VOLTAGE});
        const auto rowsOfList = [&f](int mode) {
            QStringList rows;
            // The rows of the modal list once it shows, then it is closed.
            QTimer::singleShot(0, [&rows] {
                QWidget* modal = QApplication::activeModalWidget();
                if (auto* list = modal != nullptr ? modal->findChild<QListWidget*>() : nullptr)
                    for (int i = 0; i < list->count(); ++i)
                        rows << list->item(i)->text();
                if (auto* dialog = qobject_cast<QDialog*>(modal))
                    dialog->reject();
            });
            f.app->MakeFormServices().showList(mode, f.form.get());
            return rows;
        };
        QCOMPARE(rowsOfList(1), QStringList{QStringLiteral("Лифт 1,Дом 1,Корень")});
        QCOMPARE(rowsOfList(0), QStringList{QStringLiteral("Лифт 3,Корень")});
    }

    void formScreenshot()
    {
        Fixture f;
        f.texts[7] = "<?xml version=\"1.0\"?><D N=\"Дом 2\" T=\"40\" I=\"7\"><D N=\"Подъезд 1\" T=\"50\" I=\"10\"/>"
                     "<D N=\"Машинное\" T=\"61\" I=\"11\"/></D>";
        f.form->Tree()->ExpandNode(f.Node(7));
        f.Item("Дом 1")->setExpanded(true);
        f.SetState(7, {SF_DISPATCHER_CALL});
        f.SetState(8, {SF_NO_CONTROL_VOLTAGE});
        f.app->Core().CountTick();
        QTRY_COMPARE(f.form->CallsButton()->Count(), 1);
        QDir().mkpath(ZORV_SCREENSHOT_DIR);
        for (QSize size : {QSize(240, 300), QSize(320, 220), QSize(480, 600)}) {
            f.form->resize(size);
            QVERIFY(f.form->grab().save(
                QStringLiteral(ZORV_SCREENSHOT_DIR "/pocketa-form-%1x%2.png").arg(size.width()).arg(size.height())));
            // The tree fills what the counter row leaves.
            QCOMPARE(f.form->Tree()->geometry().bottom(), size.height() - 1);
            QVERIFY(f.form->CallsButton()->geometry().right() < f.form->SendLamp()->geometry().left());
        }
    }
};

QTEST_MAIN(FormNodeTest)
#include "form_node_test.moc"
