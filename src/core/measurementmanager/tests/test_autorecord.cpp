// Automatic recording driven by a virtual measurer switched between components, as a probe moved
// over a board: the shipped comparator scores the curves.

#include "core/ivmeasurer/virtual.h"
#include "core/measurementmanager/autorecord.h"
#include "core/measurementmanager/comparator.h"
#include "core/product/product.h"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace mm = tarnis::core::measurementmanager;
using tarnis::core::elements::IVCurve;
using tarnis::core::ivmeasurer::IVMeasurerVirtual;

// A power of two, so the times n * 0.125 and their differences are exact in a double, and a run of
// exactly the steady time is not lost to rounding.
constexpr double kCurveSeconds = 0.125;  // one live curve every 1/8 s: 0.5 s is 4 curves

// What the probe touches for a number of successive curves: "open" (a huge resistor), "air" (the
// open-circuit model), "R100", "R330", "cap", "diode", or "R100/R330" (a curve that keeps changing
// between the two).
struct Segment {
    std::string component;
    int curves;
};

// Turns component names into measured curves and feeds them to a detector. The scorer from score()
// keeps a pointer to this object, so a Probe must outlive each detector built on it; the tests
// declare it first.
class Probe {
public:
    Probe()
    {
        _measurer.seed(14);
        // The noise amplitudes for the same settings that settings() returns become the
        // comparator's voltage and current floors, set here so that they hold from the first score
        // on.
        const auto [fv, fc] = _product.adjust_noise_amplitude(IVMeasurerVirtual::default_settings());
        _comparator.set_min_ivc(fv, fc);
    }

    IVCurve curve(const std::string& component, int index)
    {
        std::string c = component;
        // The index counts within one segment: even curves are R100, odd ones R330, so no two
        // neighbours in the segment match.
        if (c == "R100/R330")
            c = index % 2 ? "R330" : "R100";
        // The names cross over here: "air" selects the model called "open", while "open" falls
        // through to a resistor, given 1e9 Ohm on the next line.
        _measurer.model = c == "cap" ? "capacitor" : c == "diode" ? "diode" : c == "air" ? "open" : "resistor";
        _measurer.nominal = c == "open" ? 1e9 : c == "R100" ? 100.0 : c == "R330" ? 330.0 : 1.0;
        _measurer.trigger_measurement();
        // Polls for at least 0.4 s in all. A timeout fails the expectation below but does not stop
        // the test, which goes on with whatever curve the measurer then returns.
        for (int i = 0; i < 400 && !_measurer.measurement_is_ready(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_TRUE(_measurer.measurement_is_ready());
        return _measurer.get_last_iv_curve();
    }

    static tarnis::core::elements::MeasurementSettings settings() { return IVMeasurerVirtual::default_settings(); }

    mm::SteadyCurveDetector::ScoreFn score()
    {
        return [this](const IVCurve& a, const IVCurve& b) { return double(_comparator.compare_ivc(a, b)); };
    }

    // Numbers of the curves recorded while walking the segments.
    std::vector<int> walk(const std::vector<Segment>& segments, mm::AutoRecordRule rule = {})
    {
        // A new detector for each walk, so no due lift or running steady time passes from one case
        // to the next.
        mm::SteadyCurveDetector detector(score(), rule);
        std::vector<int> recorded;
        // Runs on across segments, unlike k, so it serves both as the clock and as the number
        // reported.
        int n = 0;
        for (const Segment& s : segments)
            for (int k = 0; k < s.curves; ++k, ++n)
                if (detector.feed(n * kCurveSeconds, curve(s.component, k), settings()))
                    recorded.push_back(n);
        return recorded;
    }

private:
    IVMeasurerVirtual _measurer;
    tarnis::core::product::Tarnis _product;
    mm::IVCComparator _comparator;
};

}  // namespace

TEST(AutoRecord, RecordsSteadyContactOncePerTouch)
{
    mm::AutoRecordRule slow;
    slow.steady_seconds = 1.0;
    struct Case {
        const char* name;
        std::vector<Segment> walk;
        mm::AutoRecordRule rule;
        std::vector<int> recorded;  // curve numbers
    };
    // The steady time counts from the first curve of a contact. In the first row R100 starts at
    // curve 5 and 0.5 s is four intervals, hence 9. With the slow rule it starts at 2 and needs
    // eight intervals: eight curves end at 9, too early, and a ninth reaches 10. In the last row
    // R100 spans only curves 1 to 4, three intervals, so the count starts anew at 5.
    const Case cases[] = {
        {"touch and hold: after the steady time", {{"open", 5}, {"R100", 10}}, {}, {9}},
        {"held still: never twice", {{"R100", 30}}, {}, {4}},
        {"lift between points: both", {{"open", 3}, {"R100", 8}, {"open", 2}, {"R330", 8}}, {}, {7, 17}},
        {"slid to the next point without a lift", {{"open", 2}, {"R100", 8}, {"R330", 8}}, {}, {6}},
        {"curve keeps changing: nothing", {{"open", 2}, {"R100/R330", 20}}, {}, {}},
        {"in the air: nothing", {{"open", 20}}, {}, {}},
        {"a capacitor", {{"open", 2}, {"cap", 8}}, {}, {6}},
        {"a diode, lifted into the open circuit", {{"air", 2}, {"diode", 8}, {"air", 2}, {"diode", 8}}, {}, {6, 16}},
        {"a diode, slid onto a resistor", {{"air", 2}, {"diode", 8}, {"R100", 8}}, {}, {6}},
        {"settable steady time: too short", {{"open", 2}, {"R100", 8}}, slow, {}},
        {"settable steady time: reached", {{"open", 2}, {"R100", 9}}, slow, {10}},
        {"steadiness restarts after a change", {{"open", 1}, {"R100", 4}, {"R330", 6}}, {}, {9}},
    };
    Probe probe;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(probe.walk(c.walk, c.rule), c.recorded);
    }
}

TEST(AutoRecord, ResetForgetsTheDueLift)
{
    Probe probe;
    mm::SteadyCurveDetector detector(probe.score());
    int recorded = 0;
    for (int k = 0; k < 10; ++k)
        recorded += detector.feed(k * kCurveSeconds, probe.curve("R100", k), probe.settings());
    EXPECT_EQ(recorded, 1);
    EXPECT_TRUE(detector.touching());
    EXPECT_TRUE(detector.lift_required());
    detector.reset();  // the operator moved on by hand
    EXPECT_FALSE(detector.lift_required());
    // The clock runs on from curve 10, so the same untouched contact is steady again at curve 14
    // and records a second time.
    for (int k = 10; k < 20; ++k)
        recorded += detector.feed(k * kCurveSeconds, probe.curve("R100", k), probe.settings());
    EXPECT_EQ(recorded, 2);
}

TEST(AutoRecord, RequireLiftHoldsAProbeLeftOnTheLastPoint)
{
    Probe probe;
    mm::SteadyCurveDetector detector(probe.score());
    int recorded = 0;
    int n = 0;
    auto feed = [&](const char* part, int curves) {
        for (int k = 0; k < curves; ++k, ++n)
            recorded += detector.feed(n * kCurveSeconds, probe.curve(part, k), probe.settings());
    };
    // Three curves span 0.25 s, half the default steady time, so nothing is recorded yet.
    feed("R100", 3);
    detector.require_lift();  // moved on by hand before the point recorded
    feed("R100", 20);
    EXPECT_EQ(recorded, 0);
    EXPECT_TRUE(detector.lift_required());
    // A single curve without contact is enough to clear the due lift.
    feed("air", 1);
    EXPECT_FALSE(detector.lift_required());
    feed("R330", 8);
    EXPECT_EQ(recorded, 1);
}

TEST(AutoRecord, CurvesThatCannotBeScoredBreakTheRun)
{
    int calls = 0;
    // every second score is no number: the run never lasts the steady time
    mm::SteadyCurveDetector detector(
        [&](const IVCurve&, const IVCurve&) { return ++calls % 2 ? 0.0 : std::numeric_limits<double>::quiet_NaN(); });
    const auto settings = Probe::settings();  // 5 V over 475 Ohm: about 10.5 mA full scale
    const IVCurve touching({0.002, -0.002}, {1.0, -1.0});
    int recorded = 0;
    for (int k = 0; k < 50; ++k)
        recorded += detector.feed(k * kCurveSeconds, touching, settings);
    EXPECT_EQ(recorded, 0);
    // Shows that the curves did get as far as scoring; a detector that took them for no contact
    // would also record nothing.
    EXPECT_GT(calls, 40);

    struct Case {
        IVCurve curve;
        bool touching;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The second and third rows bracket the limit: 1 mA is about 9.5 % of full scale, 1.1 mA about
    // 10.5 %. In the last row one NaN current rules out contact although the other sample is near
    // full scale.
    const Case cases[] = {
        {IVCurve({0.0, 0.0}, {5.0, -5.0}), false},
        {IVCurve({0.001, -0.001}, {5.0, -5.0}), false},  // noise of the open line
        {IVCurve({0.0011, -0.0011}, {4.9, -4.9}), true},
        {IVCurve({0.0105, -0.0105}, {0.0, 0.0}), true},  // a short
        {IVCurve({nan, 0.01}, {1.0, -1.0}), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mm::probe_touching(c.curve, settings), c.touching) << c.curve.currents[0];
    // With no internal resistance there is no finite full-scale current to measure against, so
    // even 10 mA must not count as contact.
    auto no_scale = settings;
    no_scale.internal_resistance = 0.0;
    EXPECT_FALSE(mm::probe_touching(IVCurve({0.01, -0.01}, {1.0, -1.0}), no_scale));
}
