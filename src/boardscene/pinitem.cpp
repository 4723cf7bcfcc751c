#include "boardscene/pinitem.h"

#include "boardscene/pen.h"

#include <QBrush>
#include <QGraphicsEllipseItem>
#include <QPainterPath>

namespace tarnis::boardscene {

namespace {

// An ellipse whose bounds come straight from its rectangle and pen: the stroked outline the base
// class computes for them costs more than drawing, with thousands of markers on a board.
class PinCircle : public QGraphicsEllipseItem {
public:
    using QGraphicsEllipseItem::QGraphicsEllipseItem;
    QRectF boundingRect() const override
    {
        const qreal w = pen().widthF() / 2;
        return rect().adjusted(-w, -w, w, w);
    }
    QPainterPath shape() const override
    {
        QPainterPath path;
        path.addEllipse(boundingRect());
        return path;
    }
};

}  // namespace

GraphicsManualPinItem::GraphicsManualPinItem(const QPointF& pos, int number)
    : AbstractComponent(true, true, true), _number(number)
{
    setPos(pos);
    setZValue(NEW_MANUAL_ELEMENT_PIN);
    _circles[0].radius = Pen::pin_point_radius;
    _circles[0].pen = Pen::get_pin_pen();
    _circles[1].radius = Pen::pin_inner_radius;
    _circles[1].pen = Pen::get_purple_pen();
}

void GraphicsManualPinItem::update_scale(double scale)
{
    const double k = 5.0 / scale;
    if (!_circles[0].item) {
        for (auto& c : _circles) {
            c.item = new PinCircle(this);
            c.item->setZValue(NEW_MANUAL_ELEMENT_PIN);
        }
        _circles[0].item->setBrush(QBrush(_circles[0].pen.color()));
    }
    _k = k;
    _redraw();
}

void GraphicsManualPinItem::select(bool selected)
{
    if (selected == _selected)
        return;
    _selected = selected;
    _redraw();
}

void GraphicsManualPinItem::_redraw()
{
    setZValue(_selected ? SELECTED_ELEMENT_PIN : NEW_MANUAL_ELEMENT_PIN);
    if (!_k)
        return;
    prepareGeometryChange();
    for (auto& c : _circles) {
        double r = *_k * c.radius;
        if (_selected)
            r *= 2.5;
        c.item->setRect(-r, -r, 2 * r, 2 * r);
        QPen pen = c.pen;
        pen.setWidthF(c.pen.widthF() * *_k);
        c.item->setPen(pen);
    }
}

}  // namespace tarnis::boardscene
