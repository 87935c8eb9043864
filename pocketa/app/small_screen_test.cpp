// The three handheld programs' windows on the two small screens: 240 x 320 and 320 x 240.
// Run without a screen size it runs itself once for each, the offscreen screen made that
// size. On each, every window of Pocketa, Blokver and Stanver, every menu and the message
// and question boxes with the longest texts the programs show: it lies on the screen, each of its controls lies in it, no text is cut or smaller than the smallest
// legible size, a key's caption lines lie in the key apart from one another, and nothing
// needs a scroll bar. The unit console lays out its landscape places on a screen at least as
// wide as high, the station console its portrait places scaled to fit.

#include "consoles/blokver/blokver_dlg.h"
#include "consoles/common/connection_params.h"
#include "consoles/common/handheld_log.h"
#include "consoles/common/password_store.h"
#include "consoles/common/ui/connect_dialog.h"
#include "core/shell/qt_message_boxes.h"
#include "consoles/common/ui/console_layout.h"
#include "consoles/common/ui/testsupport/fake_console_link.h"
#include "consoles/stanver/stanver_dlg.h"
#include "consoles/widgets/console_paint.h"
#include "consoles/widgets/console_widgets.h"
#include "core/app/scripted_message_boxes.h"
#include "core/shell/about_dialog.h"
#include "core/text/text_format.h"
#include "pocketa/app/connect_list_dlg.h"
#include "pocketa/app/pocketa_app.h"
#include "pocketa/app/unit_dialogs.h"
#include "pocketa/lift/driv_lift.h"
#include "pocketa/model/testsupport/model_test_support.h"
#include "pocketa/twins/console_twins.h"
#include "pocketa/ui/diagram.h"
#include "pocketa/ui/error_list.h"
#include "platform/qt/text_fit.h"
#include "platform/qt/widget_map.h"
#include "pocketa/model/pocketa_text.h"
#include "pocketa/ui/connection_editor.h"
#include "pocketa/ui/menu_on_screen.h"
#include "platform/testsupport/test_dir.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QMessageBox>
#include <QTextEdit>
#include <QTimer>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QScrollBar>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTest>

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace {

constexpr const char* kSizeVariable = "ZORV_SMALL_SCREEN";

QString Describe(const QRect& r) { return QString("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()); }

QRect ScreenArea() { return QGuiApplication::primaryScreen()->availableGeometry(); }

void SaveShot(QWidget& window, const QString& name)
{
    const QString dir = QStringLiteral(ZORV_SCREENSHOT_DIR);
    QDir().mkpath(dir);
    const QSize screen = QGuiApplication::primaryScreen()->size();
    window.grab().save(QString("%1/%2_%3x%4.png").arg(dir, name).arg(screen.width()).arg(screen.height()));
}

class NoShell final : public IPocketaShell {
public:
    void LinkLost(const std::string&) override { }
    void SetCallSound(bool) override { }
};

class NoPoster final : public IPocketaPoster {
public:
    void PostToApp(platform::AppEvent) override { }
    void PostNodeAdded(int) override { }
};

// The pixel size a widget's text is drawn in.
int PixelsOf(const QWidget& widget) { return platform::qt::FontPixels(widget.font()); }

} // namespace

class SmallScreenTest : public QObject {
    Q_OBJECT

    ConsoleTiming Timing() const
    {
        ConsoleTiming timing;
        timing.tickMs = 60000;
        timing.sampleMs = 60000;
        return timing;
    }

    // Where a caption's ink comes next to the key's edge or under it: the key as drawn against
    // its face and edge alone. Each caption keeps at least a pixel of the face on either side.
    static QString CaptionTouchesTheEdge(CConsoleKey& key)
    {
        const QImage drawn = key.grab().toImage().convertToFormat(QImage::Format_RGB32);
        QImage bare(drawn.size(), QImage::Format_RGB32);
        const QRgb face = console::FromColorRef(key.FaceColour()).rgb();
        bare.fill(face);
        {
            QPainter painter(&bare);
            console::DrawKeyEdge(painter, QRect(QPoint(0, 0), drawn.size()), key.IsPressed());
        }
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x) {
                if (drawn.pixel(x, y) == bare.pixel(x, y))
                    continue;
                for (int side : {x - 1, x, x + 1})
                    if (side < 0 || side >= drawn.width() || bare.pixel(side, y) != face)
                        return QString("ink at %1,%2 next to the edge of a key %3 wide")
                            .arg(x)
                            .arg(y)
                            .arg(drawn.width());
            }
        return {};
    }

    // A key's caption lines lie in the key, apart from one another, none below the smallest
    // legible size, with face to spare on either side.
    static void CheckCaptions(CConsoleKey& key, const QString& what)
    {
        if (!key.CaptionRects().empty()) {
            const QString touching = CaptionTouchesTheEdge(key);
            QVERIFY2(touching.isEmpty(), qPrintable(what + " " + touching));
        }
        const std::vector<QRect> rects = key.CaptionRects();
        const std::vector<int> pixels = key.CaptionPixels();
        QCOMPARE(rects.size(), pixels.size());
        for (std::size_t i = 0; i < rects.size(); ++i) {
            QVERIFY2(key.rect().contains(rects[i]),
                     qPrintable(what + " caption " + Describe(rects[i]) + " in " + Describe(key.rect())));
            QVERIFY2(pixels[i] >= platform::qt::kSmallestTextPixels,
                     qPrintable(what + " caption of " + QString::number(pixels[i]) + " px"));
            for (std::size_t j = 0; j < i; ++j)
                QVERIFY2(!rects[i].intersects(rects[j]),
                         qPrintable(what + " captions " + Describe(rects[j]) + " and " + Describe(rects[i])));
        }
    }

    // The window shown on the screen; each visible control in it; each text whole and not
    // below the smallest legible size; nothing scrolled out of sight.
    static void CheckWindow(QWidget& window, const QString& name)
    {
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QApplication::processEvents();
        SaveShot(window, name);
        QVERIFY2(ScreenArea().contains(window.frameGeometry()),
                 qPrintable(name + " " + Describe(window.frameGeometry()) + " on " + Describe(ScreenArea())));
        for (QWidget* child : window.findChildren<QWidget*>()) {
            if (!child->isVisibleTo(&window) || child->window() != &window)
                continue;
            const QString what = name + " " + child->metaObject()->className() + " " + child->objectName();
            const QRect place(child->mapTo(&window, QPoint(0, 0)), child->size());
            QVERIFY2(window.rect().contains(place),
                     qPrintable(what + " " + Describe(place) + " in " + Describe(window.rect())));
            if (auto* bar = qobject_cast<QScrollBar*>(child))
                QVERIFY2(!bar->isVisibleTo(&window), qPrintable(what + " a scroll bar of " + Describe(place)));
            if (auto* key = qobject_cast<CConsoleKey*>(child))
                CheckCaptions(*key, what);
            const bool text =
                qobject_cast<QLabel*>(child) != nullptr || qobject_cast<QAbstractButton*>(child) != nullptr;
            if (!text || qobject_cast<CConsoleKey*>(child) != nullptr)
                continue;
            if (auto* label = qobject_cast<QLabel*>(child); label != nullptr && label->text().isEmpty())
                continue;
            QVERIFY2(PixelsOf(*child) >= platform::qt::kSmallestTextPixels,
                     qPrintable(what + " text of " + QString::number(PixelsOf(*child)) + " px"));
            if (auto* label = qobject_cast<QLabel*>(child))
                QVERIFY2(!label->text().contains(QChar(0x2026)), qPrintable(what + " shortened"));
            const int room = platform::qt::TextRoom(*child);
            if (room >= 0) {
                QString shown = qobject_cast<QLabel*>(child) ? static_cast<QLabel*>(child)->text()
                                                             : static_cast<QAbstractButton*>(child)->text();
                shown.remove('&');
                const int width = child->fontMetrics().horizontalAdvance(shown);
                QVERIFY2(
                    width <= room,
                    qPrintable(what + " \"" + shown + "\" " + QString::number(width) + " in " + QString::number(room)));
            }
            if (auto* box = qobject_cast<QCheckBox*>(child)) {
                const int width = box->fontMetrics().horizontalAdvance(box->text());
                QVERIFY2(width < box->width(),
                         qPrintable(what + " " + QString::number(width) + " in " + QString::number(box->width())));
            }
        }
    }

    // Each menu on the screen, its items' texts whole.
    static void CheckMenu(QMenu& menu, const QString& name)
    {
        QVERIFY(QTest::qWaitForWindowExposed(&menu));
        QVERIFY2(ScreenArea().contains(menu.geometry()),
                 qPrintable(name + " " + Describe(menu.geometry()) + " on " + Describe(ScreenArea())));
        QVERIFY2(platform::qt::FontPixels(menu.font()) >= platform::qt::kSmallestTextPixels, qPrintable(name));
        for (QAction* action : menu.actions()) {
            if (action->isSeparator() || !action->isVisible())
                continue;
            QVERIFY2(!action->text().contains(QChar(0x2026)) || action->text().endsWith("..."),
                     qPrintable(name + " \"" + action->text() + "\" shortened"));
            const QRect item = menu.actionGeometry(action);
            QVERIFY2(menu.rect().contains(item), qPrintable(name + " \"" + action->text() + "\" " + Describe(item)));
        }
        SaveShot(menu, name);
    }

    // The window on the screen, its keys in it, their captions in them.
    void CheckConsole(CConsoleDlg& dialog, const QString& name)
    {
        CheckWindow(dialog, name);
        QCOMPARE(dialog.findChildren<CConsoleKey*>().size(), 16);
    }

    // What is wrong with a shown box: it and its buttons on the screen, its text whole in a
    // wrapped label or a scrolled view, legible. Empty when nothing is.
    static QString BoxFaults(QMessageBox& box, const QString& name)
    {
        QStringList faults;
        const QRect area = ScreenArea();
        if (!area.contains(box.frameGeometry()))
            faults << "box " + Describe(box.frameGeometry()) + " on " + Describe(area);
        const QList<QAbstractButton*> buttons = box.buttons();
        if (buttons.isEmpty())
            faults << "no button";
        for (QAbstractButton* button : buttons) {
            const QRect place(button->mapTo(&box, QPoint(0, 0)), button->size());
            const QRect onScreen(button->mapToGlobal(QPoint(0, 0)), button->size());
            if (!button->isVisible() || !box.rect().contains(place) || !area.contains(onScreen))
                faults << "button \"" + button->text() + "\" " + Describe(onScreen);
            const QString shown = QString(button->text()).remove('&');
            if (button->fontMetrics().horizontalAdvance(shown) > button->width())
                faults << "button \"" + button->text() + "\" cut";
        }
        auto* scrolled = box.findChild<QTextEdit*>("scrolledBoxText");
        auto* label = box.findChild<QLabel*>("qt_msgbox_label");
        QWidget* text = scrolled != nullptr && scrolled->isVisible() ? static_cast<QWidget*>(scrolled) : label;
        if (text == nullptr || !text->isVisible()) {
            faults << "no text shown";
        } else {
            const QRect place(text->mapTo(&box, QPoint(0, 0)), text->size());
            if (!box.rect().contains(place))
                faults << "text " + Describe(place) + " in " + Describe(box.rect());
            if (text == label) {
                const int needed =
                    label->wordWrap() ? label->heightForWidth(label->width()) : label->sizeHint().height();
                if (needed > label->height() || (!label->wordWrap() && label->sizeHint().width() > label->width()))
                    faults << "text cut: " + QString::number(needed) + " in " + QString::number(label->height());
            } else {
                // The whole text, every line as wide as the view at most, the rest reached by scrolling.
                if (scrolled->toPlainText() != label->text())
                    faults << "scrolled text differs";
                const QScrollBar* across = scrolled->horizontalScrollBar();
                if (across->maximum() > 0 || scrolled->document()->size().width() > scrolled->viewport()->width())
                    faults << "scrolled text wider than its view";
                const QScrollBar* down = scrolled->verticalScrollBar();
                const bool taller = scrolled->document()->size().height() > scrolled->viewport()->height();
                if (taller && (!down->isVisible() || down->maximum() == 0))
                    faults << "scrolled text taller than its view without a scroll bar";
                if (taller && scrolled->viewport()->height() < 2 * scrolled->fontMetrics().height())
                    faults << "a view of less than two lines for a longer text";
                // Scrolling only where the screen has no room for more lines.
                if (taller && box.frameGeometry().height() < area.height() - scrolled->fontMetrics().height())
                    faults << "scrolled in a box of " + Describe(box.frameGeometry()) + " on " + Describe(area);
            }
            if (PixelsOf(*text) < platform::qt::kSmallestTextPixels)
                faults << "text of " + QString::number(PixelsOf(*text)) + " px";
            // A test that clicks from outside reads the text from the widget map, scrolled or not.
            if (label != nullptr &&
                !platform::qt::WidgetMap::Describe().contains(QString(label->text()).replace('\n', ' ')))
                faults << "text not in the widget map";
        }
        SaveShot(box, "box_" + name);
        return faults.join("; ");
    }

private slots:
    // Every box a handheld program shows, with the longest texts it gives, lies on the screen
    // with its buttons; a text taller than the screen scrolls inside the box. The first button
    // closes it, clicked where it is drawn.
    void boxesLieOnTheScreenWithTheirButtons()
    {
        const std::string folder = "/home/dispatcher/Pocketa";
        const std::string list = folder + "/ListConnect.XML";
        const std::string params = folder + "/Blokver/Param.XML";
        struct Row {
            QString name;
            std::string text;
            BoxButtons buttons;
            BoxIcon icon;
            BoxAnswer first;
        };
        const Row rows[] = {
            {"list_read_in_part",
             WithDroppedCopy(
                 FormatText(LoadResString(32842),
                            {"Ошибка при чтении параметра PortServ элемента Pult", KeptCopyName(list, 0).string()}),
                 KeptCopyName(list, kKeptDamagedCopies - 1)),
             BoxButtons::Ok, BoxIcon::Warning, BoxAnswer::Ok},
            {"list_number_twice",
             FormatText(LoadResString(32842), {"Номер подключения 0 повторяется", KeptCopyName(list, 0).string()}),
             BoxButtons::Ok, BoxIcon::Warning, BoxAnswer::Ok},
            {"params_kept_aside",
             WithDroppedCopy(
                 FormatText("Файл параметров повреждён (%s) и сохранён как %s. Параметры заданы заново.",
                            {"XML " + params + ": не найден конец открывающего тега элемента Disp (строка 1)",
                             KeptCopyName(params, 0).string()}),
                 KeptCopyName(params, kKeptDamagedCopies - 1)),
             BoxButtons::Ok, BoxIcon::Warning, BoxAnswer::Ok},
            {"system_error", FormatSystemError("Ошибка при открытии файла " + params, ECONNREFUSED), BoxButtons::Ok,
             BoxIcon::Error, BoxAnswer::Ok},
            // One word wider than the screen: the box is wide and low until its text wraps.
            {"long_path",
             FormatSystemError("Ошибка при открытии файла " + folder +
                                   "/резервные_копии_параметров_участка_Северный_за_декабрь/Blokver/Param.XML",
                               ENOENT),
             BoxButtons::Ok, BoxIcon::Error, BoxAnswer::Ok},
            {"delete_question", LoadResString(32786) + "Диспетчерская Северного района, пульт старшего диспетчера ?",
             BoxButtons::YesNo, BoxIcon::Question, BoxAnswer::Yes},
            {"save_question", "Сохранить ?", BoxButtons::YesNoCancel, BoxIcon::Question, BoxAnswer::Yes},
        };
        for (const Row& row : rows) {
            CQtMessageBoxService boxes("Pocketa");
            QString faults = "not shown";
            std::function<void()> look;
            look = [&] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                if (box == nullptr || !box->isVisible()) {
                    QTimer::singleShot(10, look);
                    return;
                }
                QApplication::processEvents();
                faults = BoxFaults(*box, row.name);
                QAbstractButton* first = box->buttons().value(0);
                for (QAbstractButton* button : box->buttons())
                    if (box->buttonRole(button) == QMessageBox::AcceptRole ||
                        box->buttonRole(button) == QMessageBox::YesRole)
                        first = button;
                QTest::mouseClick(first, Qt::LeftButton);
                if (box->isVisible())
                    box->reject();
            };
            QTimer::singleShot(0, look);
            const BoxAnswer answer = boxes.Show(row.text, row.buttons, row.icon);
            QVERIFY2(faults.isEmpty(), qPrintable(row.name + ": " + faults));
            QVERIFY2(answer == row.first, qPrintable(row.name));
        }
    }

    void unitConsoleFitsAndTurnsWithTheScreen()
    {
        CFakeConsoleLink link;
        CScriptedMessageBoxes boxes;
        CBlokverDlg dialog(link, boxes, Timing());
        CheckConsole(dialog, "blokver");
        const bool landscape = IsLandscape(QGuiApplication::primaryScreen()->size());
        QCOMPARE(IsLandscape(dialog.size()), landscape);
        // The panel above the keys; landscape keys wider than high.
        CDisplay* panel = &dialog.Display();
        const auto keys = dialog.findChildren<CConsoleKey*>();
        for (const CConsoleKey* key : keys) {
            QVERIFY(key->geometry().top() > panel->geometry().bottom());
            if (landscape)
                QVERIFY(key->width() > key->height());
        }
        // A whole line of the unit's display fits the panel, and so does the console's own text.
        for (const QString& line : {QString(CDisplay::kColumns, QChar('W')), QString("ПОДКЛЮЧЕНИЕ")}) {
            panel->SetText(line, line);
            const int width = QFontMetrics(panel->TextFont()).horizontalAdvance(line);
            QVERIFY2(width <= panel->contentsRect().width(),
                     qPrintable(line + " " + QString::number(width) + " in " + QString::number(panel->width())));
            const int lines = 2 * QFontMetrics(panel->TextFont()).height();
            QVERIFY2(lines <= panel->height(),
                     qPrintable(QString::number(lines) + " in " + QString::number(panel->height())));
        }
        panel->SetText("ПОДКЛЮЧЕНИЕ", "..");
        SaveShot(dialog, "blokver_connecting");
        // The shifted captions, and those of a unit of kind 16, fit as well.
        for (CTwoFuncTool* key : dialog.findChildren<CTwoFuncTool*>())
            key->SetShift(true);
        CheckConsole(dialog, "blokver_shifted");
    }

    void consolesConnectionDialogShowsItsTextsWhole()
    {
        const platform::testing::ScopedTempDir dirTemp("zorv_small_connect_");
        const std::filesystem::path dir = dirTemp.Path();
        CPasswordStore passwords(dir / "key");
        CScriptedMessageBoxes boxes;
        ConnectionParams params;
        CConnectDlg dialog(params, dir / "Param.XML", passwords, boxes, {});
        CheckWindow(dialog, "connect");
    }

    void stationConsoleKeepsItsPortraitPlacesOnTheScreen()
    {
        CFakeConsoleLink link;
        link.m_KeysNeedFlag = true;
        CScriptedMessageBoxes boxes;
        CStanverDlg dialog(link, boxes, Timing());
        CheckConsole(dialog, "stanver");
        // The shifted captions are as wide as they get.
        for (CTwoFuncSvt* key : dialog.findChildren<CTwoFuncSvt*>())
            key->SetShift(true);
        CheckConsole(dialog, "stanver_shifted");
    }

    void pocketasDialogsLieOnTheScreenWithTheirTextsWhole()
    {
        const platform::testing::ScopedTempDir dirTemp("zorv_small_pocketa_");
        const std::filesystem::path dir = dirTemp.Path();
        CScriptedMessageBoxes boxes;
        NoShell shell;
        NoPoster poster;
        {
            CPocketaCore core(boxes, shell, poster, dir / "user.key");
            core.Start(dir);
            {
                pocketa::app::CListConnectDlg list(core.Connections(), core.Disp(), boxes, core.BadLog(), {});
                list.Init((dir / "ListConnect.XML").string());
                CheckWindow(list, "pocketa_connections");
            }
            {
                pocketa::ui::ConnectionFields fields{QString("Диспетчерская Северного района"),
                                                     0x0A000005,
                                                     5000,
                                                     5001,
                                                     QString("оператор"),
                                                     QString("12"),
                                                     true};
                pocketa::ui::CParDisp editor(fields, true, {}, boxes);
                CheckWindow(editor, "pocketa_editor");
            }
            {
                std::unique_ptr<CAboutDlg> about = pocketa::app::MakeAboutBox(nullptr);
                CheckWindow(*about, "pocketa_about");
            }
            core.Disp().Stop();
        }
        {
            pocketa::ui::CDiagram diagram([] { return pocketa::ui::LiftCounters{120, 17, 2, 9}; }, nullptr, 600000);
            CheckWindow(diagram, "pocketa_diagram");
        }
        for (const int mode : {pocketa::ui::CListError::Faulty, pocketa::ui::CListError::Calling}) {
            static int devices[2];
            auto lifts = [] {
                return std::vector<pocketa::ui::LiftEntry>{
                    {&devices[0], 2, "Лифт 1, Подъезд 3, Дом 12 по улице Северной, Район Север, Диспетчерская"},
                    {&devices[1], 0, "Лифт 2, Подъезд 3, Дом 12 по улице Северной, Район Север, Диспетчерская"}};
            };
            pocketa::ui::CDialListError dialog(mode, {lifts, {}, false, {}});
            const QString name = mode == pocketa::ui::CListError::Faulty ? "pocketa_faulty" : "pocketa_calling";
            CheckWindow(dialog, name);
            if (QTest::currentTestFailed())
                return;
            const QPoint row = dialog.List()->visualItemRect(dialog.List()->item(0)).center();
            QMenu* menu = dialog.List()->MenuForRowAt(row);
            QVERIFY(menu != nullptr);
            pocketa::ui::PopupOnScreen(*menu, dialog.List()->viewport()->mapToGlobal(row));
            CheckMenu(*menu, name + "_menu");
            delete menu;
        }
    }

    void pocketasLiftDialogAndTwinsLieOnTheScreen()
    {
        test::Network net;
        platform::GuiQueue<CPack> queue;
        CScriptedMessageBoxes boxes;
        {
            pocketa::lift::LiftDialogContext context;
            context.model = &net.model;
            context.queue = &queue;
            pocketa::lift::CDrivLift lift(net.Lift(), context);
            CheckWindow(lift, "pocketa_lift");
            if (QTest::currentTestFailed())
                return;
            // The voice buttons and their level bar are there to use on either shape.
            for (const char* id : {"1015", "1016", "1017", "1019"}) {
                QWidget* control = lift.findChild<QWidget*>(id);
                QVERIFY(control != nullptr);
                QVERIFY2(control->isVisible(), id);
            }
        }
        pocketa::twins::TwinTiming timing;
        timing.console = Timing();
        timing.reprobeMs = 60000;
        timing.keepAliveMs = 60000;
        {
            pocketa::twins::CBlokverDlg unit(net.Lift(), net.model, queue, boxes, timing);
            CheckConsole(unit, "pocketa_unit_twin");
            for (CTwoFuncTool* key : unit.findChildren<CTwoFuncTool*>())
                key->SetShift(true);
            CheckConsole(unit, "pocketa_unit_twin_shifted");
        }
        {
            pocketa::twins::CStanverDlg station(net.Lift(), net.model, queue, boxes, timing);
            CheckConsole(station, "pocketa_station_twin");
            for (CTwoFuncSvt* key : station.findChildren<CTwoFuncSvt*>())
                key->SetShift(true);
            CheckConsole(station, "pocketa_station_twin_shifted");
        }
    }

    void pocketasFrameAndUnitMenuLieOnTheScreen()
    {
        pocketa::ui::CMainFrame frame;
        frame.resize(240, 320);
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        QVERIFY2(ScreenArea().contains(frame.frameGeometry()), qPrintable(Describe(frame.frameGeometry())));
        // The command bar's menus, each where it opens.
        QMenuBar* bar = frame.menuBar();
        for (QAction* top : bar->actions()) {
            QMenu* menu = top->menu();
            QVERIFY(menu != nullptr);
            menu->popup(bar->mapToGlobal(bar->actionGeometry(top).bottomLeft()));
            CheckMenu(*menu, "pocketa_frame_menu");
            for (QAction* item : menu->actions())
                if (QMenu* sub = item->menu()) {
                    sub->popup(menu->mapToGlobal(menu->actionGeometry(item).topRight()));
                    CheckMenu(*sub, "pocketa_frame_" + item->text());
                    sub->close();
                }
            menu->close();
        }

        const QRect area = ScreenArea();
        for (const QPoint& at :
             {QPoint(area.right() - 5, area.center().y()), QPoint(area.left() + 5, area.bottom() - 5)}) {
            QMenu menu(&frame);
            menu.addAction(QString::fromStdString(LoadResString(pocketa::app::kUnitControl)));
            menu.addSeparator();
            menu.addAction(QString::fromStdString(LoadResString(pocketa::app::kStationConsole)));
            menu.addAction(QString::fromStdString(LoadResString(pocketa::app::kUnitConsole)));
            pocketa::ui::PopupOnScreen(menu, at);
            CheckMenu(menu, "pocketa_menu");
            menu.close();
        }
    }
};

int main(int argc, char** argv)
{
    const char* size = std::getenv(kSizeVariable);
    if (size == nullptr) {
        int failed = 0;
        for (const char* each : {"240x320", "320x240"}) {
            const pid_t child = ::fork();
            if (child == 0) {
                ::setenv(kSizeVariable, each, 1);
                ::execv("/proc/self/exe", argv);
                std::_Exit(127);
            }
            int status = 0;
            ::waitpid(child, &status, 0);
            failed += (WIFEXITED(status) && WEXITSTATUS(status) == 0) ? 0 : 1;
        }
        return failed;
    }
    const std::string text(size);
    const auto x = text.find('x');
    const platform::testing::ScopedTempDir configDir("zorv_small_screen_");
    const QString config = QString::fromStdString((configDir.Path() / "screen.json").string());
    QFile file(config);
    if (x == std::string::npos || !file.open(QIODevice::WriteOnly))
        return 2;
    file.write(QString(R"({"screens":[{"name":"handheld","x":0,"y":0,"width":%1,"height":%2,"logicalDpi":96,)"
                       R"("logicalBaseDpi":96,"dpr":1}]})")
                   .arg(QString::fromStdString(text.substr(0, x)), QString::fromStdString(text.substr(x + 1)))
                   .toUtf8());
    file.close();
    ::setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).toUtf8().constData(), 1);
    int rc = 0;
    {
        QApplication app(argc, argv);
        SmallScreenTest test;
        rc = QTest::qExec(&test, argc, argv);
    }
    return rc;
}

#include "small_screen_test.moc"
