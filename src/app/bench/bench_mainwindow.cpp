// Throughput of the main window's measurement cycle: the real window offscreen with two virtual
// measurers runs for a fixed time per probe frequency. Reported per run:
//   pairs_per_s    curve pairs shown per second
//   ceiling_per_s  one pair per 2/f + 10 ms (two probe periods of the measurers plus the cycle's pause)
//   ratio          pairs_per_s / ceiling_per_s
//   cpu_ms_per_pair process CPU time per shown pair, in milliseconds
// Run from anywhere: the runtime tree is found beside the benchmark folder (../dist) unless
// TARNIS_DIST_DIR names it.

#include "app/mainwindow.h"
#include "core/common/logging.h"
#include "core/ivmeasurer/virtual.h"
#include "core/product/product.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QFileInfo>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdlib>
#include <memory>

namespace {

using tarnis::app::TarnisWindow;
using tarnis::core::ivmeasurer::IVMeasurerVirtual;
using tarnis::core::measurementmanager::MeasurementSystem;

double process_cpu_seconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// Runs the application's event loop (the window's cycle) for the given time, idle waits included.
void run_event_loop(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

void BM_MeasurementCycle(benchmark::State& state)
{
    const int frequency = static_cast<int>(state.range(0));
    const int run_ms = 5000;
    std::vector<std::shared_ptr<tarnis::core::ivmeasurer::IVMeasurerBase>> measurers;
    for (int i = 0; i < 2; ++i) {
        auto m = std::make_shared<IVMeasurerVirtual>();
        m->set_name(i == 0 ? "test" : "ref");
        measurers.push_back(m);
    }
    TarnisWindow window(std::make_shared<MeasurementSystem>(measurers), std::make_unique<tarnis::core::product::Tarnis>());
    window.resize(1200, 600);
    window.show();
    auto settings = window.msystem().get_settings();
    settings.probe_signal_frequency = frequency;
    settings.sampling_rate = frequency * 100;
    window.apply_settings(settings);

    // Warm up until the new settings are on screen.
    run_event_loop(500);

    for (auto _ : state) {
        const long long start_pairs = window.shown_curve_sets();
        const double start_cpu = process_cpu_seconds();
        QElapsedTimer clock;
        clock.start();
        run_event_loop(run_ms);
        const double seconds = clock.nsecsElapsed() * 1e-9;
        const double cpu = process_cpu_seconds() - start_cpu;
        const double pairs = static_cast<double>(window.shown_curve_sets() - start_pairs);
        const double ceiling = 1.0 / (2.0 / frequency + 0.010);
        state.counters["pairs_per_s"] = pairs / seconds;
        state.counters["ceiling_per_s"] = ceiling;
        state.counters["ratio"] = pairs / seconds / ceiling;
        state.counters["cpu_ms_per_pair"] = pairs > 0 ? cpu * 1000.0 / pairs : 0.0;
        state.counters["points"] = static_cast<double>(window.test_curve() ? window.test_curve()->voltages.size() : 0);
    }
}
BENCHMARK(BM_MeasurementCycle)->Arg(100)->Arg(1000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const QString exe_dir = QFileInfo(QString::fromLocal8Bit(argv[0])).absolutePath();
    if (!std::getenv("TARNIS_DIST_DIR"))
        setenv("TARNIS_DIST_DIR", QDir(exe_dir + QStringLiteral("/../dist")).absolutePath().toLocal8Bit().constData(), 0);
    QApplication app(argc, argv);
    tarnis::install_default_log_filter();
    // Forms, icon and sounds are found relative to the working directory.
    QDir::setCurrent(QString::fromLocal8Bit(std::getenv("TARNIS_DIST_DIR")));
    ::benchmark::Initialize(&argc, argv);
    if (::benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    ::benchmark::RunSpecifiedBenchmarks();
    return 0;
}
