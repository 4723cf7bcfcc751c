#pragma once
// A plain widget holding one curve plot.

#include "plot/ivcviewer.h"

#include <QWidget>

namespace tarnis::plot {

/// A QWidget with a vertical box layout holding exactly one IvcViewer built with these settings.
class Viewer : public QWidget {
    Q_OBJECT
public:
    explicit Viewer(QWidget* parent = nullptr, bool solid_axis_enabled = true,
                    const QColor& grid_color = QColor(0, 0, 0), const QColor& back_color = QColor(225, 237, 235),
                    const QColor& text_color = QColor(255, 0, 0), bool axis_sign_enabled = true);

    /// The plot; owned by this widget.
    IvcViewer* plot() const { return _plot; }

private:
    IvcViewer* _plot;
};

}  // namespace tarnis::plot
