/*
 * Checks curve interpolation, smoothing and the virtual measurer, first against understandable
 * numbers and then to the last bit. The early tests use reference spline values with a tolerance,
 * and averages small enough to work out by hand. The later ones reduce a whole curve to a single
 * 64-bit hash and compare it with a stored hash or with that of another measurer. For this the
 * virtual measurer gets a fixed seed and a clock that moves only when told to, so noise and time
 * repeat in every run.
 */
#include "core/common/errors.h"
#include "core/common/json.h"
#include "core/ivmeasurer/processing.h"
#include "core/ivmeasurer/virtual.h"
#include "support/testing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

using namespace tarnis;
using tarnis::core::elements::IVCurve;
using tarnis::core::ivmeasurer::interpolate_curve;
using tarnis::core::ivmeasurer::smooth_curve;

namespace {

std::vector<double> numbers(const rapidjson::Value& array)
{
    std::vector<double> out;
    for (const auto& v : array.GetArray())
        out.push_back(v.GetDouble());
    return out;
}

}  // namespace

// Reference values from an independent not-a-knot spline implementation.
TEST(InterpolateCurve, MatchesIndependentSpline)
{
    auto doc = json::parse_file(tarnis::testing::data_path("core/interpolate_curve_cases.json"));
    // Stops a shortened data file from passing the test with few or no comparisons made.
    ASSERT_GE(doc["cases"].Size(), 4u);
    for (const auto& c : doc["cases"].GetArray()) {
        SCOPED_TRACE(c["name"].GetString());
        // The curve takes its currents first and its voltages second. Both are plain lists of
        // double, so swapping them would compile.
        IVCurve input(numbers(c["currents"]), numbers(c["voltages"]));
        // Interpolation returns a new curve; this copy shows that the input stays as it was.
        const IVCurve before = input;
        IVCurve out = interpolate_curve(input, c["final_num_points"].GetInt());
        EXPECT_EQ(input, before);
        auto ev = numbers(c["expected_voltages"]);
        auto ec = numbers(c["expected_currents"]);
        ASSERT_EQ(out.voltages.size(), ev.size());
        for (size_t i = 0; i < ev.size(); ++i) {
            // An absolute part covers values near zero and a relative part the larger ones. For
            // the currents the absolute part is a thousand times smaller, since in amperes they
            // are much smaller numbers.
            EXPECT_NEAR(out.voltages[i], ev[i], 1e-9 + 1e-9 * std::fabs(ev[i])) << i;
            EXPECT_NEAR(out.currents[i], ec[i], 1e-12 + 1e-9 * std::fabs(ec[i])) << i;
        }
    }
}

TEST(InterpolateCurve, SpansSecondToLastInputPoint)
{
    std::vector<double> v, c;
    for (int i = 0; i < 100; ++i) {
        v.push_back(std::sin(i * 0.1));
        c.push_back(i * 0.25);  // exactly representable in float
    }
    IVCurve out = interpolate_curve(IVCurve(c, v), 100);
    ASSERT_EQ(out.currents.size(), 100u);
    // The curve starts at input point 1, whose current is 1 * 0.25, and not at point 0. It ends at
    // point 99 with 24.75.
    EXPECT_DOUBLE_EQ(out.currents.front(), 0.25);
    EXPECT_DOUBLE_EQ(out.currents.back(), 99 * 0.25);
    // Values pass through float on the way, so the expected sine is narrowed in the same way
    // before the comparison.
    EXPECT_DOUBLE_EQ(out.voltages.front(), static_cast<float>(std::sin(0.1)));
}

TEST(InterpolateCurve, TooFewPointsIsAValueError)
{
    EXPECT_THROW(interpolate_curve(IVCurve(), 100), ValueError);
    // Five points are the fewest accepted. The span begins at the second point, so five leave four
    // inside it.
    EXPECT_THROW(interpolate_curve(IVCurve({0, 1, 2, 3}, {0, 1, 2, 3}), 100), ValueError);
    EXPECT_NO_THROW(interpolate_curve(IVCurve({0, 1, 2, 3, 4}, {0, 1, 2, 3, 4}), 100));
}

TEST(SmoothCurve, CircularMovingAverage)
{
    IVCurve constant({2, 2, 2, 2, 2, 2}, {-1, -1, -1, -1, -1, -1});
    EXPECT_EQ(smooth_curve(constant, 5), IVCurve({2, 2, 2, 2, 2, 2}, {-1, -1, -1, -1, -1, -1}));

    // A spike at the first point spreads over 5 points, wrapping around to the end.
    IVCurve spike({5, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 10});
    // Smoothing works in place and returns a reference to its argument, so the caller's curve is
    // changed.
    IVCurve& same = smooth_curve(spike, 5);
    EXPECT_EQ(&same, &spike);
    // The 5 is shared among five points, 1 each, at indices 0, 1, 2 and, wrapped around, 6 and 7.
    // The voltage spike sits at the last index, so its 10 gives 2 each at 5, 6, 7, 0 and 1.
    EXPECT_EQ(spike.currents, (std::vector<double>{1, 1, 1, 0, 0, 0, 1, 1}));
    EXPECT_EQ(spike.voltages, (std::vector<double>{2, 2, 0, 0, 0, 2, 2, 2}));

    try {
        // An even kernel has no middle point to centre on the value being averaged.
        smooth_curve(spike, 4);
        FAIL();
    } catch (const ValueError& e) {
        EXPECT_STREQ(e.what(), "kernel_size should be odd");
    }
}

namespace {

// FNV-1a over the bits of both lists: any change of any value shows.
std::uint64_t bits_of(const IVCurve& curve)
{
    std::uint64_t hash = 1469598103934665603ull;
    for (const auto* list : {&curve.voltages, &curve.currents}) {
        // The length goes in before the values, so moving a value from one list to the other also
        // changes the hash. The unsigned multiplication wraps, which is well defined.
        hash = (hash ^ list->size()) * 1099511628211ull;
        for (double v : *list) {
            std::uint64_t word = 0;
            // Copies the bits instead of converting the number, so even 0.0 and -0.0 give
            // different words.
            std::memcpy(&word, &v, sizeof word);
            hash = (hash ^ word) * 1099511628211ull;
        }
    }
    return hash;
}

// A loop of `n` points with a wobble that no two runs of the test differ in.
IVCurve wobbly(std::size_t n)
{
    std::vector<double> v, c;
    for (std::size_t k = 0; k < n; ++k) {
        // Dividing by n - 1 puts the last point at a full turn, 2 pi, so n has to be at least 2.
        const double t = 2.0 * M_PI * static_cast<double>(k) / static_cast<double>(n - 1);
        v.push_back(4.75 * std::sin(t) + 0.037 * std::sin(17.3 * t));
        c.push_back(0.0095 * std::sin(t + 0.3) + 0.00041 * std::cos(29.1 * t));
    }
    return IVCurve(c, v);
}

// Time starts at 0 and moves only through pause, so a test waits for a measurement without any
// real delay.
class StillClock : public tarnis::core::ivmeasurer::SimulatedClock {
public:
    double now() override { return _now; }
    void pause(double seconds) override { _now += seconds; }

private:
    double _now = 0.0;
};

}  // namespace

// The processing's results, to the last bit, as they were measured once: a faster way to the same
// curves must give exactly these.
TEST(Processing, ResultsStayTheSameToTheBit)
{
    struct Case {
        const char* what;
        std::size_t points;
        int resampled;  // 0: smoothed only
        int kernel;
        std::uint64_t bits;
    };
    // A changed hash means that some rounding differs, even if the curves look the same. The last
    // row has a kernel longer than the whole curve.
    const Case cases[] = {
        {"100 to 100, kernel 5", 100, 100, 5, 843091741119135738ull},
        {"100 to 1000, kernel 5", 100, 1000, 5, 7595235851296733079ull},
        {"10 to 100, kernel 5", 10, 100, 5, 12184222333131358353ull},
        {"1000 to 100, kernel 3", 1000, 100, 3, 6542380205929893853ull},
        {"6 to 100 (one unknown moment), kernel 5", 6, 100, 5, 5412987548273015551ull},
        {"7 to 50 (two unknown moments), kernel 5", 7, 50, 5, 18307265600683741555ull},
        {"smoothed only, kernel 5", 100, 0, 5, 13568391014712672389ull},
        {"smoothed only, kernel 9 over 6 points", 6, 0, 9, 7438482522407582432ull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A resampled value of 0 skips interpolation and smooths the generated curve directly.
        IVCurve curve = c.resampled ? interpolate_curve(wobbly(c.points), c.resampled) : wobbly(c.points);
        smooth_curve(curve, c.kernel);
        EXPECT_EQ(bits_of(curve), c.bits) << std::hex << bits_of(curve);
    }
}

// A seeded virtual measurer's curves, to the last bit, for every model at two probe frequencies.
TEST(Processing, VirtualMeasurerCurvesStayTheSameToTheBit)
{
    using tarnis::core::ivmeasurer::IVMeasurerVirtual;
    struct Case {
        const char* model;
        double frequency;
        std::uint64_t bits;  // of the second curve read
    };
    const Case cases[] = {
        {"resistor", 100.0, 4622195494127891257ull},   {"resistor", 1000.0, 3233532530992709487ull},
        {"capacitor", 100.0, 17974698555142876667ull}, {"diode", 100.0, 9759439478711537232ull},
        {"open", 1000.0, 14282671505042933851ull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.model) + " at " + std::to_string(c.frequency));
        IVMeasurerVirtual m;
        auto clock = std::make_shared<StillClock>();
        // Clock and seed are set before the first trigger, so both time and noise start from the
        // same point for each case.
        m.set_clock(clock);
        m.seed(20261221);
        m.model = c.model;
        m.phase = 0.4;
        auto settings = m.get_settings();
        settings.probe_signal_frequency = c.frequency;
        m.set_settings(settings);
        IVCurve curve;
        // Only the second curve is hashed, so anything the measurer carries over from its first
        // reading is covered too.
        for (int read = 0; read < 2; ++read) {
            m.trigger_measurement();
            // Without this step no time would pass between the trigger and the question whether
            // the measurement is ready.
            clock->pause(1.0);
            ASSERT_TRUE(m.measurement_is_ready());
            curve = m.get_last_iv_curve();
        }
        EXPECT_EQ(bits_of(curve), c.bits) << std::hex << bits_of(curve);
    }
}

// A measurer whose model, component or settings change between two curves gives the second curve
// of the new state, as a measurer that had that state from the start does (same draws of noise).
TEST(Processing, VirtualMeasurerFollowsEveryChangeBetweenCurves)
{
    using tarnis::core::ivmeasurer::IVMeasurerVirtual;
    struct Case {
        const char* what;
        void (*change)(IVMeasurerVirtual&);
    };
    const Case cases[] = {
        {"model", [](IVMeasurerVirtual& m) { m.model = "diode"; }},
        {"nominal", [](IVMeasurerVirtual& m) { m.nominal = 3.0; }},
        {"phase", [](IVMeasurerVirtual& m) { m.phase = 1.1; }},
        {"max voltage",
         [](IVMeasurerVirtual& m) {
             auto s = m.get_settings();
             s.max_voltage = 1.2;
             m.set_settings(s);
         }},
        {"internal resistance",
         [](IVMeasurerVirtual& m) {
             auto s = m.get_settings();
             s.internal_resistance = 4750.0;
             m.set_settings(s);
         }},
        {"probe frequency, same points per period",
         [](IVMeasurerVirtual& m) {
             auto s = m.get_settings();
             // Doubling both values keeps their ratio, and with it the number of points. A
             // measurer that looked only at that number would miss the change.
             s.probe_signal_frequency *= 2;
             s.sampling_rate *= 2;
             m.set_settings(s);
         }},
    };
    // Both measurers of a case come from here with equal seeds, so equal numbers of readings use
    // equal noise.
    auto make = [](std::shared_ptr<StillClock> clock) {
        auto m = std::make_unique<IVMeasurerVirtual>();
        m->set_clock(std::move(clock));
        m->seed(20261221);
        m->model = "capacitor";
        m->phase = 0.4;
        return m;
    };
    auto read = [](IVMeasurerVirtual& m, StillClock& clock) {
        m.trigger_measurement();
        clock.pause(1.0);
        EXPECT_TRUE(m.measurement_is_ready());
        return m.get_last_iv_curve();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto clock = std::make_shared<StillClock>();
        auto changed = make(clock);
        // Both measurers share one clock and take turns, so their second curves are taken at
        // different times and must still be equal.
        auto fresh = make(clock);
        c.change(*fresh);
        const IVCurve before = read(*changed, *clock);
        // This curve is thrown away, but reading it uses up the same draws of noise as the first
        // reading of the other measurer. Without it the last comparison would fail.
        read(*fresh, *clock);
        c.change(*changed);
        const IVCurve after = read(*changed, *clock);
        EXPECT_NE(bits_of(after), bits_of(before));
        EXPECT_EQ(bits_of(after), bits_of(read(*fresh, *clock)));
    }
}
