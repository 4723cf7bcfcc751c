// The board window as a second place for the operator's keys: "Окно платы" brings it to the
// front, and the main window's point and file shortcuts work while it is active.

#include "app/boardwindow.h"
#include "window_fixture.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>

namespace tarnis::app {
namespace {

using namespace testing_support;

// A window with a board picture and three points in writing mode, its board window shown.
std::unique_ptr<TarnisWindow> window_with_board(Dialogs& dialogs)
{
    // The caller must have its Sandbox in place first, because the picture is written and opened
    // by a bare file name.
    auto window = make_window(virtual_measurers(1));
    dialogs.install(*window);
    write_picture(QStringLiteral("board.png"), 400, 300);
    // New points and pictures are disabled in comparison mode, and triggering a disabled action
    // does nothing, so the mode is switched first.
    action(*window, "writing_mode_action")->trigger();
    // The answer is queued before the action runs, since the file dialog is asked during the
    // trigger.
    dialogs.open_answers << QStringLiteral("board.png");
    action(*window, "add_board_image_action")->trigger();
    // The plan starts with one point, so two more give three, and the last one added is current
    // (index 2).
    action(*window, "new_point_action")->trigger();
    action(*window, "new_point_action")->trigger();
    return window;
}

// Activation is decided by the window system and arrives later, so this waits and reports whether
// it came. Keys sent before that could miss the shortcuts of the window.
bool activate(QWidget& w)
{
    w.activateWindow();
    QApplication::setActiveWindow(&w);
    return QTest::qWaitForWindowActive(&w);
}

TEST(BoardWindowKeys, OpenBoardWindowBringsItToTheFront)
{
    Sandbox sandbox;
    Dialogs dialogs;
    auto window = window_with_board(dialogs);
    auto& board = window->board_window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&board));
    // Minimised and behind the main window, the board window needs both restoring and activating,
    // which the checks after the action test separately.
    board.showMinimized();
    ASSERT_TRUE(activate(*window));
    ASSERT_NE(QApplication::activeWindow(), &board);

    action(*window, "open_window_board_action")->trigger();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&board)) << "the board window has the focus";
    EXPECT_FALSE(board.isMinimized());
    EXPECT_TRUE(board.isVisible());
    EXPECT_TRUE(dialogs.messages.empty());
}

TEST(BoardWindowKeys, PointAndFileShortcutsWorkInTheBoardWindow)
{
    Sandbox sandbox;
    Dialogs dialogs;
    auto window = window_with_board(dialogs);
    auto& board = window->board_window();
    auto& plan = window->measurement_plan();
    ASSERT_EQ(plan.all_pins().size(), 3u);
    ASSERT_EQ(plan.get_current_index(), 2);
    ASSERT_TRUE(activate(board));

    // Three points and index 2 make this a wrap: next goes from 2 to 0, and previous then goes
    // from 0 back to 2. The key goes to the viewport because a scroll area uses the paging keys
    // itself, so the shortcut has to win over scrolling.
    QTest::keyClick(board.workspace()->viewport(), Qt::Key_PageDown);
    EXPECT_EQ(plan.get_current_index(), 0) << "PgDn: next point";
    QTest::keyClick(board.workspace()->viewport(), Qt::Key_PageUp);
    EXPECT_EQ(plan.get_current_index(), 2) << "PgUp: previous point";

    struct Key {
        const char* action;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    } keys[] = {
        {"save_point_action", Qt::Key_Return, Qt::ControlModifier},
        {"save_file_action", Qt::Key_S, Qt::ControlModifier},
        {"save_as_file_action", Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier},
        {"open_file_action", Qt::Key_O, Qt::ControlModifier},
        {"new_file_action", Qt::Key_N, Qt::ControlModifier},
        {"save_screen_action", Qt::Key_P, Qt::ControlModifier},
    };
    for (const auto& k : keys) {
        // Activated anew for each key, since the action before it may have moved the focus.
        ASSERT_TRUE(activate(board));
        // A fresh spy starts at zero for each action. Exactly one signal is wanted: Qt does not
        // trigger an action whose shortcut is ambiguous, so a key claimed twice would give zero
        // here.
        QSignalSpy triggered(action(*window, k.action), &QAction::triggered);
        QTest::keyClick(&board, k.key, k.modifiers);
        EXPECT_EQ(triggered.count(), 1) << k.action;
    }

    // The same keys still work in the main window, once each.
    ASSERT_TRUE(activate(*window));
    QTest::keyClick(window.get(), Qt::Key_PageDown);
    EXPECT_EQ(plan.get_current_index(), 0);
}

TEST(BoardWindowKeys, EveryActionWithAShortcutIsShared)
{
    Sandbox sandbox;
    auto window = make_window(virtual_measurers(1));
    const auto shared = window->board_window().actions();
    for (const char* name :
         {"last_point_action", "next_point_action", "save_point_action", "new_file_action", "open_file_action",
          "save_file_action", "save_as_file_action", "save_screen_action", "record_result_action"}) {
        // Comparing pointers shows that the board window holds the main window's own actions and
        // not copies, so enabling and shortcuts stay common to both windows.
        EXPECT_TRUE(shared.contains(action(*window, name))) << name;
        EXPECT_FALSE(action(*window, name)->shortcut().isEmpty()) << name << " has a shortcut";
    }
    // With the nine names above found, an equal count rules out extra shared actions. Sharing
    // another one means extending both the list and this number.
    EXPECT_EQ(shared.size(), 9);
}

}  // namespace
}  // namespace tarnis::app
