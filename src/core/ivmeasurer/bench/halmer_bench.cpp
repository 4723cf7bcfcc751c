// One full curve read through the binding from the stand-in library (a settings read and four
// frames of 25 points) and one set_settings of the hardware measurer.

#include "core/common/logging.h"
#include "core/common/paths.h"
#include "core/ivmeasurer/halmer.h"
#include "core/ivmeasurer/halmer/device.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QTemporaryDir>

#include <cstdlib>
#include <fstream>

namespace {

using tarnis::core::ivmeasurer::IVMeasurerHalmer;
using tarnis::core::ivmeasurer::halmer::TrevoDeviceHandle;

// The members must stay in this order, because path is built from dir. The constructor writes one
// byte so that the file exists when the url is used. QTemporaryDir deletes the folder on
// destruction, so a Port is declared before the handle or measurer that uses it and outlives it.
struct Port {
    QTemporaryDir dir;
    std::string path = QDir(dir.path()).filePath("ttyBENCH").toStdString();
    Port() { std::ofstream(path).put('\n'); }
    std::string url() const { return "com://" + path; }
};

void BM_CurveReadThroughBinding(benchmark::State& state)
{
    Port port;
    TrevoDeviceHandle h(port.url());
    tarnis::core::ivmeasurer::halmer::GetMeasurementResponse frame;
    for (auto _ : state) {
        const auto record = h.get_measurement_settings();
        // For 100 points k runs from 0 to 3. The count must be at least 1, because the unsigned
        // subtraction would wrap at 0.
        for (uint32_t k = 0; k <= (record.number_points - 1) / 25; ++k)
            h.get_measurement(static_cast<int>(k), &frame);
        benchmark::DoNotOptimize(frame);
    }
}
BENCHMARK(BM_CurveReadThroughBinding)->Unit(benchmark::kMicrosecond);

void BM_MeasurerSetSettings(benchmark::State& state)
{
    Port port;
    IVMeasurerHalmer m(port.url(), "bench", tarnis::dist_path("cur.ini"));
    // These values pass the checks in set_settings: 4750 is a known resistance, and 100 is below a
    // fifth of the sampling rate, 2000.
    const tarnis::core::elements::MeasurementSettings settings(10000, 4750, 3.3, 100);
    for (auto _ : state)
        m.set_settings(settings);
}
BENCHMARK(BM_MeasurerSetSettings)->Unit(benchmark::kMicrosecond);

void BM_MeasurerCurve(benchmark::State& state)
{
    Port port;
    IVMeasurerHalmer m(port.url(), "bench", tarnis::dist_path("cur.ini"));
    for (auto _ : state)
        benchmark::DoNotOptimize(m.get_last_iv_curve());
}
BENCHMARK(BM_MeasurerCurve)->Unit(benchmark::kMicrosecond);

}  // namespace

// The last argument of setenv is 0, so a TARNIS_DIST_DIR already in the environment wins. It is
// set before the benchmarks run, since they call dist_path.
int main(int argc, char** argv)
{
    // Run from build/bench: the library and cur.ini live in the runtime tree.
    setenv("TARNIS_DIST_DIR", TARNIS_DIST_DIR, 0);
    tarnis::install_default_log_filter();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
