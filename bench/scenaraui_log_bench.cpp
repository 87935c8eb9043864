// Scenara's main window while a run logs 100,000 lines from its thread (offscreen): the time
// until every line is in the list, the longest the window went without answering a timer
// meanwhile, and the time from a press on a button to the button painted pressed (what a user
// waits for a click to show).

#include "core/app/scripted_message_boxes.h"
#include "core/shell/qt_message_boxes.h"
#include "tools/scenara/scenara_app.h"
#include "tools/scenara/ui/scenara_dlg.h"
#include "platform/testsupport/test_dir.h"

#include <QApplication>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QDir>
#include <QElapsedTimer>
#include <QTimer>
#include <QTreeWidget>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kLines = 100000;

QApplication& Application()
{
    static int argc = 1;
    static char name[] = "scenaraui_log_bench";
    static char* argv[] = {name, nullptr};
    // Offscreen unless a platform is asked for (xcb under a virtual display shows a real
    // window system's cost).
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(argc, argv);
    return app;
}

// Scenara without a resource library, its program folder a temporary one of the run.
struct BenchScenara {
    static scenara::ScenaraEnvironment Environment(CMessageBoxService& boxes, const std::filesystem::path& folder)
    {
        scenara::ScenaraEnvironment environment;
        environment.boxes = &boxes;
        environment.programFolder = folder;
        environment.libraryFolders = std::vector<std::filesystem::path>{};
        environment.systemLibrarySearch = false;
        return environment;
    }
    BenchScenara(CMessageBoxService& boxes, const char* folderPrefix)
        : folder(folderPrefix), app(Environment(boxes, folder.Path()))
    {
    }
    const platform::testing::ScopedTempDir folder;
    scenara::CScenaraApp app;
};

// The answer lines of a run over a full list.
std::vector<std::string> FullList()
{
    std::vector<std::string> lines;
    lines.reserve(kLines);
    for (int i = 0; i < kLines; ++i)
        lines.push_back("Пришедший ответ - 'at CUDE CUDE    00 1110   " + std::to_string(100000 + i) + "'");
    return lines;
}

void BM_MainWindowLog(benchmark::State& state)
{
    Application();
    CScriptedMessageBoxes boxes;
    BenchScenara scenara(boxes, "scenaraui_log_bench_");
    if (!scenara.app.InitInstance(std::vector<std::string>{"Scenara", "-u5"})) {
        state.SkipWithError("the application did not start");
        return;
    }
    CScenaraDlg dialog(scenara.app);
    dialog.show();
    const std::vector<std::string> lines = FullList();
    qint64 longestGap = 0;
    for (auto _ : state) {
        dialog.List()->clear();
        QElapsedTimer sinceTick;
        QTimer ticks;
        ticks.setInterval(10);
        QObject::connect(&ticks, &QTimer::timeout, [&] { longestGap = std::max(longestGap, sinceTick.restart()); });
        sinceTick.start();
        ticks.start();
        std::thread run([&] {
            for (const std::string& line : lines)
                scenara.app.AddLogLine(line);
        });
        while (dialog.List()->topLevelItemCount() < kLines)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        run.join();
        ticks.stop();
    }
    state.counters["longest_gap_ms"] = static_cast<double>(longestGap);
    state.counters["lines"] = kLines;
}
BENCHMARK(BM_MainWindowLog)->Unit(benchmark::kMillisecond)->Iterations(3);

// Catches the button's first paint after a press was posted to it.
class PaintWatch : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && pressed.isValid()) {
            waits.push_back(pressed.nsecsElapsed() / 1000000.0);
            pressed.invalidate();
        }
        return false;
    }
    QElapsedTimer pressed;
    std::vector<double> waits;
};

void BM_MainWindowPressToPaint(benchmark::State& state)
{
    Application();
    CScriptedMessageBoxes boxes;
    BenchScenara scenara(boxes, "scenaraui_press_bench_");
    if (!scenara.app.InitInstance(std::vector<std::string>{"Scenara", "-u5"})) {
        state.SkipWithError("the application did not start");
        return;
    }
    CScenaraDlg dialog(scenara.app);
    dialog.show();
    // "Помощь" has no action of its own: a press only paints it down and up.
    QPushButton* button = dialog.findChild<QPushButton*>(QStringLiteral("button_57670"));
    PaintWatch watch;
    button->installEventFilter(&watch);
    const std::vector<std::string> lines = FullList();
    const QPointF centre(button->width() / 2.0, button->height() / 2.0);
    for (auto _ : state) {
        dialog.List()->clear();
        // The first 100,000 lines at once; the presses come while the run goes on at a
        // station's pace (a few lines every few milliseconds) over the full list.
        std::thread fill([&] {
            for (const std::string& line : lines)
                scenara.app.AddLogLine(line);
        });
        while (dialog.List()->topLevelItemCount() < kLines)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        fill.join();
        watch.waits.clear();
        // A press every 50 ms while the run goes on, each the moment the last one has painted.
        QTimer presses;
        presses.setInterval(50);
        bool down = false;
        QObject::connect(&presses, &QTimer::timeout, [&] {
            if (watch.pressed.isValid())
                return;
            const QPointF global = button->mapToGlobal(centre);
            const auto type = down ? QEvent::MouseButtonRelease : QEvent::MouseButtonPress;
            QCoreApplication::postEvent(button,
                                        new QMouseEvent(type, centre, centre, global, Qt::LeftButton,
                                                        down ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier));
            down = !down;
            watch.pressed.start();
        });
        presses.start();
        constexpr int kSteps = 1000;
        std::thread run([&] {
            for (int step = 0; step < kSteps; ++step) {
                for (int i = 0; i < 3; ++i)
                    scenara.app.AddLogLine(lines[static_cast<std::size_t>(step * 3 + i)]);
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
        while (dialog.List()->topLevelItemCount() < kLines + 3 * kSteps)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        run.join();
        presses.stop();
    }
    std::vector<double> waits = watch.waits;
    std::sort(waits.begin(), waits.end());
    state.counters["presses"] = static_cast<double>(waits.size());
    state.counters["press_to_paint_max_ms"] = waits.empty() ? 0.0 : waits.back();
    state.counters["press_to_paint_median_ms"] = waits.empty() ? 0.0 : waits[waits.size() / 2];
}
BENCHMARK(BM_MainWindowPressToPaint)->Unit(benchmark::kMillisecond)->Iterations(1);

// Catches the first paint of a question box after "Отменить" was pressed, and closes it.
class QuestionWatch : public QObject {
public:
    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (event->type() != QEvent::Paint || !clicked.isValid())
            return false;
        auto* widget = qobject_cast<QWidget*>(object);
        QMessageBox* box = widget != nullptr ? qobject_cast<QMessageBox*>(widget->window()) : nullptr;
        if (box == nullptr)
            return false;
        waits.push_back(clicked.nsecsElapsed() / 1000000.0);
        clicked.invalidate();
        QTimer::singleShot(0, box, [box] { box->reject(); });
        return false;
    }
    QElapsedTimer clicked;
    std::vector<double> waits;
};

// "Отменить" during a run at a station's pace over a full list: the time from the click to the
// question painted, the box the user waits for.
void BM_MainWindowAbortToQuestion(benchmark::State& state)
{
    Application();
    CQtMessageBoxService boxes(QStringLiteral("Scenara"));
    BenchScenara scenara(boxes, "scenaraui_question_bench_");
    if (!scenara.app.InitInstance(std::vector<std::string>{"Scenara", "-u5"})) {
        state.SkipWithError("the application did not start");
        return;
    }
    CScenaraDlg dialog(scenara.app);
    boxes.SetOwner(&dialog);
    dialog.show();
    QuestionWatch watch;
    qApp->installEventFilter(&watch);
    const std::vector<std::string> lines = FullList();
    for (auto _ : state) {
        dialog.List()->clear();
        watch.waits.clear();
        std::atomic<bool> stop{false};
        std::thread run([&] {
            for (std::size_t i = 0; !stop.load(); i = (i + 3) % lines.size()) {
                for (std::size_t k = 0; k < 3; ++k)
                    scenara.app.AddLogLine(lines[(i + k) % lines.size()]);
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
        // Ten clicks, each once the last question has gone.
        QTimer clicks;
        clicks.setInterval(200);
        QObject::connect(&clicks, &QTimer::timeout, [&] {
            if (watch.clicked.isValid() || QApplication::activeModalWidget() != nullptr)
                return;
            dialog.AbortButton()->setEnabled(true);
            watch.clicked.start();
            dialog.AbortButton()->click();
        });
        clicks.start();
        while (watch.waits.size() < 10)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        clicks.stop();
        stop = true;
        run.join();
    }
    qApp->removeEventFilter(&watch);
    std::vector<double> waits = watch.waits;
    std::sort(waits.begin(), waits.end());
    state.counters["click_to_question_max_ms"] = waits.empty() ? 0.0 : waits.back();
    state.counters["click_to_question_median_ms"] = waits.empty() ? 0.0 : waits[waits.size() / 2];
    state.counters["click_to_question_first_ms"] = watch.waits.empty() ? 0.0 : watch.waits.front();
}
BENCHMARK(BM_MainWindowAbortToQuestion)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
