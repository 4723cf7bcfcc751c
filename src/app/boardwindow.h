#pragma once
// The board window: the board picture with one marker per test point of a measurement plan.

#include "boardscene/boardview.h"

#include <QImage>
#include <QPixmap>
#include <QWidget>

#include <vector>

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

    /// Object names of the main window's point and file actions whose shortcuts work in the
    /// board window too: a foot switch sends keys to whichever window has the focus.
    static const std::vector<const char*>& shared_action_names();
    /// Adds those actions of `main_window` to this window, so their window shortcuts work while
    /// it is active (the actions stay the main window's). ValueError when one is missing.
    void share_actions(const QWidget& main_window);

    /// The view, for signals and direct calls.
    boardscene::BoardView* workspace() const { return _view; }

    /// A pixmap showing the image in its true colours, transparency kept, for any image format.
    static QPixmap to_pixmap(const QImage& image);

private:
    boardscene::BoardView* _view;
};

}  // namespace tarnis::app
