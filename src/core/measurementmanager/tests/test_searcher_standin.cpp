// The settings search with the shipped profile on the stand-in instrument's components.

#include "core/common/errors.h"
#include "core/ivmeasurer/halmer.h"
#include "core/measurementmanager/searcher.h"
#include "core/product/product.h"
#include "support/standin.h"
#include "support/testing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

using namespace tarnis::core;
using elements::IVCurve;
using elements::MeasurementSettings;
using measurementmanager::CurveLook;
using tarnis::testing::StandinPort;

/// A hardware measurer that keeps every curve it reads with the settings it was measured at, and
/// may run something after a given read.
class RecordingHalmer : public ivmeasurer::IVMeasurerHalmer {
public:
    using IVMeasurerHalmer::IVMeasurerHalmer;
    std::vector<std::pair<MeasurementSettings, IVCurve>> reads;
    std::size_t after_read = 0;
    std::function<void()> then;

protected:
    IVCurve read_last_iv_curve() override
    {
        IVCurve curve = IVMeasurerHalmer::read_last_iv_curve();
        reads.emplace_back(get_settings(), curve);
        if (then && reads.size() == after_read)
            then();
        return curve;
    }
};

std::shared_ptr<RecordingHalmer> measurer_on(const StandinPort& port)
{
    return std::make_shared<RecordingHalmer>(port.url(), "test", tarnis::testing::dist_path("cur.ini"));
}

const char* look_name(CurveLook look)
{
    switch (look) {
        case CurveLook::readable:
            return "readable";
        case CurveLook::flat:
            return "flat";
        case CurveLook::vertical:
            return "vertical";
        case CurveLook::degenerate:
            return "degenerate";
    }
    return "?";
}

// The instrument reports the voltage as it holds it (single precision): settings match as the
// measurement system matches them.
bool same(const MeasurementSettings& a, const MeasurementSettings& b)
{
    using elements::settings_close;
    return settings_close(a.sampling_rate, b.sampling_rate) &&
           settings_close(a.internal_resistance, b.internal_resistance) &&
           settings_close(a.max_voltage, b.max_voltage) &&
           settings_close(a.probe_signal_frequency, b.probe_signal_frequency);
}

std::string describe(const MeasurementSettings& s)
{
    return std::to_string(s.probe_signal_frequency) + " Hz, " + std::to_string(s.max_voltage) + " V, " +
           std::to_string(s.internal_resistance) + " Ohm";
}

// The settings found were measured during the search (the choice rests on a curve seen at them),
// that curve reads, and so does a curve measured again at them after the search. The 1 uF
// capacitor once ended one frequency step below its last trial, never measured there, with a flat
// ellipse.
TEST(SearcherOnStandin, EveryComponentEndsAtSettingsMeasuredWithAReadableCurve)
{
    struct Case {
        const char* name;
        const char* control;
    } cases[] = {
        {"10 Ohm", "component = resistor\nvalue = 10\n"},
        {"1 kOhm", "component = resistor\nvalue = 1000\n"},
        {"100 kOhm", "component = resistor\nvalue = 100000\n"},
        {"1 uF", "component = capacitor\nvalue = 1e-6\n"},
        {"diode", "component = diode\n"},
    };
    product::Tarnis shipped;
    for (bool maximize_square : {true, false})
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (maximize_square ? ", largest loop" : ", loop above 0.05"));
            StandinPort port;
            port.control(c.control);
            auto measurer = measurer_on(port);
            const MeasurementSettings before = measurer->get_settings();
            measurementmanager::Searcher searcher(measurer, shipped.get_all_available_options());
            searcher.maximize_square = maximize_square;
            const MeasurementSettings found = searcher.search_optimal_settings();
            EXPECT_EQ(measurer->get_settings(), before);

            auto seen = std::find_if(measurer->reads.begin(), measurer->reads.end(),
                                     [&](const auto& read) { return same(read.first, found); });
            std::string trials;
            for (const auto& read : measurer->reads)
                trials +=
                    "\n  " + describe(read.first) + ": " +
                    look_name(measurementmanager::curve_look(measurementmanager::curve_shape(read.second, read.first)));
            if (seen == measurer->reads.end()) {
                ADD_FAILURE() << describe(found) << " was never measured; trials:" << trials;
            } else {
                const CurveLook look =
                    measurementmanager::curve_look(measurementmanager::curve_shape(seen->second, found));
                EXPECT_EQ(look, CurveLook::readable) << describe(found) << ": " << look_name(look);
            }

            measurer->set_settings(found);
            const IVCurve again = measurer->measure_iv_curve();
            const CurveLook look_again = measurementmanager::curve_look(measurementmanager::curve_shape(again, found));
            EXPECT_EQ(look_again, CurveLook::readable)
                << describe(found) << " measured again: " << look_name(look_again);
        }
}

// A small resistor needs the lowest internal resistance and a large one the highest, whatever the
// order of the profile's list.
TEST(SearcherOnStandin, ResistorsGetTheSensitivityOfTheirSize)
{
    struct Case {
        double ohm;
        double want_internal;
    } cases[] = {{10, 475}, {100000, 47500}};
    product::Tarnis shipped;
    for (bool reversed : {false, true}) {
        auto params = shipped.get_all_available_options();
        auto& sensitive = params[product::Parameter::sensitive].options;
        if (reversed)
            std::reverse(sensitive.begin(), sensitive.end());
        for (const auto& c : cases) {
            StandinPort port;
            port.control("component = resistor\nvalue = " + std::to_string(c.ohm) + "\n");
            auto measurer = std::make_shared<ivmeasurer::IVMeasurerHalmer>(port.url(), "test",
                                                                           tarnis::testing::dist_path("cur.ini"));
            measurementmanager::Searcher searcher(measurer, params);
            EXPECT_EQ(searcher.search_optimal_settings().internal_resistance, c.want_internal)
                << c.ohm << " Ohm, " << (reversed ? "reversed" : "shipped") << " list";
        }
    }
}

// The instrument unplugged after the first trial: the device failure passes out of the search as
// it is (the caller's device-error scope handles it) and no settings are returned.
TEST(SearcherOnStandin, AnInstrumentUnpluggedMidSearchFailsTheSearchWithTheDeviceError)
{
    StandinPort port;
    port.control("component = capacitor\nvalue = 1e-6\n");
    auto measurer = measurer_on(port);
    measurer->after_read = 1;
    measurer->then = [&] { port.unplug(); };
    product::Tarnis shipped;
    measurementmanager::Searcher searcher(measurer, shipped.get_all_available_options());
    try {
        searcher.search_optimal_settings();
        ADD_FAILURE() << "the search went on without the instrument";
    } catch (const std::exception& e) {
        EXPECT_TRUE(tarnis::is_device_error(e)) << tarnis::format_exception(e);
    }
    EXPECT_EQ(measurer->reads.size(), 1u);
    EXPECT_EQ(searcher.trials().size(), 1u);
}

}  // namespace
