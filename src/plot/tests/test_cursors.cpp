/*
 * Exercises the marker set of a plot: colours, label text, picking, dragging and removal. Points
 * given in volts and milliamperes are turned into widget pixels, sent to the plot as mouse events,
 * and the outcome is read back from the marker set; other tests call the set directly and bypass
 * the mouse path. Both ways act on one shared state, the current marker, which a press selects, a
 * drag moves and remove mode deletes. The modes are flags on the plot and must be set before the
 * press they are meant for.
 */
#include "plot/cursors.h"
#include "plot/viewer.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <QTranslator>

#include <qwt_plot_canvas.h>
#include <qwt_plot_curve.h>
#include <qwt_plot_marker.h>
#include <qwt_scale_map.h>

#include <gtest/gtest.h>

#include <cmath>

using tarnis::plot::IvcCursor;
using tarnis::plot::IvcCursors;
using tarnis::plot::IvcViewer;
using tarnis::plot::Point;
using tarnis::plot::Viewer;

namespace {

// Googletest builds a new fixture for each test, so markers, modes and scales do not carry over
// from one test to the next.
class CursorTest : public ::testing::Test {
protected:
    CursorTest()
    {
        viewer.resize(800, 600);
        viewer.show();
        // Lets the pending show and layout events run, because the pixel conversions below depend
        // on the canvas's final size.
        QApplication::processEvents();
        plot = viewer.plot();
        plot->set_scale(1.5, 0.4);
    }

    // Widget position of a plot point.
    QPoint at(Point p) const
    {
        // Rounding to a whole pixel loses up to half a pixel. On a canvas 600 pixels wide, ±1.5 V
        // gives 0.005 V per pixel, so up to 0.0025 V here plus 0.005 V from the plot's rounding to
        // 2 decimals; hence the tolerance of 0.011 in the tests.
        const int cx = static_cast<int>(std::lround(plot->canvasMap(QwtPlot::xBottom).transform(p.x)));
        const int cy = static_cast<int>(std::lround(plot->canvasMap(QwtPlot::yLeft).transform(p.y)));
        // The axis maps yield canvas pixels, while the events are sent to the plot and need its
        // own coordinates.
        return plot->canvas()->mapTo(plot, QPoint(cx, cy));
    }
    void press(Point p, Qt::MouseButton button = Qt::LeftButton)
    {
        QMouseEvent e(QEvent::MouseButtonPress, at(p), button, button, Qt::NoModifier);
        QApplication::sendEvent(plot, &e);
    }
    void drag_to(Point p, Qt::MouseButton button = Qt::LeftButton)
    {
        // A move event has no button of its own; the one held down is passed in the set of pressed
        // buttons.
        QMouseEvent e(QEvent::MouseMove, at(p), Qt::NoButton, button, Qt::NoModifier);
        QApplication::sendEvent(plot, &e);
    }
    IvcCursors& set() { return plot->cursors(); }

    Viewer viewer;
    // Belongs to the viewer and is valid only as long as it.
    IvcViewer* plot;
};

TEST_F(CursorTest, AddingPaintsLastRedOthersGreen)
{
    set().add_cursor({0.5, 0.12});
    ASSERT_EQ(set().cursors().size(), 1u);
    IvcCursor* first = set().cursors()[0].get();
    EXPECT_EQ(first->color(), QColor(255, 0, 0));
    EXPECT_EQ(first->label_text(), QString::fromUtf8("U = 0.5 В, I = 0.12 мА"));
    EXPECT_EQ(first->label()->label().color(), QColor(255, 0, 0));
    EXPECT_EQ(first->vertical_line()->pen().style(), Qt::DotLine);
    EXPECT_EQ(first->cross_horizontal()->pen().color(), QColor(255, 255, 255));
    EXPECT_TRUE(first->is_attached());

    set().add_cursor({-0.4, 2.0});
    IvcCursor* second = set().cursors()[1].get();
    // Adding the second marker made it current, which turned the first from red to green.
    EXPECT_EQ(first->color(), QColor(102, 255, 0));
    EXPECT_EQ(second->color(), QColor(255, 0, 0));
    EXPECT_EQ(second->label_text(), QString::fromUtf8("U = -0.4 В, I = 2.0 мА"));
    EXPECT_EQ(set().current_index(), 1u);
}

// The English catalogue gives the label its units as "V" and "mA".
TEST_F(CursorTest, LabelUnitsInTheEnglishCatalogue)
{
    QTranslator english;
    ASSERT_TRUE(english.load(QStringLiteral("gui/super_translate_en.qm")));
    QCoreApplication::installTranslator(&english);
    set().add_cursor({2.42, 5.18});
    EXPECT_EQ(set().current()->label_text(), "U = 2.42 V, I = 5.18 mA");
    QCoreApplication::removeTranslator(&english);
    // The same marker changes its units without being added again, so its text follows the
    // installed catalogue.
    EXPECT_EQ(set().current()->label_text(), QString::fromUtf8("U = 2.42 В, I = 5.18 мА"));
}

TEST_F(CursorTest, CrossIsTwentyPixelsAfterRedraw)
{
    set().add_cursor({0.5, 0.1});
    IvcCursor* c = set().cursors()[0].get();
    // Maps the ends of the cross lines back to pixels with the present scales; the absolute value
    // is needed because pixel rows grow downwards while currents grow upwards.
    auto width_px = [&] {
        const auto xmap = plot->canvasMap(QwtPlot::xBottom);
        const auto ymap = plot->canvasMap(QwtPlot::yLeft);
        const double w = std::fabs(xmap.transform(c->cross_horizontal()->sample(1).x()) -
                                   xmap.transform(c->cross_horizontal()->sample(0).x()));
        const double h = std::fabs(ymap.transform(c->cross_vertical()->sample(1).y()) -
                                   ymap.transform(c->cross_vertical()->sample(0).y()));
        return std::make_pair(w, h);
    };
    EXPECT_NEAR(width_px().first, 20.0, 0.01);
    EXPECT_NEAR(width_px().second, 20.0, 0.01);
    plot->set_scale(3.0, 0.8);  // the cross keeps its plot length until repainted
    // Twice the voltage range halves the pixels per volt: 20 × 1.5 / 3.0 = 10.
    EXPECT_NEAR(width_px().first, 10.0, 0.01);
    plot->redraw_cursors();
    EXPECT_NEAR(width_px().first, 20.0, 0.01);
    EXPECT_NEAR(width_px().second, 20.0, 0.01);
}

TEST_F(CursorTest, HitBoxIsStrictFractionOfMinorSteps)
{
    const auto [vs, cs] = plot->get_minor_axis_step();
    ASSERT_GT(vs, 0.0);
    ASSERT_GT(cs, 0.0);
    set().add_cursor({0.0, 0.0});
    set().add_cursor({1.0, 0.2});  // current
    struct Case {
        double dx, dy;  // offsets from the first marker, in grid steps
        bool hit;
    };
    // The box reaches 0.2 of a grid step each way. 0.15 lies inside, and exactly 0.2 is already a
    // miss because the bound is strict.
    for (const Case c : {Case{0.15, 0.05, true}, Case{-0.15, -0.15, true}, Case{0.25, 0.0, false},
                         Case{0.0, 0.25, false}, Case{0.2, 0.0, false}}) {
        set().set_current_mark({1.0, 0.2});
        // A miss leaves the selection as it was, so each case must start from the second marker;
        // otherwise an earlier hit would still show index 0.
        ASSERT_EQ(set().current_index(), 1u);
        set().set_current_mark({c.dx * vs, c.dy * cs});
        EXPECT_EQ(set().current_index(), c.hit ? 0u : 1u) << c.dx << " " << c.dy;
    }
}

// On +-0.4 mA the grid lines are 0.05 mA apart (medium ticks between the minor ones), so the hit
// box reaches 0.2 x 0.05 = 0.01 mA, not 0.02 mA as a step of 0.1 mA would give.
TEST_F(CursorTest, HitBoxFollowsTheDrawnGrid)
{
    plot->set_scale(1.5, 0.4);
    set().add_cursor({0.0, 0.0});
    set().add_cursor({1.0, 0.2});  // current
    struct Case {
        double x, y;
        bool hit;
    };
    // 0.015 mA tells the two steps apart: it is outside 0.01 but would be inside 0.02.
    for (const Case c : {Case{0.0, 0.009, true}, Case{0.0, 0.015, false}, Case{0.0, -0.015, false}}) {
        set().set_current_mark({1.0, 0.2});
        set().set_current_mark({c.x, c.y});
        EXPECT_EQ(set().current_index(), c.hit ? 0u : 1u) << c.x << " V, " << c.y << " mA";
    }
}

TEST_F(CursorTest, LaterMarkerWinsInSharedHitBox)
{
    set().add_cursor({0.5, 0.1});
    set().add_cursor({0.51, 0.1});
    set().add_cursor({-1.0, -0.3});
    set().set_current_mark({0.5, 0.1});
    // The first marker lies exactly on the point and the second 0.01 V away, yet the second is
    // chosen: order of adding decides, not distance.
    EXPECT_EQ(set().current_index(), 1u);
    EXPECT_EQ(set().cursors()[1]->color(), QColor(255, 0, 0));
    EXPECT_EQ(set().cursors()[2]->color(), QColor(102, 255, 0));
}

TEST_F(CursorTest, LeftPressInAddModeAddsAtRoundedPosition)
{
    plot->set_state_adding_cursor(true);
    // Through the canvas, as a user's click arrives.
    const QPoint canvas_pos = plot->canvas()->mapFrom(plot, at({0.5, 0.2}));
    QTest::mouseClick(plot->canvas(), Qt::LeftButton, Qt::NoModifier, canvas_pos);
    ASSERT_EQ(set().cursors().size(), 1u);
    const Point p = set().cursors()[0]->position();
    EXPECT_NEAR(p.x, 0.5, 0.011);
    EXPECT_NEAR(p.y, 0.2, 0.011);
    // Exact comparison works here because rounding a value already rounded to 2 decimals gives the
    // same double.
    EXPECT_EQ(p.x, std::round(p.x * 100) / 100);
    EXPECT_EQ(p.y, std::round(p.y * 100) / 100);
    ASSERT_TRUE(plot->start_position().has_value());
    EXPECT_EQ(*plot->start_position(), p);
}

TEST_F(CursorTest, RightPressInAddModeOnlySelects)
{
    set().add_cursor({0.5, 0.1});
    set().add_cursor({-0.5, -0.1});
    plot->set_state_adding_cursor(true);
    plot->set_state_removing_cursor(true);  // add mode wins
    press({0.5, 0.1}, Qt::RightButton);
    EXPECT_EQ(set().cursors().size(), 2u);
    // With both modes on, the right press neither adds nor removes; it only moves the selection
    // from the second marker to the first.
    EXPECT_EQ(set().current_index(), 0u);
    press({1.0, -0.3});
    EXPECT_EQ(set().cursors().size(), 3u);
}

TEST_F(CursorTest, DragWithAnyButtonMovesCurrentMarker)
{
    set().add_cursor({0.5, 0.1});
    for (auto button : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton}) {
        // Read afresh in each round, since the drag back may end a hundredth away from the
        // starting point.
        const Point from = set().current()->position();
        press(from, button);
        drag_to({-0.7, 0.25}, button);
        const Point p = set().current()->position();
        EXPECT_NEAR(p.x, -0.7, 0.011);
        EXPECT_NEAR(p.y, 0.25, 0.011);
        EXPECT_EQ(set().current()->label()->value(), QPointF(p.x, p.y));
        EXPECT_TRUE(set().current()->label_text().startsWith("U = -0.7"));
        // Brings the marker back, so that the next button has to move it again for the checks to
        // hold.
        drag_to({0.5, 0.1}, button);
    }
}

TEST_F(CursorTest, RemovedMarkerIsGoneForGood)
{
    set().add_cursor({0.5, 0.1});
    set().add_cursor({-0.5, -0.1});
    set().add_cursor({1.0, 0.3});
    plot->set_state_removing_cursor(true);
    press({-0.5, -0.1});  // makes the second current and removes it
    ASSERT_EQ(set().cursors().size(), 2u);
    EXPECT_EQ(set().cursors()[0]->position(), (Point{0.5, 0.1}));
    EXPECT_EQ(set().cursors()[1]->position(), (Point{1.0, 0.3}));
    // Removing index 1 of three shifts the last marker down, so index 1 now names the one at (1.0,
    // 0.3).
    EXPECT_EQ(set().current_index(), 1u);
    EXPECT_EQ(set().current()->color(), QColor(255, 0, 0));

    // A press far from every marker still removes the current one.
    press({-1.4, 0.35});
    ASSERT_EQ(set().cursors().size(), 1u);
    EXPECT_EQ(set().current_index(), 0u);

    // A press where the removed marker was neither picks nor drags anything hidden.
    plot->set_state_removing_cursor(false);
    press({-0.5, -0.1});
    drag_to({-0.2, -0.2});
    EXPECT_EQ(set().cursors().size(), 1u);
    // Showing the centre text and clearing it brings back only the remaining markers.
    plot->set_center_text("x");
    plot->clear_center_text();
    int labels = 0;
    // A cursor's lines are curve items and only its label is a marker item, so the count equals
    // the cursors shown. The centre text is a marker item too and would raise it if it were still
    // attached.
    for (auto item : plot->itemList())
        labels += item->rtti() == QwtPlotItem::Rtti_PlotMarker;
    EXPECT_EQ(labels, 1);

    plot->set_state_removing_cursor(true);
    press({0.0, 0.0});
    EXPECT_TRUE(set().cursors().empty());
    // With the last marker gone there is no current index at all, rather than 0.
    EXPECT_FALSE(set().current_index().has_value());
    press({0.0, 0.0});  // nothing left: no effect
    drag_to({0.1, 0.1});
    EXPECT_TRUE(plot->itemList().size() > 0);
}

TEST_F(CursorTest, CheckPointsRereadsLabelAnchor)
{
    set().add_cursor({0.5, 0.1});
    set().current()->label()->setValue(0.3, 0.2);
    set().check_points();
    // The position is taken over from the label's anchor, so a label moved directly through Qwt
    // moves its marker's stored point.
    EXPECT_EQ(set().current()->position(), (Point{0.3, 0.2}));
}

}  // namespace
