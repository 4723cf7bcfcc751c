/*
 * Checks the pens, the markers and the board view through what a user would see or trigger. Mouse
 * and wheel events are sent straight to the viewport, and the results are read from signal spies,
 * from the circles' geometry or from grabbed pictures. The picture tests render the same view
 * twice with one thing changed, the pixmap cache or a fault share, and count the pixels that
 * differ.
 */
#include "boardscene/boardview.h"
#include "boardscene/pen.h"
#include "boardscene/pinitem.h"

#include "core/common/errors.h"

#include <QApplication>
#include <QGraphicsEllipseItem>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QWheelEvent>

#include <cmath>

#include <gtest/gtest.h>

using tarnis::boardscene::BoardView;
using tarnis::boardscene::GraphicsManualPinItem;
using tarnis::boardscene::Pen;

namespace {

// Sends one mouse event at a scene position. Delivery is synchronous, so the spies can be read as
// soon as this returns. A release reports no button as still held, while a press or a move reports
// the given one.
void press(BoardView& view, QEvent::Type type, QPointF scene_pos, Qt::MouseButton button)
{
    // The mapping rounds to whole viewport pixels, so a position read back after a drag can be off
    // by a fraction of a pixel.
    const QPoint vp = view.mapFromScene(scene_pos);
    QMouseEvent e(type, vp, button, type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button),
                  Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &e);
}

// Radius of a circle in screen pixels.
double screen_radius(const BoardView& view, const QGraphicsEllipseItem* c)
{
    // The rectangle's width is the diameter in scene units without the pen; half of it times the
    // zoom gives screen pixels.
    return c->rect().width() / 2 * view.scale();
}

TEST(Pen, PaletteAndFallbackWidths)
{
    EXPECT_EQ(Pen::color(), QColor::fromHslF(0.5, 0.75, 0.5));
    struct Case {
        QPen pen;
        QColor color;
        double width;
    };
    // Getters called without a width pass 0 and so show their fallback; the last row passes 3.0 to
    // show that a given width wins over the 1.43.
    for (const Case& c :
         {Case{Pen::get_red_pen(), QColor(255, 0, 0), 1.43}, Case{Pen::get_green_pen(), QColor(0, 255, 0), 0.67},
          Case{Pen::get_purple_pen(), QColor(255, 0, 255), 0.67}, Case{Pen::get_gray_pen(), QColor(105, 105, 105), 1.0},
          Case{Pen::get_blue_pen(), QColor(0, 0, 255), 1.43}, Case{Pen::get_other_pen(), QColor(0, 255, 255), 0.67},
          Case{Pen::get_text_pen(), Pen::color(), 0.67}, Case{Pen::get_pin_pen(), Pen::color(), 1.43},
          Case{Pen::get_element_outline_pen(), Pen::color(), 0.67},
          Case{Pen::get_manual_element_outline_pen(), QColor(0, 0, 255), 0.67},
          Case{Pen::get_pin_pen(3.0), Pen::color(), 3.0}}) {
        EXPECT_EQ(c.pen.color(), c.color);
        EXPECT_DOUBLE_EQ(c.pen.widthF(), c.width);
        EXPECT_EQ(c.pen.style(), Qt::SolidLine);
    }
}

TEST(Pen, SelectionPatternMovesEveryInterval)
{
    using V = QVector<qreal>;
    EXPECT_EQ(Pen::selection_pattern(0.0), (V{0, 3, 0, 3, 3, 0, 3, 0}));
    // Readings lie just beside the multiples of 0.4, away from rounding trouble: 0.39 still
    // truncates to step 0, 0.41 gives step 1 and a shift of two entries, and 1.61 gives step 4,
    // which wraps to 0.
    EXPECT_EQ(Pen::selection_pattern(0.39), (V{0, 3, 0, 3, 3, 0, 3, 0}));
    EXPECT_EQ(Pen::selection_pattern(0.41), (V{0, 3, 3, 0, 3, 0, 0, 3}));
    EXPECT_EQ(Pen::selection_pattern(0.81), (V{3, 0, 3, 0, 0, 3, 0, 3}));
    EXPECT_EQ(Pen::selection_pattern(1.21), (V{3, 0, 0, 3, 0, 3, 3, 0}));
    EXPECT_EQ(Pen::selection_pattern(1.61), Pen::selection_pattern(0.0));
    // This pen depends on the running clock, so its pattern is left unchecked; setting a dash
    // pattern is what turns the style into a custom dash line.
    const QPen pen = Pen::get_selection_pen(2);
    EXPECT_EQ(pen.color(), QColor(0, 120, 255));
    EXPECT_EQ(pen.style(), Qt::CustomDashLine);
    EXPECT_DOUBLE_EQ(pen.widthF(), 2.0);
}

TEST(BoardView, MarkersKeepTheirScreenSizeAtEveryZoom)
{
    BoardView view;
    view.resize(600, 600);
    auto pin = view.add_point({100, 100}, 0);
    // The circles are created by the first update_scale, so this also proves that adding a marker
    // tells it the zoom.
    ASSERT_NE(pin->point_circle(), nullptr);
    EXPECT_EQ(pin->scale_factor(), 5.0);
    for (int step = 0; step < 4; ++step) {
        // With a factor of 5 / zoom the zoom cancels out on screen: radii are 5 * 0.25 = 1.25 and
        // 5 * 0.833, pen widths 5 * 1.43 = 7.15 and 5 * 0.67 = 3.35.
        EXPECT_NEAR(screen_radius(view, pin->point_circle()), 1.25, 1e-9);
        EXPECT_NEAR(screen_radius(view, pin->ring_circle()), 5 * 0.833, 1e-9);
        EXPECT_NEAR(pin->point_circle()->pen().widthF() * view.scale(), 7.15, 1e-9);
        EXPECT_NEAR(pin->ring_circle()->pen().widthF() * view.scale(), 3.35, 1e-9);
        EXPECT_EQ(pin->point_circle()->brush().color(), Pen::color());
        // The wheel turns add up to 0, 360, 120 and 480 when the checks above run, and to 240 for
        // the selection checks after the loop.
        QWheelEvent e(QPointF(50, 50), QPointF(50, 50), QPoint(), QPoint(0, step % 2 ? -240 : 360), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view.viewport(), &e);
    }
    pin->select(true);
    // Selecting multiplies the radii by 2.5 but leaves the pen width at 3.35.
    EXPECT_NEAR(screen_radius(view, pin->point_circle()), 2.5 * 1.25, 1e-9);
    EXPECT_NEAR(pin->ring_circle()->pen().widthF() * view.scale(), 3.35, 1e-9);
    EXPECT_EQ(pin->zValue(), 23.0);
    pin->select(false);
    EXPECT_EQ(pin->zValue(), 22.0);
}

TEST(BoardView, SelectPointLeavesExactlyOneSelectedOnTop)
{
    BoardView view;
    std::vector<GraphicsManualPinItem*> pins;
    for (int i = 0; i < 4; ++i)
        pins.push_back(view.add_point({10.0 * i, 10.0}, i));
    view.select_point(2);
    // Selecting the same number again must leave it selected, although the view clears all
    // selections first.
    view.select_point(2);
    view.select_point(1);
    view.select_point(1);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(pins[i]->is_selected(), i == 1) << i;
        EXPECT_EQ(pins[i]->zValue(), i == 1 ? 23.0 : 22.0) << i;
    }
    try {
        view.select_point(7);
        FAIL() << "no error";
    } catch (const tarnis::ValueError& e) {
        EXPECT_STREQ(e.what(), "No such pin 7");
    }
    // The failed search must not have cleared the earlier selection.
    EXPECT_TRUE(pins[1]->is_selected());
}

TEST(BoardView, ClickAndReleaseReportsSelectedThenMovedInPlace)
{
    BoardView view;
    view.resize(400, 400);
    view.add_point({100, 80}, 0);
    view.add_point({200, 150}, 1);
    QSignalSpy selected(&view, &BoardView::point_selected);
    QSignalSpy moved(&view, &BoardView::point_moved);
    // This spy sees right presses that hit no marker; those on a marker should reach the menu spy
    // instead.
    QSignalSpy right(&view, &BoardView::on_right_click);
    QSignalSpy menu(&view, &BoardView::point_menu_requested);
    press(view, QEvent::MouseButtonPress, {200, 150}, Qt::LeftButton);
    press(view, QEvent::MouseButtonRelease, {200, 150}, Qt::LeftButton);
    ASSERT_EQ(selected.count(), 1);
    EXPECT_EQ(selected[0][0].toInt(), 1);
    // A release without any movement still reports a move, with the position unchanged.
    ASSERT_EQ(moved.count(), 1);
    EXPECT_EQ(moved[0][0].toInt(), 1);
    EXPECT_EQ(moved[0][1].toPointF(), QPointF(200, 150));

    // A drag reports the new position; a right press on a marker asks for its menu only.
    press(view, QEvent::MouseButtonPress, {100, 80}, Qt::LeftButton);
    press(view, QEvent::MouseMove, {130, 95}, Qt::LeftButton);
    press(view, QEvent::MouseButtonRelease, {130, 95}, Qt::LeftButton);
    ASSERT_EQ(moved.count(), 2);
    EXPECT_EQ(moved[1][0].toInt(), 0);
    EXPECT_NEAR(moved[1][1].toPointF().x(), 130, 1.0);
    press(view, QEvent::MouseButtonPress, {130, 95}, Qt::RightButton);
    // The two selections come from the two left presses, the plain click and the start of the
    // drag; the right press adds none.
    EXPECT_EQ(selected.count(), 2);
    EXPECT_EQ(right.count(), 0);
    ASSERT_EQ(menu.count(), 1);
    EXPECT_EQ(menu[0][0].toInt(), 0);
    press(view, QEvent::MouseButtonPress, {300, 300}, Qt::RightButton);
    EXPECT_EQ(right.count(), 1);
    EXPECT_EQ(menu.count(), 1);
}

}  // namespace

namespace {

// Converting to a format without alpha leaves only the visible colours to compare.
QImage render(BoardView& view)
{
    return view.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Loops over the size of the first image, so both must have the same size; the caller asserts that
// before counting. Each comparison adds 0 or 1.
int differing_pixels(const QImage& a, const QImage& b)
{
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            n += a.pixel(x, y) != b.pixel(x, y);
    return n;
}

TEST(BoardView, CachedMarkerDrawingsMatchStrokedOnes)
{
    QPixmap picture(400, 300);
    picture.fill(QColor(20, 90, 40));
    BoardView view(picture);
    view.resize(300, 240);
    view.show();
    // Positions at many fractions of a pixel, one marker selected, at several zooms. Cached
    // drawings sit within a sixteenth of a pixel of the stroked ones, which flips a few edge
    // pixels; a pixel off in radius, pen or position changes dozens per marker.
    const int markers = 120;
    // Twelve columns and ten rows stay inside the 400 by 300 picture: the last marker is at about
    // (350.2, 263.4). The uneven spacing spreads the centres over many sub-pixel phases.
    for (int i = 0; i < markers; ++i)
        view.add_point({7.3 + (i % 12) * 31.17, 5.9 + (i / 12) * 28.61}, i);
    // A selected marker has larger circles, so it needs a cached drawing of its own.
    view.select_point(17);
    for (int delta : {0, 360, -120, -600, 240}) {
        if (delta != 0) {
            QWheelEvent e(QPointF(140, 110), QPointF(140, 110), QPoint(), QPoint(0, delta), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(view.viewport(), &e);
        }
        // Switching the cache either way also empties it, so the cached render at each zoom starts
        // with fresh drawings and the one after it reuses them.
        GraphicsManualPinItem::set_pixmap_cache_enabled(false);
        const QImage stroked = render(view);
        GraphicsManualPinItem::set_pixmap_cache_enabled(true);
        const QImage cached = render(view);
        const QImage cached_again = render(view);
        ASSERT_EQ(stroked.size(), cached.size());
        // Allows four pixels per marker, 480 in all, for the rounding of positions to an eighth of
        // a pixel.
        EXPECT_LE(differing_pixels(stroked, cached), 4 * markers) << "zoom " << view.scale();
        // Nothing has changed between the two cached renders, so no tolerance is given.
        EXPECT_EQ(differing_pixels(cached, cached_again), 0);
    }
}

TEST(FaultShade, NoneForNoShareAndStrongerAsTheShareGrows)
{
    using tarnis::boardscene::fault_shade;
    struct Case {
        double share;
        int alpha;
    };
    // Alpha is 70 + 150 * share, rounded: 0.5 gives 145 and 0.001 gives 70. A share of 3.0 is
    // clamped to 1 and gives 220, while zero, negative and NaN shares give a transparent colour.
    for (const Case& c : {Case{0.0, 0}, Case{-0.5, 0}, Case{std::nan(""), 0}, Case{0.001, 70}, Case{0.5, 145},
                          Case{1.0, 220}, Case{3.0, 220}})
        EXPECT_EQ(fault_shade(c.share).alpha(), c.alpha) << c.share;
    // rgb() leaves out the alpha, so this compares the hue alone.
    EXPECT_EQ(fault_shade(0.2).rgb(), fault_shade(0.9).rgb()) << "one hue; the share shows as its strength";
}

// The shade lies behind the marker: pixels around a shaded marker turn red, its own circles stay.
TEST(FaultShade, ShadedMarkerKeepsItsCirclesOnTop)
{
    QPixmap picture(200, 120);
    picture.fill(QColor(20, 90, 40));
    BoardView view(picture);
    view.resize(220, 140);
    view.show();
    view.add_point({50, 60}, 0);
    view.add_point({150, 60}, 1);
    const QImage plain = render(view);
    auto markers = view.all_components<GraphicsManualPinItem>();
    ASSERT_EQ(markers.size(), 2u);
    // Picks the marker by its number, so the test does not depend on the order of the list.
    for (auto* m : markers)
        if (m->number() == 1)
            m->set_fault_share(1.0);
    const QImage shaded = render(view);
    const QPoint left = view.mapFromScene(QPointF(50, 60)), right = view.mapFromScene(QPointF(150, 60));
    // Counts pixels in a 61 by 61 window that gained more than 60 in red without gaining green.
    // Full shade over this background turns red from 20 to about 201 and green from 90 to about
    // 47, well past the limit.
    const auto reddened = [&](const QPoint& centre) {
        int n = 0;
        for (int y = centre.y() - 30; y <= centre.y() + 30; ++y)
            for (int x = centre.x() - 30; x <= centre.x() + 30; ++x) {
                const QColor a = plain.pixelColor(x, y), b = shaded.pixelColor(x, y);
                n += b.red() > a.red() + 60 && b.green() <= a.green();
            }
        return n;
    };
    EXPECT_EQ(reddened(left), 0) << "an unshaded marker is as before";
    // At zoom 1 the disc's radius is about 10 pixels and the ring's outer edge lies near 5.8,
    // which leaves roughly 200 shaded pixels in view.
    EXPECT_GT(reddened(right), 50);
    EXPECT_EQ(shaded.pixel(right), plain.pixel(right)) << "the point is drawn over the shade";
}

}  // namespace
