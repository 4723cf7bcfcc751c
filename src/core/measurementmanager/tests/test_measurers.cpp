/*
 * Exercises the simulated measurers and the system that groups them. A measurement goes from
 * trigger, through repeated readiness queries, to reading the curve; the query itself is what
 * marks it ready, so skipping it makes reading fail even after enough time. Freezing, closing,
 * reconnecting and refused settings are checked for what they keep and what they reset. Some tests
 * wait in real time and one drives a clock by hand. The group is then checked for common settings,
 * readiness and reconnecting past a failed member.
 */
#include "core/common/errors.h"
#include "core/ivmeasurer/virtual.h"
#include "core/measurementmanager/measurementsystem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

using namespace tarnis;
using tarnis::core::elements::IVCurve;
using tarnis::core::elements::MeasurementSettings;
using tarnis::core::ivmeasurer::IVMeasurerBase;
using tarnis::core::ivmeasurer::IVMeasurerVirtual;
using tarnis::core::ivmeasurer::IVMeasurerVirtualBad;
using tarnis::core::measurementmanager::MeasurementSystem;

namespace {

// Queries up to 400 times with 1 ms pauses, far above the 20 ms that two periods at 100 Hz take. A
// failed ASSERT leaves only this helper, not the calling test.
void wait_ready(IVMeasurerBase& m)
{
    for (int i = 0; i < 400 && !m.measurement_is_ready(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(m.measurement_is_ready());
}

// Turns the exception into "Type: message", or just the type when it has no text, so one
// comparison checks both. The "no error" result makes a missing exception fail the comparison
// visibly.
std::string message_of(const std::function<void()>& f)
{
    try {
        f();
    } catch (const std::exception& e) {
        return format_exception(e);
    }
    return "no error";
}

}  // namespace

TEST(VirtualMeasurer, ResistorCurveWithDefaults)
{
    IVMeasurerVirtual m;
    m.seed(1);
    m.trigger_measurement();
    EXPECT_FALSE(m.measurement_is_ready());
    wait_ready(m);
    IVCurve c = m.get_last_iv_curve();
    ASSERT_EQ(c.voltages.size(), 100u);
    double peak = *std::max_element(c.voltages.begin(), c.voltages.end());
    // The default 100 Ohm part and the 475 Ohm internal resistance divide 5 V to 5 * 100 / 575 =
    // 0.87 V; the margin of 0.26 V leaves room for noise.
    EXPECT_GT(peak, 5.0 * 100 / 575 - 0.26);
    EXPECT_LT(peak, 5.0 * 100 / 575 + 0.26);
    // Reading twice without a trigger gives equal curves, and the cache holds them.
    EXPECT_EQ(m.get_last_iv_curve(), c);
    EXPECT_EQ(m.get_last_cached_iv_curve(), c);
}

TEST(VirtualMeasurer, NoiselessModels)
{
    IVMeasurerVirtual r;
    r.noise_factor = 0;
    r.trigger_measurement();
    wait_ready(r);
    IVCurve c = r.get_last_iv_curve();
    for (size_t i = 0; i < c.voltages.size(); ++i)
        EXPECT_NEAR(c.currents[i], c.voltages[i] / 100.0, 1e-6);

    IVMeasurerVirtual cap;
    cap.noise_factor = 0;
    cap.model = "capacitor";
    cap.trigger_measurement();
    wait_ready(cap);
    IVCurve cc = cap.get_last_iv_curve();
    double vmax = 0, imax = 0;
    for (size_t i = 0; i < cc.voltages.size(); ++i) {
        vmax = std::max(vmax, std::fabs(cc.voltages[i]));
        imax = std::max(imax, std::fabs(cc.currents[i]));
    }
    EXPECT_LT(vmax, 1e-3);  // tau = 47500 s: the capacitor does not charge
    // With almost no voltage on the capacitor, the whole 5 V falls across the internal 475 Ohm, so
    // the current peaks at 10.5 mA.
    EXPECT_NEAR(imax, 5.0 / 475.0, 1e-3);

    cap.model = "inductor";
    const IVCurve before = cap.get_last_iv_curve();
    // An unknown model is refused before the trigger changes anything: the measurer stays ready
    // and the earlier curve can still be read.
    EXPECT_EQ(message_of([&] { cap.trigger_measurement(); }), "NotImplementedError");
    EXPECT_TRUE(cap.measurement_is_ready());
    EXPECT_EQ(cap.get_last_iv_curve(), before);
}

TEST(VirtualMeasurer, ReadinessAndReadingRules)
{
    IVMeasurerVirtual m;
    // Ready before any trigger, but the two-point curve cannot be interpolated.
    EXPECT_TRUE(m.measurement_is_ready());
    EXPECT_THROW(m.get_last_iv_curve(), ValueError);
    EXPECT_EQ(message_of([&] { m.get_last_cached_iv_curve(); }).rfind("ValueError", 0), 0u);

    m.trigger_measurement();
    // Thirty milliseconds are more than the two periods of 10 ms that the measurement needs.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    // Time has passed, but no readiness query set the flag.
    EXPECT_EQ(message_of([&] { m.get_last_iv_curve(); }), "RuntimeError: Measurement is not ready");
    EXPECT_TRUE(m.measurement_is_ready());
    EXPECT_NO_THROW(m.get_last_iv_curve());
}

/// A clock that moves only when told to, or when a measurer pauses on it.
class HandClock : public core::ivmeasurer::SimulatedClock {
public:
    double now() override { return seconds; }
    // A pause returns at once and only moves the time forward, so code that waits on this clock
    // costs no real time.
    void pause(double s) override { seconds += s; }
    double seconds = 100.0;
};

TEST(VirtualMeasurer, ReadinessReconnectAndBlockingMeasureFollowTheClockGiven)
{
    IVMeasurerVirtual m;
    auto clock = std::make_shared<HandClock>();
    m.set_clock(clock);
    m.trigger_measurement();  // 100 Hz: ready two periods later
    // The limit is two periods of 10 ms: 0.019 s is just short of it, and the next step to 0.021 s
    // is just past it.
    clock->seconds += 0.019;
    EXPECT_FALSE(m.measurement_is_ready());
    clock->seconds += 0.002;
    EXPECT_TRUE(m.measurement_is_ready()) << "no real time needed";

    const double before = clock->seconds;
    EXPECT_TRUE(m.reconnect());
    EXPECT_DOUBLE_EQ(clock->seconds, before + 1.0) << "the reconnect's second passes on the clock";
    EXPECT_EQ(m.measure_iv_curve().voltages.size(), 100u);
    // The blocking measure has to add at least its own two periods, 0.02 s, to the second spent on
    // reconnecting.
    EXPECT_GT(clock->seconds, before + 1.02) << "the blocking measure polls on the clock";
}

TEST(VirtualMeasurer, FreezingKeepsTheCachedCurve)
{
    IVMeasurerVirtual m;
    // Frozen before any curve was read, the measurer has nothing to give back and must say so.
    m.freeze();
    EXPECT_EQ(message_of([&] { m.get_last_cached_iv_curve(); }), "ValueError: Cache is empty");
    m.unfreeze();
    m.trigger_measurement();
    wait_ready(m);
    const IVCurve first = m.get_last_iv_curve();
    m.freeze();
    m.trigger_measurement();  // ignored
    // A frozen measurer reports not ready, although its cached curve can be read.
    EXPECT_FALSE(m.measurement_is_ready());
    const IVCurve* a = &m.get_last_cached_iv_curve();
    const IVCurve* b = &m.get_last_cached_iv_curve();
    // Equal addresses show that the cache hands out the same stored curve each time, not a fresh
    // one.
    EXPECT_EQ(a, b);
    EXPECT_EQ(*a, first);
    // While frozen, the blocking measure returns the cached curve instead of waiting for a
    // readiness that cannot come.
    EXPECT_EQ(m.measure_iv_curve(), first);
    m.unfreeze();
    EXPECT_TRUE(m.measurement_is_ready());  // the state reached before freezing
}

TEST(VirtualMeasurer, OpenCloseAndSettings)
{
    // The third argument postpones opening, so calls that need the device fail until open_device
    // or reconnect.
    IVMeasurerVirtual m("", "", true);
    EXPECT_EQ(message_of([&] { m.get_settings(); }), "RuntimeError: Device is not opened");
    m.open_device();
    MeasurementSettings s(20000, 4750.0, 12.0, 1000);
    m.set_settings(s);
    EXPECT_EQ(m.get_settings(), s);
    m.close_device();
    EXPECT_EQ(message_of([&] { m.trigger_measurement(); }), "RuntimeError: Device is not opened");
    // Reconnecting opens a closed device and puts the default settings back in place of the ones
    // set above.
    EXPECT_TRUE(m.reconnect());
    EXPECT_EQ(m.get_settings(), IVMeasurerVirtual::default_settings());

    // Fewer than 5 points per period cannot form a curve: refused at once.
    EXPECT_THROW(m.set_settings(MeasurementSettings(400, 475, 5, 100)), ValueError);
    EXPECT_THROW(m.set_settings(MeasurementSettings(-1, -1, -1, -1)), ValueError);
    EXPECT_EQ(m.get_settings(), IVMeasurerVirtual::default_settings());
    // Exactly 5 points per period is the lowest accepted rate, and the curve read back still has
    // 100 points.
    m.set_settings(MeasurementSettings(500, 475, 5, 100));
    m.trigger_measurement();
    wait_ready(m);
    EXPECT_EQ(m.get_last_iv_curve().voltages.size(), 100u);
}

TEST(VirtualMeasurerBad, FailsAlreadyInTheConstructorsOpen)
{
    // The last argument sets how readily calls fail: 1.0 here always fails, and 0.0 in the next
    // test never does.
    EXPECT_THROW(IVMeasurerVirtualBad("", "", false, 1.0), RuntimeError);
    IVMeasurerVirtualBad deferred("", "", true, 1.0);
    EXPECT_THROW(deferred.open_device(), RuntimeError);  // open applies settings through the failing wrapper
}

TEST(VirtualMeasurerBad, BrokenUntilReconnect)
{
    IVMeasurerVirtualBad never("", "", false, 0.0);
    never.trigger_measurement();
    wait_ready(never);
    EXPECT_NO_THROW(never.get_last_iv_curve());

    IVMeasurerVirtualBad bad("", "", true, 1.0);
    // A failing reconnect answers false instead of throwing, and the measurer stays marked as
    // failed.
    EXPECT_FALSE(bad.reconnect());
    EXPECT_TRUE(bad.failed());
    EXPECT_EQ(message_of([&] { bad.get_identity_information(); }), "RuntimeError");
}

TEST(MeasurementSystem, CommonSettingsTolerance)
{
    auto a = std::make_shared<IVMeasurerVirtual>("", "test");
    auto b = std::make_shared<IVMeasurerVirtual>("", "ref");
    MeasurementSystem sys({a, b});
    EXPECT_EQ(sys.measurers_map.size(), 2u);
    // The map is keyed by the name given as the second constructor argument.
    EXPECT_EQ(sys.measurers_map.at("ref"), b);

    // Voltage and resistance may differ slightly: 0.0099 Ohm passes, while 0.02 Ohm and 0.015 V do
    // not. Sampling rate and probe frequency must match exactly, and the optional fifth value is
    // not compared.
    struct Case {
        MeasurementSettings other;
        bool same;
    } cases[] = {
        {MeasurementSettings(10000, 475.0 + 0.0099, 5.0, 100), true},
        {MeasurementSettings(10000, 475.02, 5.0, 100), false},
        {MeasurementSettings(10001, 475.0, 5.0, 100), false},
        {MeasurementSettings(10000, 475.0, 5.0, 101), false},
        {MeasurementSettings(10000, 475.0, 5.015, 100), false},
        {MeasurementSettings(10000, 475.0, 5.0, 100, 0.5), true},
    };
    for (const auto& c : cases) {
        a->set_settings(MeasurementSettings(10000, 475.0, 5.0, 100));
        b->set_settings(c.other);
        if (c.same)
            EXPECT_EQ(sys.get_settings(), a->get_settings());
        else
            EXPECT_EQ(message_of([&] { sys.get_settings(); }), "ValueError: Settings are different for measurers");
    }
    EXPECT_EQ(message_of([] { MeasurementSystem().get_settings(); }), "ValueError: No ivc measurers");
}

TEST(MeasurementSystem, ReadinessAndReconnect)
{
    auto a = std::make_shared<IVMeasurerVirtual>();
    auto b = std::make_shared<IVMeasurerVirtual>();
    MeasurementSystem sys({a, b});
    a->freeze();
    b->freeze();
    // Frozen measurers are left out of the readiness check, so a system with only frozen ones, or
    // with none, counts as ready.
    EXPECT_TRUE(sys.measurements_are_ready());
    EXPECT_TRUE(MeasurementSystem().measurements_are_ready());

    auto bad = std::make_shared<IVMeasurerVirtualBad>("", "", true, 1.0);
    auto good = std::make_shared<IVMeasurerVirtual>("", "", true);
    // The failing measurer comes first on purpose: its failure makes the overall result false but
    // must not stop the loop before the second.
    MeasurementSystem mixed({bad, good});
    EXPECT_FALSE(mixed.reconnect());
    // Reading settings throws on an unopened device, so success here proves that this one was
    // opened.
    EXPECT_NO_THROW(good->get_settings());  // the second was still reconnected
}
