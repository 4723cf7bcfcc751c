/*
 * Keeps the coordinate markers of a plot and the Qwt items each is drawn from. The set owns the
 * markers and tracks the current one by index, while each marker holds its position in volts and
 * milliamperes and rebuilds its lines, label and cross from it. The cross has a fixed size in
 * pixels, so it depends on the plot's axis maps and must be recomputed by painting after the
 * scales change. Nothing here calls replot: the viewer does so after changing markers.
 */
#include "plot/cursors.h"

#include "core/common/numbers.h"
#include "plot/ivcviewer.h"

#include <QCoreApplication>
#include <QFont>
#include <QPen>

#include <qwt_plot_curve.h>
#include <qwt_plot_marker.h>
#include <qwt_scale_map.h>
#include <qwt_text.h>

#include <cmath>

namespace tarnis::plot {

// The cross gets no samples here, so it stays empty until the first paint() or move().
IvcCursor::IvcCursor(const Point& position, IvcViewer* plot)
    : _plot(plot),
      _x(position.x),
      _y(position.y),
      _vertical(std::make_unique<QwtPlotCurve>()),
      _horizontal(std::make_unique<QwtPlotCurve>()),
      _label(std::make_unique<QwtPlotMarker>()),
      _cross_h(std::make_unique<QwtPlotCurve>()),
      _cross_v(std::make_unique<QwtPlotCurve>())
{
    _set_lines();
    _label->setSpacing(10);
    _label->setLabelAlignment(Qt::AlignTop | Qt::AlignRight);
    _set_label();
}

// Defined here because the header only forward-declares the Qwt types that the unique_ptr members
// delete.
IvcCursor::~IvcCursor() = default;

QString IvcCursor::label_text() const
{
    return QCoreApplication::translate("t", "U = %1 В, I = %2 мА")
        .arg(QString::fromStdString(format_number(_x)), QString::fromStdString(format_number(_y)));
}

void IvcCursor::_set_lines()
{
    // The ends are fixed plot coordinates far beyond the usual scales, so changing the scale needs
    // no new samples.
    _vertical->setSamples(QVector<QPointF>{{_x, -10000.0}, {_x, 10000.0}});
    _horizontal->setSamples(QVector<QPointF>{{-10000.0, _y}, {10000.0, _y}});
}

void IvcCursor::_set_label()
{
    QwtText text(label_text());
    QFont font;
    font.setPointSize(10);
    text.setFont(font);
    text.setRenderFlags(Qt::AlignLeft);
    // The colour is invalid until the first paint(); afterwards a moved marker's new label text
    // keeps it.
    if (_color.isValid())
        text.setColor(_color);
    _label->setLabel(text);
    _label->setValue(_x, _y);
}

void IvcCursor::_compute_cross()
{
    // Goes to pixels and back: a centre at pixel 300 gives ends at 290 and 310, whatever the axis
    // range.
    const QwtScaleMap xmap = _plot->canvasMap(QwtPlot::xBottom);
    const QwtScaleMap ymap = _plot->canvasMap(QwtPlot::yLeft);
    const double px = xmap.transform(_x);
    const double py = ymap.transform(_y);
    const double x1 = xmap.invTransform(px - CROSS_SIZE);
    const double x2 = xmap.invTransform(px + CROSS_SIZE);
    const double y1 = ymap.invTransform(py - CROSS_SIZE);
    const double y2 = ymap.invTransform(py + CROSS_SIZE);
    _cross_h->setSamples(QVector<QPointF>{{x1, _y}, {x2, _y}});
    _cross_v->setSamples(QVector<QPointF>{{_x, y1}, {_x, y2}});
}

void IvcCursor::attach(IvcViewer* plot)
{
    _plot = plot;
    _vertical->attach(plot);
    _horizontal->attach(plot);
    _label->attach(plot);
    _cross_h->attach(plot);
    _cross_v->attach(plot);
}

void IvcCursor::detach()
{
    _vertical->detach();
    _horizontal->detach();
    _label->detach();
    _cross_h->detach();
    _cross_v->detach();
}

bool IvcCursor::is_attached() const
{
    // The label stands for all five items, which are attached and detached together.
    return _label->plot() != nullptr;
}

void IvcCursor::paint(const QColor& color)
{
    _color = color;
    _vertical->setPen(color, 2, Qt::DotLine);
    _horizontal->setPen(color, 2, Qt::DotLine);
    QwtText text = _label->label();
    text.setColor(color);
    _label->setLabel(text);
    _compute_cross();
    _cross_h->setPen(QColor(255, 255, 255), 2);
    _cross_v->setPen(QColor(255, 255, 255), 2);
}

void IvcCursor::move(const Point& position)
{
    _x = position.x;
    _y = position.y;
    _set_lines();
    _set_label();
    _compute_cross();
}

void IvcCursor::check_point()
{
    _x = _label->xValue();
    _y = _label->yValue();
}

IvcCursors::IvcCursors(IvcViewer* plot) : _plot(plot) {}

IvcCursors::~IvcCursors() = default;

IvcCursor* IvcCursors::current() const
{
    return _current_index ? _cursors[*_current_index].get() : nullptr;
}

void IvcCursors::add_cursor(const Point& position)
{
    // Runs before the new marker is appended, so only the older ones lose the current colour.
    for (auto& cursor : _cursors)
        cursor->paint(last_color);
    _cursors.push_back(std::make_unique<IvcCursor>(position, _plot));
    _cursors.back()->paint(current_color);
    _cursors.back()->attach(_plot);
    _current_index = _cursors.size() - 1;
}

void IvcCursors::set_current_mark(const Point& position)
{
    const auto [voltage_step, current_step] = _plot->get_minor_axis_step();
    for (std::size_t i = 0; i < _cursors.size(); ++i) {
        const IvcCursor& c = *_cursors[i];
        // With a grid step of 0.1 V the box reaches 0.02 V either side: a click 0.01 V away can
        // hit, one 0.03 V away cannot. Both axes must match, and a zero step hits nothing.
        if (std::fabs(c.x() - position.x) < k_radius * voltage_step &&
            std::fabs(c.y() - position.y) < k_radius * current_step)
            _current_index = i;
    }
    paint_current_cursor();
}

void IvcCursors::paint_current_cursor()
{
    for (auto& cursor : _cursors)
        cursor->paint(last_color);
    if (auto c = current())
        c->paint(current_color);
}

void IvcCursors::del_cursor()
{
    if (!_current_index)
        return;
    _cursors[*_current_index]->detach();
    _cursors.erase(_cursors.begin() + static_cast<std::ptrdiff_t>(*_current_index));
    if (_cursors.empty()) {
        _current_index.reset();
    } else {
        // Erasing shifts later markers down, so the old index may be past the end or name another
        // marker.
        _current_index = _cursors.size() - 1;
        paint_current_cursor();
    }
}

void IvcCursors::move_cursor(const Point& position)
{
    if (auto c = current())
        c->move(position);
}

void IvcCursors::check_points()
{
    for (auto& cursor : _cursors)
        cursor->check_point();
}

void IvcCursors::detach()
{
    // Markers and the current index survive, so attach() can bring the same set back.
    for (auto& cursor : _cursors)
        cursor->detach();
}

void IvcCursors::attach(IvcViewer* plot)
{
    _plot = plot;
    for (auto& cursor : _cursors)
        cursor->attach(plot);
}

}  // namespace tarnis::plot
