/*
 * Loads a Qt Designer form into a window that already exists and collects pointers to its named
 * objects. load_into reads the file with a loader that hands back the given window in place of the
 * form's own main window, then resolve looks up each name beneath it. The first miss throws, so a
 * returned MainForm holds no null pointer. The objects belong to their Qt parents, and the
 * pointers are valid only as long as those live. option_cell is independent arithmetic for placing
 * option buttons.
 */
#include "app/mainform.h"

#include "core/common/errors.h"
#include "settings/formloader.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QToolBar>
#include <QUiLoader>
#include <QWidget>

namespace tarnis::app {

namespace {

// Searches all descendants of root by class and object name together, so an object with the right
// name but another class counts as missing. The result is never null, since a miss throws.
template <typename T>
T* find(const QWidget* root, const char* name, const QString& form_path)
{
    auto child = root->findChild<T*>(QString::fromLatin1(name));
    if (!child)
        throw KeyError(form_path.toStdString() + ": " + name);
    return child;
}

// Builds the form's top-level main window into an existing window, so that the form's menus,
// tool bars, docks and actions become the window's own.
class IntoWindowLoader : public QUiLoader {
public:
    explicit IntoWindowLoader(QMainWindow* window) : QUiLoader(window), _window(window) {}

    // QUiLoader calls this for each widget it builds. The first parentless QMainWindow is answered
    // with the existing window, which takes over the form's object name; the remaining widgets are
    // created normally and end up inside it.
    QWidget* createWidget(const QString& class_name, QWidget* parent, const QString& name) override
    {
        if (!parent && !_used && class_name == QLatin1String("QMainWindow")) {
            _used = true;
            _window->setObjectName(name);
            return _window;
        }
        return QUiLoader::createWidget(class_name, parent, name);
    }

    // Tells whether the substitution took place, which a successful load alone does not show.
    bool used() const { return _used; }

private:
    QMainWindow* _window;
    bool _used = false;
};

}  // namespace

MainForm MainForm::load_into(QMainWindow* window, const QString& form_path)
{
    QFile file(form_path);
    if (!file.open(QIODevice::ReadOnly))
        throw OSError("Cannot open the form file " + form_path.toStdString() + ": " + file.errorString().toStdString());
    // The form uses Qt's own widgets only: no Designer plugin is loaded.
    auto loader = settings::make_form_loader<IntoWindowLoader>(window);
    // Icons in the form are given relative to the form's folder.
    loader->setWorkingDirectory(QFileInfo(form_path).absoluteDir());
    // No parent is passed, because createWidget recognises the top-level widget by its null
    // parent. Given the window as parent, the loader would build a second main window inside it.
    QWidget* loaded = loader->load(&file);
    // A form whose root is a plain QWidget loads without error but leaves used() false, so both
    // conditions are tested.
    if (!loaded || !loader->used())
        throw ValueError("The form file " + form_path.toStdString() +
                         " does not describe a main window: " + loader->errorString().toStdString());
    return resolve(window, form_path);
}

// Expects the form to be built under root already. A new member needs a line here as well as in
// names(), because the two lists are kept in step by hand.
MainForm MainForm::resolve(const QWidget* root, const QString& form_path)
{
    MainForm f;
    f.comparing_mode_action = find<QAction>(root, "comparing_mode_action", form_path);
    f.writing_mode_action = find<QAction>(root, "writing_mode_action", form_path);
    f.testing_mode_action = find<QAction>(root, "testing_mode_action", form_path);
    f.settings_mode_action = find<QAction>(root, "settings_mode_action", form_path);
    f.search_optimal_action = find<QAction>(root, "search_optimal_action", form_path);
    f.add_cursor_action = find<QAction>(root, "add_cursor_action", form_path);
    f.remove_cursor_action = find<QAction>(root, "remove_cursor_action", form_path);
    f.freeze_curve_a_action = find<QAction>(root, "freeze_curve_a_action", form_path);
    f.freeze_curve_b_action = find<QAction>(root, "freeze_curve_b_action", form_path);
    f.hide_curve_a_action = find<QAction>(root, "hide_curve_a_action", form_path);
    f.hide_curve_b_action = find<QAction>(root, "hide_curve_b_action", form_path);
    f.sound_enabled_action = find<QAction>(root, "sound_enabled_action", form_path);
    f.save_screen_action = find<QAction>(root, "save_screen_action", form_path);
    f.about_action = find<QAction>(root, "about_action", form_path);
    f.open_file_action = find<QAction>(root, "open_file_action", form_path);
    f.new_file_action = find<QAction>(root, "new_file_action", form_path);
    f.save_file_action = find<QAction>(root, "save_file_action", form_path);
    f.save_as_file_action = find<QAction>(root, "save_as_file_action", form_path);
    f.add_board_image_action = find<QAction>(root, "add_board_image_action", form_path);
    f.open_window_board_action = find<QAction>(root, "open_window_board_action", form_path);
    f.last_point_action = find<QAction>(root, "last_point_action", form_path);
    f.next_point_action = find<QAction>(root, "next_point_action", form_path);
    f.new_point_action = find<QAction>(root, "new_point_action", form_path);
    f.save_point_action = find<QAction>(root, "save_point_action", form_path);
    f.delete_point_action = find<QAction>(root, "delete_point_action", form_path);
    f.exit_action = find<QAction>(root, "exit_action", form_path);
    f.edit_menu = find<QMenu>(root, "edit_menu", form_path);
    f.recent_boards_menu = find<QMenu>(root, "recent_boards_menu", form_path);
    f.toolBar_test = find<QToolBar>(root, "toolBar_test", form_path);
    f.toolBar_write = find<QToolBar>(root, "toolBar_write", form_path);
    f.toolBar_cursor = find<QToolBar>(root, "toolBar_cursor", form_path);
    f.toolBar_mode = find<QToolBar>(root, "toolBar_mode", form_path);
    f.score_label = find<QLabel>(root, "score_label", form_path);
    f.line_comment_pin = find<QLineEdit>(root, "line_comment_pin", form_path);
    f.save_comment_push_button = find<QPushButton>(root, "save_comment_push_button", form_path);
    // Looked up as plain QWidget, so any widget class matches; a QLayout with this name would not,
    // since it is no widget.
    f.freqLayout = find<QWidget>(root, "freqLayout", form_path);
    f.voltageLayout = find<QWidget>(root, "voltageLayout", form_path);
    f.currentLayout = find<QWidget>(root, "currentLayout", form_path);
    return f;
}

// The pointers refer to string literals, so they stay valid for the whole run.
std::vector<const char*> MainForm::names()
{
    return {"comparing_mode_action",
            "writing_mode_action",
            "testing_mode_action",
            "settings_mode_action",
            "search_optimal_action",
            "add_cursor_action",
            "remove_cursor_action",
            "freeze_curve_a_action",
            "freeze_curve_b_action",
            "hide_curve_a_action",
            "hide_curve_b_action",
            "sound_enabled_action",
            "save_screen_action",
            "about_action",
            "open_file_action",
            "new_file_action",
            "save_file_action",
            "save_as_file_action",
            "add_board_image_action",
            "open_window_board_action",
            "last_point_action",
            "next_point_action",
            "new_point_action",
            "save_point_action",
            "delete_point_action",
            "exit_action",
            "edit_menu",
            "recent_boards_menu",
            "toolBar_test",
            "toolBar_write",
            "toolBar_cursor",
            "toolBar_mode",
            "score_label",
            "line_comment_pin",
            "save_comment_push_button",
            "freqLayout",
            "voltageLayout",
            "currentLayout"};
}

// Expects index from 0 to count - 1; a larger one is not rejected and may land in a further
// column.
GridCell option_cell(int index, int count)
{
    // Rounds up, so an odd count makes the first column one longer. Five options give 3 rows:
    // indexes 0 to 2 fill column 0, index 3 goes to row 0 of column 1 and index 4 to row 1. Three
    // options give 3 rows and stay in column 0.
    const int rows = count > 3 ? (count + 1) / 2 : count;
    // A count of zero or less would otherwise divide by zero or give negative cells; it yields
    // cell (0, 0).
    if (rows <= 0)
        return {};
    return {index % rows, index / rows};
}

}  // namespace tarnis::app
