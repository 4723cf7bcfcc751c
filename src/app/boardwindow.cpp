/*
 * Sets up the board window once and refills its picture and markers on request. The constructor
 * puts a checkable tool button above the board view; set_board then empties the view, lays down
 * the plan's picture and adds the markers over it. A later add_point appends one marker and leaves
 * the others as they are, so its caller supplies the number that continues the plan's order.
 */
#include "app/boardwindow.h"

#include "core/measurementmanager/measurementplan.h"

#include <QCoreApplication>
#include <QToolButton>
#include <QVBoxLayout>

namespace tarnis::app {

BoardWidget::BoardWidget(QWidget* parent) : QWidget(parent)
{
    auto layout = new QVBoxLayout(this);
    _fault_shading = new QAction(QCoreApplication::translate("t", "Частые неисправности"), this);
    _fault_shading->setObjectName(QStringLiteral("fault_shading_action"));
    _fault_shading->setCheckable(true);
    _fault_shading->setToolTip(QCoreApplication::translate(
        "t", "Оттенить точки по доле проверок, в которых они были неисправны или подозрительны"));
    // The button takes its text, tooltip and checked state from the action, so toggling either one
    // keeps both in step.
    auto shading = new QToolButton(this);
    shading->setDefaultAction(_fault_shading);
    shading->setStyleSheet(QStringLiteral("color: white;"));
    layout->addWidget(shading, 0, Qt::AlignLeft);
    _view = new boardscene::BoardView(std::nullopt, 0.001, this);
    layout->addWidget(_view);
    _point_menu = new QMenu(this);
    setStyleSheet("background-color:black;");
}

void BoardWidget::bring_to_front()
{
    // A minimised window is restored; show() alone leaves a window that is behind others there.
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

QPixmap BoardWidget::to_pixmap(const QImage& image)
{
    // Palette, greyscale and odd formats go through a true-colour format first.
    const QImage::Format format = image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
    // An 8-bit greyscale image has no alpha channel and becomes RGB32.
    return QPixmap::fromImage(image.convertToFormat(format));
}

void BoardWidget::set_board(const core::measurementmanager::MeasurementPlan& plan)
{
    // Without this, the previous plan's markers would remain under the new ones.
    _view->clear_scene();
    if (plan.has_image()) {
        _view->set_background(to_pixmap(plan.image));
        _view->scale_to_window_size(width(), height());
    }
    int number = 0;
    for (const auto& pin : plan.all_pins())
        _view->add_point(QPointF(pin->x, pin->y), number++);
}

void BoardWidget::add_point(double x, double y, int number)
{
    _view->add_point(QPointF(x, y), number);
}

}  // namespace tarnis::app
