#include "app/score.h"

#include <QLabel>

#include <gtest/gtest.h>

#include <cmath>

using tarnis::app::ScoreWrapper;

namespace {

TEST(ScoreWrapper, PercentAndColourAgainstThreshold)
{
    struct Case {
        double threshold, score;
        const char* text;
        const char* color;
    };
    const Case cases[] = {
        {0.5, 0.37, "37%", "#73d216"},   {0.5, 0.5, "50%", "#cc0000"},    {0.5, 0.49, "49%", "#73d216"},
        {0.5, 0.125, "12%", "#73d216"},  {0.5, 0.375, "38%", "#73d216"},  {0.5, 1.2, "120%", "#cc0000"},
        {0.0, 0.0, "0%", "#cc0000"},     {1.0, 0.999, "100%", "#73d216"}, {1.0, 1.0, "100%", "#cc0000"},
        {0.5, 0.135, "14%", "#73d216"},  {0.5, -0.001, "0%", "#73d216"},  {0.5, NAN, "NaN", "#cc0000"},
    };
    for (const Case& c : cases) {
        QLabel label;
        ScoreWrapper score(&label, c.threshold);
        score.set_score(c.score);
        EXPECT_EQ(score.get_score(), c.text) << c.score;
        EXPECT_EQ(label.text(), QString("<html><head/><body><p><span style=\"font-size:48pt;color:%1;\">%2</span>"
                                        "</p></body></html>")
                                    .arg(c.color, c.text))
            << c.score;
    }
}

TEST(ScoreWrapper, DummyScoreAndUntouchedLabel)
{
    QLabel label("form text");
    ScoreWrapper score(&label);
    EXPECT_EQ(score.get_score(), "-");
    EXPECT_EQ(label.text(), "form text");
    score.set_score(0.9);
    score.set_dummy_score();
    EXPECT_EQ(score.get_score(), "-");
    EXPECT_EQ(label.text(), ScoreWrapper::rich_text("-", "#73d216"));
}

TEST(ScoreWrapper, ThresholdIsLimitedAndDoesNotRedraw)
{
    QLabel label;
    ScoreWrapper score(&label, 0.5, 0.3);
    score.set_score(0.6);
    const QString drawn = label.text();
    score.set_threshold(1.7);
    EXPECT_EQ(score.threshold(), 1.0);
    score.set_threshold(-0.2);
    EXPECT_EQ(score.threshold(), 0.0);
    EXPECT_EQ(label.text(), drawn);
    score.increase_threshold();
    score.increase_threshold();
    EXPECT_DOUBLE_EQ(score.threshold(), 0.6);
    score.increase_threshold();
    score.increase_threshold();
    EXPECT_EQ(score.threshold(), 1.0);
    score.set_threshold(0.2);
    score.decrease_threshold();
    EXPECT_EQ(score.threshold(), 0.0);
}

}  // namespace
