// Curve processing and one trigger-ready-read round of the virtual measurer.

#include "core/common/logging.h"
#include "core/ivmeasurer/processing.h"
#include "core/ivmeasurer/virtual.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <thread>

using tarnis::core::elements::IVCurve;
using namespace tarnis::core::ivmeasurer;

namespace {

// One sine period with both ends included: for n = 100 the last k is 99, which gives the full 2
// pi. n must be at least 2, since n - 1 is the divisor. The current is the voltage divided by 100,
// so the curve is a straight line.
IVCurve one_period(int n)
{
    std::vector<double> v(static_cast<size_t>(n)), c(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k) {
        v[static_cast<size_t>(k)] = 0.87 * std::sin(2 * M_PI * k / (n - 1));
        c[static_cast<size_t>(k)] = v[static_cast<size_t>(k)] / 100.0;
    }
    return IVCurve(c, v);
}

void BM_InterpolateAndSmooth(benchmark::State& state)
{
    const IVCurve raw = one_period(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // A new curve is made in each pass because smooth_curve changes its argument in place; raw
        // stays the same for the next pass.
        IVCurve out = interpolate_curve(raw, 100);
        smooth_curve(out, 5);
        benchmark::DoNotOptimize(out.voltages.data());
    }
}
BENCHMARK(BM_InterpolateAndSmooth)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

// Trigger and read, excluding the simulated two-period wait (a high probe frequency keeps it short).
void BM_VirtualRound(benchmark::State& state)
{
    IVMeasurerVirtual m;
    // At a probe frequency of 100000 Hz two periods last 20 microseconds.
    m.set_settings(tarnis::core::elements::MeasurementSettings(10000000, 475.0, 5.0, 100000));
    for (auto _ : state) {
        m.trigger_measurement();
        // Spins without sleeping, as a sleep could last far longer than the wait itself.
        while (!m.measurement_is_ready()) {
        }
        benchmark::DoNotOptimize(m.get_last_iv_curve());
    }
}
BENCHMARK(BM_VirtualRound)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    tarnis::install_default_log_filter();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
