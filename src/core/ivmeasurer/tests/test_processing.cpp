#include "core/common/errors.h"
#include "core/common/json.h"
#include "core/ivmeasurer/processing.h"
#include "support/testing.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tarnis;
using tarnis::core::elements::IVCurve;
using tarnis::core::ivmeasurer::interpolate_curve;
using tarnis::core::ivmeasurer::smooth_curve;

namespace {

std::vector<double> numbers(const rapidjson::Value& array)
{
    std::vector<double> out;
    for (const auto& v : array.GetArray())
        out.push_back(v.GetDouble());
    return out;
}

}  // namespace

// Reference values from an independent not-a-knot spline implementation.
TEST(InterpolateCurve, MatchesIndependentSpline)
{
    auto doc = json::parse_file(tarnis::testing::data_path("core/interpolate_curve_cases.json"));
    ASSERT_GE(doc["cases"].Size(), 4u);
    for (const auto& c : doc["cases"].GetArray()) {
        SCOPED_TRACE(c["name"].GetString());
        IVCurve input(numbers(c["currents"]), numbers(c["voltages"]));
        const IVCurve before = input;
        IVCurve out = interpolate_curve(input, c["final_num_points"].GetInt());
        EXPECT_EQ(input, before);
        auto ev = numbers(c["expected_voltages"]);
        auto ec = numbers(c["expected_currents"]);
        ASSERT_EQ(out.voltages.size(), ev.size());
        for (size_t i = 0; i < ev.size(); ++i) {
            EXPECT_NEAR(out.voltages[i], ev[i], 1e-9 + 1e-9 * std::fabs(ev[i])) << i;
            EXPECT_NEAR(out.currents[i], ec[i], 1e-12 + 1e-9 * std::fabs(ec[i])) << i;
        }
    }
}

TEST(InterpolateCurve, SpansSecondToLastInputPoint)
{
    std::vector<double> v, c;
    for (int i = 0; i < 100; ++i) {
        v.push_back(std::sin(i * 0.1));
        c.push_back(i * 0.25);  // exactly representable in float
    }
    IVCurve out = interpolate_curve(IVCurve(c, v), 100);
    ASSERT_EQ(out.currents.size(), 100u);
    EXPECT_DOUBLE_EQ(out.currents.front(), 0.25);
    EXPECT_DOUBLE_EQ(out.currents.back(), 99 * 0.25);
    EXPECT_DOUBLE_EQ(out.voltages.front(), static_cast<float>(std::sin(0.1)));
}

TEST(InterpolateCurve, TooFewPointsIsAValueError)
{
    EXPECT_THROW(interpolate_curve(IVCurve(), 100), ValueError);
    EXPECT_THROW(interpolate_curve(IVCurve({0, 1, 2, 3}, {0, 1, 2, 3}), 100), ValueError);
    EXPECT_NO_THROW(interpolate_curve(IVCurve({0, 1, 2, 3, 4}, {0, 1, 2, 3, 4}), 100));
}

TEST(SmoothCurve, CircularMovingAverage)
{
    IVCurve constant({2, 2, 2, 2, 2, 2}, {-1, -1, -1, -1, -1, -1});
    EXPECT_EQ(smooth_curve(constant, 5), IVCurve({2, 2, 2, 2, 2, 2}, {-1, -1, -1, -1, -1, -1}));

    // A spike at the first point spreads over 5 points, wrapping around to the end.
    IVCurve spike({5, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 10});
    IVCurve& same = smooth_curve(spike, 5);
    EXPECT_EQ(&same, &spike);
    EXPECT_EQ(spike.currents, (std::vector<double>{1, 1, 1, 0, 0, 0, 1, 1}));
    EXPECT_EQ(spike.voltages, (std::vector<double>{2, 2, 0, 0, 0, 2, 2, 2}));

    try {
        smooth_curve(spike, 4);
        FAIL();
    } catch (const ValueError& e) {
        EXPECT_STREQ(e.what(), "kernel_size should be odd");
    }
}
