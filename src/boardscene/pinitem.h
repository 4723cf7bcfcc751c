#pragma once
// The marker of one test point: a filled point and a ring that keep their size on screen.

#include "scene/extendedscene.h"

#include <QColor>
#include <QPen>

#include <functional>
#include <optional>

class QGraphicsEllipseItem;

namespace tarnis::boardscene {

/// The shade behind a marker for a point failed or suspect in `share` (0..1) of the runs:
/// transparent for none, from a pale to a strong red as the share grows; clamped to 0..1 (NaN
/// counts as none).
QColor fault_shade(double share);

class GraphicsManualPinItem : public scene::AbstractComponent {
public:
    /// A marker centred on pos (picture pixels) for the test point of that index.
    GraphicsManualPinItem(const QPointF& pos, int number);

    /// Draw the circles from shared pixmaps per look (the default) or stroke each one; the two
    /// give the same picture.
    static void set_pixmap_cache_enabled(bool enabled);

    int number() const { return _number; }
    bool is_selected() const { return _selected; }
    /// Scale factor 5 / zoom, none until the view told the zoom.
    std::optional<double> scale_factor() const { return _k; }

    /// Redraws with 2.5 times the radii while selected, on top of other markers.
    void select(bool selected = true) override;
    /// Keeps the circles' screen size: radius and pen width follow 5 / scale.
    void update_scale(double scale) override;
    /// Draws both circles (the circle items themselves draw nothing).
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    /// Draws a mark of radius r (scene units) centred on the point, in place of the circles.
    using MarkPainter = std::function<void(QPainter& painter, const QPointF& centre, double r)>;
    /// Replaces the circles with a mark (e.g. a verdict's shape); an empty painter brings them back.
    void set_mark(MarkPainter mark);
    bool has_mark() const { return static_cast<bool>(_mark); }
    /// A dashed outer ring besides the circles or the mark: the point has thresholds of its own.
    void set_learnt(bool learnt);
    bool is_learnt() const { return _learnt; }
    /// A disc behind the circles or the mark, shaded by fault_shade(share); 0 removes it.
    void set_fault_share(double share);
    double fault_share() const { return _fault_share; }
    /// The circles' bounds, widened for a mark (which is larger than the ring).
    QRectF boundingRect() const override;

    /// The point and ring circles (null before the first update_scale).
    QGraphicsEllipseItem* point_circle() const { return _circles[0].item; }
    QGraphicsEllipseItem* ring_circle() const { return _circles[1].item; }

private:
    struct Circle {
        QGraphicsEllipseItem* item = nullptr;
        double radius = 0.0;
        QPen pen;
    };
    void _redraw();
    bool _paint_cached(QPainter* painter) const;
    void _paint_look(QPainter* painter) const;

    int _number;
    bool _selected = false;
    std::optional<double> _k;
    Circle _circles[2];
    MarkPainter _mark;
    bool _learnt = false;
    double _fault_share = 0.0;
};

}  // namespace tarnis::boardscene
