#pragma once
// The board window: the board picture with one marker per test point of a measurement plan.

#include "boardscene/boardview.h"

#include <QAction>
#include <QImage>
#include <QList>
#include <QMenu>
#include <QPixmap>
#include <QWidget>

namespace tarnis::core::measurementmanager {
class MeasurementPlan;
}

namespace tarnis::app {

/// Top-level window holding one BoardView on a black background.
class BoardWidget : public QWidget {
    Q_OBJECT
public:
    explicit BoardWidget(QWidget* parent = nullptr);

    /// Refills the view: the plan's picture (fitted into the window's current size) and one
    /// marker per test point, numbered by the point's index in the plan.
    void set_board(const core::measurementmanager::MeasurementPlan& plan);
    /// Adds a marker for test point `number` at (x, y) picture pixels.
    void add_point(double x, double y, int number);
    /// Shows the window in front of the others and gives it the keyboard focus.
    void bring_to_front();

    /// Adds the main window's point and file actions to this window, so that their window
    /// shortcuts also work while it is active: a foot switch sends keys to whichever window has
    /// the focus. The actions stay the main window's.
    void share_actions(const QList<QAction*>& actions) { addActions(actions); }

    /// The view, for signals and direct calls.
    boardscene::BoardView* workspace() const { return _view; }
    /// The context menu of a marker; the main window puts its point actions in it.
    QMenu* point_menu() const { return _point_menu; }
    /// The toggle "Частые неисправности" above the board: markers shaded by their points' fault
    /// shares; the main window fills them in.
    QAction* fault_shading_action() const { return _fault_shading; }

    /// A pixmap showing the image in its true colours, transparency kept, for any image format.
    static QPixmap to_pixmap(const QImage& image);

private:
    boardscene::BoardView* _view;
    QMenu* _point_menu;
    QAction* _fault_shading;
};

}  // namespace tarnis::app
