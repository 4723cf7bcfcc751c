/*
 * Drives an ExtendedScene with synthetic mouse and wheel events and checks the zoom, panning,
 * selection and signals that result. The fixture gives every test a fresh view with a 400 × 300
 * picture, and its helpers send events straight to the viewport, so the view need not be shown.
 * Components are made with new and handed to add_component, which takes ownership: no test deletes
 * them, and their raw pointers are valid only until clear_scene or the end of the view.
 */
#include "scene/extendedscene.h"

#include "core/common/errors.h"

#include <QApplication>
#include <QGraphicsRectItem>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cmath>

using tarnis::scene::AbstractComponent;
using tarnis::scene::DragState;
using tarnis::scene::ExtendedScene;

namespace {

// A 10 × 10 square component centred on its position that records what it is told.
class Square : public AbstractComponent {
public:
    explicit Square(QPointF pos, bool draggable = true, bool selectable = true, bool unique = true)
        : AbstractComponent(draggable, selectable, unique)
    {
        // A child item, so it is deleted with the square and gives it its clickable bounds: at
        // (50, 50) a press between about 45 and 55 on both axes hits.
        new QGraphicsRectItem(-5, -5, 10, 10, this);
        setPos(pos);
    }
    void select(bool s) override { selected = s; }
    // add_component already reports the current scale, so the list has one entry before any zoom.
    void update_scale(double s) override { scales.push_back(s); }
    bool selected = false;
    std::vector<double> scales;
};

// Still draws a square; it exists as a distinct type for the dynamic_cast in all_components<T>().
class Circle : public Square {
    using Square::Square;
};

QPixmap picture(int w, int h)
{
    QPixmap p(w, h);
    p.fill(Qt::darkGreen);
    return p;
}

class SceneTest : public ::testing::Test {
protected:
    SceneTest() : view(picture(400, 300)) { view.resize(400, 300); }
    void mouse(QEvent::Type type, QPointF scene_pos, Qt::MouseButton button)
    {
        const QPoint vp = view.mapFromScene(scene_pos);
        // Qt reports the buttons held after the event: none on release, while a move names no
        // button of its own but still has the pressed one held.
        Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
        QMouseEvent e(type, vp, type == QEvent::MouseMove ? Qt::NoButton : button, buttons, Qt::NoModifier);
        QApplication::sendEvent(view.viewport(), &e);
    }
    // Takes pixels, not scene points: during a pan the scene point under a given pixel changes, so
    // a pointer path must be given in view coordinates.
    void mouse_at_view(QEvent::Type type, QPoint vp, Qt::MouseButton button)
    {
        QMouseEvent e(type, vp, type == QEvent::MouseMove ? Qt::NoButton : button, button, Qt::NoModifier);
        QApplication::sendEvent(view.viewport(), &e);
    }
    void wheel(QPoint vp, int delta)
    {
        QWheelEvent e(QPointF(vp), QPointF(view.viewport()->mapToGlobal(vp)), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view.viewport(), &e);
    }
    ExtendedScene view;
};

TEST_F(SceneTest, WheelZoomsAboutTheMouseAndKeepsTheLowerLimit)
{
    auto sq = new Square({50, 50});
    view.add_component(sq);
    const QPoint vp(120, 80);
    const QPointF under = view.mapToScene(vp);
    wheel(vp, 120);
    // One wheel step of 120 at the default zoom speed of 0.001 gives 1 + 120 × 0.001 = 1.12; a
    // step back gives 0.88.
    EXPECT_DOUBLE_EQ(view.scale(), 1.12);
    EXPECT_NEAR(view.transform().m11(), 1.12, 1e-12);
    const QPointF after = view.mapToScene(vp);
    EXPECT_NEAR(after.x(), under.x(), 1.0);
    EXPECT_NEAR(after.y(), under.y(), 1.0);
    EXPECT_EQ(sq->scales.back(), view.scale());

    // Zoom out towards the limit: a step below 0.1 is dropped, reaching it exactly is allowed.
    while (view.scale() * 0.88 >= ExtendedScene::minimum_scale)
        wheel(vp, -120);
    // The loop stops near 0.112, since one more step would give about 0.099, below the limit of
    // 0.1.
    const double before = view.scale();
    // A dropped step must not reach the components either, so the number of notifications is
    // compared too.
    const auto told = sq->scales.size();
    wheel(vp, -120);
    EXPECT_EQ(view.scale(), before);
    EXPECT_EQ(sq->scales.size(), told);
    wheel(vp, 120);  // the same step forwards is carried out
    EXPECT_DOUBLE_EQ(view.scale(), before * 1.12);
}

TEST_F(SceneTest, ClickOnDraggableComponentThenReleaseEmitsClickAndMoved)
{
    auto a = new Square({50, 50});
    auto b = new Square({150, 50});
    view.add_component(a);
    view.add_component(b);
    QSignalSpy clicks(&view, &ExtendedScene::on_component_left_click);
    QSignalSpy moved(&view, &ExtendedScene::on_component_moved);
    // Set by hand so that the deselection below shows; false is also the initial value.
    b->selected = true;
    mouse(QEvent::MouseButtonPress, {50, 50}, Qt::LeftButton);
    EXPECT_EQ(view.drag_state(), DragState::drag_component);
    mouse(QEvent::MouseButtonRelease, {50, 50}, Qt::LeftButton);
    ASSERT_EQ(clicks.count(), 1);
    EXPECT_EQ(clicks[0][0].value<AbstractComponent*>(), a);
    // Press and release without a move in between still emit on_component_moved, with the position
    // unchanged.
    ASSERT_EQ(moved.count(), 1);
    EXPECT_TRUE(a->selected);
    EXPECT_FALSE(b->selected);  // unique selection
    EXPECT_EQ(a->pos(), QPointF(50, 50));
    EXPECT_EQ(view.drag_state(), DragState::no_drag);

    // A drag moves the component's origin to the pointer.
    mouse(QEvent::MouseButtonPress, {150, 50}, Qt::LeftButton);
    mouse(QEvent::MouseMove, {200, 120}, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, {200, 120}, Qt::LeftButton);
    EXPECT_NEAR(b->pos().x(), 200, 1.0);
    EXPECT_NEAR(b->pos().y(), 120, 1.0);
    EXPECT_EQ(moved.count(), 2);
}

TEST_F(SceneTest, DragNotAllowedSelectsButMovesNothing)
{
    auto a = new Square({50, 50});
    view.add_component(a);
    view.allow_drag(false);
    EXPECT_FALSE(view.is_drag_allowed());
    QSignalSpy clicks(&view, &ExtendedScene::on_component_left_click);
    QSignalSpy moved(&view, &ExtendedScene::on_component_moved);
    const QTransform t = view.transform();
    // Scrolling leaves the transform as it is and shows only in this mapping, so both are compared
    // to rule out a pan.
    const QPointF origin = view.mapToScene(QPoint(0, 0));
    mouse(QEvent::MouseButtonPress, {50, 50}, Qt::LeftButton);
    mouse_at_view(QEvent::MouseMove, view.mapFromScene(QPointF(120, 90)), Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, {120, 90}, Qt::LeftButton);
    EXPECT_EQ(clicks.count(), 1);
    EXPECT_TRUE(a->selected);
    EXPECT_EQ(a->pos(), QPointF(50, 50));
    EXPECT_EQ(moved.count(), 0);
    EXPECT_EQ(view.transform(), t);
    EXPECT_EQ(view.mapToScene(QPoint(0, 0)), origin);
}

TEST_F(SceneTest, DraggingThePicturePansWithGrabbedPointUnderPointer)
{
    view.zoom(2.0, QPointF(0, 0));
    const QPoint from(100, 100);
    const QPointF grabbed = view.mapToScene(from);
    mouse_at_view(QEvent::MouseButtonPress, from, Qt::LeftButton);
    EXPECT_EQ(view.drag_state(), DragState::drag);
    EXPECT_EQ(view.dragMode(), QGraphicsView::ScrollHandDrag);
    // Every stop is compared with the point grabbed at the start, not with the previous stop, so
    // errors that add up over several moves would show.
    for (QPoint to : {QPoint(130, 90), QPoint(180, 160), QPoint(60, 20)}) {
        mouse_at_view(QEvent::MouseMove, to, Qt::LeftButton);
        const QPointF now = view.mapToScene(to);
        // At zoom 2.0 one pixel is 0.5 scene units, so this allows an error of one pixel.
        EXPECT_NEAR(now.x(), grabbed.x(), 0.5);
        EXPECT_NEAR(now.y(), grabbed.y(), 0.5);
    }
    mouse_at_view(QEvent::MouseButtonRelease, QPoint(60, 20), Qt::LeftButton);
    EXPECT_EQ(view.dragMode(), QGraphicsView::NoDrag);
    EXPECT_EQ(view.drag_state(), DragState::no_drag);
}

TEST_F(SceneTest, RightAndMiddleClicks)
{
    auto a = new Square({50, 50});
    view.add_component(a);
    QSignalSpy comp_right(&view, &ExtendedScene::on_component_right_click);
    QSignalSpy right(&view, &ExtendedScene::on_right_click);
    QSignalSpy left(&view, &ExtendedScene::on_component_left_click);
    QSignalSpy middle(&view, &ExtendedScene::on_middle_click);
    // Only presses are sent in this test: these signals come on the press, without waiting for a
    // release.
    mouse(QEvent::MouseButtonPress, {50, 50}, Qt::RightButton);
    EXPECT_EQ(comp_right.count(), 1);
    EXPECT_EQ(right.count(), 0);
    EXPECT_EQ(left.count(), 0);
    EXPECT_FALSE(a->selected);
    mouse(QEvent::MouseButtonPress, {200, 150}, Qt::RightButton);
    ASSERT_EQ(right.count(), 1);
    const QPointF p = right[0][0].toPointF();
    EXPECT_NEAR(p.x(), 200, 1.0);
    EXPECT_NEAR(p.y(), 150, 1.0);
    // The pointer is over the component again, yet the middle button reports only on_middle_click.
    mouse(QEvent::MouseButtonPress, {50, 50}, Qt::MiddleButton);
    EXPECT_EQ(middle.count(), 1);
    EXPECT_EQ(comp_right.count(), 1);
}

TEST_F(SceneTest, BackgroundOnlyAfterClearAndClearResetsScale)
{
    EXPECT_THROW(view.set_background(picture(10, 10)), tarnis::ValueError);
    auto a = new Square({10, 10});
    view.add_component(a);
    view.zoom(3.0, QPointF(10, 10));
    wheel(QPoint(10, 10), 120);
    // Deletes the component, so `a` must not be used from here on.
    view.clear_scene();
    EXPECT_EQ(view.scale(), 1.0);
    EXPECT_TRUE(view.transform().isIdentity());
    EXPECT_TRUE(view.all_components().empty());
    // items() lists child items as well, so zero also proves that the squares' rectangles are
    // gone.
    EXPECT_EQ(view.graphics_scene()->items().size(), 0);
    view.set_background(picture(10, 10));
    auto b = new Square({10, 10});
    view.add_component(b);
    // Exactly one entry, told on adding; a scale left over from before the clear would show here
    // as 3.0 × 1.12 = 3.36.
    EXPECT_EQ(b->scales, std::vector<double>{1.0});
}

TEST_F(SceneTest, FitFactorAndComponentsByClass)
{
    struct Case {
        int picture, window;
        double factor;
    };
    // The factor is window / picture: 600 / 1200 = 0.5 and 600 / 300 = 2.0, while 60 / 1200 = 0.05
    // is raised to minimum_scale, 0.1.
    for (const Case c : {Case{1200, 600, 0.5}, Case{1200, 60, 0.1}, Case{300, 600, 2.0}}) {
        // Needed in each round, the first included, because set_background throws while a
        // background is shown.
        view.clear_scene();
        view.set_background(picture(c.picture, c.picture));
        view.scale_to_window_size(c.window, c.window);
        EXPECT_DOUBLE_EQ(view.scale(), c.factor) << c.picture << " " << c.window;
        EXPECT_NEAR(view.transform().m11(), c.factor, 1e-12);
        EXPECT_EQ(view.mapFromScene(QPointF(0, 0)), QPoint(0, 0));
    }
    view.add_component(new Square({1, 1}));
    view.add_component(new Circle({2, 2}));
    EXPECT_EQ(view.all_components().size(), 2u);
    ASSERT_EQ(view.all_components<Circle>().size(), 1u);
    EXPECT_EQ(view.all_components<Circle>()[0]->pos(), QPointF(2, 2));
}

TEST_F(SceneTest, ResizeKeepsTheTransform)
{
    view.zoom(1.5, QPointF(30, 30));
    const QPointF origin = view.mapToScene(QPoint(0, 0));
    view.resize(700, 500);
    view.show();
    // Qt holds back the resize event of a hidden widget until it is shown, so the view handles
    // both events by the time the checks run.
    QApplication::processEvents();
    EXPECT_NEAR(view.transform().m11(), 1.5, 1e-12);
    EXPECT_NEAR(view.mapToScene(QPoint(0, 0)).x(), origin.x(), 1.0);
}

}  // namespace
