/*
 * Pins down on which side a score falls when it equals a threshold, for the grade, the display and
 * the sounds. These rules differ at equality and for NaN, so scores just below, at and just above
 * the fail threshold are tried with the pair 0.35 / 0.5. Threshold construction, validity and the
 * text keys of the verdicts are covered too.
 */
#include "core/measurementmanager/verdict.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using tarnis::core::measurementmanager::judge;
using tarnis::core::measurementmanager::shown_as_bad;
using tarnis::core::measurementmanager::sounds_as_different;
using tarnis::core::measurementmanager::sounds_as_recovered;
using tarnis::core::measurementmanager::Thresholds;
using tarnis::core::measurementmanager::Verdict;
using tarnis::core::measurementmanager::verdict_from_key;
using tarnis::core::measurementmanager::verdict_key;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(Verdict, JudgeAtTheEdges)
{
    const Thresholds t{0.35, 0.5};
    struct Case {
        double score;
        std::optional<Verdict> expected;
    };
    // Both limits are inclusive: 0.35 is already suspect and 0.5 already fail. Scores outside 0 to
    // 1 are graded too; NaN alone gets no verdict.
    const Case cases[] = {
        {0.0, Verdict::pass},       {0.3499, Verdict::pass}, {0.35, Verdict::suspect},
        {0.4999, Verdict::suspect}, {0.5, Verdict::fail},    {1.0, Verdict::fail},
        {-0.1, Verdict::pass},      {kNaN, std::nullopt},    {INFINITY, Verdict::fail},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(judge(c.score, t), c.expected) << "score " << c.score;
    }
}

TEST(Verdict, DegenerateThresholds)
{
    // Threshold 0: every score, also 0, fails. Threshold 1: only exactly 1 fails.
    EXPECT_EQ(judge(0.0, Thresholds{0.0, 0.0}), Verdict::fail);
    EXPECT_EQ(judge(0.999, Thresholds{0.7, 1.0}), Verdict::suspect);
    EXPECT_EQ(judge(1.0, Thresholds{0.7, 1.0}), Verdict::fail);
}

TEST(Verdict, DefaultSuspectIsSeventyPercentOfFail)
{
    const Thresholds def;
    EXPECT_DOUBLE_EQ(def.fail, 0.5);
    EXPECT_DOUBLE_EQ(def.suspect, 0.35);
    EXPECT_DOUBLE_EQ(Thresholds::from_fail(0.2).suspect, 0.14);
}

TEST(Verdict, Validity)
{
    EXPECT_TRUE((Thresholds{0.35, 0.5}.valid()));
    EXPECT_TRUE((Thresholds{0.0, 0.0}.valid()));
    // Equal thresholds leave no room for suspect, so the pair is refused unless both are 0.
    EXPECT_FALSE((Thresholds{0.5, 0.5}.valid()));
    EXPECT_FALSE((Thresholds{0.6, 0.5}.valid()));
    EXPECT_FALSE((Thresholds{-0.1, 0.5}.valid()));
    EXPECT_FALSE((Thresholds{0.3, 1.5}.valid()));
    EXPECT_FALSE((Thresholds{kNaN, 0.5}.valid()));
}

TEST(Verdict, DisplayAndSoundEdgeRules)
{
    const Thresholds t{0.35, 0.5};
    // Display: equal to the threshold is bad; NaN is bad.
    EXPECT_FALSE(shown_as_bad(0.4999, t));
    EXPECT_TRUE(shown_as_bad(0.5, t));
    EXPECT_TRUE(shown_as_bad(kNaN, t));
    // Sound: equal to the threshold is quiet.
    EXPECT_FALSE(sounds_as_different(0.5, t));
    EXPECT_TRUE(sounds_as_different(0.5001, t));
    // Ordered comparisons with NaN are false, so no tone sounds although the display shows the
    // score as bad.
    EXPECT_FALSE(sounds_as_different(kNaN, t));
    EXPECT_TRUE(sounds_as_recovered(0.8, 0.3, t));
    // A start at 0.5 is not strictly above the threshold, and the end at 0.5 on the next line is
    // not strictly below it, so both stay silent.
    EXPECT_FALSE(sounds_as_recovered(0.5, 0.3, t));
    EXPECT_FALSE(sounds_as_recovered(0.8, 0.5, t));
}

TEST(Verdict, KeysRoundTrip)
{
    for (Verdict v : {Verdict::pass, Verdict::suspect, Verdict::fail}) {
        EXPECT_EQ(verdict_from_key(verdict_key(v)), v);
    }
    // The lookup is case-sensitive.
    EXPECT_EQ(verdict_from_key("PASS"), std::nullopt);
    EXPECT_EQ(verdict_from_key(nullptr), std::nullopt);
}

}  // namespace
