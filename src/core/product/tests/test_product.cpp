/*
 * Checks the product profile against the shipped default options and against a small fixture with
 * known values: schema refusal, the translation between settings and option names in both
 * directions, and the plot, border and noise tables with their fallbacks. The mapping tests build
 * `Tarnis` from the fixture, where the expected names can be spelled out; the table tests use the
 * default constructor. Unmatched settings show up as Qt warnings, which a scoped catcher collects
 * through a process-wide message handler into one shared list, so catchers are used one after
 * another.
 */
#include "core/common/json.h"
#include "core/product/product.h"

#include <gtest/gtest.h>

#include <QString>
#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <limits>

#include <string>
#include <vector>

namespace {

using namespace tarnis::core::product;
using tarnis::core::elements::MeasurementSettings;

// The order is sampling rate, internal resistance, voltage, probe frequency. A frequency option
// stores its pair the other way round, so the fixture's [100, 10000] corresponds to
// `settings(10000, ..., 100)`.
MeasurementSettings settings(double rate, double r, double v, double f)
{
    return MeasurementSettings(rate, r, v, f);
}

// Collects warnings while alive.
struct WarningCatcher {
    // Static because Qt takes a plain function pointer as handler, so the lambda below cannot
    // capture an object. Each new catcher clears what the one before it collected.
    static inline std::vector<std::string> messages;
    QtMessageHandler previous;
    WarningCatcher()
    {
        messages.clear();
        // Other message types are dropped while the catcher lives; nothing is passed on to the
        // previous handler.
        previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& msg) {
            if (type == QtWarningMsg)
                messages.push_back(msg.toStdString());
        });
    }
    ~WarningCatcher() { qInstallMessageHandler(previous); }
};

// Both frequency options hold the same pair, so a lookup by value has two candidates. The two
// sensitivities lie a factor of 100 apart, which shows how the tolerance scales.
const char* kTwoSameFrequencies = R"({
  "options": {
    "frequency": [
      {"name": "first", "value": [100, 10000], "label_ru": "a", "label_en": "a"},
      {"name": "second", "value": [100, 10000], "label_ru": "b", "label_en": "b"}
    ],
    "voltage": [{"name": "5v", "value": 5.0, "label_ru": "5 В", "label_en": "5 V"}],
    "sensitive": [{"name": "high", "value": 475, "label_ru": "в", "label_en": "h"},
                  {"name": "low", "value": 47500, "label_ru": "н", "label_en": "l"}]
  },
  "plot_parameters": {"ref_color": "#112233", "test_color": "#445566"}
})";

// Changes the first occurrence only, in a copy. `from` must occur in the text: otherwise `find`
// gives npos and `replace` throws std::out_of_range.
std::string replace_once(std::string text, const std::string& from, const std::string& to)
{
    return text.replace(text.find(from), from.size(), to);
}

TEST(Product, DefaultFileServesTheSearchAndBothColours)
{
    Tarnis product;
    const auto& p = product.get_all_available_options();
    ASSERT_EQ(p.size(), 3u);
    // Lower bounds, so options can be added to the shipped file without touching this test.
    EXPECT_GE(p.at(Parameter::frequency).options.size(), 5u);
    EXPECT_GE(p.at(Parameter::sensitive).options.size(), 2u);
    EXPECT_GE(p.at(Parameter::voltage).options.size(), 4u);
    for (const auto& [param, mp] : p) {
        EXPECT_EQ(mp.name, param);
        for (const auto& o : mp.options) {
            EXPECT_FALSE(o.label_ru.empty());
            EXPECT_FALSE(o.label_en.empty());
            EXPECT_EQ(o.value.size(), param == Parameter::frequency ? 2u : 1u);
        }
    }
    EXPECT_FALSE(product.plot_parameters().ref_color.empty());
}

TEST(Product, SchemaFailuresAreInvalidJson)
{
    // Each text is well-formed JSON, so parsing succeeds and the refusal has to come from the
    // constructor's validation.
    const std::vector<std::string> bad = {
        R"({"options": {}})",
        R"({"options": {"frequency": [], "voltage": [], "sensitive": []}, "plot_parameters": {}})",
        replace_once(kTwoSameFrequencies, "\"label_en\": \"a\"", "\"x\": 1"),  // missing label
        replace_once(kTwoSameFrequencies, "5.0", "\"5\""),                     // text as a voltage
        replace_once(kTwoSameFrequencies, "[100, 10000]", "[100]"),            // half a pair
    };
    for (const auto& text : bad) {
        rapidjson::Document doc = tarnis::json::parse(text);
        try {
            Tarnis product(doc);
            // Reached only when the constructor accepts the document. The failure is non-fatal, so
            // the remaining texts are still tried.
            ADD_FAILURE() << "accepted: " << text;
        } catch (const InvalidJson& e) {
            // With start position 0, `rfind` can match only at the beginning, which makes this a
            // prefix test.
            EXPECT_EQ(std::string(e.what()).rfind("Validation error: ", 0), 0u) << e.what();
            EXPECT_GT(std::string(e.what()).size(), std::string("Validation error: ").size());
        }
    }
}

TEST(Product, SettingsToOptionsMatchesWithTolerance)
{
    Tarnis product(tarnis::json::parse(kTwoSameFrequencies));
    {
        WarningCatcher warnings;
        auto options = product.settings_to_options(settings(10000, 475, 5.0, 100));
        EXPECT_EQ(options.at(Parameter::frequency), "second");  // later match wins
        EXPECT_EQ(options.at(Parameter::sensitive), "high");
        EXPECT_EQ(options.at(Parameter::voltage), "5v");
        EXPECT_TRUE(WarningCatcher::messages.empty());
    }
    // The same 0.4 Ohm deviation is accepted at 47500 and refused at 475, so the limit is not a
    // fixed 0.01. For voltage, 0.01 V beside the 5 V option still matches and 0.02 V does not.
    struct Case {
        double r, v;
        bool r_match, v_match;
    } cases[] = {
        {47500.4, 5.0, true, true},  // tolerance grows with the value
        {475.4, 5.0, false, true},
        {475.0, 5.01, true, true},
        {475.0, 5.02, true, false},
    };
    for (const auto& c : cases) {
        WarningCatcher warnings;
        auto options = product.settings_to_options(settings(10000, c.r, c.v, 100));
        EXPECT_EQ(options.count(Parameter::sensitive) == 1, c.r_match) << c.r;
        EXPECT_EQ(options.count(Parameter::voltage) == 1, c.v_match) << c.v;
        // One warning per unmatched parameter, and its key stays out of the map: 475.4 Ohm at 5.0
        // V gives one message and no sensitivity.
        EXPECT_EQ(WarningCatcher::messages.size(), std::size_t(!c.r_match) + std::size_t(!c.v_match));
    }
    WarningCatcher warnings;
    auto options = product.settings_to_options(settings(10001, 475, 5.0, 100));  // pairs match exactly only
    EXPECT_EQ(options.count(Parameter::frequency), 0u);
    // Fatal, because the next line indexes the first message. That text names the probe frequency
    // before the sampling rate.
    ASSERT_EQ(WarningCatcher::messages.size(), 1u);
    EXPECT_EQ(WarningCatcher::messages[0], "Unknown device frequency and sampling rate 100 10001");
}

TEST(Product, OptionsToSettingsChangesOnlyChosenFields)
{
    Tarnis product(tarnis::json::parse(kTwoSameFrequencies));
    // Every start value differs from the fixture's option values for that field, so any unwanted
    // write would show. The precharge delay belongs to no option and has to survive all calls.
    MeasurementSettings s = settings(1000, 100, 1.0, 10);
    s.precharge_delay = 0.5;
    const MeasurementSettings before = s;
    EXPECT_EQ(product.options_to_settings({}, s), before);
    // An unknown option name leaves its field alone without throwing, and the valid choice in the
    // same call still takes effect.
    product.options_to_settings({{Parameter::sensitive, "low"}, {Parameter::voltage, "nothing"}}, s);
    EXPECT_EQ(s.internal_resistance, 47500);
    EXPECT_EQ(s.max_voltage, 1.0);
    product.options_to_settings({{Parameter::frequency, "first"}, {Parameter::voltage, "5v"}}, s);
    EXPECT_EQ(s, MeasurementSettings(10000, 47500, 5.0, 100, 0.5));
}

TEST(Product, PlotAndNoiseTables)
{
    Tarnis product;
    EXPECT_EQ(product.adjust_plot_scale(settings(10000, 475, 5.0, 100)), AxisPair(6.0, 15.0));
    // 12.01 V still finds the 12 V row within the tolerance; the default formula would give 1.2 *
    // 12.01 = 14.412 V instead of 14.
    EXPECT_EQ(product.adjust_plot_scale(settings(10000, 475, 12.01, 100)), AxisPair(14.0, 28.0));
    // No row for this pair, so the formula applies: 1.2 * 2 V = 2.4 V, and 2.4 V / 1000 Ohm = 2.4
    // mA. Both numbers agree only because of the 1000 Ohm.
    auto scale = product.adjust_plot_scale(settings(10000, 1000, 2.0, 100));
    EXPECT_DOUBLE_EQ(scale.first, 2.4);
    EXPECT_DOUBLE_EQ(scale.second, 2.4);
    EXPECT_EQ(product.adjust_plot_borders(settings(10000, 4750, 3.3, 100)), AxisPair(1.0, 0.5));
    // Borders have no formula to fall back on; a pair outside the table gives zeros.
    EXPECT_EQ(product.adjust_plot_borders(settings(10000, 1000, 2.0, 100)), AxisPair(0.0, 0.0));
    EXPECT_EQ(product.adjust_noise_amplitude(settings(10000, 4750, 5.0, 100)), AxisPair(0.3, 0.0005));
    EXPECT_EQ(product.adjust_noise_amplitude(settings(10000, 475, 5.0, 100)), AxisPair(0.6, 0.008));
    // Outside the table: a current in amperes of the order of the table's floors.
    auto noise = product.adjust_noise_amplitude(settings(10000, 1000, 2.0, 100));
    // 2 V / 20 = 0.1 V, and 2 V / 1000 Ohm / 2 = 0.001 A.
    EXPECT_DOUBLE_EQ(noise.first, 0.1);
    EXPECT_DOUBLE_EQ(noise.second, 0.001);
}

// The sensitivity options are the instrument's ranges, and every range has its rows in the
// plot and noise tables at every voltage option: a larger resistance, smaller currents.
TEST(Product, TablesCoverEveryRangeOfTheInstrument)
{
    Tarnis product;
    std::vector<double> offered;
    for (const auto& option : product.get_all_available_options().at(Parameter::sensitive).options)
        offered.push_back(option.value.at(0));
    // Options come in file order, while the instrument's ranges are expected in ascending order.
    std::sort(offered.begin(), offered.end());
    const auto& ranges = tarnis::core::elements::internal_resistances;
    EXPECT_EQ(offered, std::vector<double>(ranges.begin(), ranges.end()));
    for (const auto& voltage : product.get_all_available_options().at(Parameter::voltage).options) {
        const double v = voltage.value.at(0);
        // Starts anew for each voltage; infinity lets the first range pass with any finite
        // current.
        double last_current = std::numeric_limits<double>::infinity(), last_floor = last_current;
        for (double r : ranges) {
            SCOPED_TRACE(std::to_string(r) + " Ohm, " + std::to_string(v) + " V");
            const auto [scale_v, scale_ma] = product.adjust_plot_scale(settings(10000, r, v, 100));
            const auto [border_v, border_ma] = product.adjust_plot_borders(settings(10000, r, v, 100));
            const auto [floor_v, floor_a] = product.adjust_noise_amplitude(settings(10000, r, v, 100));
            EXPECT_GT(scale_v, v);
            EXPECT_LT(scale_ma, last_current);
            // A missing row would give zero borders, so positive values show that the table has
            // this pair.
            EXPECT_GT(border_v, 0.0);
            EXPECT_GT(border_ma, 0.0);
            EXPECT_LT(floor_a, last_floor);
            // The V / 20 fallback gives only 0.25 V at 5 V, so a row missing there would fail this
            // bound.
            EXPECT_GE(floor_v, 0.3);
            last_current = scale_ma;
            last_floor = floor_a;
        }
    }
}

TEST(Product, SettingsWithoutInternalResistanceGetTheMostSensitiveScale)
{
    // Zeph boards with unknown current-sense flags give an internal resistance of 0; the plot
    // needs a finite current range and the comparator a positive current floor.
    Tarnis product;
    ProductBase base;
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    for (double r : {0.0, -475.0, nan, inf, -inf}) {
        for (double v : {5.0, 12.0}) {
            const MeasurementSettings s = settings(10000, r, v, 100);
            const MeasurementSettings sensitive = settings(10000, 475, v, 100);
            EXPECT_EQ(product.adjust_plot_scale(s), product.adjust_plot_scale(sensitive)) << r << " Ohm, " << v << " V";
            EXPECT_EQ(product.adjust_noise_amplitude(s), product.adjust_noise_amplitude(sensitive)) << r << " Ohm";
            EXPECT_EQ(product.adjust_plot_borders(s), product.adjust_plot_borders(sensitive)) << r << " Ohm";
        }
        // 2 V is in no table, so R enters the formula directly: unreplaced, 0 would give an
        // infinite current, infinity a zero one and -475 a negative one. With 475 Ohm the scale is
        // 2.4 V / 475 Ohm, about 5.05 mA.
        const MeasurementSettings off_table = settings(10000, r, 2.0, 100);
        for (const ProductBase* p : std::vector<const ProductBase*>{&product, &base}) {
            const auto [volts, milliamps] = p->adjust_plot_scale(off_table);
            EXPECT_TRUE(std::isfinite(milliamps) && milliamps > 0.0) << r << " Ohm: " << milliamps << " mA";
            EXPECT_DOUBLE_EQ(volts, 2.4);
            const auto [floor_v, floor_a] = p->adjust_noise_amplitude(off_table);
            EXPECT_TRUE(std::isfinite(floor_a) && floor_a > 0.0) << r << " Ohm: " << floor_a << " A";
            EXPECT_DOUBLE_EQ(floor_v, 0.1);
        }
    }
}

TEST(Product, BaseAbstractOperationsAreNotImplemented)
{
    ProductBase base;
    MeasurementSettings s = settings(10000, 475, 5.0, 100);
    EXPECT_THROW(base.settings_to_options(s), tarnis::NotImplementedError);
    // The base throws even for an empty choice, where `Tarnis` returns the settings unchanged.
    EXPECT_THROW(base.options_to_settings({}, s), tarnis::NotImplementedError);
    EXPECT_THROW(base.adjust_plot_borders(s), tarnis::NotImplementedError);
    EXPECT_TRUE(base.get_all_available_options().empty());
    EXPECT_EQ(base.plot_parameters().ref_color, "#FF0000");
    EXPECT_EQ(base.plot_parameters().test_color, "#0000FF");
}

}  // namespace
