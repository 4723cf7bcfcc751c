#pragma once
// The IV-curve plot: closed curves on a fixed grid centred on the origin, volts horizontally,
// milliamperes vertically, with a centre text, a lower text and coordinate markers.

#include "plot/curve.h"

#include <QColor>
#include <QPixmap>
#include <QRect>
#include <QRegion>
#include <QString>
#include <QVector>

#include <qwt_plot.h>
#include <qwt_plot_canvas.h>
#include <qwt_plot_curve.h>
#include <qwt_scale_div.h>
#include <qwt_scale_map.h>

#include <array>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QwtPlotGrid;
class QwtPlotMarker;

namespace tarnis::plot {

/// Distance of neighbouring grid lines of one axis: the smallest gap between ticks of any kind
/// (minor, medium and major merged, as the grid draws them all), rounded to 3 significant digits
/// to drop floating-point noise; 0.0 for an axis with fewer than two ticks. The readout "per
/// division" and the marker hit box use it.
double grid_line_step(const QwtScaleDiv& div);

class IvcViewer;
class IvcCursors;

/// One drawn curve. Owned by its IvcViewer; created only by IvcViewer::add_curve.
class PlotCurve : public QwtPlotCurve {
public:
    explicit PlotCurve(IvcViewer* owner);

    /// Stores the curve (or nothing) and draws it as a closed loop, currents ×1000 (mA); then the
    /// owner re-applies its axis ranges and redraws (as set_curves does).
    void set_curve(const std::optional<Curve>& curve);
    /// The same as set_curve with nothing.
    void clear_curve();
    /// The curve last given, or nothing.
    const std::optional<Curve>& get_curve() const { return _curve; }
    /// Pen of the line: the colour, width 4.
    void set_curve_params(const QColor& color = QColor(0, 0, 0, 200));

    IvcViewer* const owner;

    /// Counts every change of the samples, also those made behind set_curve.
    void dataChanged() override;

protected:
    /// The lines of the curve as one polyline. A whole curve whose mapped points lie inside the
    /// canvas (widened by the pen) is stroked from the points kept by mapped_points; otherwise
    /// as Qwt draws it.
    void drawLines(QPainter* painter, const QwtScaleMap& x_map, const QwtScaleMap& y_map, const QRectF& canvas_rect,
                   int from, int to) const override;

private:
    friend class IvcViewer;
    // Stores the curve and its samples without redrawing.
    void _store(const std::optional<Curve>& curve);

    // The samples in canvas pixels as Qwt maps them for a raster painter: rounded to whole
    // pixels, a point equal to the one before dropped when the curve filters its points. Kept
    // while the maps and the samples stay the same; the bounds and whether every point is finite
    // come with them.
    struct Mapped {
        QPolygonF points;
        QRectF bounds;
        bool finite = false;
    };
    const Mapped& _mapped_points(const QwtScaleMap& x, const QwtScaleMap& y) const;

    std::optional<Curve> _curve;
    // Counts the changes of the samples (part of what the owner's curves_region is kept for).
    unsigned long long _stored = 0;
    mutable Mapped _mapped;
    mutable std::array<double, 10> _mapped_key{};
    mutable bool _mapped_valid = false;
};

/// The plot's canvas: its frame is drawn from a picture kept while the frame's size, style and
/// palette stay the same, instead of being stroked again on every redraw.
class IvcCanvas : public QwtPlotCanvas {
    Q_OBJECT
public:
    explicit IvcCanvas(QwtPlot* plot);
    /// True while the canvas paints itself without laying its background first: the plot's items
    /// then lay it inside the frame (IvcViewer does).
    bool background_left_to_items() const { return _background_left_to_items; }
    /// While the canvas paints itself that way: the region of its paint event, which its painter
    /// is clipped to by Qt alone (in the canvas's coordinates); otherwise nullptr.
    const QRegion* painted_region() const { return _painted_region; }

protected:
    /// On a plain opaque background the inside is not filled before the items are drawn, as the
    /// plot's background picture covers it; otherwise paints as QwtPlotCanvas does.
    void paintEvent(QPaintEvent* event) override;
    void drawBorder(QPainter* painter) override;

private:
    bool _background_left_to_items = false;
    const QRegion* _painted_region = nullptr;
    QPixmap _frame;
    std::vector<qint64> _frame_key;
};

/// The plot widget. Owns its curves, grid, axis lines, texts and marker set.
class IvcViewer : public QwtPlot {
    Q_OBJECT
public:
    /// Class-wide defaults of the minimum borders (V, mA).
    static constexpr double min_border_voltage = 1.0;
    static constexpr double min_border_current = 0.5;

    IvcViewer(QWidget* owner, QWidget* parent = nullptr, bool solid_axis_enabled = true,
              const QColor& grid_color = QColor(0, 0, 0), const QColor& back_color = QColor(225, 237, 235),
              const QColor& text_color = QColor(255, 0, 0), bool axis_sign_enabled = true);
    ~IvcViewer() override;

    /// A new curve owned by this plot, red pen of width 4, attached above the earlier ones.
    PlotCurve* add_curve();
    /// The curves in order of creation.
    const std::vector<PlotCurve*>& curves() const { return _curves_view; }
    /// Stores several curves of this plot (each as set_curve does, in the order given), then
    /// re-applies the axis ranges and redraws once. On unchanged axes only the canvas pixels the
    /// old and the new curves cover are painted again.
    void set_curves(const std::vector<std::pair<PlotCurve*, std::optional<Curve>>>& curves);

    /// Half-widths of the visible ranges (V, mA); applied at once.
    void set_scale(double voltage, double current);
    /// Current half-widths (V, mA).
    std::pair<double, double> get_scale() const { return {_voltage_scale, _current_scale}; }
    /// Stores |voltage|, |current| as the minimum borders and emits min_borders_changed.
    void set_min_borders(double voltage, double current);
    /// Restores the defaults 1.0 and 0.5 and emits min_borders_changed.
    void clear_min_borders();
    /// (voltage, current) minimum borders.
    std::pair<double, double> get_min_borders() const { return {_min_border_voltage, _min_border_current}; }
    /// Distance of neighbouring grid lines per axis (V, mA), by grid_line_step of the grid's
    /// current scale divisions.
    std::pair<double, double> get_minor_axis_step() const;

    /// The map of an axis as QwtPlot works it out, kept while everything it is worked out from
    /// (the scale, the axis widget's place, the canvas) stays the same.
    QwtScaleMap canvasMap(int axis) const override;

    /// Replaces the whole drawing with one large text; the same text again does nothing.
    void set_center_text(const QString& text);
    /// Removes the centre text and shows axis lines, grid, markers and curves again.
    void clear_center_text();
    /// The centre text shown, empty when none.
    QString center_text() const { return _center_text; }
    /// A small text above and right of the lower left corner of the visible range.
    void set_lower_text(const QString& text);
    void clear_lower_text();
    /// The lower text shown, empty when none.
    QString lower_text() const { return _lower_text; }
    /// The lower text item, or nullptr (for inspection).
    QwtPlotMarker* lower_text_marker() const { return _lower_text_marker.get(); }

    /// Repaints every marker with its colour and a fresh 20-pixel cross.
    void redraw_cursors();
    void set_state_adding_cursor(bool state) { _adding_cursor = state; }
    void set_state_removing_cursor(bool state) { _removing_cursor = state; }
    bool get_state_adding_cursor() const { return _adding_cursor; }
    bool get_state_removing_cursor() const { return _removing_cursor; }

    /// The plot's marker set.
    IvcCursors& cursors() { return *_cursors; }
    /// The grid item (for inspection).
    QwtPlotGrid* grid() const { return _grid.get(); }
    /// The last mouse press in plot units, rounded to 2 decimals.
    std::optional<Point> start_position() const { return _start_position; }

    /// Plot units of a point in this widget's own coordinates, rounded to 2 decimals.
    Point to_plot_point(const QPoint& widget_pos) const;
    /// Re-applies the axis ranges and moves the lower text; then redraws.
    void adjust_scale();
    /// The canvas pixels the curves' strokes may cover as drawn with the present scales: small
    /// rectangles along each attached curve (bands of rows, in each the columns its boxes of
    /// consecutive points reach), widened by its pen; the whole inside of the canvas
    /// for a curve drawn otherwise than as plain lines.
    QRegion curves_region() const;

Q_SIGNALS:
    /// After the minimum borders were set or cleared.
    void min_borders_changed();

protected:
    /// Draws the items as QwtPlot does; the grid and the axis lines under the curves come from a
    /// picture kept while the canvas size, the scales and their looks stay the same.
    void drawItems(QPainter* painter, const QRectF& canvas_rect, const QwtScaleMap maps[axisCnt]) const override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    /// Whether both axes already show ±voltage and ±current.
    bool _axes_show(double voltage, double current) const;
    /// adjust_scale; when the axes stay and `curves_before` is given (the curves' region before
    /// they changed), paints only that region and the curves' present one.
    void _redraw(const QRegion* curves_before);
    QRegion _work_out_curves_region(const QRect& inside, const QwtScaleMap maps[axisCnt]) const;

    std::unique_ptr<QwtPlotGrid> _grid;
    std::unique_ptr<QwtPlotCurve> _x_axis;
    std::unique_ptr<QwtPlotCurve> _y_axis;
    std::vector<std::unique_ptr<PlotCurve>> _curves;
    std::vector<PlotCurve*> _curves_view;
    std::unique_ptr<IvcCursors> _cursors;
    std::unique_ptr<QwtPlotMarker> _center_text_marker;
    std::unique_ptr<QwtPlotMarker> _lower_text_marker;
    QColor _text_color;
    QColor _grid_color;
    QString _center_text;
    QString _lower_text;
    double _min_border_voltage = min_border_voltage;
    double _min_border_current = min_border_current;
    double _voltage_scale = 1.5;
    double _current_scale = 0.4;
    bool _adding_cursor = false;
    bool _removing_cursor = false;
    std::optional<Point> _start_position;
    // Set once adjust_scale has divided the scales; the axes then show what axisScaleDiv tells.
    bool _axes_applied = false;

    // The last curves_region and what it was worked out for: the region before new curves is
    // then the one worked out after the pair before.
    mutable QRegion _curves_region;
    mutable std::vector<double> _curves_region_key;
    mutable std::vector<double> _curves_region_next_key;
    mutable std::vector<std::vector<std::pair<int, int>>> _region_spans;  // buffers of _work_out_curves_region
    mutable QVector<QRect> _region_rects;

    // Each axis's map and what it was worked out from.
    using MapKey = std::array<double, 12>;
    struct KeptMap {
        bool valid = false;
        MapKey key{};
        QwtScaleMap map;
    };
    mutable std::array<KeptMap, axisCnt> _maps;
    // The grid's divisions and their steps.
    mutable std::vector<QwtScaleDiv> _step_divs;
    mutable std::pair<double, double> _steps;

    // The picture of the background items; _background_key tells what it shows.
    mutable QPixmap _background;
    mutable std::vector<double> _background_key;
};

}  // namespace tarnis::plot
