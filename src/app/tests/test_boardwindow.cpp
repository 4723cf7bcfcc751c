/*
 * Shows measurement plans in the board widget and reads back what its view then contains. A helper
 * turns coordinate lists, and a picture if wanted, into a plan; set_board() puts it on view, and
 * the tests inspect the scale, the background and the pin markers. The order inside set_board()
 * matters, because the size of the markers goes with the scale at which the picture was fitted.
 * The last test compares pixels for several picture formats.
 */
#include "app/boardwindow.h"

#include "boardscene/pinitem.h"
#include "core/measurementmanager/measurementplan.h"

#include <QGraphicsEllipseItem>
#include <QGraphicsPixmapItem>

#include <gtest/gtest.h>

using tarnis::app::BoardWidget;
using tarnis::boardscene::GraphicsManualPinItem;
using tarnis::core::elements::Board;
using tarnis::core::elements::Element;
using tarnis::core::elements::Pin;
using tarnis::core::measurementmanager::MeasurementPlan;

namespace {

// Each inner list becomes one element and each pair one pin at x, y. Without an image argument the
// plan has no picture.
MeasurementPlan make_plan(std::vector<std::vector<std::pair<double, double>>> elements, QImage image = {})
{
    std::vector<Element> els;
    for (const auto& pins : elements) {
        std::vector<std::shared_ptr<Pin>> ps;
        for (auto [x, y] : pins)
            ps.push_back(std::make_shared<Pin>(x, y));
        els.emplace_back(ps);
    }
    return MeasurementPlan(Board(els, image));
}

TEST(BoardWidget, PlanWithoutPictureGivesMarkersAtZoomOne)
{
    BoardWidget window;
    window.resize(600, 600);
    EXPECT_EQ(window.styleSheet(), "background-color:black;");
    // Three pins spread over two elements, to show that marker numbers run on across elements and
    // do not restart at the second one.
    window.set_board(make_plan({{{1, 2}, {3, 4}}, {{5, 6}}}));
    auto view = window.workspace();
    EXPECT_EQ(view->scale(), 1.0);
    EXPECT_EQ(view->background(), nullptr);
    const auto pins = view->all_components<GraphicsManualPinItem>();
    ASSERT_EQ(pins.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(pins[i]->number(), i);
        // The coordinates follow the index: marker 1 lies at (3, 4) and marker 2, the pin of the
        // second element, at (5, 6).
        EXPECT_EQ(pins[i]->pos(), QPointF(1 + 2 * i, 2 + 2 * i));
    }
    // Adds a marker to the board already shown, without a new plan.
    window.add_point(7, 8, 3);
    EXPECT_EQ(view->all_components<GraphicsManualPinItem>().size(), 4u);
    // A new board replaces the old markers.
    window.set_board(make_plan({{{9, 9}}}));
    EXPECT_EQ(view->all_components<GraphicsManualPinItem>().size(), 1u);
}

TEST(BoardWidget, PictureIsFittedBeforeMarkersAreAdded)
{
    BoardWidget window;
    window.resize(600, 600);
    QImage image(1200, 1200, QImage::Format_RGB32);
    image.fill(Qt::darkGray);
    window.set_board(make_plan({{{600, 600}}}, image));
    auto view = window.workspace();
    // A picture 1200 pixels wide in a window of 600 is shown at 600 / 1200 = 0.5.
    EXPECT_DOUBLE_EQ(view->scale(), 0.5);
    auto pin = view->all_components<GraphicsManualPinItem>().at(0);
    // Half the rectangle's width is the radius. Both radii are those expected at a scale of 0.5,
    // so a marker created before the picture was fitted would miss them.
    EXPECT_NEAR(pin->point_circle()->rect().width() / 2, 2.5, 1e-9);
    EXPECT_NEAR(pin->ring_circle()->rect().width() / 2, 8.33, 1e-9);
}

TEST(BoardWidget, EveryKindOfPictureShowsInTrueColours)
{
    QImage colour(4, 4, QImage::Format_RGB888);
    colour.fill(QColor(10, 200, 30));
    QImage alpha(4, 4, QImage::Format_ARGB32);
    alpha.fill(QColor(200, 40, 90, 128));
    QImage grey(4, 4, QImage::Format_Grayscale8);
    grey.fill(QColor(77, 77, 77));
    QImage palette(4, 4, QImage::Format_Indexed8);
    // Filling an indexed picture stores the index 1, not a colour. Entry 0 is deliberately
    // different, so a lost or shifted colour table gives a visibly wrong result.
    palette.setColorTable({qRgb(250, 10, 10), qRgb(12, 34, 210)});
    palette.fill(1);
    QImage mono(4, 4, QImage::Format_Mono);
    mono.setColorTable({qRgb(0, 90, 0), qRgb(255, 255, 0)});
    // One bit per pixel: the set bit selects the second table entry, yellow, and not the usual
    // black or white.
    mono.fill(1);
    struct Case {
        QImage image;
        QColor color;
        bool has_alpha;
    };
    for (const Case& c : {Case{colour, QColor(10, 200, 30), false}, Case{alpha, QColor(200, 40, 90, 128), true},
                          Case{grey, QColor(77, 77, 77), false}, Case{palette, QColor(12, 34, 210), false},
                          Case{mono, QColor(255, 255, 0), false}}) {
        BoardWidget window;
        window.resize(100, 100);
        window.set_board(make_plan({{{1, 1}}}, c.image));
        // Stops the test before the next line would use a missing background.
        ASSERT_NE(window.workspace()->background(), nullptr);
        const QImage shown = window.workspace()->background()->pixmap().toImage();
        // Transparency must survive for the one picture that has it and must not appear on the
        // opaque ones.
        EXPECT_EQ(shown.hasAlphaChannel(), c.has_alpha) << c.image.format();
        // Converted first, so that the pixel is read with plain, not premultiplied, colours. A
        // pixmap may store them premultiplied, which costs precision: red 200 at alpha 128 becomes
        // 100 and comes back as 199. The tolerance of 2 covers that.
        const QColor got = QColor::fromRgba(shown.convertToFormat(QImage::Format_ARGB32).pixel(2, 2));
        EXPECT_NEAR(got.red(), c.color.red(), 2) << c.image.format();
        EXPECT_NEAR(got.green(), c.color.green(), 2) << c.image.format();
        EXPECT_NEAR(got.blue(), c.color.blue(), 2) << c.image.format();
        EXPECT_NEAR(got.alpha(), c.color.alpha(), 2) << c.image.format();
    }
}

}  // namespace
