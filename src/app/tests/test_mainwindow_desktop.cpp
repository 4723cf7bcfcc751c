// Desktop habits of the main window: Undo / Redo of plan edits with the changed flag following
// the clean state, deleting a point, the title with the modified mark, the save message,
// recent boards, Exit and the mode shortcuts, and a typed comment kept with its point.

#include "app/boardwindow.h"
#include "boardscene/boardview.h"
#include "window_fixture.h"

#include <QKeySequence>
#include <QMenu>
#include <QStatusBar>
#include <QTest>

namespace tarnis::app {
namespace {

using namespace testing_support;
using core::elements::WorkMode;

// Looks the action up by object name among the window's children. The function returns a value, so
// ASSERT cannot be used; a wrong name is reported and null is returned, which callers then
// dereference.
QAction* edit_action(const TarnisWindow& window, const char* name)
{
    auto a = window.findChild<QAction*>(QString::fromLatin1(name));
    EXPECT_NE(a, nullptr) << name;
    return a;
}

TEST(TarnisWindowDesktop, UndoRedoOfPlanEditsAndTheChangedFlagFollowsTheCleanState)
{
    Sandbox sandbox;
    auto window = make_window(virtual_measurers(1));
    Dialogs dialogs;
    dialogs.install(*window);
    ASSERT_TRUE(step_shown(*window));
    QAction* undo = edit_action(*window, "undo_action");
    QAction* redo = edit_action(*window, "redo_action");
    EXPECT_EQ(undo->shortcut(), QKeySequence(QStringLiteral("Ctrl+Z")));
    EXPECT_EQ(redo->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+Z")));
    action(*window, "writing_mode_action")->trigger();
    // The reference of point 0 is stored before the file is saved, so it belongs to the clean
    // state and its undo step lies below it.
    action(*window, "save_point_action")->trigger();
    // Queues the name that the save dialog will answer with.
    dialogs.save_answers << QStringLiteral("undo.uzf");
    action(*window, "save_file_action")->trigger();
    ASSERT_FALSE(window->board_changed());
    // Qt shows the [*] placeholder as the modified mark only while the window is modified.
    // windowTitle() returns the raw text, so the placeholder is in it either way.
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Tarnis 1.1.4 — undo.uzf[*]"));
    EXPECT_FALSE(window->isWindowModified());
    EXPECT_TRUE(window->statusBar()->currentMessage().contains(QStringLiteral("undo.uzf")));

    auto& plan = window->measurement_plan();
    // Kept across the edits to check later that point 0 is still the same one after undo.
    const auto first = plan.all_pins()[0];
    // Every kind of edit, then all undone back to the saved state.
    action(*window, "new_point_action")->trigger();
    // Emits the workspace's own signal, as a drag of marker 1 to (30, 40) would, without
    // simulating the mouse.
    Q_EMIT window->board_window().workspace()->point_moved(1, QPointF(30, 40));
    field(*window, "line_comment_pin")->setText(QStringLiteral("second"));
    // Saving the point stores the measurement and also the typed comment, each as an undo step of
    // its own.
    action(*window, "save_point_action")->trigger();
    ASSERT_EQ(plan.all_pins().size(), 2u);
    EXPECT_TRUE(window->board_changed());
    EXPECT_TRUE(window->isWindowModified());
    int steps = 0;
    // Stops at the clean state rather than at the bottom of the stack, because the step from
    // before the save is still undoable. The limit of 10 ends the loop if the clean state is never
    // reached.
    while (window->session().undo_stack().canUndo() && !window->session().undo_stack().isClean() && steps < 10) {
        undo->trigger();
        ++steps;
    }
    EXPECT_EQ(steps, 4) << "new point, move, reference, comment";
    EXPECT_EQ(plan.all_pins().size(), 1u);
    EXPECT_EQ(plan.all_pins()[0], first);
    EXPECT_NE(first->get_reference_measurement(), nullptr) << "the saved state had its reference";
    EXPECT_FALSE(window->board_changed()) << "undone back to the saved state: nothing unsaved";
    EXPECT_FALSE(window->isWindowModified());
    EXPECT_EQ(window->board_window().workspace()->all_components().size(), 1u) << "the board window follows";
    // Going below the clean state counts as a change too: the file has a reference for point 0 and
    // the plan no longer does.
    undo->trigger();  // before the saved state
    EXPECT_TRUE(window->board_changed());
    EXPECT_EQ(first->get_reference_measurement(), nullptr);
    // Returns to the saved state; the loop below then repeats the four later edits until nothing
    // is left to redo.
    redo->trigger();

    while (redo->isEnabled())
        redo->trigger();
    ASSERT_EQ(plan.all_pins().size(), 2u);
    // The redone point has its moved position as well as its comment and reference, so each edit
    // was replayed and not just the creation of the point.
    EXPECT_EQ(plan.all_pins()[1]->x, 30);
    EXPECT_EQ(plan.all_pins()[1]->comment, std::optional<std::string>("second"));
    EXPECT_NE(plan.all_pins()[1]->get_reference_measurement(), nullptr);
    EXPECT_TRUE(window->board_changed());
}

TEST(TarnisWindowDesktop, DeleteKeyRemovesThePointInWritingModeOnly)
{
    Sandbox sandbox;
    auto window = make_window(virtual_measurers(1));
    Dialogs dialogs;
    dialogs.install(*window);
    QAction* remove = action(*window, "delete_point_action");
    EXPECT_EQ(remove->shortcut(), QKeySequence(QKeySequence::Delete));
    EXPECT_FALSE(remove->isEnabled()) << "comparison mode";
    action(*window, "writing_mode_action")->trigger();
    EXPECT_TRUE(remove->isEnabled());
    // The action is enabled even with a single point, so the plan itself has to refuse: the count
    // stays at 1.
    remove->trigger();
    EXPECT_EQ(window->measurement_plan().all_pins().size(), 1u) << "the last point stays";

    // The accidental right click: a point that blocks saving until it is deleted.
    Q_EMIT window->board_window().workspace()->on_right_click(QPointF(5, 6));
    ASSERT_EQ(window->measurement_plan().all_pins().size(), 2u);
    remove->trigger();
    ASSERT_EQ(window->measurement_plan().all_pins().size(), 1u);
    EXPECT_EQ(window->board_window().workspace()->all_components().size(), 1u);
    // The deleted point was the current one, so the window must fall back to one that exists, here
    // point 0.
    EXPECT_EQ(field(*window, "num_point_line_edit")->text(), QStringLiteral("0"));
    action(*window, "testing_mode_action")->trigger();
    EXPECT_FALSE(remove->isEnabled());
}

// A right click on a marker in writing mode makes it the current point and offers to delete it;
// in the other modes no menu comes up.
TEST(TarnisWindowDesktop, MarkerMenuDeletesThePointInWritingModeOnly)
{
    Sandbox sandbox;
    auto window = make_window(virtual_measurers(1));
    Dialogs dialogs;
    dialogs.install(*window);
    action(*window, "writing_mode_action")->trigger();
    Q_EMIT window->board_window().workspace()->on_right_click(QPointF(5, 6));  // point 1
    Q_EMIT window->board_window().workspace()->on_right_click(QPointF(7, 8));  // point 2, the current one
    // The board window has to be on screen, since the menu's visibility is checked below.
    window->board_window().show();
    QMenu* menu = window->board_window().point_menu();
    ASSERT_EQ(menu->actions().size(), 1);
    QAction* remove = menu->actions().front();
    // The menu holds the same action as the main window, so being enabled by mode and deleting the
    // current point work alike from both places.
    EXPECT_EQ(remove, action(*window, "delete_point_action"));
    EXPECT_EQ(remove->text(), QString::fromUtf8("Удалить точку"));

    // Point 2 is current at this moment. The request must make point 1 current first, because the
    // delete action knows nothing of the marker that was clicked.
    Q_EMIT window->board_window().workspace()->point_menu_requested(1);
    EXPECT_TRUE(menu->isVisible());
    EXPECT_EQ(field(*window, "num_point_line_edit")->text(), QStringLiteral("1"));
    remove->trigger();
    // Triggering the action from code does not close the popup as a click would, and the loop
    // below needs it hidden to begin with.
    menu->hide();
    ASSERT_EQ(window->measurement_plan().all_pins().size(), 2u);
    EXPECT_EQ(window->board_window().workspace()->all_components().size(), 2u);
    // The point deleted was the one clicked, not the one current before.
    EXPECT_EQ(window->measurement_plan().all_pins()[1]->x, 7.0);

    // The request names a valid marker, so the mode alone is what keeps the menu away.
    for (const char* mode : {"testing_mode_action", "comparing_mode_action"}) {
        SCOPED_TRACE(mode);
        action(*window, mode)->trigger();
        Q_EMIT window->board_window().workspace()->point_menu_requested(0);
        EXPECT_FALSE(menu->isVisible());
    }
    EXPECT_EQ(window->measurement_plan().all_pins().size(), 2u);
}

TEST(TarnisWindowDesktop, ATypedCommentStaysWithItsPointWhenMovingOn)
{
    Sandbox sandbox;
    auto window = make_window(virtual_measurers(1));
    Dialogs dialogs;
    dialogs.install(*window);
    action(*window, "writing_mode_action")->trigger();
    action(*window, "new_point_action")->trigger();  // point 1
    field(*window, "line_comment_pin")->setText(QStringLiteral("typed at 1"));
    // With two points, next from point 1 wraps round to point 0. Leaving the point is what must
    // store the text.
    action(*window, "next_point_action")->trigger();  // to point 0, the comment not stored by hand
    const auto& pins = window->measurement_plan().all_pins();
    EXPECT_EQ(pins[1]->comment, std::optional<std::string>("typed at 1"));
    EXPECT_FALSE(pins[0]->comment.has_value()) << "not copied to the point moved to";
    // Point 0 has no comment, so the field is emptied; text left in it could be stored with the
    // wrong point on the next move.
    EXPECT_EQ(field(*window, "line_comment_pin")->text(), QString());
    action(*window, "next_point_action")->trigger();
    EXPECT_EQ(field(*window, "line_comment_pin")->text(), QStringLiteral("typed at 1"));
}

TEST(TarnisWindowDesktop, RecentBoardsExitAndModeShortcuts)
{
    Sandbox sandbox;
    auto window = make_window(virtual_measurers(1));
    Dialogs dialogs;
    dialogs.install(*window);
    ASSERT_TRUE(step_shown(*window));
    EXPECT_EQ(action(*window, "comparing_mode_action")->shortcut(), QKeySequence(QStringLiteral("Ctrl+1")));
    EXPECT_EQ(action(*window, "writing_mode_action")->shortcut(), QKeySequence(QStringLiteral("Ctrl+2")));
    EXPECT_EQ(action(*window, "testing_mode_action")->shortcut(), QKeySequence(QStringLiteral("Ctrl+3")));
    EXPECT_EQ(action(*window, "exit_action")->shortcut(), QKeySequence(QStringLiteral("Ctrl+Q")));

    auto recent = window->findChild<QMenu*>(QStringLiteral("recent_boards_menu"));
    ASSERT_NE(recent, nullptr);
    // A fresh sandbox starts with no history, so the entries counted below come from this test
    // alone.
    EXPECT_TRUE(recent->actions().isEmpty());
    action(*window, "writing_mode_action")->trigger();
    action(*window, "save_point_action")->trigger();
    dialogs.save_answers << QStringLiteral("first.uzf");
    action(*window, "save_as_file_action")->trigger();
    dialogs.save_answers << QStringLiteral("second.uzf");
    action(*window, "save_as_file_action")->trigger();
    ASSERT_EQ(recent->actions().size(), 2);
    // The newest board comes first, which leaves first.uzf at index 1.
    EXPECT_TRUE(recent->actions()[0]->text().endsWith(QStringLiteral("second.uzf")));

    // Opening a recent board; an unsaved change is asked about first.
    action(*window, "new_point_action")->trigger();
    // The answer discards the new point, so the board opens without a save and is back to one
    // point.
    dialogs.question_answer = TarnisWindow::kNoSaveResult;
    recent->actions()[1]->trigger();
    EXPECT_EQ(dialogs.questions, 1);
    EXPECT_TRUE(window->current_file_path()->endsWith(QStringLiteral("first.uzf")));
    EXPECT_EQ(window->measurement_plan().all_pins().size(), 1u);
    // Opening a board moves its entry to the front.
    EXPECT_TRUE(recent->actions()[0]->text().endsWith(QStringLiteral("first.uzf")));

    // Exit goes through the unsaved-changes question.
    action(*window, "new_point_action")->trigger();
    // Rejected stands for cancelling: the exit is dropped and the unsaved point stays, so the
    // second attempt has to ask again.
    dialogs.question_answer = QDialog::Rejected;
    action(*window, "exit_action")->trigger();
    EXPECT_TRUE(window->isVisible()) << "Отмена keeps the program";
    dialogs.question_answer = TarnisWindow::kNoSaveResult;
    action(*window, "exit_action")->trigger();
    EXPECT_FALSE(window->isVisible());

    // The list is there at the next start.
    auto next = make_window(virtual_measurers(1));
    auto next_recent = next->findChild<QMenu*>(QStringLiteral("recent_boards_menu"));
    // Still two entries: the list outlived the window, and reopening first.uzf moved its entry
    // without adding a duplicate.
    EXPECT_EQ(next_recent->actions().size(), 2);
}

}  // namespace
}  // namespace tarnis::app
