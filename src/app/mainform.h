#pragma once
// The objects of gui/mainwindow.ui the main window uses, looked up once by name.

#include <QString>

#include <vector>

class QAction;
class QLabel;
class QLineEdit;
class QMainWindow;
class QMenu;
class QPushButton;
class QToolBar;
class QWidget;

namespace tarnis::app {

/// Every named object of the main window's form, resolved once at construction.
struct MainForm {
    QAction* comparing_mode_action = nullptr;
    QAction* writing_mode_action = nullptr;
    QAction* testing_mode_action = nullptr;
    QAction* settings_mode_action = nullptr;
    QAction* search_optimal_action = nullptr;
    QAction* add_cursor_action = nullptr;
    QAction* remove_cursor_action = nullptr;
    QAction* freeze_curve_a_action = nullptr;
    QAction* freeze_curve_b_action = nullptr;
    QAction* hide_curve_a_action = nullptr;
    QAction* hide_curve_b_action = nullptr;
    QAction* sound_enabled_action = nullptr;
    QAction* save_screen_action = nullptr;
    QAction* about_action = nullptr;
    QAction* open_file_action = nullptr;
    QAction* new_file_action = nullptr;
    QAction* save_file_action = nullptr;
    QAction* save_as_file_action = nullptr;
    QAction* add_board_image_action = nullptr;
    QAction* open_window_board_action = nullptr;
    QAction* last_point_action = nullptr;
    QAction* next_point_action = nullptr;
    QAction* new_point_action = nullptr;
    QAction* save_point_action = nullptr;
    QAction* delete_point_action = nullptr;
    QAction* exit_action = nullptr;
    QMenu* edit_menu = nullptr;
    QMenu* recent_boards_menu = nullptr;
    QToolBar* toolBar_test = nullptr;
    QToolBar* toolBar_write = nullptr;
    QToolBar* toolBar_cursor = nullptr;
    QToolBar* toolBar_mode = nullptr;
    QLabel* score_label = nullptr;
    QLineEdit* line_comment_pin = nullptr;
    QPushButton* save_comment_push_button = nullptr;
    QWidget* freqLayout = nullptr;
    QWidget* voltageLayout = nullptr;
    QWidget* currentLayout = nullptr;

    /// Looks up every object under `root`; KeyError "<form>: <name>" for the first one missing
    /// or of another kind.
    static MainForm resolve(const QWidget* root, const QString& form_path);
    /// Builds the form file's main window into `window` (its menus, tool bars, docks and actions
    /// become the window's own) and resolves the names. Only Qt's own widgets are made: no
    /// Designer plugin is loaded. OSError when the file cannot be read, ValueError when it
    /// describes no main window, KeyError for a missing name.
    static MainForm load_into(QMainWindow* window, const QString& form_path);
    /// The names, in member order.
    static std::vector<const char*> names();
};

/// A place in the grid of an option dock.
struct GridCell {
    int row = 0;
    int column = 0;
    bool operator==(const GridCell& other) const { return row == other.row && column == other.column; }
};

/// Where option button `index` of `count` sits in its dock: more than three options fill two
/// columns, the first column top to bottom first (so that a dock stays short); three or fewer
/// stand in one column.
GridCell option_cell(int index, int count);

}  // namespace tarnis::app
