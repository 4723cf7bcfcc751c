#include "core/ivmeasurer/halmer.h"

#include "core/common/errors.h"
#include "core/ivmeasurer/safeopen.h"
#include "support/standin.h"
#include "support/testing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using tarnis::RuntimeError;
using tarnis::ValueError;
using tarnis::core::elements::MeasurementSettings;
using tarnis::core::ivmeasurer::IVMeasurerHalmer;
using tarnis::testing::StandinPort;

namespace {

std::string cur_ini()
{
    return tarnis::testing::dist_path("cur.ini");
}

// The fallback text equals no expected message, so a missing exception shows up as a failed
// comparison. Exceptions of other types pass through and fail the test.
std::string message_of(const std::function<void()>& f)
{
    try {
        f();
    } catch (const ValueError& e) {
        return e.what();
    }
    return "<no ValueError>";
}

}  // namespace

TEST(IVMeasurerHalmer, MeasuresThroughTheStandIn)
{
    StandinPort port;
    // Without a fourth argument the constructor opens the device at once; passing true there
    // leaves that to open_device.
    IVMeasurerHalmer m(port.url(), "test", cur_ini());
    EXPECT_TRUE(m.is_open());
    const MeasurementSettings s = m.get_settings();
    EXPECT_EQ(s.sampling_rate, 10000);
    EXPECT_EQ(s.probe_signal_frequency, 100);
    EXPECT_DOUBLE_EQ(s.internal_resistance, 475.0);
    EXPECT_DOUBLE_EQ(s.max_voltage, 5.0);
    EXPECT_FALSE(s.precharge_delay.has_value());

    m.trigger_measurement();
    // A measurement needs time to settle, so its state is polled for up to 5000 ms. The assertion
    // stops the test here, since reading a curve that never completed would prove nothing.
    ASSERT_TRUE(tarnis::testing::wait_until([&] { return m.measurement_is_ready(); }, 5000));
    const auto curve = m.get_last_iv_curve();
    ASSERT_EQ(curve.voltages.size(), 100u);
    // A 1 kOhm resistor behind 475 Ohm at 5 V: about 3.4 mA peak, in amperes.
    double peak = 0;
    for (double c : curve.currents)
        peak = std::max(peak, std::abs(c));
    // 5 / 1475 is about 0.00339, and the tolerance of 0.0003 allows for noise and for samples that
    // miss the exact peak. A curve left in milliamperes would give about 3.39 and fail.
    EXPECT_NEAR(peak, 5.0 / 1475.0, 3e-4);
}

TEST(IVMeasurerHalmer, StandInSettleTimeDecidesWhenAMeasurementIsComplete)
{
    // What tests that step time by hand rely on: "settle = 0" completes a measurement at once.
    struct Case {
        const char* control;
        bool ready_at_once;
    };
    for (const Case& c : {Case{"settle = 0\n", true}, Case{"settle = 100\n", false}}) {
        SCOPED_TRACE(c.control);
        StandinPort port;
        // Sent before the measurer opens, so the settle time already holds for its first
        // measurement.
        port.control(c.control);
        IVMeasurerHalmer m(port.url(), "test", cur_ini());
        m.trigger_measurement();
        // Asked directly after the trigger, with no wait in between, so the settle time alone
        // decides the answer.
        EXPECT_EQ(m.measurement_is_ready(), c.ready_at_once);
    }
}

TEST(IVMeasurerHalmer, UnplugClosesAndReplugReconnects)
{
    StandinPort port;
    IVMeasurerHalmer m(port.url(), "test", cur_ini(), true);
    EXPECT_FALSE(m.is_open());
    m.open_device();
    ASSERT_TRUE(m.is_open());

    port.unplug();
    // The failing call itself closes the measurer; nobody has to call close after a lost device.
    EXPECT_THROW(m.trigger_measurement(), RuntimeError);
    EXPECT_FALSE(m.is_open());
    EXPECT_THROW(m.get_settings(), RuntimeError);  // closed handle
    // While the device is away, reconnect answers false instead of throwing, so it can be called
    // repeatedly.
    EXPECT_FALSE(m.reconnect());
    EXPECT_FALSE(m.is_open());

    port.plug();
    EXPECT_TRUE(m.reconnect());
    EXPECT_TRUE(m.is_open());
    EXPECT_NO_THROW(m.trigger_measurement());
}

TEST(IVMeasurerHalmer, SettingsValidationMessages)
{
    StandinPort port;
    IVMeasurerHalmer m(port.url(), "test", cur_ini());
    // The long runs of spaces here and in the next string belong to the expected messages, which
    // are compared character by character. Tidying them up would break the test.
    const std::string freq_tail =
        ". Should be in [1, 100000]                             and also should be much less than sampling rate.";
    const std::string res_head =
        "Korvel Trevo measurer has only three internal resistances:                    "
        "475 Ohm, 4750 Ohm and 47500 Ohm. Got internal resistance ";
    struct Case {
        MeasurementSettings settings;
        std::string message;  // empty: accepted
    };
    // Each row gives sampling rate, internal resistance, voltage and probe frequency. The
    // frequency may reach a fifth of the sampling rate: at 10000, 2000 passes and 2001 does not.
    // It also has a fixed limit: at 2000000, 100001 is refused although a fifth would be 400000.
    const Case cases[] = {
        {{99, 475, 5, 10}, "Invalid value for sampling rate: 99. Should be in [100, 2000000]"},
        {{2000001, 475, 5, 100}, "Invalid value for sampling rate: 2000001. Should be in [100, 2000000]"},
        {{100, 475, 5, 20}, ""},
        {{2000000, 475, 5, 100000}, ""},
        {{10000, 475, 5, 2000}, ""},
        {{10000, 475, 5, 2001}, "Invalid value for probe signal frequency: 2001.0" + freq_tail},
        {{2000000, 475, 5, 100001}, "Invalid value for probe signal frequency: 100001.0" + freq_tail},
        {{10000, 475, 5, 0}, "Invalid value for probe signal frequency: 0.0" + freq_tail},
        {{10000, 100, 5, 100}, res_head + "100.0 Ohm."},
        {{10000, 475.9, 5, 100}, ""},
        {{10000, 4750, 5, 100}, ""},
        {{10000, 47500, 5, 100}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // Every case starts from the same valid settings, whose rate of 1000 occurs in no row, so
        // a refused case can be seen to have changed nothing.
        m.set_settings(MeasurementSettings(1000, 4750, 3.3, 50));
        if (c.message.empty()) {
            EXPECT_NO_THROW(m.set_settings(c.settings));
            const auto back = m.get_settings();
            EXPECT_EQ(back.sampling_rate, c.settings.sampling_rate);
            EXPECT_EQ(back.probe_signal_frequency, c.settings.probe_signal_frequency);
            // The fraction of a resistance is cut off, not rounded: 475.9 is accepted and reads
            // back as 475.
            EXPECT_DOUBLE_EQ(back.internal_resistance, std::trunc(c.settings.internal_resistance));
        } else {
            EXPECT_EQ(message_of([&] { m.set_settings(c.settings); }), c.message);
            EXPECT_TRUE(m.is_open());
            const auto kept = m.get_settings();
            EXPECT_EQ(kept.sampling_rate, 1000);
            EXPECT_DOUBLE_EQ(kept.internal_resistance, 4750.0);
            // The voltage passes through a float on its way, so 3.3 comes back as the nearest
            // float and not as the double.
            EXPECT_DOUBLE_EQ(kept.max_voltage, static_cast<double>(3.3f));
        }
    }
}

namespace {

// A second connection to the same simulated device, to look at its settings record.
tarnis::core::ivmeasurer::halmer::MeasurementSettingsRequest device_record(const StandinPort& port)
{
    // Lives only for this call; the record is returned by value before the handle closes.
    tarnis::core::ivmeasurer::halmer::TrevoDeviceHandle h(port.url());
    return h.get_measurement_settings();
}

}  // namespace

TEST(IVMeasurerHalmer, FrameReadingInterpolationAndRawCurves)
{
    StandinPort port;
    // Without noise the frames read later over another handle can be compared exactly with the raw
    // curve.
    port.control("noise = 0\n");
    IVMeasurerHalmer m(port.url(), "test", cur_ini());
    struct Case {
        MeasurementSettings settings;
        size_t processed;
        size_t raw;
    };
    // The number of points is sampling rate over probe frequency, read in frames of 25. For
    // example, 3000 / 100 gives 30 points, which need two frames with 50 values, and 2000000 /
    // 100000 gives 20 points from a single frame.
    const Case cases[] = {
        {{10000, 475, 5, 100}, 100, 100},      // 4 frames, no interpolation
        {{3000, 475, 5, 100}, 30, 30},         // 2 frames, the last 20 values dropped
        {{2000000, 475, 5, 100000}, 100, 20},  // 1 frame, interpolated to 100
        {{200000, 475, 5, 20000}, 10, 10},     // 20 kHz: not interpolated
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings.sampling_rate);
        m.set_settings(c.settings);
        EXPECT_EQ(m.get_last_iv_curve().voltages.size(), c.processed);
        const auto raw = m.get_last_iv_curve(true);
        ASSERT_EQ(raw.voltages.size(), c.raw);
        ASSERT_EQ(raw.currents.size(), c.raw);

        // Raw points are the device's frames, currents in amperes.
        tarnis::core::ivmeasurer::halmer::TrevoDeviceHandle h(port.url());
        for (size_t j = 0; j < c.raw; ++j) {
            // Point j is value j % 25 of frame j / 25, so point 30 is value 5 of frame 1.
            const auto frame = h.get_measurement(static_cast<int>(j / 25));
            EXPECT_DOUBLE_EQ(raw.voltages[j], frame.voltage[j % 25]);
            EXPECT_DOUBLE_EQ(raw.currents[j], frame.current[j % 25] / 1000.0);
        }
        m.freeze();  // the cache now holds the raw curve
        EXPECT_EQ(m.get_last_cached_iv_curve().voltages, raw.voltages);
        m.unfreeze();
    }
}

TEST(IVMeasurerHalmer, PrechargeDelayAndVoltageRoundTrip)
{
    StandinPort port;
    IVMeasurerHalmer m(port.url(), "test", cur_ini());
    // The last argument is the delay in seconds, which the device stores as a number of samples:
    // 2.0 s at 10000 per second gives 20000 charge points, and 0.5 s gives 5000.
    m.set_settings(MeasurementSettings(10000, 4750, 3.3, 100, 2.0));
    EXPECT_EQ(device_record(port).number_charge_points, 20000u);
    // The resistance is stored as a mode number; 4750 Ohm becomes 2.
    EXPECT_EQ(device_record(port).current_sensor_mode, 2u);
    EXPECT_EQ(device_record(port).output_mode, 0u);
    auto back = m.get_settings();
    EXPECT_EQ(back.precharge_delay, 2.0);
    EXPECT_DOUBLE_EQ(back.max_voltage, static_cast<double>(3.3f));
    // The float nearest to 3.3 lies slightly below it, so the value read back is smaller than the
    // one set.
    EXPECT_LT(back.max_voltage, 3.3);

    m.set_settings(MeasurementSettings(10000, 475, 5, 100, 0.5));
    EXPECT_EQ(device_record(port).number_charge_points, 5000u);
    EXPECT_FALSE(m.get_settings().precharge_delay.has_value());  // below one second reads as absent
    // Settings without a delay must write 0 and so clear the 5000 points left by the call before.
    m.set_settings(MeasurementSettings(10000, 475, 5, 100));
    EXPECT_EQ(device_record(port).number_charge_points, 0u);
    EXPECT_FALSE(m.get_settings().precharge_delay.has_value());
}

TEST(IVMeasurerHalmer, DeviceResultCodesAndUnexpectedMode)
{
    StandinPort port;
    IVMeasurerHalmer m(port.url(), "test", cur_ini());

    // Every result code of a device call is a device failure (exactly RuntimeError, connection
    // closed); only the measurer's own checks raise ValueError.
    const struct {
        const char* control;
        // Kept as a function so that it runs only after the control line of its row is in force.
        std::function<void()> call;
        bool blocks_reconnect;  // opening applies settings
    } refused[] = {
        {"fail = trevo_set_measurement_settings -3\n", [&] { m.set_settings(MeasurementSettings(10000, 475, 5, 100)); },
         true},
        {"fail = trevo_start_autocalibration -2\n", [&] { m.calibrate(); }, false},
        {"fail = trevo_check_measurement_status -3\n", [&] { m.measurement_is_ready(); }, false},
        {"fail = trevo_get_measurement -2\n", [&] { m.get_last_iv_curve(); }, false},
    };
    for (const auto& c : refused) {
        // A fail line without a count stays in force until the control text is replaced, so for
        // the settings row even the reconnect is refused.
        port.control(c.control);
        ASSERT_TRUE(m.is_open() || m.reconnect()) << c.control;
        try {
            c.call();
            ADD_FAILURE() << "no error for " << c.control;
        } catch (const std::exception& e) {
            // A bare device handle reports -2 as NotImplementedError. Through the measurer it has
            // to count as a device failure like any other code.
            EXPECT_TRUE(tarnis::is_device_error(e)) << c.control << tarnis::format_exception(e);
        }
        EXPECT_FALSE(m.is_open()) << c.control;
        if (c.blocks_reconnect) {
            EXPECT_FALSE(m.reconnect()) << "still refused: " << c.control;
        }
        port.control("");
        EXPECT_TRUE(m.reconnect()) << c.control;
    }
    port.control("");
    // 3000 is above a fifth of 10000, so the measurer refuses it itself and the connection stays
    // open.
    EXPECT_THROW(m.set_settings(MeasurementSettings(10000, 475, 5, 3000)), ValueError);  // own check
    EXPECT_TRUE(m.is_open());
    port.control("fail = trevo_get_measurement -4\n");
    EXPECT_THROW(m.get_last_iv_curve(), RuntimeError);
    EXPECT_FALSE(m.is_open());
    EXPECT_THROW(m.get_settings(), RuntimeError);
    EXPECT_THROW(m.get_identity_information(), RuntimeError);
    port.control("");
    EXPECT_TRUE(m.reconnect());
    EXPECT_NO_THROW(m.calibrate());

    {
        // Changes the mode behind the measurer's back. Mode 0 matches no resistance it knows, so
        // reading the settings raises ValueError, but the connection is not closed.
        tarnis::core::ivmeasurer::halmer::TrevoDeviceHandle h(port.url());
        auto record = h.get_measurement_settings();
        record.current_sensor_mode = 0;
        h.set_measurement_settings(record);
    }
    EXPECT_EQ(message_of([&] { m.get_settings(); }), "Got unexpected current_sensor_mode from Trevo Device: 0");
    EXPECT_TRUE(m.is_open());
}

TEST(IVMeasurerHalmer, IdentityFreezingAndCompatibilityAtConstruction)
{
    StandinPort port;
    port.control("rank = 1\n");
    IVMeasurerHalmer m(port.url(), "test", cur_ini());
    const auto id = m.get_identity_information();
    EXPECT_EQ(id.manufacturer, "Korvel");
    EXPECT_EQ(id.device_class, "Trevo Stand-in");
    EXPECT_EQ(id.device_name, "HalmerSim");
    EXPECT_EQ(id.name, "HalmerSim");
    // The extra parentheses keep the preprocessor from taking the commas inside the braces as
    // separators of macro arguments.
    EXPECT_EQ(id.firmware_version, (std::array<int, 3>{1, 2, 5}));
    EXPECT_EQ(id.hardware_version, (std::array<int, 3>{1, 0, 0}));
    EXPECT_EQ(id.rank, 1);

    m.trigger_measurement();
    m.freeze();
    EXPECT_FALSE(m.measurement_is_ready());
    m.unfreeze();

    // For library version 01.04.00 this file asks for firmware 2.0.0, while the device reports
    // 1.2.5. The constructor checks this even when opening is deferred.
    const std::string other = port.write("other.ini", "[Global]\nName = HalmerSim\n[01.04.00]\nfw = 2.0.0\n");
    EXPECT_THROW(IVMeasurerHalmer(port.url(), "x", other, true), tarnis::core::ivmeasurer::BadFirmwareVersion);
    port.unplug();
    // Even a deferred measurer needs the device present while it is constructed.
    EXPECT_THROW(IVMeasurerHalmer(port.url(), "x", cur_ini(), true), tarnis::core::ivmeasurer::OpenDeviceError);
}
