#include "core/ivmeasurer/halmer.h"

#include "core/common/errors.h"
#include "core/ivmeasurer/safeopen.h"
#include "core/halmer/standin.h"
#include "support/testing.h"

#include <gtest/gtest.h>

#include <cmath>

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

// Exceptions other than ValueError pass through to the test. The fallback text matches none of the
// expected messages, so a call that wrongly succeeds shows up as a mismatch.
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
    IVMeasurerHalmer m(port.url(), "test", cur_ini());
    EXPECT_TRUE(m.is_open());
    const MeasurementSettings s = m.get_settings();
    EXPECT_EQ(s.sampling_rate, 10000);
    EXPECT_EQ(s.probe_signal_frequency, 100);
    EXPECT_DOUBLE_EQ(s.internal_resistance, 475.0);
    EXPECT_DOUBLE_EQ(s.max_voltage, 5.0);
    EXPECT_FALSE(s.precharge_delay.has_value());

    m.trigger_measurement();
    // Fatal on timeout, because the curve is read only once the measurer reports it ready.
    ASSERT_TRUE(tarnis::testing::wait_until([&] { return m.measurement_is_ready(); }, 5000));
    const auto curve = m.get_last_iv_curve();
    // One period of the probe signal: 10000 samples per second / 100 Hz = 100 points.
    ASSERT_EQ(curve.voltages.size(), 100u);
    // A 1 kOhm resistor behind 475 Ohm at 5 V: about 3.4 mA peak, in amperes.
    double peak = 0;
    for (double c : curve.currents)
        peak = std::max(peak, std::abs(c));
    EXPECT_NEAR(peak, 5.0 / 1475.0, 3e-4);
}

TEST(IVMeasurerHalmer, UnplugClosesAndReplugReconnects)
{
    StandinPort port;
    // With true as the last argument the port stays closed until open_device().
    IVMeasurerHalmer m(port.url(), "test", cur_ini(), true);
    EXPECT_FALSE(m.is_open());
    m.open_device();
    ASSERT_TRUE(m.is_open());

    port.unplug();
    // Removing the port file does not notify the measurer; the failing call is what closes the
    // handle.
    EXPECT_THROW(m.trigger_measurement(), RuntimeError);
    EXPECT_FALSE(m.is_open());
    EXPECT_THROW(m.get_settings(), RuntimeError);  // closed handle
    // With the port still absent, reconnect() reports failure by its result and does not throw.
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
    // The long runs of spaces belong to the expected texts, which are compared whole.
    const std::string freq_tail =
        ". Should be in [1, 100000]                             and also should be much less than sampling rate.";
    const std::string res_head = "Korvel Trevo measurer has only three internal resistances:                    "
                                 "475 Ohm, 4750 Ohm and 47500 Ohm. Got internal resistance ";
    struct Case {
        MeasurementSettings settings;
        std::string message;  // empty: accepted
    };
    // Fields run sampling rate, internal resistance, maximum voltage, probe frequency. The
    // frequency may reach a fifth of the sampling rate: at 10000, 2000 passes and 2001 fails. At
    // 2000000 a fifth would be 400000, so the fixed cap of 100000 decides.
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
        // A known starting point for each case, so that a refused change can be shown to leave the
        // old values in place.
        m.set_settings(MeasurementSettings(1000, 4750, 3.3, 50));
        if (c.message.empty()) {
            EXPECT_NO_THROW(m.set_settings(c.settings));
            const auto back = m.get_settings();
            EXPECT_EQ(back.sampling_rate, c.settings.sampling_rate);
            EXPECT_EQ(back.probe_signal_frequency, c.settings.probe_signal_frequency);
            // The fraction is dropped: 475.9 is accepted and reads back as 475.
            EXPECT_DOUBLE_EQ(back.internal_resistance, std::trunc(c.settings.internal_resistance));
        } else {
            EXPECT_EQ(message_of([&] { m.set_settings(c.settings); }), c.message);
            EXPECT_TRUE(m.is_open());
            const auto kept = m.get_settings();
            EXPECT_EQ(kept.sampling_rate, 1000);
            EXPECT_DOUBLE_EQ(kept.internal_resistance, 4750.0);
            // The voltage comes back through a float, and 3.3f widened to double is about
            // 3.29999995, too far from 3.3 for EXPECT_DOUBLE_EQ.
            EXPECT_DOUBLE_EQ(kept.max_voltage, static_cast<double>(3.3f));
        }
    }
}
