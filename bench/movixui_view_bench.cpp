// The shaft view with as many lifts as fit a 1920-pixel screen at the smallest size mode:
// the time of one whole paint, and the CPU share of engine and windows together while
// every lift reports once a second (offscreen); and the repaint of one changed column among
// 100 and 500.

#include "movix/model/scenario.h"
#include "movix/ui/engine_board.h"
#include "movix/ui/testsupport/fake_lift_board.h"
#include "movix/ui/movix_app.h"
#include "movix/ui/movix_view.h"
#include "movix/model/testsupport/lift_steps.h"

#include <QApplication>
#include <QEventLoop>
#include <QImage>
#include <QTimer>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kScreenWidth = 1920;
// Columns of 80 pixels (size mode 2) and the frame's 20: 23 lifts.
constexpr int kLifts = (kScreenWidth - 20) / 80;

QApplication& Application()
{
    static int argc = 1;
    static char name[] = "movixui_view_bench";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(argc, argv);
    return app;
}

// A format-2 main state of lift `address`: moving up through `floor`, a call and an order.
CPackFrame Report(int address, int floor)
{
    char line[160];
    std::snprintf(line, sizeof line, "0 1:5:3:%d:10 01 04 00 00 02 00 %02X 00 0B 04 00 00 00 01 00 00 10 00 00 00",
                  address, floor);
    return ParseScenarioLine(line)->frame;
}

struct Monitor {
    CMovixApp app;
    CWindowSink sink{app};
    MovixEngine engine{sink};
    CEngineBoard board{engine};
    ShaftAssets assets;
    std::unique_ptr<CMovixView> view;

    Monitor()
    {
        assets.SetSizeMode(2);
        for (int a = 1; a <= kLifts; ++a) {
            LiftSettings s;
            s.subnet = 1;
            s.module = 5;
            s.slot = 3;
            s.address = a;
            s.permissions = a % 2 == 0;
            s.name = "Лифт " + std::to_string(a);
            CLift* lift = engine.AddLift(s);
            // 16 floors, then the main state.
            movix_test::LiftSteps::ProcessFrame(
                *lift, ParseScenarioLine("0 1:5:3:" + std::to_string(a) + ":5 02 20 00 00")->frame);
            movix_test::LiftSteps::ProcessFrame(*lift, Report(a, 1 + a % 12));
        }
        view = std::make_unique<CMovixView>(board, assets);
        view->resize(kScreenWidth, 1080);
        sink.SetView(view.get());
    }
};

void BM_WholePaint(benchmark::State& state)
{
    Application();
    Monitor monitor;
    QImage image(kScreenWidth, 1080, QImage::Format_RGB32);
    for (auto _ : state) {
        monitor.view->render(&image);
        benchmark::DoNotOptimize(image.bits());
    }
    state.counters["lifts"] = kLifts;
}
BENCHMARK(BM_WholePaint)->Unit(benchmark::kMillisecond);

void BM_EveryLiftReportsOncePerSecond(benchmark::State& state)
{
    Application();
    Monitor monitor;
    monitor.view->show();
    monitor.engine.StartThreads();
    double cpuSeconds = 0;
    double wallSeconds = 0;
    int second = 0;
    for (auto _ : state) {
        const std::clock_t cpu0 = std::clock();
        const auto wall0 = std::chrono::steady_clock::now();
        for (int a = 1; a <= kLifts; ++a) {
            monitor.engine.Lifts().Inbound().Push(Report(a, 1 + (a + second) % 12));
        }
        ++second;
        QEventLoop loop;
        QTimer::singleShot(1000, &loop, &QEventLoop::quit);
        loop.exec();
        cpuSeconds += static_cast<double>(std::clock() - cpu0) / CLOCKS_PER_SEC;
        wallSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    }
    monitor.engine.StopThreads();
    monitor.sink.SetView(nullptr);
    state.counters["core_share_percent"] = 100.0 * cpuSeconds / wallSeconds;
    state.counters["paints"] = monitor.view->PaintCount();
}
BENCHMARK(BM_EveryLiftReportsOncePerSecond)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

// One lift's car moves a floor: the view repaints the car's old and new squares, the way a
// report's redraw request reaches it; range(0) lifts of 16 floors at size mode 2.
void BM_ChangedColumnPaint(benchmark::State& state)
{
    Application();
    const int lifts = static_cast<int>(state.range(0));
    CFakeLiftBoard board;
    for (int i = 0; i < lifts; ++i) {
        LiftLook look;
        look.floors = 16;
        look.current = 1 + i % 16;
        look.name = "Лифт " + std::to_string(i + 1);
        look.permissions = i % 2 == 0;
        board.Add(look);
    }
    ShaftAssets assets;
    assets.SetSizeMode(2);
    CMovixView view(board, assets);
    view.resize(ContentWidth(assets.metrics, lifts), 1080);
    QImage whole(64, 64, QImage::Format_RGB32);
    view.render(&whole, QPoint(), QRegion(0, 0, 64, 64)); // the first paint measures the view
    int next = 0;
    for (auto _ : state) {
        LiftLook& lift = board.lifts[static_cast<std::size_t>(next)];
        const QRect before = look::CarRect(assets.metrics, 0, lift, lift.current, lift.floors);
        lift.current = lift.current % 16 + 1;
        const QRect after = look::CarRect(assets.metrics, 0, lift, lift.current, lift.floors);
        const QRegion changed = QRegion(before) + QRegion(after);
        QImage image(changed.boundingRect().size(), QImage::Format_RGB32);
        view.render(&image, QPoint(), changed);
        benchmark::DoNotOptimize(image.bits());
        next = (next + 1) % lifts;
    }
    state.counters["lifts"] = lifts;
}
BENCHMARK(BM_ChangedColumnPaint)->Arg(100)->Arg(500)->Unit(benchmark::kMicrosecond);

} // namespace
