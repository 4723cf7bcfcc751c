#include "core/measurementmanager/searcher.h"
#include "core/product/product.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <deque>
#include <functional>
#include <limits>
#include <random>

namespace {

using namespace tarnis::core;
using elements::IVCurve;
using elements::MeasurementSettings;
using measurementmanager::CurveLook;
using measurementmanager::CurveShape;
using measurementmanager::Searcher;
using measurementmanager::SearchTrial;

// A measurer that returns chosen curves, or the curve of a component at the settings in force,
// and records the settings it was given.
class ScriptedMeasurer : public ivmeasurer::IVMeasurerBase {
public:
    std::deque<IVCurve> curves;
    std::function<IVCurve(const MeasurementSettings&)> component;
    std::function<bool(const MeasurementSettings&)> refuses;
    int reads = 0;
    std::vector<MeasurementSettings> applied;
    MeasurementSettings current = MeasurementSettings(10000, 475, 5.0, 100);

    void open_device() override {}
    bool reconnect() override { return true; }
    void set_settings(const MeasurementSettings& s) override
    {
        if (refuses && refuses(s))
            throw tarnis::ValueError("Invalid value for probe signal frequency");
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
        ++reads;
        if (component)
            return component(current);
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

// An ellipse of `points` points through the settings' full-scale rectangle: voltage half-width
// a * V, current half-width b * V / R, the current ahead by `lead` radians (0: a line).
IVCurve ellipse(const MeasurementSettings& s, double a, double b, double lead, int points = 100)
{
    IVCurve c;
    for (int k = 0; k < points; ++k) {
        const double phase = 2 * M_PI * k / points;
        c.voltages.push_back(a * s.max_voltage * std::sin(phase));
        c.currents.push_back(b * s.max_voltage / s.internal_resistance * std::sin(phase + lead));
    }
    return c;
}

TEST(Searcher, CurveShapeOnTheFullScaleOfItsSettings)
{
    const MeasurementSettings s(100000, 4750, 12.0, 1000);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    auto curve = [](std::vector<double> v, std::vector<double> i) {
        IVCurve c;  // unchecked, as a broken reading could be
        c.voltages = std::move(v);
        c.currents = std::move(i);
        return c;
    };
    const IVCurve square = curve({-1, -1, 1, 1}, {-1, 1, 1, -1});
    struct Case {
        const char* name;
        IVCurve curve;
        MeasurementSettings settings;
        CurveShape want;
    } cases[] = {
        {"upright ellipse", ellipse(s, 0.5, 0.25, M_PI / 2, 400), s, {0.5, 0.25, M_PI / 4}},
        {"line there and back", ellipse(s, 0.8, 0.4, 0), s, {0.8, 0.4, 0.0}},
        {"square", curve({-6, 6, 6, -6}, {-0.001, -0.001, 0.001, 0.001}), s, {0.5, 0.002 / (24.0 / 4750), 1.0}},
        {"one point", curve({1}, {0.001}), s, {}},
        {"unequal lengths", curve({-1, 1, 0}, {0, 0}), s, {}},
        {"not finite", curve({-1, nan}, {0, 0.001}), s, {}},
        {"no resistance", square, MeasurementSettings(100000, 0, 12.0, 1000), {}},
        {"no voltage", square, MeasurementSettings(100000, 4750, 0.0, 1000), {}},
    };
    for (const auto& c : cases) {
        const CurveShape got = measurementmanager::curve_shape(c.curve, c.settings);
        EXPECT_NEAR(got.voltage, c.want.voltage, 1e-9) << c.name;
        EXPECT_NEAR(got.current, c.want.current, 1e-9) << c.name;
        EXPECT_NEAR(got.fill, c.want.fill, 5e-3) << c.name;
    }
}

TEST(Searcher, CurveLook)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        CurveShape shape;
        CurveLook want;
    } cases[] = {
        {{0.0, 0.0, 0.0}, CurveLook::degenerate},      // nothing to draw
        {{0.005, 0.008, 0.0}, CurveLook::degenerate},  // a dot
        {{0.9, 0.005, 0.0}, CurveLook::flat},          // an open
        {{0.9, 0.005, 0.78}, CurveLook::flat},         // an ellipse too flat to be one
        {{0.005, 0.6, 0.0}, CurveLook::vertical},      // a short
        {{0.02, 0.6, 0.01}, CurveLook::readable},      // 10 Ohm at 475 Ohm: a steep line, as it is
        {{0.01, 0.01, 0.0}, CurveLook::readable},      // the least a line spans
        {{0.96, 0.03, 0.78}, CurveLook::degenerate},   // 1 uF at 10 Hz, 475 Ohm: a flat-looking ellipse
        {{0.04, 0.95, 0.78}, CurveLook::degenerate},   // 1 uF at 1 kHz, 4750 Ohm: a vertical-looking ellipse
        {{0.96, 0.29, 0.78}, CurveLook::readable},     // 1 uF at 100 Hz, 475 Ohm
        {{0.0999, 0.5, 0.2}, CurveLook::degenerate},   // a loop just too thin
        {{0.1, 0.5, 0.2}, CurveLook::readable},        // a loop just wide enough
        {{0.05, 0.9, 0.199}, CurveLook::readable},     // below the fill of a loop: a line
        {{nan, 0.5, 0.0}, CurveLook::vertical},        // no comparison holds for NaN
        {{0.5, 0.5, nan}, CurveLook::readable},
    };
    for (const auto& c : cases)
        EXPECT_EQ(measurementmanager::curve_look(c.shape), c.want)
            << c.shape.voltage << " / " << c.shape.current << " / " << c.shape.fill;
}

TEST(Searcher, ChoiceOfTheTrialToReturn)
{
    // Trials as (look, area, kept); the shapes stand for the looks.
    enum Look { reads, flat, dot };
    struct T {
        Look look;
        double area;
        bool kept = false;
    };
    auto trials = [](const std::vector<T>& list) {
        std::vector<SearchTrial> out;
        for (const T& t : list) {
            SearchTrial trial;
            trial.shape = t.look == reads  ? CurveShape{0.5, 0.5, 0.0}
                          : t.look == flat ? CurveShape{0.5, 0.005, 0.0}
                                           : CurveShape{0.002, 0.003, 0.0};
            trial.area = t.area;
            trial.kept = t.kept;
            out.push_back(trial);
        }
        return out;
    };
    struct Case {
        const char* name;
        std::vector<T> trials;
        std::size_t want_largest;    // maximize_square
        std::size_t want_last_read;  // not maximize_square
    } cases[] = {
        {"kept and readable: the last", {{reads, 0.3}, {reads, 0.1, true}}, 1, 1},
        {"kept but flat: the readable one", {{reads, 0.1}, {flat, 0.3, true}}, 0, 0},
        {"none kept: the largest loop or the last readable",
         {{reads, 0.1}, {reads, 0.3}, {reads, 0.2}, {flat, 0.5}},
         1,
         2},
        {"equal loops: the later", {{reads, 0.2}, {reads, 0.2}}, 1, 1},
        {"none readable: the closest", {{dot, 0.0}, {flat, 0.1}, {dot, 0.2}}, 1, 1},
        {"none readable, equally close: the later", {{flat, 0.1}, {flat, 0.0}}, 1, 1},
        {"one trial", {{dot, 0.0, true}}, 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(measurementmanager::choose_trial(trials(c.trials), true), c.want_largest) << c.name;
        EXPECT_EQ(measurementmanager::choose_trial(trials(c.trials), false), c.want_last_read) << c.name;
    }
    EXPECT_THROW(measurementmanager::choose_trial({}, true), tarnis::ValueError);
}

TEST(Searcher, SearchRestoresTheMeasurerAndReturnsSettingsItMeasured)
{
    for (Order order : kOrders) {
        auto m = std::make_shared<ScriptedMeasurer>();
        const MeasurementSettings before = m->current;
        // First pass at 12 V / 4750 Ohm, 10 kHz: a tiny area and little current -> 100 Hz and the
        // next higher internal resistance, 47500 Ohm; then on until the rules keep the settings.
        auto [c1, v1] = square(11.0, 0.000005);
        m->curves = {IVCurve(c1, v1)};
        Searcher s(m, params(order));
        const MeasurementSettings found = s.search_optimal_settings();
        ASSERT_GE(m->applied.size(), 3u);
        EXPECT_EQ(m->applied[0], MeasurementSettings(1000000, 4750, 12.0, 10000)) << order_name(order);
        EXPECT_EQ(m->applied[1].probe_signal_frequency, 100) << order_name(order);
        EXPECT_EQ(m->applied[1].internal_resistance, 47500) << order_name(order);
        EXPECT_EQ(m->applied.back(), before);
        EXPECT_EQ(m->get_settings(), before);
        // One read per trial, at the trial's settings; the settings returned are among them.
        const std::vector<MeasurementSettings> tried(m->applied.begin(), m->applied.end() - 1);
        ASSERT_EQ(s.trials().size(), tried.size());
        EXPECT_EQ(m->reads, static_cast<int>(tried.size()));
        for (std::size_t k = 0; k < tried.size(); ++k)
            EXPECT_EQ(s.trials()[k].settings, tried[k]);
        EXPECT_NE(std::find(tried.begin(), tried.end(), found), tried.end()) << order_name(order);
        EXPECT_EQ(s.integrals().size(), tried.size());
        EXPECT_FALSE(found.precharge_delay.has_value());
    }
}

// The rules keep the first settings: one trial, and those settings; a second search measures
// again.
TEST(Searcher, SettingsTheRulesKeepAreMeasuredOnce)
{
    auto m = std::make_shared<ScriptedMeasurer>();
    m->component = [](const MeasurementSettings& s) { return ellipse(s, 0.8, 0.8, M_PI / 2); };
    Searcher s(m, params());
    for (int search = 1; search <= 2; ++search) {
        EXPECT_EQ(s.search_optimal_settings(), MeasurementSettings(1000000, 4750, 12.0, 10000));
        EXPECT_EQ(m->reads, search);
        ASSERT_EQ(s.trials().size(), 1u);
        EXPECT_TRUE(s.trials()[0].kept);
        EXPECT_EQ(s.integrals().size(), 1u);
    }
}

// The rules lead back to settings measured already: no second measurement there, and the trial
// with the larger loop is returned.
TEST(Searcher, RulesLeadingBackEndTheSearch)
{
    auto m = std::make_shared<ScriptedMeasurer>();
    // Full use of both ranges, a thin loop: area 0.002 at 10 kHz (down two steps), 0.001 at 100 Hz
    // (ratio 0.5: up two steps, back to 10 kHz). Many points: the area term of a loop walked in
    // steps is off by about pi^2 a b / 4N.
    m->component = [](const MeasurementSettings& s) {
        const double area = s.probe_signal_frequency == 10000 ? 0.002 : 0.001;
        return ellipse(s, 0.8, 0.8, std::asin(area * 4 / (M_PI * 0.64)), 20000);
    };
    Searcher s(m, params());
    const MeasurementSettings found = s.search_optimal_settings();
    EXPECT_EQ(m->reads, 2);
    EXPECT_EQ(found.probe_signal_frequency, 10000);
}

// Settings of the profile the measurer refuses end the search with the refusal, and the measurer
// has the settings it had before; a device failure passes through as it is.
TEST(Searcher, AFailedTrialEndsTheSearchWithItsError)
{
    auto m = std::make_shared<ScriptedMeasurer>();
    const MeasurementSettings before = m->current;
    // A tiny loop at 10 kHz leads to 100 Hz at 12 V, which the measurer refuses.
    m->component = [](const MeasurementSettings& s) { return ellipse(s, 0.8, 0.8, 0.001, 2000); };
    m->refuses = [](const MeasurementSettings& s) { return s.probe_signal_frequency == 100 && s.max_voltage == 12.0; };
    Searcher s(m, params());
    EXPECT_THROW(s.search_optimal_settings(), tarnis::ValueError);
    EXPECT_EQ(m->reads, 1);
    EXPECT_EQ(m->get_settings(), before);

    m->refuses = nullptr;
    m->component = [&](const MeasurementSettings& s) -> IVCurve {
        if (m->reads == 2)
            throw tarnis::RuntimeError();
        return ellipse(s, 0.8, 0.8, 0.001, 2000);
    };
    m->reads = 0;
    EXPECT_THROW(s.search_optimal_settings(), tarnis::RuntimeError);
    EXPECT_NE(m->get_settings(), before) << "a failed device is not called again";
}

TEST(Searcher, AFrozenMeasurerIsNotSearched)
{
    auto m = std::make_shared<ScriptedMeasurer>();
    m->curves = {ellipse(m->current, 0.8, 0.8, 0.1)};
    m->freeze();
    const MeasurementSettings before = m->current;
    Searcher s(m, params());
    EXPECT_EQ(s.search_optimal_settings(), before);
    EXPECT_EQ(m->reads, 0);
    EXPECT_TRUE(m->applied.empty());
}

// Components of every kind (resistance R with capacitance C beside it, measured through the
// internal resistance as the instrument does): the search ends within its bound, measures no
// settings twice and returns settings it measured.
TEST(Searcher, AnyComponentEndsAtSettingsOfATrial)
{
    std::mt19937 random(20261221);
    std::uniform_real_distribution<double> exponent(0.0, 1.0);
    for (int k = 0; k < 300; ++k) {
        const double r = std::pow(10.0, 0.5 + 6.0 * exponent(random));                               // 3 Ohm .. 3 MOhm
        const double c = exponent(random) < 0.3 ? 0.0 : std::pow(10.0, -10 + 6 * exponent(random));  // 100 pF .. 100 uF
        auto m = std::make_shared<ScriptedMeasurer>();
        m->component = [r, c](const MeasurementSettings& s) {
            const std::complex<double> y = 1.0 / r + std::complex<double>(0, 2 * M_PI * s.probe_signal_frequency * c);
            const std::complex<double> z = 1.0 / y;
            const std::complex<double> i = s.max_voltage / (s.internal_resistance + z);
            const std::complex<double> v = i * z;
            IVCurve curve;
            for (int n = 0; n < 100; ++n) {
                const std::complex<double> turn = std::polar(1.0, 2 * M_PI * n / 100);
                curve.voltages.push_back((v * turn).imag());
                curve.currents.push_back((i * turn).imag());
            }
            return curve;
        };
        for (bool maximize : {true, false}) {
            m->applied.clear();
            Searcher s(m, params(k % 2 ? Order::rising : Order::reversed));
            s.maximize_square = maximize;
            const MeasurementSettings found = s.search_optimal_settings();
            const std::string what = std::to_string(r) + " Ohm, " + std::to_string(c) + " F";
            const auto& trials = s.trials();
            ASSERT_FALSE(trials.empty()) << what;
            EXPECT_LE(trials.size(), static_cast<std::size_t>(Searcher::_MAX_TRIALS)) << what;
            for (std::size_t a = 0; a < trials.size(); ++a)
                for (std::size_t b = a + 1; b < trials.size(); ++b)
                    EXPECT_NE(trials[a].indices, trials[b].indices) << what << ": measured twice";
            EXPECT_TRUE(std::any_of(trials.begin(), trials.end(), [&](const SearchTrial& t) {
                return t.settings == found;
            })) << what;
            EXPECT_EQ(m->applied.size(), trials.size() + 1) << what;
        }
    }
}

TEST(Searcher, TooFewOptionsAreRejected)
{
    auto p = params();
    p[product::Parameter::voltage].options.pop_back();
    EXPECT_THROW(Searcher(std::make_shared<ScriptedMeasurer>(), p), tarnis::ValueError);
}

}  // namespace
