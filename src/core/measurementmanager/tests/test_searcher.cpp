#include "core/measurementmanager/searcher.h"
#include "core/product/product.h"

#include <gtest/gtest.h>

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

product::MeasurementParameters params()
{
    using product::Parameter;
    product::MeasurementParameters p;
    auto option = [](std::vector<double> v) { return product::MeasurementParameterOption{"o", v, "", ""}; };
    p[Parameter::frequency] = {Parameter::frequency,
                               {option({1, 100}), option({10, 1000}), option({100, 10000}), option({1000, 100000}),
                                option({10000, 1000000}), option({100000, 2000000})}};
    p[Parameter::voltage] = {Parameter::voltage, {option({1.2}), option({3.3}), option({5.0}), option({12.0})}};
    p[Parameter::sensitive] = {Parameter::sensitive, {option({47500}), option({4750}), option({475})}};
    return p;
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

TEST(Searcher, ResistanceAndVoltageRules)
{
    auto m = std::make_shared<ScriptedMeasurer>();
    struct Case {
        std::size_t r_index;
        double v_half, i_half;       // measured curve (square, equal use everywhere)
        std::size_t want_r, want_v;
    } cases[] = {
        // at 12 V, 4750 Ohm (I max 2.5 mA)
        {1, 11.0, 0.0001, 2, 3},    // current below 15 %: one step up, peak above 5 V keeps 12 V
        {2, 11.0, 0.0001, 2, 3},    // already at the end
        {1, 1.0, 0.002, 0, 0},      // near short: voltage below 15 %; peak 1 V -> 1.2 V
        {0, 1.0, 0.0002, 0, 0},     // near short already at index 0 (I max 0.25 mA)
        {0, 0.9, 0.00002, 1, 0},    // both uses low: the current rule wins; 0.9 V selects 1.2 V
        {1, 3.3, 0.002, 1, 2},      // a peak equal to an option needs the next one
        {1, 13.0, 0.002, 1, 3},     // peak above every option keeps the index
    };
    for (const auto& c : cases) {
        Searcher s(m, params());
        s._set_settings(4, c.r_index, 3);
        auto [curr, volt] = square(c.v_half, c.i_half);
        auto [f, r, v] = s._autosetup_settings(curr, volt);
        EXPECT_EQ(r, c.want_r) << c.r_index << " " << c.v_half << " " << c.i_half;
        EXPECT_EQ(v, c.want_v) << c.v_half;
        (void)f;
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
        {4, {0.002}, 2}, {4, {0.0031}, 4}, {1, {0.002}, 1},
        {4, {0.1, 0.15}, 3},       // ratio 1.5: down 1
        {0, {0.1, 0.15}, 0},
        {2, {0.1, 0.08}, 4},       // ratio 0.8: up 2 when 2 options follow
        {4, {0.1, 0.08}, 4},
        {4, {0.1, 0.11}, 4},       // ratio 1.1: keep
        {4, {0.0, 0.1}, 3},        // previous area 0: infinite ratio
    };
    for (const auto& c : cases) {
        Searcher s(m, params());
        s._set_settings(c.start, 1, 3);
        std::size_t f = c.start;
        for (double area : c.areas) {
            s._set_settings(c.start, 1, 3);
            auto [curr, volt] = area_curve(area);
            f = std::get<0>(s._autosetup_settings(curr, volt));
        }
        EXPECT_EQ(f, c.want) << "start " << c.start << ", last area " << c.areas.back();
    }
    Searcher s(m, params());
    s.maximize_square = false;
    s._set_settings(4, 1, 3);
    auto [curr, volt] = area_curve(0.04);
    EXPECT_EQ(std::get<0>(s._autosetup_settings(curr, volt)), 3u);
}

TEST(Searcher, SearchRestoresTheMeasurerAndReturnsTheFinalSettings)
{
    auto m = std::make_shared<ScriptedMeasurer>();
    const MeasurementSettings before = m->current;
    // First pass at 12 V / 4750 Ohm, 10 kHz: a tiny area and little current -> 100 Hz, 475 Ohm.
    auto [c1, v1] = square(11.0, 0.000005);
    m->curves = {IVCurve(c1, v1)};
    Searcher s(m, params());
    const MeasurementSettings found = s.search_optimal_settings();
    ASSERT_EQ(m->applied.size(), 3u);
    EXPECT_EQ(m->applied[0], MeasurementSettings(1000000, 4750, 12.0, 10000));
    EXPECT_EQ(m->applied[1].probe_signal_frequency, 100);
    EXPECT_EQ(m->applied[1].internal_resistance, 475);
    EXPECT_EQ(m->applied[2], before);
    EXPECT_EQ(m->get_settings(), before);
    EXPECT_EQ(s.integrals().size(), 2u);
    EXPECT_FALSE(found.precharge_delay.has_value());
}

TEST(Searcher, TooFewOptionsAreRejected)
{
    auto p = params();
    p[product::Parameter::voltage].options.pop_back();
    EXPECT_THROW(Searcher(std::make_shared<ScriptedMeasurer>(), p), tarnis::ValueError);
}

}  // namespace
