#include "boardscene/pinitem.h"

#include "boardscene/pen.h"

#include <QBrush>
#include <QGraphicsEllipseItem>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <algorithm>
#include <cmath>

namespace tarnis::boardscene {

namespace {

bool g_pixmap_cache_enabled = true;

// Device positions of cached drawings are rounded to an eighth of a pixel, which moves an outline
// by at most a sixteenth; a board then needs at most a few hundred drawings per zoom, however
// many markers it has.
constexpr int kPhaseSteps = 8;

// A mark's radius as a share of the ring's diameter.
constexpr double kMarkRadius = 0.75;
// The learnt-tolerance ring's radius, in ring diameters: beyond the widest mark.
constexpr double kLearntRadius = 1.3;
// The fault-share disc's radius, in ring diameters: around the widest mark, inside the ring.
constexpr double kShadeRadius = 1.2;

// Everything that decides the pixels of one marker drawing.
struct LookKey {
    double to_device;
    double diameter[2];
    double pen_width[2];
    QRgb pen_color[2];
    QRgb brush_color[2];
    int brush_style[2];
    int phase_x;
    int phase_y;
    qreal dpr;
    bool antialias;
    bool operator==(const LookKey& o) const
    {
        for (int i = 0; i < 2; ++i)
            if (diameter[i] != o.diameter[i] || pen_width[i] != o.pen_width[i] || pen_color[i] != o.pen_color[i] ||
                brush_color[i] != o.brush_color[i] || brush_style[i] != o.brush_style[i])
                return false;
        return to_device == o.to_device && phase_x == o.phase_x && phase_y == o.phase_y && dpr == o.dpr &&
               antialias == o.antialias;
    }
};

uint qHash(const LookKey& k, uint seed = 0)
{
    uint h = ::qHash(k.to_device, seed) ^ ::qHash(k.dpr, seed + 1);
    for (int i = 0; i < 2; ++i)
        h = h * 31 + (::qHash(k.diameter[i], seed) ^ ::qHash(k.pen_width[i], seed + 2) ^ k.pen_color[i] ^
                      (k.brush_color[i] * 7) ^ uint(k.brush_style[i]));
    return h * 31 + uint((k.phase_x << 8) ^ (k.phase_y << 1) ^ int(k.antialias));
}

struct CachedLook {
    QPixmap pixmap;
    int half;  // device pixels from the pixmap's top left to the pixel cell of the centre
};

QHash<LookKey, CachedLook>& look_cache()
{
    static QHash<LookKey, CachedLook> cache;
    return cache;
}

bool plain_circle(const QGraphicsEllipseItem* c)
{
    const QRectF r = c->rect();
    return r.center() == QPointF(0, 0) && r.width() == r.height() && c->spanAngle() == 360 * 16 &&
           c->startAngle() == 0 && c->pen().style() == Qt::SolidLine && c->pos() == QPointF(0, 0) &&
           c->transform().isIdentity() && (c->brush().style() == Qt::NoBrush || c->brush().style() == Qt::SolidPattern);
}

// An ellipse whose bounds come straight from its rectangle and pen: the stroked outline the base
// class computes for them costs more than drawing, with thousands of markers on a board. The
// marker draws its circles itself.
class PinCircle : public QGraphicsEllipseItem {
public:
    explicit PinCircle(QGraphicsItem* parent) : QGraphicsEllipseItem(parent) { setFlag(ItemHasNoContents); }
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

void GraphicsManualPinItem::set_pixmap_cache_enabled(bool enabled)
{
    g_pixmap_cache_enabled = enabled;
    look_cache().clear();
}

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

QColor fault_shade(double share)
{
    if (!(share > 0))
        return QColor(0, 0, 0, 0);
    const double s = std::min(share, 1.0);
    return QColor(230, 40, 20, static_cast<int>(std::lround(70 + 150 * s)));
}

void GraphicsManualPinItem::set_fault_share(double share)
{
    if (share == _fault_share)
        return;
    prepareGeometryChange();
    _fault_share = share;
    update();
}

void GraphicsManualPinItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    if (!_circles[0].item)
        return;
    if (const QColor shade = fault_shade(_fault_share); shade.alpha() > 0) {
        // Behind the marker, so that the point, the ring or the verdict's mark stay as they are.
        const double r = _circles[1].item->rect().width() * kShadeRadius;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(shade);
        painter->drawEllipse(QPointF(0, 0), r, r);
        painter->restore();
    }
    _paint_look(painter);
    if (!_learnt)
        return;
    // Outside the ring and any mark, dashed, in a colour no verdict uses.
    const double r = _circles[1].item->rect().width() * kLearntRadius;
    QPen pen(QColor(0, 150, 170), _circles[1].item->pen().widthF() * 0.7, Qt::DashLine);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    painter->drawEllipse(QPointF(0, 0), r, r);
    painter->restore();
}

void GraphicsManualPinItem::_paint_look(QPainter* painter) const
{
    if (_mark) {
        // Somewhat larger than the ring, so that its shape reads at a glance.
        _mark(*painter, QPointF(0, 0), _circles[1].item->rect().width() * kMarkRadius);
        return;
    }
    if (g_pixmap_cache_enabled && _paint_cached(painter))
        return;
    // The point first, the ring over it, as the circles would draw themselves.
    for (const auto& c : _circles) {
        if (!c.item->isVisible())
            continue;
        painter->setPen(c.item->pen());
        painter->setBrush(c.item->brush());
        painter->drawEllipse(c.item->rect());
    }
}

bool GraphicsManualPinItem::_paint_cached(QPainter* painter) const
{
    // Stroking thousands of thick circles one by one dominates the repaint of a big board; under a
    // plain zoom and shift every marker of a look has the same pixels, drawn once and reused.
    const QTransform world = painter->worldTransform();
    if (world.type() > QTransform::TxScale || world.m11() != world.m22() || world.m11() <= 0)
        return false;
    for (const auto& c : _circles)
        if (!plain_circle(c.item) || !c.item->isVisible())
            return false;
    const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const qreal to_device = world.m11() * dpr;
    double reach = 0;
    for (const auto& c : _circles)
        reach = std::max(reach, (c.item->rect().width() + c.item->pen().widthF()) / 2 * to_device);
    if (!(reach < 256))
        return false;
    const QPointF centre = world.map(QPointF(0, 0)) * dpr;
    const double fx = std::floor(centre.x());
    const double fy = std::floor(centre.y());
    LookKey key{};
    key.to_device = to_device;
    for (int i = 0; i < 2; ++i) {
        const QGraphicsEllipseItem* c = _circles[i].item;
        key.diameter[i] = c->rect().width();
        key.pen_width[i] = c->pen().widthF();
        key.pen_color[i] = c->pen().color().rgba();
        key.brush_style[i] = c->brush().style();
        key.brush_color[i] = c->brush().style() == Qt::NoBrush ? 0 : c->brush().color().rgba();
    }
    key.phase_x = static_cast<int>(std::lround((centre.x() - fx) * kPhaseSteps));
    key.phase_y = static_cast<int>(std::lround((centre.y() - fy) * kPhaseSteps));
    key.dpr = dpr;
    key.antialias = painter->testRenderHint(QPainter::Antialiasing);

    auto& cache = look_cache();
    auto it = cache.find(key);
    if (it == cache.end()) {
        if (cache.size() > 1024)
            cache.clear();
        CachedLook look;
        look.half = static_cast<int>(std::ceil(reach)) + 1;
        QImage image(2 * look.half + 2, 2 * look.half + 2, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing, key.antialias);
            // The same stroke as on screen: item units under the zoom, only the whole-pixel shift
            // differs.
            p.translate(look.half + double(key.phase_x) / kPhaseSteps, look.half + double(key.phase_y) / kPhaseSteps);
            p.scale(to_device, to_device);
            for (const auto& c : _circles) {
                p.setPen(c.item->pen());
                p.setBrush(c.item->brush());
                p.drawEllipse(c.item->rect());
            }
        }
        look.pixmap = QPixmap::fromImage(image);
        it = cache.insert(key, look);
    }
    painter->setWorldTransform(QTransform());
    painter->drawPixmap(QPointF((fx - it->half) / dpr, (fy - it->half) / dpr), it->pixmap);
    painter->setWorldTransform(world);
    return true;
}

void GraphicsManualPinItem::set_mark(MarkPainter mark)
{
    prepareGeometryChange();
    _mark = std::move(mark);
    update();
}

void GraphicsManualPinItem::set_learnt(bool learnt)
{
    if (learnt == _learnt)
        return;
    prepareGeometryChange();
    _learnt = learnt;
    update();
}

QRectF GraphicsManualPinItem::boundingRect() const
{
    QRectF circles = AbstractComponent::boundingRect();
    if (_learnt && _circles[1].item) {
        const double reach = _circles[1].item->rect().width() * (kLearntRadius + 0.1);
        circles |= QRectF(-reach, -reach, 2 * reach, 2 * reach);
    }
    if (fault_shade(_fault_share).alpha() > 0 && _circles[1].item) {
        const double reach = _circles[1].item->rect().width() * kShadeRadius + 1;
        circles |= QRectF(-reach, -reach, 2 * reach, 2 * reach);
    }
    if (!_mark || !_circles[1].item)
        return circles;
    // The widest mark reaches 1.25 of its radius, its outline and halo a quarter more.
    const double reach = _circles[1].item->rect().width() * kMarkRadius * 1.6;
    return circles | QRectF(-reach, -reach, 2 * reach, 2 * reach);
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
