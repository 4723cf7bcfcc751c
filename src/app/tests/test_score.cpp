#include "app/score.h"
#include "settings/tests/image_difference.h"

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

using tarnis::app::ScoreWrapper;

namespace {

using tarnis::core::measurementmanager::Thresholds;

TEST(ScoreWrapper, PercentAndColourAgainstThreshold)
{
    struct Case {
        double threshold, score;
        const char* text;
        const char* color;
    };
    const Case cases[] = {
        // Suspect (from 70 % of the threshold up to it) is amber.
        {0.5, 0.37, "37%", "#f0a30a"},  {0.5, 0.5, "50%", "#cc0000"},    {0.5, 0.49, "49%", "#f0a30a"},
        {0.5, 0.125, "12%", "#73d216"}, {0.5, 0.375, "38%", "#f0a30a"},  {0.5, 1.2, "120%", "#cc0000"},
        {0.0, 0.0, "0%", "#cc0000"},    {1.0, 0.999, "100%", "#f0a30a"}, {1.0, 1.0, "100%", "#cc0000"},
        {0.5, 0.135, "14%", "#73d216"}, {0.5, -0.001, "0%", "#73d216"},  {0.5, NAN, "NaN", "#cc0000"},
        {0.5, 0.35, "35%", "#f0a30a"},  {0.5, 0.349, "35%", "#73d216"},  {1.0, 0.69, "69%", "#73d216"},
    };
    for (const Case& c : cases) {
        QLabel label;
        ScoreWrapper score(&label);
        score.set_score(c.score, Thresholds::from_fail(c.threshold));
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
    score.set_score(0.9, Thresholds());
    score.set_dummy_score();
    EXPECT_EQ(score.get_score(), "-");
    EXPECT_EQ(label.text(), ScoreWrapper::rich_text("-", "#73d216"));
}

TEST(ScoreWrapper, ThresholdIsLimitedToTheUnitRange)
{
    EXPECT_EQ(tarnis::app::limited_thresholds(1.7).fail, 1.0);
    EXPECT_EQ(tarnis::app::limited_thresholds(-0.2).fail, 0.0);
    EXPECT_EQ(tarnis::app::limited_thresholds(0.55).fail, 0.55);
    EXPECT_TRUE(tarnis::app::limited_thresholds(0.55).valid());
}

using tarnis::settings::testing::max_channel_difference;

// The label looks as a plain label with the same rich text does, also when a score comes back
// after others (its look is then reused) and after the label was resized.
TEST(ScoreWrapper, LabelShowsEachScoreAsAPlainLabelWould)
{
    QLabel label;
    label.resize(240, 90);
    ScoreWrapper score(&label);
    QLabel plain;
    const auto plain_look = [&plain, &label] {
        plain.resize(label.size());
        plain.setText(label.text());
        return plain.grab().toImage();
    };
    const double scores[] = {0.37, 0.62, 0.37, NAN, 0.62};
    QImage first_look;
    for (double s : scores) {
        score.set_score(s, Thresholds());
        const QImage shown = label.grab().toImage();
        EXPECT_LE(max_channel_difference(shown, plain_look()), 2) << s;
        if (first_look.isNull())
            first_look = shown;
    }
    EXPECT_GT(max_channel_difference(first_look, label.grab().toImage()), 50);
    label.resize(300, 100);
    EXPECT_LE(max_channel_difference(label.grab().toImage(), plain_look()), 2);
    score.set_dummy_score();
    EXPECT_LE(max_channel_difference(label.grab().toImage(), plain_look()), 2);
}

// The window's score label fills its background and is painted whole from its pictures, nothing
// laid under it: on screen it looks as a plain label with that background and text, for a look
// with a picture and for one without (a new size before the next score).
TEST(ScoreWrapper, OpaqueLabelOnScreenLooksAsAPlainOne)
{
    QWidget window;
    window.setAutoFillBackground(true);
    QPalette red = window.palette();
    red.setColor(QPalette::Window, QColor(255, 0, 0));
    window.setPalette(red);
    auto* label = new QLabel(&window);
    QPalette blue = label->palette();
    blue.setColor(QPalette::Window, QColor(10, 20, 90));
    label->setPalette(blue);
    label->setAutoFillBackground(true);
    label->setGeometry(10, 10, 240, 90);
    ScoreWrapper score(label);
    window.resize(300, 200);
    window.show();
    QApplication::processEvents();

    QLabel plain;
    plain.setPalette(blue);
    plain.setAutoFillBackground(true);
    const auto on_screen = [&] {
        return QGuiApplication::primaryScreen()
            ->grabWindow(window.winId(), label->x(), label->y(), label->width(), label->height())
            .toImage();
    };
    const auto plain_look = [&] {
        plain.resize(label->size());
        plain.setText(label->text());
        return plain.grab().toImage();
    };
    for (double s : {0.37, 0.62, 0.37}) {
        score.set_score(s, Thresholds());
        QApplication::processEvents();
        EXPECT_LE(max_channel_difference(on_screen(), plain_look()), 2) << s;
    }
    label->resize(260, 100);
    QApplication::processEvents();
    EXPECT_LE(max_channel_difference(on_screen(), plain_look()), 2) << "a look without a picture";
    score.set_dummy_score();
    QApplication::processEvents();
    EXPECT_LE(max_channel_difference(on_screen(), plain_look()), 2);
}

// A new score is composed from pictures of its glyphs made for earlier scores ("38%" after "37%"
// and "48%"); it looks as a plain label would, pixel for pixel when the label fills its
// background, in each colour, for "NaN" and for the placeholder.
TEST(ScoreWrapper, ScoresComposedFromEarlierGlyphsLookAsAPlainLabel)
{
    struct Case {
        double score;  // NaN: "NaN"; -1: the placeholder
        const char* text;
    };
    const Case cases[] = {{0.37, "37%"}, {0.48, "48%"}, {0.38, "38%"}, {0.12, "12%"}, {0.05, "5%"},
                          {0.02, "2%"},  {0.62, "62%"}, {0.26, "26%"}, {NAN, "NaN"},  {-1, "-"}};
    for (bool opaque : {true, false}) {
        QLabel label;
        label.setAutoFillBackground(opaque);
        label.resize(240, 90);
        ScoreWrapper score(&label);
        QLabel plain;
        plain.setAutoFillBackground(opaque);
        plain.resize(label.size());
        for (const Case& c : cases) {
            if (c.score == -1)
                score.set_dummy_score();
            else
                score.set_score(c.score, Thresholds());
            ASSERT_EQ(score.get_score(), c.text);
            plain.setText(label.text());
            const QImage shown = label.grab().toImage();
            const QImage expected = plain.grab().toImage();
            if (opaque)
                EXPECT_EQ(shown, expected) << c.text;
            else
                EXPECT_LE(max_channel_difference(shown, expected), 2) << c.text;
        }
    }
}

}  // namespace
