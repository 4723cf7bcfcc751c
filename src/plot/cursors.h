#pragma once
// Coordinate markers of the curve plot: dotted cross-hair lines, a white 20-pixel cross and a
// label "U = … В, I = … мА"; the current marker is red, the others green.

#include "plot/curve.h"

#include <QColor>

#include <memory>
#include <optional>
#include <vector>

class QwtPlotCurve;
class QwtPlotMarker;

namespace tarnis::plot {

class IvcViewer;

/// One marker. Its Qwt items are owned by the marker and attached to the plot only by attach().
class IvcCursor {
public:
    /// Half the length of the white cross, canvas pixels.
    static constexpr int CROSS_SIZE = 10;

    /// Builds the items at the position; attaches nothing.
    IvcCursor(const Point& position, IvcViewer* plot);
    ~IvcCursor();
    IvcCursor(const IvcCursor&) = delete;
    IvcCursor& operator=(const IvcCursor&) = delete;

    /// Attaches vertical line, horizontal line, label, horizontal and vertical cross segment.
    void attach(IvcViewer* plot);
    /// Detaches the same items in the same order.
    void detach();
    /// Gives the lines and label the colour and recomputes the cross for the current ranges.
    void paint(const QColor& color);
    /// Moves the whole marker; pens stay.
    void move(const Point& position);
    /// Re-reads the position from the label's anchor.
    void check_point();

    Point position() const { return {_x, _y}; }
    double x() const { return _x; }
    double y() const { return _y; }
    /// The label text, e.g. "U = 1.5 В, I = 0.12 мА" (through the catalogue, context "t").
    QString label_text() const;
    /// Colour last given by paint().
    QColor color() const { return _color; }
    bool is_attached() const;

    QwtPlotCurve* vertical_line() const { return _vertical.get(); }
    QwtPlotCurve* horizontal_line() const { return _horizontal.get(); }
    QwtPlotMarker* label() const { return _label.get(); }
    QwtPlotCurve* cross_horizontal() const { return _cross_h.get(); }
    QwtPlotCurve* cross_vertical() const { return _cross_v.get(); }

private:
    void _set_lines();
    void _set_label();
    void _compute_cross();

    IvcViewer* _plot;
    double _x;
    double _y;
    QColor _color;
    std::unique_ptr<QwtPlotCurve> _vertical;
    std::unique_ptr<QwtPlotCurve> _horizontal;
    std::unique_ptr<QwtPlotMarker> _label;
    std::unique_ptr<QwtPlotCurve> _cross_h;
    std::unique_ptr<QwtPlotCurve> _cross_v;
};

/// The marker set of one plot.
class IvcCursors {
public:
    static inline const QColor current_color{255, 0, 0};
    static inline const QColor last_color{102, 255, 0};
    /// Hit box half-size in grid steps (the distance of neighbouring grid lines).
    static constexpr double k_radius = 0.2;

    explicit IvcCursors(IvcViewer* plot);
    ~IvcCursors();

    /// Adds a marker there, attached and current; the others turn green.
    void add_cursor(const Point& position);
    /// Makes the last marker (in order of adding) whose hit box holds the position current;
    /// when none is hit the current marker stays. Repaints all markers.
    void set_current_mark(const Point& position);
    /// Paints all markers green and the current one red.
    void paint_current_cursor();
    /// Removes the current marker from view and from the set; the last remaining marker, if any,
    /// becomes current.
    void del_cursor();
    /// Moves the current marker, if any.
    void move_cursor(const Point& position);
    /// Every marker re-reads its position from its label.
    void check_points();
    /// Detaches or attaches every marker in order.
    void detach();
    void attach(IvcViewer* plot);

    const std::vector<std::unique_ptr<IvcCursor>>& cursors() const { return _cursors; }
    std::optional<std::size_t> current_index() const { return _current_index; }
    /// The current marker or nullptr.
    IvcCursor* current() const;

private:
    IvcViewer* _plot;
    std::vector<std::unique_ptr<IvcCursor>> _cursors;
    std::optional<std::size_t> _current_index;
};

}  // namespace tarnis::plot
