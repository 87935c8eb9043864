// Scenara's main window while a run logs 100,000 lines from its thread (offscreen): the time
// until every line is in the list, and the longest the window went without answering a
// timer meanwhile (its events wait that long for a click).

#include "core/app/scripted_message_boxes.h"
#include "tools/scenara/scenara_app.h"
#include "tools/scenara/ui/scenara_dlg.h"
#include "platform/testsupport/test_dir.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTimer>
#include <QTreeWidget>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

namespace {

constexpr int kLines = 100000;

QApplication& Application()
{
    static int argc = 1;
    static char name[] = "scenaraui_log_bench";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(argc, argv);
    return app;
}

void BM_MainWindowLog(benchmark::State& state)
{
    Application();
    CScriptedMessageBoxes boxes;
    scenara::ScenaraEnvironment environment;
    environment.boxes = &boxes;
    const platform::testing::ScopedTempDir folder("scenaraui_log_bench_");
    environment.programFolder = folder.Path();
    environment.libraryFolders = std::vector<std::filesystem::path>{};
    environment.systemLibrarySearch = false;
    scenara::CScenaraApp app(environment);
    if (!app.InitInstance(std::vector<std::string>{"Scenara", "-u5"})) {
        state.SkipWithError("the application did not start");
        return;
    }
    CScenaraDlg dialog(app);
    dialog.show();
    std::vector<std::string> lines;
    lines.reserve(kLines);
    for (int i = 0; i < kLines; ++i)
        lines.push_back("Пришедший ответ - 'at CUDE CUDE    00 1110   " + std::to_string(100000 + i) + "'");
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
                app.AddLogLine(line);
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

} // namespace

BENCHMARK_MAIN();
