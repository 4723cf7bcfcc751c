#include "core/measurementmanager/searcher.h"
#include "core/product/product.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>

namespace {

using namespace tarnis::core;
using elements::IVCurve;
using elements::MeasurementSettings;
using measurementmanager::Searcher;

// A measurer that returns chosen curves and records the settings it was given.
class ScriptedMeasurer : public ivmeasurer::IVMeasurerBase {
public:
    std::deque<IVCurve> curves;
    std::vector<MeasurementSettings> applied;
    MeasurementSettings current = MeasurementSettings(10000, 475, 5.0, 100);

    void open_device() override {}
    bool reconnect() override { return true; }
    void set_settings(const MeasurementSettings& s) override
    {
        applied.push_back(s);
        current = s;
    }
    MeasurementSettings get_settings() override { return current; }
    elements::IVMeasurerIdentityInformation get_identity_information() override { return {}; }
    void trigger_measurement() override {}
    bool measurement_is_ready() override { return true; }
    void calibrate() override {}

protected:
    IVCurve read_last_iv_curve() override
    {
        IVCurve c = curves.front();
        if (curves.size() > 1)
            curves.pop_front();
        return c;
    }
};

// The option lists of the shipped profile's values, in rising order or each list reversed (the
// shipped profile lists its sensitivities from 47500 down to 475 Ohm).
enum class Order { rising, reversed };
const Order kOrders[] = {Order::rising, Order::reversed};

product::MeasurementParameters params(Order order = Order::rising)
{
    using product::Parameter;
    product::MeasurementParameters p;
    auto option = [](std::vector<double> v) { return product::MeasurementParameterOption{"o", v, "", ""}; };
    p[Parameter::frequency] = {Parameter::frequency,
                               {option({1, 100}), option({10, 1000}), option({100, 10000}), option({1000, 100000}),
                                option({10000, 1000000}), option({100000, 2000000})}};
    p[Parameter::voltage] = {Parameter::voltage, {option({1.2}), option({3.3}), option({5.0}), option({12.0})}};
    p[Parameter::sensitive] = {Parameter::sensitive, {option({475}), option({4750}), option({47500})}};
    if (order == Order::reversed)
        for (auto& [name, parameter] : p)
            std::reverse(parameter.options.begin(), parameter.options.end());
    return p;
}

const char* order_name(Order order)
{
    return order == Order::rising ? "rising lists" : "reversed lists";
}

// A square loop of half-widths v (V) and i (A), given as (currents, voltages).
std::pair<std::vector<double>, std::vector<double>> square(double v, double i)
{
    return {{-i, -i, i, i}, {-v, v, v, -v}};
}

TEST(Searcher, LoopArea)
{
    EXPECT_DOUBLE_EQ(Searcher::_integrate({-1, 1, 1, -1}, {-1, -1, 1, 1}), -4.0);
    EXPECT_DOUBLE_EQ(Searcher::_integrate({-1, 1, 1, -1}, {1, 1, -1, -1}), 4.0);
    // A line there and back is not 0 by this rule.
    EXPECT_DOUBLE_EQ(Searcher::_integrate({0, 1, 2, 1}, {0, 0.5, 1, 0.5}), -1.0);
}

TEST(Searcher, SearchOrderRisesWhateverTheListOrder)
{
    auto options = [](std::vector<std::vector<double>> values) {
        std::vector<product::MeasurementParameterOption> list;
        for (std::size_t k = 0; k < values.size(); ++k)
            list.push_back({"o" + std::to_string(k), values[k], "", ""});
        return list;
    };
    struct Case {
        std::vector<std::vector<double>> values;
        std::vector<std::size_t> want;
    } cases[] = {
        {{{47500}, {4750}, {475}}, {2, 1, 0}},
        {{{475}, {4750}, {47500}}, {0, 1, 2}},
        {{{5.0}, {1.2}, {12.0}, {3.3}}, {1, 3, 0, 2}},
        {{{100, 10000}, {1, 100}, {100, 1000}}, {1, 2, 0}},  // frequency first, then sampling rate
        {{{4750}, {475}, {4750}}, {1, 0, 2}},                // equal values keep their list order
        {{}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(measurementmanager::search_order(options(c.values)), c.want) << c.values.size() << " options";
}

TEST(Searcher, ResistanceAndVoltageRules)
{
    auto m = std::make_shared<ScriptedMeasurer>();
    // Indices into the lists in search order: resistances 475, 4750, 47500 Ohm; voltages 1.2,
    // 3.3, 5 and 12 V. Every case at 12 V.
    struct Case {
        double ohm;
        double v_half, i_half;  // measured curve (square, equal use everywhere)
        double want_ohm, want_volt;
    } cases[] = {
        {4750, 11.0, 0.0001, 47500, 12.0},    // current below 15 % of 2.5 mA: up to 47500; peak above 5 V keeps 12 V
        {47500, 11.0, 0.00001, 47500, 12.0},  // already at the end (4 % of 0.25 mA)
        {4750, 1.0, 0.002, 475, 1.2},         // near short: voltage below 15 %; peak 1 V -> 1.2 V
        {475, 1.0, 0.02, 475, 1.2},           // near short already at 475 Ohm (80 % of 25 mA)
        {475, 0.9, 0.00002, 4750, 1.2},       // both uses low: the current rule wins; 0.9 V selects 1.2 V
        {4750, 3.3, 0.002, 4750, 5.0},        // a peak equal to an option needs the next one
        {4750, 13.0, 0.002, 4750, 12.0},      // peak above every option keeps the index
    };
    const std::vector<double> ohms{475, 4750, 47500};
    const std::vector<double> volts{1.2, 3.3, 5.0, 12.0};
    auto index_of = [](const std::vector<double>& list, double value) {
        return static_cast<std::size_t>(std::find(list.begin(), list.end(), value) - list.begin());
    };
    for (Order order : kOrders)
        for (const auto& c : cases) {
            Searcher s(m, params(order));
            s._set_settings(4, index_of(ohms, c.ohm), 3);
            auto [curr, volt] = square(c.v_half, c.i_half);
            auto [f, r, v] = s._autosetup_settings(curr, volt);
            const MeasurementSettings next = s._set_settings(f, r, v);
            EXPECT_EQ(next.internal_resistance, c.want_ohm)
                << order_name(order) << ": " << c.ohm << " Ohm, " << c.v_half << " V, " << c.i_half << " A";
            EXPECT_EQ(next.max_voltage, c.want_volt) << order_name(order) << ": peak " << c.v_half;
        }
}

TEST(Searcher, FrequencyRules)
{
    auto m = std::make_shared<ScriptedMeasurer>();
    // Square of half-widths a*V, a*I_max at 12 V / 4750 Ohm has normalised area a^2... times 1
    // (|integral| = 4 a^2 V I over the rectangle 4 V I).
    auto area_curve = [](double area) {
        const double a = std::sqrt(area);
        return square(12.0 * a, 12.0 / 4750 * a);
    };
    struct Case {
        std::size_t start;
        std::vector<double> areas;
        std::size_t want;
    } cases[] = {
        {4, {0.002}, 2},     {4, {0.0031}, 4},    {1, {0.002}, 1}, {4, {0.1, 0.15}, 3},  // ratio 1.5: down 1
        {0, {0.1, 0.15}, 0}, {2, {0.1, 0.08}, 4},  // ratio 0.8: up 2 when 2 options follow
        {4, {0.1, 0.08}, 4}, {4, {0.1, 0.11}, 4},  // ratio 1.1: keep
        {4, {0.0, 0.1}, 3},                        // previous area 0: infinite ratio
    };
    for (Order order : kOrders) {
        for (const auto& c : cases) {
            Searcher s(m, params(order));
            std::size_t f = c.start;
            for (double area : c.areas) {
                s._set_settings(c.start, 1, 3);
                auto [curr, volt] = area_curve(area);
                f = std::get<0>(s._autosetup_settings(curr, volt));
            }
            EXPECT_EQ(f, c.want) << order_name(order) << ": start " << c.start << ", last area " << c.areas.back();
        }
    }
    Searcher s(m, params());
    s.maximize_square = false;
    s._set_settings(4, 1, 3);
    auto [curr, volt] = area_curve(0.04);
    EXPECT_EQ(std::get<0>(s._autosetup_settings(curr, volt)), 3u);
}

TEST(Searcher, SearchRestoresTheMeasurerAndReturnsTheFinalSettings)
{
    for (Order order : kOrders) {
        auto m = std::make_shared<ScriptedMeasurer>();
        const MeasurementSettings before = m->current;
        // First pass at 12 V / 4750 Ohm, 10 kHz: a tiny area and little current -> 100 Hz and the
        // next higher internal resistance, 47500 Ohm.
        auto [c1, v1] = square(11.0, 0.000005);
        m->curves = {IVCurve(c1, v1)};
        Searcher s(m, params(order));
        const MeasurementSettings found = s.search_optimal_settings();
        ASSERT_EQ(m->applied.size(), 3u);
        EXPECT_EQ(m->applied[0], MeasurementSettings(1000000, 4750, 12.0, 10000)) << order_name(order);
        EXPECT_EQ(m->applied[1].probe_signal_frequency, 100) << order_name(order);
        EXPECT_EQ(m->applied[1].internal_resistance, 47500) << order_name(order);
        EXPECT_EQ(m->applied[2], before);
        EXPECT_EQ(m->get_settings(), before);
        EXPECT_EQ(s.integrals().size(), 2u);
        EXPECT_FALSE(found.precharge_delay.has_value());
    }
}

TEST(Searcher, TooFewOptionsAreRejected)
{
    auto p = params();
    p[product::Parameter::voltage].options.pop_back();
    EXPECT_THROW(Searcher(std::make_shared<ScriptedMeasurer>(), p), tarnis::ValueError);
}

}  // namespace
