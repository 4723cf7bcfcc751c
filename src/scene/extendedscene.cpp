#include "scene/extendedscene.h"

#include "core/common/errors.h"

#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace tarnis::scene {

namespace {
constexpr double kSceneHalfSize = 1e5;
}  // namespace

AbstractComponent::AbstractComponent(bool draggable, bool selectable, bool unique_selection)
    : _draggable(draggable), _selectable(selectable), _unique_selection(unique_selection)
{
}

void AbstractComponent::select(bool) {}

void AbstractComponent::update_scale(double) {}

void AbstractComponent::paint(QPainter*, const QStyleOptionGraphicsItem*, QWidget*) {}

QRectF AbstractComponent::boundingRect() const
{
    return childrenBoundingRect();
}

ExtendedScene::ExtendedScene(const std::optional<QPixmap>& background, double zoom_speed, QWidget* parent)
    : QGraphicsView(parent), _zoom_speed(zoom_speed), _scene(new QGraphicsScene(this))
{
    setScene(_scene);
    // A scene far larger than any picture, so that translations of the view transform are never
    // undone by centring the scene in the view.
    // Thousands of small markers that move with every zoom step: a spatial index costs more than
    // it saves.
    _scene->setItemIndexMethod(QGraphicsScene::NoIndex);
    _scene->setSceneRect(-kSceneHalfSize, -kSceneHalfSize, 2 * kSceneHalfSize, 2 * kSceneHalfSize);
    if (background)
        set_background(*background);
    setTransformationAnchor(QGraphicsView::AnchorUnderMouse);
    setResizeAnchor(QGraphicsView::AnchorUnderMouse);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setBackgroundBrush(QColor(0, 0, 0));
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    // Items set their own pen and brush before they draw; saving the painter around each of
    // thousands of markers is wasted.
    setOptimizationFlag(QGraphicsView::DontSavePainterState);
    _align_origin();
}

ExtendedScene::~ExtendedScene() = default;

void ExtendedScene::_align_origin()
{
    // The scene origin at the viewport's top left corner under the current transform; the view
    // position is kept in the (hidden) scroll bars.
    _put_at_top_left(QPointF(0, 0));
}

void ExtendedScene::_put_at_top_left(const QPointF& scene_point)
{
    const QPointF p = transform().map(scene_point);
    horizontalScrollBar()->setValue(static_cast<int>(std::lround(p.x())));
    verticalScrollBar()->setValue(static_cast<int>(std::lround(p.y())));
}

void ExtendedScene::clear_scene()
{
    _scene->clear();
    _components.clear();
    _background = nullptr;
    _current_component = nullptr;
    _drag_state = DragState::no_drag;
    resetTransform();
    _scale = 1.0;
    _align_origin();
}

void ExtendedScene::set_background(const QPixmap& background)
{
    if (_background)
        throw ValueError("Call 'clear_scene' first!");
    _background = _scene->addPixmap(background);
    _background->setPos(0, 0);
}

void ExtendedScene::add_component(AbstractComponent* component)
{
    _components.push_back(component);
    _scene->addItem(component);
    component->update_scale(_scale);
}

void ExtendedScene::zoom(double factor, const QPointF& view_point)
{
    const QPoint vp = view_point.toPoint();
    const QPointF old_pos = mapToScene(vp);
    const auto anchor = transformationAnchor();
    setTransformationAnchor(QGraphicsView::NoAnchor);
    QGraphicsView::scale(factor, factor);
    const QPointF new_pos = mapToScene(vp);
    const QPointF d = new_pos - old_pos;
    translate(d.x(), d.y());
    setTransformationAnchor(anchor);
}

void ExtendedScene::move(const QPointF& vector)
{
    const auto anchor = transformationAnchor();
    setTransformationAnchor(QGraphicsView::NoAnchor);
    translate(vector.x(), vector.y());
    setTransformationAnchor(anchor);
}

void ExtendedScene::remove_all_selections()
{
    for (auto c : _components)
        c->select(false);
}

void ExtendedScene::scale_to_window_size(double width, double height)
{
    if (!_background)
        throw ValueError("No background to fit");
    const QPixmap pixmap = _background->pixmap();
    const double factor = std::max(std::min(width / pixmap.width(), height / pixmap.height()), minimum_scale);
    resetTransform();
    _align_origin();
    _scale = factor;
    zoom(factor, QPointF(0, 0));
}

void ExtendedScene::wheelEvent(QWheelEvent* event)
{
    const double factor = 1.0 + event->angleDelta().y() * _zoom_speed;
    if (_scale * factor < minimum_scale && factor < 1.0)
        return;
    zoom(factor, event->position());
    _scale *= factor;
    for (auto c : _components)
        c->update_scale(_scale);
}

AbstractComponent* ExtendedScene::_component_at(const QPoint& view_pos) const
{
    for (QGraphicsItem* item : items(view_pos))
        if (auto c = dynamic_cast<AbstractComponent*>(item))
            return c;
    return nullptr;
}

void ExtendedScene::mousePressEvent(QMouseEvent* event)
{
    AbstractComponent* component = _component_at(event->pos());
    switch (event->button()) {
        case Qt::LeftButton:
            _start_position = mapToScene(event->pos());
            if (component) {
                Q_EMIT on_component_left_click(component);
                if (component->selectable()) {
                    if (component->unique_selection())
                        remove_all_selections();
                    component->select(true);
                }
                if (component->draggable() && _drag_allowed) {
                    _drag_state = DragState::drag_component;
                    _current_component = component;
                }
                return;
            }
            _drag_state = DragState::drag;
            setDragMode(QGraphicsView::ScrollHandDrag);
            break;
        case Qt::RightButton:
            if (component)
                Q_EMIT on_component_right_click(component);
            else
                Q_EMIT on_right_click(mapToScene(event->pos()));
            break;
        case Qt::MiddleButton:
            Q_EMIT on_middle_click();
            break;
        default:
            break;
    }
}

void ExtendedScene::mouseMoveEvent(QMouseEvent* event)
{
    if (_drag_state == DragState::drag && _start_position) {
        move(mapToScene(event->pos()) - *_start_position);
    } else if (_drag_state == DragState::drag_component && _current_component) {
        _current_component->setPos(mapToScene(event->pos()));
    }
}

void ExtendedScene::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    setDragMode(QGraphicsView::NoDrag);
    if (_drag_state == DragState::drag_component && _current_component)
        Q_EMIT on_component_moved(_current_component);
    _drag_state = DragState::no_drag;
}

void ExtendedScene::resizeEvent(QResizeEvent*) {}

void ExtendedScene::showEvent(QShowEvent* event)
{
    // The base view re-centres itself when shown; keep what was shown instead.
    const QPointF top_left = mapToScene(QPoint(0, 0));
    QGraphicsView::showEvent(event);
    _put_at_top_left(top_left);
}

}  // namespace tarnis::scene
