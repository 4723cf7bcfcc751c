// Throughput of the main window's measurement cycle: the real window offscreen with two virtual
// measurers runs for a fixed time per probe frequency and curve size (arguments: frequency in Hz,
// points per curve). The virtual measurer gives 100-point curves; for other sizes its curves are
// interpolated to that many points as they are read, so they take the whole path of a measured
// curve (cycle, comparison, window, plot). Reported per run:
//   pairs_per_s    curve pairs shown per second
//   ceiling_per_s  one pair per 2/f + 10 ms (two probe periods of the measurers plus the cycle's pause)
//   ratio          pairs_per_s / ceiling_per_s
//   cpu_ms_per_pair process CPU time per shown pair, in milliseconds (median of the repetitions)
//   yardstick_ms   CPU time per frame of a bare Qt widget of the plot canvas's size doing the
//                  same pixel work (copy a kept background, stroke two antialiased 4 px
//                  polylines of the curves' points), measured in the same run, interleaved
//   ratio_to_yardstick  cpu_ms_per_pair / yardstick_ms (median; _min: the lowest of the
//                  repetitions' own ratios)
// Run from anywhere: the runtime tree is found beside the benchmark folder (../dist) unless
// TARNIS_DIST_DIR names it.

#include "app/mainwindow.h"
#include "core/common/logging.h"
#include "core/ivmeasurer/processing.h"
#include "core/ivmeasurer/virtual.h"
#include "core/product/product.h"

#include "plot/ivcviewer.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QPainter>
#include <QPen>
#include <QPixmap>
#include <QPolygonF>
#include <QTimer>
#include <QWidget>

#include "support/bench_main.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using tarnis::app::TarnisWindow;
using tarnis::core::ivmeasurer::IVMeasurerVirtual;
using tarnis::core::measurementmanager::MeasurementSystem;

// A virtual measurer whose curves have the given number of points.
class SizedVirtual : public IVMeasurerVirtual {
public:
    explicit SizedVirtual(int points) : _points(points) {}

protected:
    tarnis::core::elements::IVCurve read_last_iv_curve() override
    {
        auto curve = IVMeasurerVirtual::read_last_iv_curve();
        if (static_cast<int>(curve.voltages.size()) == _points)
            return curve;
        return tarnis::core::ivmeasurer::interpolate_curve(curve, _points);
    }

private:
    int _points;
};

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

// The yardstick: the pixel work of one shown pair and nothing else.
class Yardstick : public QWidget {
public:
    Yardstick(QSize size, int points) : _points(points)
    {
        resize(size);
        _background = QPixmap(size);
        _background.fill(Qt::black);
        QPainter p(&_background);
        p.setPen(QPen(QColor(80, 80, 80), 1, Qt::DotLine));
        for (int x = 0; x < size.width(); x += 40)
            p.drawLine(x, 0, x, size.height());
        for (int y = 0; y < size.height(); y += 40)
            p.drawLine(0, y, size.width(), y);
    }
    /// One frame: new curve points, painted at once.
    void frame()
    {
        ++_phase;
        const double w = width(), h = height();
        _a.resize(_points);
        _b.resize(_points);
        for (int i = 0; i < _points; ++i) {
            const double t = 2 * M_PI * i / _points;
            _a[i] = QPointF(w / 2 + w * 0.4 * std::cos(t), h / 2 + h * 0.3 * std::sin(t + 0.01 * (_phase % 7)));
            _b[i] = QPointF(w / 2 + w * 0.38 * std::cos(t), h / 2 + h * 0.32 * std::sin(t));
        }
        repaint();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.drawPixmap(0, 0, _background);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(0, 128, 255, 200), 4));
        p.drawPolyline(_b);
        p.setPen(QPen(QColor(255, 0, 0, 200), 4));
        p.drawPolyline(_a);
    }

private:
    int _points;
    long long _phase = 0;
    QPixmap _background;
    QPolygonF _a, _b;
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void BM_MeasurementCycle(benchmark::State& state)
{
    const int frequency = static_cast<int>(state.range(0));
    const int curve_points = static_cast<int>(state.range(1));
    const int run_ms = 6000;
    std::vector<std::shared_ptr<tarnis::core::ivmeasurer::IVMeasurerBase>> measurers;
    for (int i = 0; i < 2; ++i) {
        auto m = std::make_shared<SizedVirtual>(curve_points);
        m->set_name(i == 0 ? "test" : "ref");
        measurers.push_back(m);
    }
    TarnisWindow window(std::make_shared<MeasurementSystem>(measurers),
                        std::make_unique<tarnis::core::product::Tarnis>());
    window.resize(1200, 600);
    window.show();
    auto settings = window.msystem().get_settings();
    settings.probe_signal_frequency = frequency;
    settings.sampling_rate = frequency * 100;
    window.apply_settings(settings);

    // Warm up until the new settings are on screen.
    run_event_loop(500);

    const int repetitions = 3;
    const int slice_ms = run_ms / repetitions;
    for (auto _ : state) {
        std::vector<double> cycle_ms, yard_ms, ratios, rates;
        const int points = window.test_curve() ? static_cast<int>(window.test_curve()->voltages.size()) : 100;
        Yardstick yardstick(window.plot()->canvas()->size(), points);
        yardstick.show();
        for (int r = 0; r < repetitions; ++r) {
            // The cycle for one slice...
            const long long start_pairs = window.shown_curve_sets();
            double start_cpu = process_cpu_seconds();
            QElapsedTimer clock;
            clock.start();
            run_event_loop(slice_ms);
            const double seconds = clock.nsecsElapsed() * 1e-9;
            const double cpu = process_cpu_seconds() - start_cpu;
            const double pairs = static_cast<double>(window.shown_curve_sets() - start_pairs);
            // ...then the yardstick for as many frames, with the cycle's timers held back.
            window.cycle().blockSignals(true);
            const int frames = std::max(50, static_cast<int>(pairs));
            start_cpu = process_cpu_seconds();
            for (int f = 0; f < frames; ++f)
                yardstick.frame();
            const double yard_cpu = process_cpu_seconds() - start_cpu;
            window.cycle().blockSignals(false);
            if (pairs <= 0)
                continue;
            const double c = cpu * 1000.0 / pairs;
            const double y = yard_cpu * 1000.0 / frames;
            cycle_ms.push_back(c);
            yard_ms.push_back(y);
            ratios.push_back(c / y);
            rates.push_back(pairs / seconds);
        }
        const double ceiling = 1.0 / (2.0 / frequency + 0.010);
        if (rates.empty())
            continue;
        state.counters["pairs_per_s"] = median(rates);
        state.counters["ceiling_per_s"] = ceiling;
        state.counters["ratio"] = median(rates) / ceiling;
        state.counters["cpu_ms_per_pair"] = median(cycle_ms);
        state.counters["cpu_ms_per_pair_min"] = *std::min_element(cycle_ms.begin(), cycle_ms.end());
        state.counters["yardstick_ms"] = median(yard_ms);
        state.counters["ratio_to_yardstick"] = median(ratios);
        state.counters["ratio_to_yardstick_min"] = *std::min_element(ratios.begin(), ratios.end());
        state.counters["points"] = points;
    }
}
BENCHMARK(BM_MeasurementCycle)
    ->Args({100, 100})
    ->Args({1000, 100})
    ->Args({100, 1000})
    ->Args({1000, 1000})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    const QString dist = tarnis::bench::prepare_runtime_tree(argv[0]);
    QApplication app(argc, argv);
    tarnis::install_default_log_filter();
    // Forms, icon and sounds are found relative to the working directory.
    QDir::setCurrent(dist);
    ::benchmark::Initialize(&argc, argv);
    if (::benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    ::benchmark::RunSpecifiedBenchmarks();
    return 0;
}
