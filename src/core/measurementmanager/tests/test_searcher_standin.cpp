// The settings search with the shipped profile on the stand-in instrument's components.

#include "core/ivmeasurer/halmer.h"
#include "core/measurementmanager/searcher.h"
#include "core/product/product.h"
#include "support/standin.h"
#include "support/testing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

using namespace tarnis::core;
using elements::IVCurve;
using elements::MeasurementSettings;
using tarnis::testing::StandinPort;

double mean_abs(const std::vector<double>& values)
{
    double sum = 0;
    for (double v : values)
        sum += std::fabs(v);
    return values.empty() ? 0.0 : sum / values.size();
}

// With the settings found, each component's curve uses at least 1 % of the voltage range (it is
// not a vertical line, a short) and of the current range V/R (not a flat line, an open). The
// stand-in's noise is 0.1 % of full scale at most, so 1 % tells the curve from either.
TEST(SearcherOnStandin, EveryComponentGetsACurveNeitherFlatNorVertical)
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
    for (const auto& c : cases) {
        StandinPort port;
        port.control(c.control);
        auto measurer =
            std::make_shared<ivmeasurer::IVMeasurerHalmer>(port.url(), "test", tarnis::testing::dist_path("cur.ini"));
        const MeasurementSettings before = measurer->get_settings();
        measurementmanager::Searcher searcher(measurer, shipped.get_all_available_options());
        const MeasurementSettings found = searcher.search_optimal_settings();
        EXPECT_EQ(measurer->get_settings(), before) << c.name;

        measurer->set_settings(found);
        const IVCurve curve = measurer->measure_iv_curve();
        const double voltage_use = mean_abs(curve.voltages) / found.max_voltage;
        const double current_use = mean_abs(curve.currents) / (found.max_voltage / found.internal_resistance);
        const std::string where = std::string(c.name) + " at " + std::to_string(found.probe_signal_frequency) +
                                  " Hz, " + std::to_string(found.max_voltage) + " V, " +
                                  std::to_string(found.internal_resistance) + " Ohm";
        EXPECT_GE(voltage_use, 0.01) << where << ": vertical";
        EXPECT_GE(current_use, 0.01) << where << ": flat";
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

}  // namespace
