/*
 * Checks how fail and suspect thresholds follow from the spread of a point's good samples, and
 * which sample a live curve is scored against. The first tests give learn_thresholds hand-made
 * pair scores, the next ones drive pairwise_scores and closest_score with strings and plain
 * numbers, and the last runs the path from a Pin through point_samples to point_thresholds.
 * Expected values rest on the default rule of margin 2.0, floor 0.15 and three samples unless a
 * test sets its own.
 */
#include "core/measurementmanager/tolerance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

namespace mm = tarnis::core::measurementmanager;
using mm::learn_thresholds;
using mm::Thresholds;
using mm::ThresholdSource;
using mm::ToleranceRule;
using mm::Verdict;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(Tolerance, LearntFromTheSpreadOfGoodSamples)
{
    const Thresholds global{0.35, 0.5};
    // The 0.3 spread gives 2.0 x 0.3 = 0.6; this rule keeps it, while the default one cuts it to
    // the global 0.5.
    ToleranceRule uncapped;
    uncapped.allow_above_global = true;
    struct Case {
        const char* name;
        std::size_t samples;
        std::vector<double> pairs;
        ToleranceRule rule;
        ThresholdSource source;
        double fail;
    };
    // Learning needs n x (n - 1) / 2 pair scores, so 3 for three samples and 10 for five. The
    // five-sample row has 0.11 as its largest score and yields 2.0 x 0.11 = 0.22.
    const Case cases[] = {
        {"spread x margin", 3, {0.05, 0.1, 0.08}, {}, ThresholdSource::learnt, 0.2},
        {"identical samples stay at the floor", 3, {0.0, 0.0, 0.0}, {}, ThresholdSource::learnt, 0.15},
        {"wide spread capped at global", 3, {0.3, 0.1, 0.2}, {}, ThresholdSource::learnt, 0.5},
        {"wide spread above global when allowed", 3, {0.3, 0.1, 0.2}, uncapped, ThresholdSource::learnt, 0.6},
        {"five samples",
         5,
         {0.01, 0.02, 0.03, 0.04, 0.05, 0.06, 0.07, 0.08, 0.09, 0.11},
         {},
         ThresholdSource::learnt,
         0.22},
        {"reference and one sample: global", 2, {0.05}, {}, ThresholdSource::global, 0.5},
        {"reference alone: global", 1, {}, {}, ThresholdSource::global, 0.5},
        {"no samples: global", 0, {}, {}, ThresholdSource::global, 0.5},
        {"pair missing: global", 3, {0.05, 0.1}, {}, ThresholdSource::global, 0.5},
        {"a score that is no number: global", 3, {0.05, kNaN, 0.1}, {}, ThresholdSource::global, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const mm::PointThresholds t = learn_thresholds(c.samples, c.pairs, global, c.rule);
        EXPECT_EQ(t.source, c.source);
        EXPECT_NEAR(t.thresholds.fail, c.fail, 1e-12);
        // Holds for the fallback rows as well, since the global pair itself has the ratio 0.35 /
        // 0.5 = 0.7.
        EXPECT_NEAR(t.thresholds.suspect, c.fail * 0.7, 1e-12);  // the global suspect ratio
        EXPECT_TRUE(t.thresholds.valid());
    }
}

TEST(Tolerance, GoodBoardPassesWithTheMarginAndNoiseDoesNotFail)
{
    const Thresholds global = Thresholds::from_fail(0.5);
    // a good board scoring like the samples among themselves passes, even at the margin's edge
    const auto spread = learn_thresholds(3, {0.04, 0.06, 0.05}, global);
    // The product is 2.0 x 0.06 = 0.12, so the floor decides: fail is 0.15 and suspect 0.15 x 0.7
    // = 0.105. The score of about 0.083 on the next line is still below that.
    EXPECT_EQ(mm::judge(0.06, spread.thresholds), Verdict::pass);
    EXPECT_EQ(mm::judge(0.06 * 2.0 * 0.69, spread.thresholds), Verdict::pass);
    EXPECT_EQ(mm::judge(0.3, spread.thresholds), Verdict::fail);  // a fault the global 0.5 misses
    // three identical samples: ordinary probe noise still passes
    const auto identical = learn_thresholds(3, {0.0, 0.0, 0.0}, global);
    EXPECT_EQ(mm::judge(0.08, identical.thresholds), Verdict::pass);
}

TEST(Tolerance, RuleAndGlobalThresholdsOutOfRangeFallBack)
{
    ToleranceRule bad_margin;
    bad_margin.margin = kNaN;
    ToleranceRule more;
    more.min_samples = 5;
    // This call and the next have enough samples and scores, so the NaN margin and the suspect
    // threshold above fail are what turn them down.
    EXPECT_EQ(learn_thresholds(3, {0.1, 0.1, 0.1}, Thresholds{0.35, 0.5}, bad_margin).source, ThresholdSource::global);
    EXPECT_EQ(learn_thresholds(3, {0.1, 0.1, 0.1}, Thresholds{0.6, 0.5}, {}).source, ThresholdSource::global);
    // Six scores are right for four samples, so the raised min_samples of 5 alone leads to the
    // global thresholds.
    EXPECT_EQ(learn_thresholds(4, {0.1, 0.1, 0.1, 0.1, 0.1, 0.1}, Thresholds{0.35, 0.5}, more).source,
              ThresholdSource::global);
    // a floor above a low global threshold: the global cap wins, the point is never stricter than
    // the floor asks and never looser than the operator set
    const auto low = learn_thresholds(3, {0.0, 0.0, 0.0}, Thresholds::from_fail(0.1));
    EXPECT_EQ(low.source, ThresholdSource::learnt);
    EXPECT_NEAR(low.thresholds.fail, 0.1, 1e-12);
}

TEST(Tolerance, PairwiseScoresEveryPairOnce)
{
    const std::vector<std::string> samples{"a", "b", "c", "d"};
    std::vector<std::string> seen;
    const auto scores = mm::pairwise_scores(samples, [&](const std::string& x, const std::string& y) {
        // The score is the number of the call, which ties each score's position to the order in
        // which the pairs were visited.
        seen.push_back(x + y);
        return static_cast<double>(seen.size());
    });
    EXPECT_EQ(seen, (std::vector<std::string>{"ab", "ac", "ad", "bc", "bd", "cd"}));
    EXPECT_EQ(scores, (std::vector<double>{1, 2, 3, 4, 5, 6}));
    EXPECT_TRUE(mm::pairwise_scores(std::vector<std::string>{"a"}, [](auto&&, auto&&) { return 0.0; }).empty());
}

TEST(Tolerance, ClosestSampleCounts)
{
    // curves stand in as numbers, the score is their distance
    auto distance = [](double live, double sample) { return std::isnan(sample) ? kNaN : std::fabs(live - sample); };
    struct Case {
        const char* name;
        std::vector<double> samples;
        double expected;
    };
    // The live value is 1.0 in each row: 0.1, 0.9 and 0.5 lie 0.9, 0.1 and 0.5 away, so the middle
    // one wins.
    const Case cases[] = {
        {"one reference", {0.4}, 0.6},
        {"closest of several, wherever it is", {0.1, 0.9, 0.5}, 0.1},
        {"a sample that cannot be scored is skipped", {kNaN, 0.7}, 0.3},
        {"none can be scored", {kNaN, kNaN}, kNaN},
        {"no samples", {}, kNaN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double s = mm::closest_score(1.0, c.samples, distance);
        // NaN is near nothing, itself included, so EXPECT_NEAR cannot check the rows that expect
        // it.
        if (std::isnan(c.expected))
            EXPECT_TRUE(std::isnan(s));
        else
            EXPECT_NEAR(s, c.expected, 1e-12);
    }
}

// Curves whose first current tells them apart; the score is the difference of those currents.
tarnis::core::elements::Measurement measured(double current, double voltage = 5.0)
{
    using namespace tarnis::core::elements;
    // Voltage is the one setting a caller can vary, so it decides whether two measurements are
    // comparable.
    return Measurement(MeasurementSettings(10000, 475.0, voltage, 100), IVCurve({current, 0.0}, {1.0, -1.0}));
}

TEST(Tolerance, PointThresholdsFromThePinsSamples)
{
    using tarnis::core::elements::Pin;
    auto difference = [](const tarnis::core::elements::IVCurve& a, const tarnis::core::elements::IVCurve& b) {
        return std::fabs(a.currents[0] - b.currents[0]);
    };
    const Thresholds global = Thresholds::from_fail(0.5);
    auto reference = measured(0.0);
    reference.is_reference = true;

    Pin learnt(0, 0);
    learnt.measurements.push_back(measured(0.9));  // an old measurement that is no sample
    learnt.set_reference_measurement(reference);
    learnt.add_sample(measured(0.05));
    learnt.add_sample(measured(0.1));
    learnt.add_sample(measured(0.4, 12.0));  // other settings: not comparable, left out
    EXPECT_EQ(mm::point_samples(learnt).size(), 3u);
    const auto t = mm::point_thresholds(learnt, global, difference);
    EXPECT_EQ(t.source, ThresholdSource::learnt);
    // Currents 0.0, 0.05 and 0.1 differ by 0.1 at most, hence 0.2. Letting in the 0.9 or the 12 V
    // curve would widen the spread to at least 0.4 and end at the global 0.5.
    EXPECT_NEAR(t.thresholds.fail, 0.2, 1e-12);
    // the live curve is scored against the closest good sample
    EXPECT_NEAR(mm::closest_score(measured(0.12).ivc, mm::point_samples(learnt), difference), 0.02, 1e-12);

    Pin few(0, 0);
    few.set_reference_measurement(reference);
    few.add_sample(measured(0.05));
    // Would be the third good sample, but its 12 V settings keep it out and leave two, one short
    // of the minimum.
    few.add_sample(measured(0.4, 12.0));
    EXPECT_EQ(mm::point_thresholds(few, global, difference).source, ThresholdSource::global);

    Pin no_reference(0, 0);
    no_reference.add_sample(measured(0.05));
    no_reference.add_sample(measured(0.1));
    no_reference.add_sample(measured(0.0));
    // Three samples with equal settings do not help without a reference: the list is empty and
    // learn_thresholds gets a count of 0.
    EXPECT_TRUE(mm::point_samples(no_reference).empty());
    EXPECT_EQ(mm::point_thresholds(no_reference, global, difference).source, ThresholdSource::global);
}

}  // namespace
