/*
 * Builds the widget around its single plot; the layout makes the plot fill the widget and follow
 * every change of its size.
 */
#include "plot/viewer.h"

#include <QVBoxLayout>

namespace tarnis::plot {

Viewer::Viewer(QWidget* parent, bool solid_axis_enabled, const QColor& grid_color, const QColor& back_color,
               const QColor& text_color, bool axis_sign_enabled)
    : QWidget(parent)
{
    auto layout = new QVBoxLayout(this);
    _plot = new IvcViewer(this, this, solid_axis_enabled, grid_color, back_color, text_color, axis_sign_enabled);
    layout->addWidget(_plot);
}

}  // namespace tarnis::plot
