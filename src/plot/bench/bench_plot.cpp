// Cost of one measurement cycle on the plot: set_curve on both curves, each followed by the
// plot's replot, on a shown window of the main window's size (offscreen).

#include "plot/viewer.h"
#include "support/bench_main.h"

#include <cmath>

namespace {

tarnis::plot::Curve make_curve(int n, double phase)
{
    tarnis::plot::Curve c;
    for (int i = 0; i < n; ++i) {
        const double t = 2.0 * M_PI * i / n;
        c.voltages.push_back(std::sin(t + phase));
        c.currents.push_back(0.0003 * std::cos(t + phase));
    }
    return c;
}

void BM_set_curve_pair(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    tarnis::plot::Viewer viewer(nullptr, false, QColor(255, 255, 255), QColor(0, 0, 0), QColor(255, 0, 0), false);
    viewer.resize(1000, 500);
    viewer.show();
    QApplication::processEvents();
    auto plot = viewer.plot();
    auto ref = plot->add_curve();
    auto test = plot->add_curve();
    ref->set_curve_params(QColor(0, 128, 255, 200));
    test->set_curve_params(QColor(255, 0, 0, 200));
    plot->set_scale(1.5, 0.4);
    const auto a = make_curve(n, 0.0);
    const auto b = make_curve(n, 0.3);
    for (auto _ : state) {
        ref->set_curve(a);
        test->set_curve(b);
        QApplication::processEvents();
    }
    state.SetLabel("per cycle (both curves)");
}
BENCHMARK(BM_set_curve_pair)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace

TARNIS_WIDGET_BENCHMARK_MAIN();
