#include "plot/ivcviewer.h"

#include "plot/cursors.h"

#include <QCoreApplication>
#include <QFont>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <QStyle>
#include <QStyleOption>

#include <qwt_painter.h>
#include <qwt_plot_canvas.h>
#include <qwt_plot_grid.h>
#include <qwt_plot_layout.h>
#include <qwt_plot_marker.h>
#include <qwt_scale_div.h>
#include <qwt_scale_map.h>
#include <qwt_scale_widget.h>
#include <qwt_series_data.h>
#include <qwt_text.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tarnis::plot {

namespace {

double round2(double v)
{
    return std::round(v * 100.0) / 100.0;
}

// Draws one item as QwtPlot::drawItems does.
void draw_item(QPainter* painter, const QwtPlotItem* item, const QRectF& canvas_rect, const QwtScaleMap maps[])
{
    painter->save();
    const bool antialiased = item->testRenderHint(QwtPlotItem::RenderAntialiased);
    painter->setRenderHint(QPainter::Antialiasing, antialiased);
    item->draw(painter, maps[item->xAxis()], maps[item->yAxis()], canvas_rect);
    painter->restore();
}

void add_pen(std::vector<double>& key, const QPen& pen)
{
    key.insert(key.end(), {double(pen.color().rgba()), pen.widthF(), double(pen.style()), double(pen.isCosmetic())});
}

void add_map(std::vector<double>& key, const QwtScaleMap& map)
{
    key.insert(key.end(), {map.s1(), map.s2(), map.p1(), map.p2()});
}

}  // namespace

PlotCurve::PlotCurve(IvcViewer* owner_) : owner(owner_) {}

void PlotCurve::set_curve(const std::optional<Curve>& curve)
{
    owner->set_curves({{this, curve}});
}

void PlotCurve::_store(const std::optional<Curve>& curve)
{
    ++_stored;
    _curve = curve;
    if (!_curve || _curve->voltages.empty()) {
        setSamples(QVector<QPointF>());
    } else {
        const std::size_t n = std::min(_curve->voltages.size(), _curve->currents.size());
        QVector<QPointF> points;
        points.reserve(static_cast<int>(n) + 1);
        for (std::size_t i = 0; i < n; ++i)
            points.append(QPointF(_curve->voltages[i], _curve->currents[i] * 1000.0));
        if (n > 0)
            points.append(points.front());
        // The curve's own series gets the new points (no new series with every pair).
        if (auto* series = dynamic_cast<QwtPointSeriesData*>(data())) {
            series->setSamples(points);
            dataChanged();
        } else {
            setSamples(points);
        }
    }
}

void PlotCurve::dataChanged()
{
    ++_stored;
    QwtPlotCurve::dataChanged();
}

const PlotCurve::Mapped& PlotCurve::_mapped_points(const QwtScaleMap& x, const QwtScaleMap& y) const
{
    const bool filter = testPaintAttribute(FilterPoints);
    const std::array<double, 10> key{x.s1(), x.s2(), x.p1(), x.p2(),          y.s1(),
                                     y.s2(), y.p1(), y.p2(), double(_stored), double(filter)};
    if (_mapped_valid && key == _mapped_key && x.transformation() == nullptr && y.transformation() == nullptr)
        return _mapped;
    // Rounded half away from zero, as Qwt's point mapper rounds; within the range of a 64-bit
    // integer by truncation (the same value, without a call per coordinate).
    const auto round = [](double v) {
        constexpr double exact = 4503599627370496.0;  // 2^52: from here on every double is whole
        if (v >= 0.0)
            return v < exact ? static_cast<double>(static_cast<long long>(v + 0.5)) : std::floor(v + 0.5);
        return v > -exact ? -static_cast<double>(static_cast<long long>(0.5 - v)) : std::ceil(v - 0.5);
    };
    const std::size_t n = dataSize();
    QPolygonF& points = _mapped.points;
    points.resize(static_cast<int>(n));
    QPointF* out = points.data();
    int count = 0;
    bool finite = true;
    double left = 0.0, top = 0.0, right = 0.0, bottom = 0.0;
    // The points of the curve's own series read in place, others one by one.
    const auto* series = dynamic_cast<const QwtPointSeriesData*>(data());
    const QPointF* in_place =
        series && static_cast<std::size_t>(series->samples().size()) == n ? series->samples().constData() : nullptr;
    for (std::size_t i = 0; i < n; ++i) {
        const QPointF sample = in_place ? in_place[i] : this->sample(static_cast<int>(i));
        const QPointF p(round(x.transform(sample.x())), round(y.transform(sample.y())));
        if (!std::isfinite(p.x()) || !std::isfinite(p.y()))
            finite = false;
        if (count > 0 && filter && p.x() == out[count - 1].x() && p.y() == out[count - 1].y())
            continue;
        if (count == 0) {
            left = right = p.x();
            top = bottom = p.y();
        } else {
            left = std::min(left, p.x());
            right = std::max(right, p.x());
            top = std::min(top, p.y());
            bottom = std::max(bottom, p.y());
        }
        out[count++] = p;
    }
    points.resize(count);
    _mapped.bounds = count > 0 ? QRectF(QPointF(left, top), QPointF(right, bottom)) : QRectF();
    _mapped.finite = finite;
    _mapped_key = key;
    _mapped_valid = x.transformation() == nullptr && y.transformation() == nullptr;
    return _mapped;
}

void PlotCurve::drawLines(QPainter* painter, const QwtScaleMap& x_map, const QwtScaleMap& y_map,
                          const QRectF& canvas_rect, int from, int to) const
{
    // A whole plain curve for a raster painter: its kept points, when no point needs clipping,
    // are what Qwt would stroke.
    const bool plain = from == 0 && to == static_cast<int>(dataSize()) - 1 && !testCurveAttribute(Fitted) &&
                       !(brush().style() != Qt::NoBrush && brush().color().alpha() > 0) &&
                       QwtPainter::roundingAlignment(painter);
    if (plain) {
        const Mapped& mapped = _mapped_points(x_map, y_map);
        const double pw = std::max(1.0, painter->pen().widthF());
        const QRectF clip = canvas_rect.adjusted(-pw, -pw, pw, pw);
        const QRectF& b = mapped.bounds;
        if (mapped.finite && !mapped.points.isEmpty() && b.left() >= clip.left() && b.right() <= clip.right() &&
            b.top() >= clip.top() && b.bottom() <= clip.bottom()) {
            painter->drawPolyline(mapped.points);
            return;
        }
    }
    // One stroke for the whole curve: Qwt otherwise cuts polylines into pieces of 7 points for the
    // raster engine of old Qt versions, and each piece costs a stroke of its own.
    const bool split = QwtPainter::polylineSplitting();
    QwtPainter::setPolylineSplitting(false);
    QwtPlotCurve::drawLines(painter, x_map, y_map, canvas_rect, from, to);
    QwtPainter::setPolylineSplitting(split);
}

void PlotCurve::clear_curve()
{
    set_curve(std::nullopt);
}

void PlotCurve::set_curve_params(const QColor& color)
{
    setPen(color, 4);
    owner->replot();
}

IvcCanvas::IvcCanvas(QwtPlot* plot) : QwtPlotCanvas(plot) {}

void IvcCanvas::paintEvent(QPaintEvent* event)
{
    const QBrush back = palette().brush(backgroundRole());
    if (testPaintAttribute(BackingStore) || testAttribute(Qt::WA_StyledBackground) || borderRadius() > 0.0 ||
        !testAttribute(Qt::WA_OpaquePaintEvent) || !autoFillBackground() || back.style() != Qt::SolidPattern ||
        !back.isOpaque() || !qobject_cast<IvcViewer*>(parentWidget())) {
        QwtPlotCanvas::paintEvent(event);
        return;
    }
    // Nothing is drawn outside the event's region (Qt clips a widget's painting to it), so the
    // painter gets no clip of its own.
    QPainter painter(this);
    _background_left_to_items = true;
    _painted_region = &event->region();
    painter.save();
    static_cast<IvcViewer*>(parentWidget())->drawCanvas(&painter);
    painter.restore();
    _painted_region = nullptr;
    _background_left_to_items = false;
    // The frame's picture is laid on the background colour, so the ring is covered too; a paint
    // inside the frame (new curves) leaves the ring as it is.
    if (frameWidth() > 0 && !contentsRect().contains(event->region().boundingRect()))
        drawBorder(&painter);
    if (hasFocus() && focusIndicator() == CanvasFocusIndicator)
        drawFocusIndicator(&painter);
}

void IvcCanvas::drawBorder(QPainter* painter)
{
    // The picture stands for the frame only when painted unscaled at whole pixels on a plain
    // rectangular frame; otherwise the frame is drawn as usual.
    const QTransform& transform = painter->transform();
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const int width = frameWidth();
    if (borderRadius() > 0.0 || testAttribute(Qt::WA_StyledBackground) || width <= 0 ||
        transform.type() > QTransform::TxTranslate || transform.dx() != std::round(transform.dx()) ||
        transform.dy() != std::round(transform.dy()) || painter->opacity() != 1.0 ||
        painter->compositionMode() != QPainter::CompositionMode_SourceOver) {
        QwtPlotCanvas::drawBorder(painter);
        return;
    }

    // Everything the style draws the frame from.
    QStyleOption option;
    option.initFrom(this);
    const QRect frame = frameRect();
    std::vector<qint64> key{qint64(option.state),
                            qint64(option.direction),
                            option.palette.cacheKey(),
                            qint64(option.palette.currentColorGroup()),
                            qint64(reinterpret_cast<quintptr>(style())),
                            qint64(frameStyle()),
                            qint64(lineWidth()),
                            qint64(midLineWidth()),
                            qint64(width),
                            frame.x(),
                            frame.y(),
                            frame.width(),
                            frame.height(),
                            option.rect.width(),
                            option.rect.height(),
                            qint64(std::llround(ratio * 1000.0)),
                            qint64(palette().brush(backgroundRole()).style()),
                            qint64(palette().brush(backgroundRole()).color().rgba())};
    if (key != _frame_key || _frame.isNull()) {
        _frame = QPixmap(size() * ratio);
        _frame.setDevicePixelRatio(ratio);
        // On a plain opaque background the picture holds the background under the frame's lines.
        const QBrush back = palette().brush(backgroundRole());
        const bool solid = back.style() == Qt::SolidPattern && back.isOpaque();
        _frame.fill(solid ? back.color() : QColor(Qt::transparent));
        QPainter picture(&_frame);
        QwtPlotCanvas::drawBorder(&picture);
        _frame_key = std::move(key);
    }
    // Only the ring of the frame is copied; the inside stays as drawn.
    const QRect inner = frame.adjusted(width, width, -width, -width);
    const QRect strips[] = {QRect(frame.left(), frame.top(), frame.width(), width),
                            QRect(frame.left(), inner.bottom() + 1, frame.width(), frame.bottom() - inner.bottom()),
                            QRect(frame.left(), inner.top(), width, inner.height()),
                            QRect(inner.right() + 1, inner.top(), frame.right() - inner.right(), inner.height())};
    for (const QRect& strip : strips)
        if (strip.isValid())
            painter->drawPixmap(strip, _frame, QRectF(QRectF(strip).topLeft() * ratio, QSizeF(strip.size()) * ratio));
}

IvcViewer::IvcViewer(QWidget* /*owner*/, QWidget* parent, bool solid_axis_enabled, const QColor& grid_color,
                     const QColor& back_color, const QColor& text_color, bool axis_sign_enabled)
    : QwtPlot(parent), _text_color(text_color), _grid_color(grid_color)
{
    auto* plot_canvas = new IvcCanvas(this);
    plot_canvas->setObjectName(canvas()->objectName());
    plot_canvas->setPaintAttribute(QwtPlotCanvas::BackingStore, false);
    setCanvas(plot_canvas);

    // Items are owned by this object, also while detached behind the centre text.
    setAutoDelete(false);

    _grid = std::make_unique<QwtPlotGrid>();
    _grid->enableXMin(true);
    _grid->enableYMin(true);
    if (solid_axis_enabled)
        _grid->setMajorPen(grid_color, 0, Qt::SolidLine);
    else
        _grid->setMajorPen(QColor(128, 128, 128), 0, Qt::DotLine);
    _grid->setMinorPen(QColor(128, 128, 128), 0, Qt::DotLine);
    _grid->attach(this);

    setCanvasBackground(QBrush(back_color));
    canvas()->setCursor(Qt::ArrowCursor);

    _x_axis = std::make_unique<QwtPlotCurve>();
    _x_axis->setPen(grid_color, 2);
    _x_axis->setSamples(QVector<QPointF>{{-10000.0, 0.0}, {10000.0, 0.0}});
    _x_axis->attach(this);
    setAxisMaxMajor(QwtPlot::xBottom, 5);
    setAxisMaxMinor(QwtPlot::xBottom, 5);
    _y_axis = std::make_unique<QwtPlotCurve>();
    _y_axis->setPen(grid_color, 2);
    _y_axis->setSamples(QVector<QPointF>{{0.0, -10000.0}, {0.0, 10000.0}});
    _y_axis->attach(this);
    setAxisMaxMajor(QwtPlot::yLeft, 5);
    setAxisMaxMinor(QwtPlot::yLeft, 5);

    QFont title_font;
    title_font.setPointSize(20);
    QwtText bottom_title(QCoreApplication::translate("t", "\nНапряжение (В)"));
    bottom_title.setFont(title_font);
    setAxisTitle(QwtPlot::xBottom, bottom_title);
    QwtText left_title(QCoreApplication::translate("t", "Ток (мА)\n"));
    left_title.setFont(title_font);
    setAxisTitle(QwtPlot::yLeft, left_title);
    QFont tick_font("Consolas", 20);
    setAxisFont(QwtPlot::xBottom, tick_font);
    setAxisFont(QwtPlot::yLeft, tick_font);

    if (!axis_sign_enabled) {
        enableAxis(QwtPlot::xBottom, false);
        enableAxis(QwtPlot::yLeft, false);
    }

    setAxisScale(QwtPlot::xBottom, -_min_border_voltage, _min_border_voltage);
    setAxisScale(QwtPlot::yLeft, -_min_border_current, _min_border_current);

    _cursors = std::make_unique<IvcCursors>(this);
    replot();
}

IvcViewer::~IvcViewer()
{
    // Items detach themselves from this plot while it is still alive.
    _cursors.reset();
    _center_text_marker.reset();
    _lower_text_marker.reset();
    _curves.clear();
    _y_axis.reset();
    _x_axis.reset();
    _grid.reset();
}

void IvcViewer::set_curves(const std::vector<std::pair<PlotCurve*, std::optional<Curve>>>& curves)
{
    const QRegion before = curves_region();
    for (const auto& [curve, data] : curves) {
        if (!curve)
            continue;
        if (curve->owner == this)
            curve->_store(data);
        else
            curve->set_curve(data);
    }
    _redraw(&before);
}

PlotCurve* IvcViewer::add_curve()
{
    auto curve = std::make_unique<PlotCurve>(this);
    curve->setPen(QColor(255, 0, 0, 200), 4);
    curve->attach(this);
    _curves_view.push_back(curve.get());
    _curves.push_back(std::move(curve));
    replot();
    return _curves_view.back();
}

bool IvcViewer::_axes_show(double voltage, double current) const
{
    const auto shows = [this](int axis, double half) {
        const QwtScaleDiv& div = axisScaleDiv(axis);
        return !axisAutoScale(axis) && div.lowerBound() == -half && div.upperBound() == half;
    };
    return _axes_applied && shows(QwtPlot::xBottom, voltage) && shows(QwtPlot::yLeft, current);
}

void IvcViewer::adjust_scale()
{
    _redraw(nullptr);
}

void IvcViewer::_redraw(const QRegion* curves_before)
{
    if (_lower_text_marker && !_lower_text.isEmpty())
        _lower_text_marker->setValue(-_voltage_scale, -_current_scale);
    // New curves on unchanged axes: only the canvas is drawn again; the plot's replot would
    // divide both scales and lay the axes out anew on every curve pair.
    auto* plot_canvas = qobject_cast<QwtPlotCanvas*>(canvas());
    if (plot_canvas && _axes_show(_voltage_scale, _current_scale)) {
        if (!curves_before || plot_canvas->testPaintAttribute(QwtPlotCanvas::BackingStore)) {
            plot_canvas->replot();
            return;
        }
        // Of the canvas only where the curves were and are now: the rest shows the same.
        const QRegion dirty = *curves_before | curves_region();
        if (plot_canvas->testPaintAttribute(QwtPlotCanvas::ImmediatePaint))
            plot_canvas->repaint(dirty);
        else
            plot_canvas->update(dirty);
        return;
    }
    setAxisScale(QwtPlot::xBottom, -_voltage_scale, _voltage_scale);
    setAxisScale(QwtPlot::yLeft, -_current_scale, _current_scale);
    replot();
    _axes_applied = true;
}

void IvcViewer::set_scale(double voltage, double current)
{
    _voltage_scale = voltage;
    _current_scale = current;
    adjust_scale();
}

void IvcViewer::set_min_borders(double voltage, double current)
{
    _min_border_voltage = std::fabs(voltage);
    _min_border_current = std::fabs(current);
    adjust_scale();
    Q_EMIT min_borders_changed();
}

void IvcViewer::clear_min_borders()
{
    _min_border_voltage = min_border_voltage;
    _min_border_current = min_border_current;
    adjust_scale();
    Q_EMIT min_borders_changed();
}

QRegion IvcViewer::curves_region() const
{
    const QRect inside = canvas()->contentsRect();
    if (inside.isEmpty())
        return QRegion();
    // The maps of the axes the curves use (each map is worked out anew by the plot).
    QwtScaleMap maps[axisCnt];
    bool used[axisCnt] = {};
    for (const PlotCurve* curve : _curves_view) {
        used[curve->xAxis()] = true;
        used[curve->yAxis()] = true;
    }
    for (int axis = 0; axis < axisCnt; ++axis)
        if (used[axis])
            maps[axis] = canvasMap(axis);
    // Built in a kept buffer: this runs twice per curve pair.
    std::vector<double>& key = _curves_region_next_key;
    key.assign({double(inside.x()), double(inside.y()), double(inside.width()), double(inside.height())});
    for (const QwtScaleMap& map : maps)
        add_map(key, map);
    for (const PlotCurve* curve : _curves_view) {
        add_pen(key, curve->pen());
        key.insert(key.end(), {double(reinterpret_cast<quintptr>(curve)), double(curve->plot() == this),
                               double(curve->isVisible()), double(curve->style()), double(curve->symbol() != nullptr),
                               double(curve->brush().style()), double(curve->testCurveAttribute(QwtPlotCurve::Fitted)),
                               double(reinterpret_cast<quintptr>(curve->data())), double(curve->dataSize()),
                               double(curve->_stored), double(curve->pen().joinStyle()), curve->pen().miterLimit()});
    }
    if (key == _curves_region_key)
        return _curves_region;
    _curves_region = _work_out_curves_region(inside, maps);
    std::swap(_curves_region_key, key);
    return _curves_region;
}

QRegion IvcViewer::_work_out_curves_region(const QRect& inside, const QwtScaleMap maps[axisCnt]) const
{
    // The inside is cut into bands of rows; in each band the curves may cover spans of columns,
    // at whole pixels: boxes of consecutive points widened by the pen. Spans at whole pixels
    // leave fewer pixels to copy from the kept background than whole tiles would, and tall
    // bands fewer rectangles to clip to.
    constexpr int band = 32;
    // Consecutive points are gathered into boxes of at most this many pixels a side.
    constexpr int box = 16;
    // Spans of a band at most this far apart are one rectangle: a few more pixels copied, one
    // rectangle fewer to clip to.
    constexpr int join_gap = 16;
    const int bands = (inside.height() + band - 1) / band;
    // The spans are kept between calls.
    std::vector<std::vector<std::pair<int, int>>>& spans = _region_spans;
    if (static_cast<int>(spans.size()) < bands)
        spans.resize(static_cast<std::size_t>(bands));
    for (int b = 0; b < bands; ++b)
        spans[static_cast<std::size_t>(b)].clear();
    bool any = false;
    const auto mark = [&](double left, double top, double right, double bottom, int margin) {
        if (right + margin < inside.left() || left - margin > inside.right() + 1 || bottom + margin < inside.top() ||
            top - margin > inside.bottom() + 1)
            return;
        // Clamped to the inside before the conversion, so far points stay in range; the points
        // are whole pixels and so is the margin, so no rounding is needed.
        const double first = inside.left(), last = inside.right();
        const int x0 = static_cast<int>(std::clamp(left - margin, first, last));
        const int x1 = static_cast<int>(std::clamp(right + margin, first, last));
        const auto band_of = [&](double v) {
            return static_cast<int>(std::clamp(v - inside.y(), 0.0, double(bands * band - 1))) / band;
        };
        const int b1 = band_of(bottom + margin);
        for (int b = band_of(top - margin); b <= b1; ++b)
            spans[static_cast<std::size_t>(b)].emplace_back(x0, x1);
        any = true;
    };
    for (const PlotCurve* curve : _curves_view) {
        if (curve->plot() != this || !curve->isVisible() || curve->dataSize() == 0)
            continue;
        // Anything but plain lines may reach further than its points: the whole inside.
        if (curve->style() != QwtPlotCurve::Lines || curve->symbol() || curve->brush().style() != Qt::NoBrush ||
            curve->testCurveAttribute(QwtPlotCurve::Fitted))
            return QRegion(inside);
        const QPen pen = curve->pen();
        const double width = std::max(1.0, pen.widthF());
        // The points as drawn (whole pixels), mapped once for the region and the paint.
        const PlotCurve::Mapped& mapped = curve->_mapped_points(maps[curve->xAxis()], maps[curve->yAxis()]);
        if (!mapped.finite)
            return QRegion(inside);
        // Half the pen across the line, a square cap somewhat more; a mitre reaches up to its
        // limit in pen widths from the joint.
        const double reach = pen.joinStyle() == Qt::MiterJoin ? width * std::max(0.75, pen.miterLimit()) : width * 0.75;
        // Two pixels more for rounding to whole pixels and antialiasing.
        const int margin = static_cast<int>(std::ceil(reach)) + 2;
        // Each box of consecutive points marks the bands it touches with its columns, widened by
        // the pen.
        double left = 0.0, top = 0.0, right = 0.0, bottom = 0.0;
        double previous_x = 0.0, previous_y = 0.0;
        const QPointF* points = mapped.points.constData();
        for (int i = 0; i < mapped.points.size(); ++i) {
            const double px = points[i].x();
            const double py = points[i].y();
            if (i == 0) {
                left = right = px;
                top = bottom = py;
            } else if (std::max(right, px) - std::min(left, px) > box ||
                       std::max(bottom, py) - std::min(top, py) > box) {
                mark(left, top, right, bottom, margin);
                // The next box starts where this one ended, so the segment between is covered.
                left = std::min(previous_x, px);
                right = std::max(previous_x, px);
                top = std::min(previous_y, py);
                bottom = std::max(previous_y, py);
            } else {
                left = std::min(left, px);
                right = std::max(right, px);
                top = std::min(top, py);
                bottom = std::max(bottom, py);
            }
            previous_x = px;
            previous_y = py;
        }
        mark(left, top, right, bottom, margin);
    }
    QRegion region;
    if (!any)
        return region;
    // Each band's spans sorted and joined; a band with the spans of the band above makes that
    // band's rectangles taller. Sorted top to bottom and left to right, never overlapping nor
    // touching side by side: handed to the region whole instead of joined one by one.
    QVector<QRect>& rects = _region_rects;
    rects.clear();
    int band_start = 0;  // first rectangle of the band above
    int band_count = 0;  // and how many it has
    int previous = -2;
    for (int b = 0; b < bands; ++b) {
        std::vector<std::pair<int, int>>& line = spans[static_cast<std::size_t>(b)];
        if (line.empty())
            continue;
        std::sort(line.begin(), line.end());
        std::size_t joined = 0;
        for (std::size_t i = 1; i < line.size(); ++i) {
            if (line[i].first <= line[joined].second + 1 + join_gap)
                line[joined].second = std::max(line[joined].second, line[i].second);
            else
                line[++joined] = line[i];
        }
        line.resize(joined + 1);
        const int top = inside.y() + b * band;
        const int bottom = std::min(inside.bottom(), top + band - 1);
        if (previous == b - 1 && band_count == static_cast<int>(line.size()) &&
            std::equal(line.begin(), line.end(), rects.begin() + band_start,
                       [](const std::pair<int, int>& span, const QRect& r) {
                           return span.first == r.left() && span.second == r.right();
                       })) {
            for (int i = band_start; i < rects.size(); ++i)
                rects[i].setBottom(bottom);
            previous = b;
            continue;
        }
        band_start = rects.size();
        band_count = static_cast<int>(line.size());
        previous = b;
        for (const auto& [x0, x1] : line)
            rects.append(QRect(QPoint(x0, top), QPoint(x1, bottom)));
    }
    region.setRects(rects.constData(), rects.size());
    return region;
}

double grid_line_step(const QwtScaleDiv& div)
{
    QList<double> lines = div.ticks(QwtScaleDiv::MinorTick);
    lines += div.ticks(QwtScaleDiv::MediumTick);
    lines += div.ticks(QwtScaleDiv::MajorTick);
    std::sort(lines.begin(), lines.end());
    // A tick listed under two kinds is one line.
    const double same = 1e-9 * std::max(std::fabs(div.lowerBound()), std::fabs(div.upperBound()));
    double best = std::numeric_limits<double>::infinity();
    for (int i = 1; i < lines.size(); ++i)
        if (lines[i] - lines[i - 1] > same)
            best = std::min(best, lines[i] - lines[i - 1]);
    if (!std::isfinite(best))
        return 0.0;
    const double scale = std::pow(10.0, 2 - std::floor(std::log10(best)));
    return std::round(best * scale) / scale;
}

std::pair<double, double> IvcViewer::get_minor_axis_step() const
{
    // Asked for with every curve pair; the divisions change with the scales only.
    const QwtScaleDiv& x = _grid->xScaleDiv();
    const QwtScaleDiv& y = _grid->yScaleDiv();
    if (_step_divs.size() != 2 || !(_step_divs[0] == x) || !(_step_divs[1] == y)) {
        _steps = {grid_line_step(x), grid_line_step(y)};
        _step_divs = {x, y};
    }
    return _steps;
}

QwtScaleMap IvcViewer::canvasMap(int axis) const
{
    if (axis < 0 || axis >= axisCnt || !canvas())
        return QwtPlot::canvasMap(axis);
    // What QwtPlot works the map out from (the engine's transformation comes with the engine).
    const QwtScaleDiv& div = axisScaleDiv(axis);
    const QWidget* plot_canvas = canvas();
    MapKey key{double(reinterpret_cast<quintptr>(axisScaleEngine(axis))),
               div.lowerBound(),
               div.upperBound(),
               double(axisEnabled(axis)),
               double(plot_canvas->x()),
               double(plot_canvas->y())};
    if (axisEnabled(axis)) {
        const QwtScaleWidget* scale = axisWidget(axis);
        const QRect g = scale->geometry();
        const double place[] = {double(g.x()),
                                double(g.y()),
                                double(g.width()),
                                double(g.height()),
                                double(scale->startBorderDist()),
                                double(scale->endBorderDist())};
        std::copy(std::begin(place), std::end(place), key.begin() + 6);
    } else {
        const QRect inside = plot_canvas->contentsRect();
        const double place[] = {double(plotLayout()->alignCanvasToScale(axis)),
                                double(plotLayout()->canvasMargin(axis)),
                                double(inside.x()),
                                double(inside.y()),
                                double(inside.width()),
                                double(inside.height())};
        std::copy(std::begin(place), std::end(place), key.begin() + 6);
    }
    KeptMap& kept = _maps[axis];
    if (!kept.valid || kept.key != key) {
        kept.map = QwtPlot::canvasMap(axis);
        kept.key = key;
        kept.valid = true;
    }
    return kept.map;
}

void IvcViewer::set_center_text(const QString& text)
{
    if (_center_text_marker && _center_text_marker->plot() && text == _center_text)
        return;
    clear_center_text();
    _y_axis->detach();
    _x_axis->detach();
    _grid->detach();
    _cursors->detach();
    for (auto& curve : _curves)
        curve->detach();

    QwtText label(text);
    QFont font;
    font.setPointSize(40);
    label.setFont(font);
    label.setColor(_text_color);
    _center_text_marker = std::make_unique<QwtPlotMarker>();
    _center_text_marker->setLabel(label);
    _center_text_marker->setValue(0.0, 0.0);
    _center_text_marker->attach(this);
    _center_text = text;
    replot();
}

void IvcViewer::clear_center_text()
{
    if (!_center_text_marker)
        return;
    _center_text_marker->detach();
    _center_text.clear();
    _cursors->attach(this);
    _y_axis->attach(this);
    _x_axis->attach(this);
    _grid->attach(this);
    for (auto& curve : _curves)
        curve->attach(this);
    replot();
}

void IvcViewer::set_lower_text(const QString& text)
{
    if (_lower_text_marker && text == _lower_text)
        return;
    clear_lower_text();
    QwtText label(text);
    QFont font;
    font.setPointSize(10);
    label.setFont(font);
    label.setColor(_grid_color);
    label.setRenderFlags(Qt::AlignLeft);
    _lower_text_marker = std::make_unique<QwtPlotMarker>();
    _lower_text_marker->setLabel(label);
    _lower_text_marker->setValue(-_voltage_scale, -_current_scale);
    _lower_text_marker->setSpacing(10);
    _lower_text_marker->setLabelAlignment(Qt::AlignTop | Qt::AlignRight);
    _lower_text_marker->attach(this);
    _lower_text = text;
    replot();
}

void IvcViewer::clear_lower_text()
{
    if (!_lower_text_marker)
        return;
    _lower_text_marker.reset();
    _lower_text.clear();
    replot();
}

void IvcViewer::redraw_cursors()
{
    _cursors->paint_current_cursor();
    replot();
}

Point IvcViewer::to_plot_point(const QPoint& widget_pos) const
{
    const QPoint p = canvas()->mapFrom(this, widget_pos);
    const double x = canvasMap(QwtPlot::xBottom).invTransform(p.x());
    const double y = canvasMap(QwtPlot::yLeft).invTransform(p.y());
    return {round2(x), round2(y)};
}

void IvcViewer::drawItems(QPainter* painter, const QRectF& canvas_rect, const QwtScaleMap maps[axisCnt]) const
{
    const QwtPlotItemList& items = itemList();
    // The leading items that are the grid or the axis lines: they change only with the scales.
    int background_count = 0;
    std::vector<double> key;
    key.reserve(64);
    for (const QwtPlotItem* item : items) {
        if (!item->isVisible())
            continue;
        if (item == _grid.get()) {
            key.insert(key.end(), {1.0, double(_grid->xEnabled()), double(_grid->yEnabled()),
                                   double(_grid->xMinEnabled()), double(_grid->yMinEnabled())});
            add_pen(key, _grid->majorPen());
            add_pen(key, _grid->minorPen());
        } else if (item == _x_axis.get() || item == _y_axis.get()) {
            key.push_back(item == _x_axis.get() ? 2.0 : 3.0);
            add_pen(key, static_cast<const QwtPlotCurve*>(item)->pen());
        } else {
            break;
        }
        key.push_back(double(item->testRenderHint(QwtPlotItem::RenderAntialiased)));
        add_map(key, maps[item->xAxis()]);
        add_map(key, maps[item->yAxis()]);
        ++background_count;
    }

    // The picture stands for the background only on a plain, opaque canvas painted unscaled
    // at whole pixels (the canvas's own backing store or the widget); otherwise all is drawn.
    const QBrush back = canvas()->palette().brush(canvas()->backgroundRole());
    const QRect whole = canvas_rect.toRect();
    const QTransform& transform = painter->transform();
    const bool cacheable = background_count > 0 && back.style() == Qt::SolidPattern && back.isOpaque() &&
                           !canvas()->testAttribute(Qt::WA_StyledBackground) && QRectF(whole) == canvas_rect &&
                           transform.type() <= QTransform::TxTranslate &&
                           transform.dx() == std::round(transform.dx()) &&
                           transform.dy() == std::round(transform.dy()) && painter->opacity() == 1.0 &&
                           painter->compositionMode() == QPainter::CompositionMode_SourceOver;

    // The canvas left its background to the items: laid here unless the picture covers it.
    const auto* plot_canvas = qobject_cast<const IvcCanvas*>(canvas());
    if (plot_canvas && plot_canvas->background_left_to_items() && !cacheable)
        painter->fillRect(canvas_rect, back);

    int first = 0;
    if (cacheable) {
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        key.insert(key.end(), {double(whole.x()), double(whole.y()), double(whole.width()), double(whole.height()),
                               ratio, double(back.color().rgba())});
        if (key != _background_key || _background.isNull()) {
            _background = QPixmap(whole.size() * ratio);
            _background.setDevicePixelRatio(ratio);
            _background.fill(back.color());
            QPainter picture(&_background);
            picture.translate(-whole.topLeft());
            picture.setClipRect(whole);
            int drawn = 0;
            for (const QwtPlotItem* item : items) {
                if (drawn == background_count)
                    break;
                if (!item->isVisible())
                    continue;
                draw_item(&picture, item, canvas_rect, maps);
                ++drawn;
            }
            _background_key = key;
        }
        // A region made of several rectangles (the curves' own after new curves) is copied
        // rectangle by rectangle: each is a plain copy of rows, while the copy clipped to the
        // region at once would blend pixel spans.
        // The canvas's own paint has only the region Qt clips it to.
        const QRegion* painted = plot_canvas ? plot_canvas->painted_region() : nullptr;
        const QRegion clip = painted ? *painted : painter->hasClipping() ? painter->clipRegion() : QRegion();
        if (clip.rectCount() > 1) {
            for (const QRect& part : clip) {
                painter->setClipRect(part);
                painter->drawPixmap(whole.topLeft(), _background);
            }
            if (painted)
                painter->setClipping(false);
            else
                painter->setClipRegion(clip);
        } else {
            painter->drawPixmap(whole.topLeft(), _background);
        }
        first = background_count;
    }

    int skipped = 0;
    for (const QwtPlotItem* item : items) {
        if (!item->isVisible())
            continue;
        if (skipped < first) {
            ++skipped;
            continue;
        }
        draw_item(painter, item, canvas_rect, maps);
    }
}

void IvcViewer::mousePressEvent(QMouseEvent* event)
{
    _start_position = to_plot_point(event->pos());
    _cursors->set_current_mark(*_start_position);
    if (event->button() == Qt::LeftButton) {
        if (_adding_cursor) {
            _cursors->add_cursor(*_start_position);
            event->accept();
        } else if (_removing_cursor) {
            _cursors->del_cursor();
            event->accept();
        }
        _cursors->check_points();
    }
    replot();
}

void IvcViewer::mouseMoveEvent(QMouseEvent* event)
{
    _cursors->move_cursor(to_plot_point(event->pos()));
    replot();
}

}  // namespace tarnis::plot
