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
#include <iterator>
#include <optional>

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
    // Each score on a new label, and all of them one after another on the same label (its colour
    // follows every change of verdict and only the text changes within one).
    QLabel running;
    ScoreWrapper running_score(&running);
    for (const Case& c : cases) {
        QLabel label;
        ScoreWrapper score(&label);
        score.set_score(c.score, Thresholds::from_fail(c.threshold));
        running_score.set_score(c.score, Thresholds::from_fail(c.threshold));
        for (const QLabel* shown : {&label, &running}) {
            EXPECT_EQ(shown->text(), c.text) << c.score;
            EXPECT_EQ(ScoreWrapper::shown_color(*shown), QColor(c.color)) << c.score;
            EXPECT_EQ(shown->textFormat(), Qt::PlainText);
            EXPECT_EQ(shown->font().pointSize(), 48);
        }
        EXPECT_EQ(score.get_score(), c.text) << c.score;
    }
}

TEST(ScoreWrapper, DummyScoreAndUntouchedLabel)
{
    QLabel label("form text");
    ScoreWrapper score(&label);
    EXPECT_EQ(score.get_score(), "-");
    EXPECT_EQ(label.text(), "form text");
    score.set_score(0.9, Thresholds());
    EXPECT_EQ(ScoreWrapper::shown_color(label), QColor(ScoreWrapper::bad_color));
    score.set_dummy_score();
    EXPECT_EQ(score.get_score(), "-");
    EXPECT_EQ(label.text(), "-");
    EXPECT_EQ(ScoreWrapper::shown_color(label), QColor(ScoreWrapper::good_color));
}

TEST(ScoreWrapper, ThresholdIsLimitedToTheUnitRange)
{
    EXPECT_EQ(tarnis::app::limited_thresholds(1.7).fail, 1.0);
    EXPECT_EQ(tarnis::app::limited_thresholds(-0.2).fail, 0.0);
    EXPECT_EQ(tarnis::app::limited_thresholds(0.55).fail, 0.55);
    EXPECT_TRUE(tarnis::app::limited_thresholds(0.55).valid());
}

using tarnis::settings::testing::max_channel_difference;

// A plain label showing what `label` shows: its text, font, palette and alignment, at its size.
void copy_look(const QLabel& label, QLabel& plain)
{
    plain.resize(label.size());
    plain.setFont(label.font());
    plain.setPalette(label.palette());
    plain.setAlignment(label.alignment());
    plain.setText(label.text());
}

// Pixels of exactly this colour (the inside of the score's glyphs).
int pixels_of(const QImage& image, const QColor& color)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    int count = 0;
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 0; x < rgb.width(); ++x)
            count += QColor(rgb.pixel(x, y)) == color;
    return count;
}

// The label looks as a plain label with the same text, font and palette does, its glyphs in the
// verdict's colour, also when a score comes back after others (its look is then reused, the
// colour set anew) and after the label was resized.
TEST(ScoreWrapper, LabelShowsEachScoreAsAPlainLabelWould)
{
    QLabel label;
    label.resize(240, 90);
    ScoreWrapper score(&label);
    QLabel plain;
    const auto plain_look = [&plain, &label] {
        copy_look(label, plain);
        return plain.grab().toImage();
    };
    const double scores[] = {0.37, 0.62, 0.37, NAN, 0.62, 0.1};
    const char* colors[] = {"#f0a30a", "#cc0000", "#f0a30a", "#cc0000", "#cc0000", "#73d216"};
    QImage first_look;
    for (int i = 0; i < int(std::size(scores)); ++i) {
        const double s = scores[i];
        score.set_score(s, Thresholds());
        const QImage shown = label.grab().toImage();
        EXPECT_LE(max_channel_difference(shown, plain_look()), 2) << s;
        EXPECT_GT(pixels_of(shown, QColor(colors[i])), 100) << s;
        for (const char* other : colors) {
            if (QColor(other) != QColor(colors[i])) {
                EXPECT_EQ(pixels_of(shown, QColor(other)), 0) << s << " " << other;
            }
        }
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
    plain.setAutoFillBackground(true);
    const auto on_screen = [&] {
        return QGuiApplication::primaryScreen()
            ->grabWindow(window.winId(), label->x(), label->y(), label->width(), label->height())
            .toImage();
    };
    const auto plain_look = [&] {
        copy_look(*label, plain);
        EXPECT_EQ(plain.palette().color(QPalette::Window), QColor(10, 20, 90));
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
        for (const Case& c : cases) {
            if (c.score == -1)
                score.set_dummy_score();
            else
                score.set_score(c.score, Thresholds());
            ASSERT_EQ(score.get_score(), c.text);
            copy_look(label, plain);
            const QImage shown = label.grab().toImage();
            const QImage expected = plain.grab().toImage();
            if (opaque)
                EXPECT_EQ(shown, expected) << c.text;
            else
                EXPECT_LE(max_channel_difference(shown, expected), 2) << c.text;
        }
    }
}

TEST(ReadoutPace, SameLookIsDrawnAtMostOncePerIntervalAndANewLookAtOnce)
{
    using tarnis::app::ReadoutPace;
    struct Case {
        const char* label;
        int interval_ms;
        std::optional<qint64> drawn_at;
        qint64 now;
        bool new_look;
        bool due;
    };
    const Case cases[] = {
        {"nothing drawn yet", 40, std::nullopt, 0, false, true},
        {"same look within the interval", 40, 100, 120, false, false},
        {"same look just before the interval ends", 40, 100, 139, false, false},
        {"same look at the interval's end", 40, 100, 140, false, true},
        {"same look long after", 40, 100, 5000, false, true},
        {"new look within the interval", 40, 100, 101, true, true},
        {"same look at the same moment", 40, 100, 100, false, false},
        {"clock went back", 40, 100, 50, false, true},
        {"no pace", 0, 100, 100, false, true},
        {"negative pace", -5, 100, 100, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ReadoutPace pace(c.interval_ms);
        if (c.drawn_at)
            pace.drawn(*c.drawn_at);
        EXPECT_EQ(pace.due(c.now, c.new_look), c.due);
        EXPECT_EQ(pace.hold_ms(), std::max(1, c.interval_ms));
    }
}

}  // namespace
