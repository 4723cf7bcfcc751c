// Throughput of the main window's measurement cycle: the real window offscreen (1280 x 800, the
// screen it is laid out for) with two virtual measurers runs for a fixed time per probe frequency
// and curve size (arguments: frequency in Hz, points per curve). The virtual measurer gives
// 100-point curves; for other sizes its curves are interpolated to that many points as they are
// read, so they take the whole path of a measured curve (cycle, comparison, window, plot).
// Reported per run:
//   pairs_per_s    curve pairs shown per second
//   ceiling_per_s  one pair per 2/f + 10 ms (two probe periods of the measurers plus the cycle's pause)
//   ratio          pairs_per_s / ceiling_per_s
//   cpu_ms_per_pair process CPU time per shown pair, in milliseconds (median of the repetitions)
//   yardstick_ms   CPU time per frame of a bare Qt widget doing the pixel work of the canvas at
//                  each pair and nothing else: the canvas's size, a kept background made as the
//                  plot makes its own, the window's curves stroked with their pens and
//                  antialiasing (the label names them); measured in the same run, interleaved
//                  slice by slice with the cycle, one frame per pair period
//   ratio_to_yardstick  cpu_ms_per_pair / yardstick_ms (median; _min: the lowest of the
//                  repetitions' own ratios)
//   readouts_per_pair  score readouts drawn per shown pair (they keep their own pace while their
//                  look stays; the curves are drawn with every pair)
// Instructions per shown pair: the slices after the first run in steady_slice, so callgrind counts
// them alone (valgrind --tool=callgrind --collect-atstart=no --toggle-collect='*steady_slice*'),
// divided by the calls of IvcViewer::set_curves in the same count.
// Run from anywhere: the runtime tree is found beside the benchmark folder (../dist) unless
// TARNIS_DIST_DIR names it.

#include "app/mainwindow.h"
#include "core/common/logging.h"
#include "core/ivmeasurer/processing.h"
#include "core/ivmeasurer/virtual.h"
#include "core/product/product.h"

#include "plot/ivcviewer.h"

#include <qwt_scale_map.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QImage>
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
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <utility>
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

// The cycle's slices after the first (new looks of the labels seen, caches warm): a function of
// its own, not inlined, that a profiler can count apart.
[[gnu::noinline]] void steady_slice(int ms)
{
    run_event_loop(ms);
}

// The pixel work of one shown pair as the window's canvas does it, read from the plot: its size and
// device pixel ratio, its background colour, and per curve the pen, the antialiasing and the
// points in canvas pixels.
struct CanvasWork {
    struct Line {
        QPen pen;
        bool antialiased = false;
        QPolygonF points;
    };
    QSize size;
    qreal ratio = 1.0;
    QColor background;
    std::vector<Line> lines;
};

CanvasWork canvas_work(const tarnis::plot::IvcViewer& plot)
{
    CanvasWork work;
    const QWidget* canvas = plot.canvas();
    work.size = canvas->size();
    work.ratio = canvas->devicePixelRatioF();
    work.background = canvas->palette().brush(canvas->backgroundRole()).color();
    const QwtScaleMap x = plot.canvasMap(QwtPlot::xBottom);
    const QwtScaleMap y = plot.canvasMap(QwtPlot::yLeft);
    for (const tarnis::plot::PlotCurve* curve : plot.curves()) {
        CanvasWork::Line line;
        line.pen = curve->pen();
        line.antialiased = curve->testRenderHint(QwtPlotItem::RenderAntialiased);
        for (std::size_t i = 0; i < curve->dataSize(); ++i) {
            const QPointF sample = curve->sample(static_cast<int>(i));
            line.points.append(QPointF(x.transform(sample.x()), y.transform(sample.y())));
        }
        if (!line.points.isEmpty())
            work.lines.push_back(std::move(line));
    }
    return work;
}

// The yardstick: the pixel work of one shown pair and nothing else. A bare widget of the canvas's
// size copies a kept background made as the plot makes its own (a pixmap of the canvas's size and
// ratio filled with the opaque background colour, a grid on it) and strokes the window's curves
// with their pens and antialiasing; each frame moves them by up to a few pixels, as new curves do.
class Yardstick : public QWidget {
public:
    explicit Yardstick(CanvasWork work) : _work(std::move(work))
    {
        // Painted whole by paintEvent, as the canvas is: nothing is laid under it first.
        setAttribute(Qt::WA_OpaquePaintEvent);
        resize(_work.size);
        _background = QPixmap(_work.size * _work.ratio);
        _background.setDevicePixelRatio(_work.ratio);
        _background.fill(_work.background);
        QPainter p(&_background);
        p.setPen(QPen(QColor(128, 128, 128), 0, Qt::DotLine));
        for (int x = 0; x < _work.size.width(); x += 40)
            p.drawLine(x, 0, x, _work.size.height());
        for (int y = 0; y < _work.size.height(); y += 40)
            p.drawLine(0, y, _work.size.width(), y);
        _shown = _work.lines;
    }
    /// One frame: new curve points, painted at once.
    void frame()
    {
        ++_phase;
        const double shift = 0.5 * static_cast<double>(_phase % 7);
        for (std::size_t l = 0; l < _work.lines.size(); ++l) {
            const QPolygonF& from = _work.lines[l].points;
            QPolygonF& to = _shown[l].points;
            for (int i = 0; i < from.size(); ++i)
                to[i] = QPointF(from[i].x(), from[i].y() + shift);
        }
        repaint();
    }
    QImage::Format background_format() const { return _background.toImage().format(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.drawPixmap(0, 0, _background);
        for (const CanvasWork::Line& line : _shown) {
            p.setRenderHint(QPainter::Antialiasing, line.antialiased);
            p.setPen(line.pen);
            p.drawPolyline(line.points);
        }
    }

private:
    CanvasWork _work;
    std::vector<CanvasWork::Line> _shown;
    long long _phase = 0;
    QPixmap _background;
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
    // The screen size the window is laid out for.
    window.resize(1280, 800);
    window.show();
    auto settings = window.msystem().get_settings();
    settings.probe_signal_frequency = frequency;
    settings.sampling_rate = frequency * 100;
    window.apply_settings(settings);

    // Warm up until the new settings are on screen.
    run_event_loop(500);

    const int repetitions = 5;
    const int slice_ms = run_ms / repetitions;
    for (auto _ : state) {
        std::vector<double> cycle_ms, yard_ms, ratios, rates, readouts;
        const int points = window.test_curve() ? static_cast<int>(window.test_curve()->voltages.size()) : 100;
        CanvasWork work = canvas_work(*window.plot());
        const bool antialiased = !work.lines.empty() && work.lines.front().antialiased;
        const std::size_t lines = work.lines.size();
        const int pen_width = work.lines.empty() ? 0 : work.lines.front().pen.width();
        Yardstick yardstick(std::move(work));
        yardstick.show();
        for (int r = 0; r < repetitions; ++r) {
            // The cycle for one slice, after what the yardstick left queued (the expose event of
            // its window, which paints it whole) was handled outside the measurement...
            QCoreApplication::processEvents();
            const long long start_pairs = window.shown_curve_sets();
            const long long start_readouts = window.drawn_readouts();
            double start_cpu = process_cpu_seconds();
            QElapsedTimer clock;
            clock.start();
            if (r == 0)
                run_event_loop(slice_ms);
            else
                steady_slice(slice_ms);
            const double seconds = clock.nsecsElapsed() * 1e-9;
            const double cpu = process_cpu_seconds() - start_cpu;
            const double pairs = static_cast<double>(window.shown_curve_sets() - start_pairs);
            const double drawn = static_cast<double>(window.drawn_readouts() - start_readouts);
            // ...then the yardstick for as many frames at the cycle's pace, with the cycle's timers
            // held back: between two frames the process sleeps as long as the cycle took per pair,
            // so the frame's memory is as cold as the canvas's is at each pair (back to back, the
            // kept background and the backing store would stay in the cache and cost a third).
            window.cycle().blockSignals(true);
            const int frames = std::max(50, static_cast<int>(pairs));
            const auto period = std::chrono::nanoseconds(static_cast<long long>(seconds * 1e9 / std::max(1.0, pairs)));
            start_cpu = process_cpu_seconds();
            for (int f = 0; f < frames; ++f) {
                std::this_thread::sleep_for(period);
                yardstick.frame();
            }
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
            readouts.push_back(drawn / pairs);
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
        state.counters["readouts_per_pair"] = median(readouts);
        const QSize canvas = window.plot()->canvas()->size();
        state.SetLabel("canvas " + std::to_string(canvas.width()) + "x" + std::to_string(canvas.height()) + ", " +
                       std::to_string(lines) + " curves of " + std::to_string(pen_width) + " px, " +
                       (antialiased ? "antialiased" : "aliased") + ", background format " +
                       std::to_string(static_cast<int>(yardstick.background_format())));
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
