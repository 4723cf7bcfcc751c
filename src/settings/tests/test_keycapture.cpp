// The settings dialog's key fields: click, press a key, the field shows it; the dialog's own keys
// still work, and a shown dialog starts from the options in force.

#include "settings/keycapture.h"
#include "settings/settingswindow.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using tarnis::settings::captured_key;
using tarnis::settings::KeyCapture;

// Runs captured_key over a table of presses. An empty expected sequence means that the press is
// not taken as a key.
TEST(KeyCapture, WhichPressesBecomeTheKey)
{
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        QKeySequence expected;
    };
    // Ctrl and Shift must end up in the sequence, while the keypad flag must be dropped: Enter on
    // the keypad equals plain Enter.
    const Case cases[] = {
        {Qt::Key_Space, Qt::NoModifier, QKeySequence(Qt::Key_Space)},
        {Qt::Key_B, Qt::NoModifier, QKeySequence(Qt::Key_B)},
        {Qt::Key_F9, Qt::ControlModifier | Qt::ShiftModifier, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F9)},
        {Qt::Key_Enter, Qt::KeypadModifier, QKeySequence(Qt::Key_Enter)},
        {Qt::Key_Shift, Qt::ShiftModifier, QKeySequence()},  // a lone modifier: wait for the key
        {Qt::Key_Control, Qt::ControlModifier, QKeySequence()},
        {Qt::Key_Tab, Qt::NoModifier, QKeySequence()},  // moves the focus
        {Qt::Key_Backtab, Qt::ShiftModifier, QKeySequence()},
        {Qt::Key_Escape, Qt::NoModifier, QKeySequence()},  // closes the dialog
    };
    for (const Case& c : cases)
        EXPECT_EQ(captured_key(c.key, c.modifiers), c.expected) << c.key;
}

TEST(KeyCapture, TheFieldTakesTheKeyBeforeTheWindowsShortcuts)
{
    QWidget window;
    auto edit = new QLineEdit(&window);
    auto other = new QLineEdit(&window);
    // Both fields start at the window's origin, so the second is moved clear of the first.
    other->move(0, 40);
    auto capture = new KeyCapture(edit);
    // A key set beforehand gives the field a text, so that the emptying after the click can be
    // seen.
    capture->set_key(QKeySequence(Qt::Key_PageDown));
    // The window gets a competing Space shortcut; the field has to win over it while it has the
    // focus.
    auto shortcut = new QAction(&window);
    shortcut->setShortcut(QKeySequence(Qt::Key_Space));
    window.addAction(shortcut);
    QSignalSpy fired(shortcut, &QAction::triggered);
    QSignalSpy captured(capture, &KeyCapture::key_captured);
    window.show();
    // Focus and shortcuts work only in an active window, hence the wait before the first click.
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    QTest::mouseClick(edit, Qt::LeftButton);
    ASSERT_TRUE(edit->hasFocus());
    EXPECT_TRUE(edit->text().isEmpty()) << "clicked: waits for the key";
    // Shift alone must neither be reported nor end the waiting, because the Space that follows
    // still has to be captured.
    QTest::keyClick(edit, Qt::Key_Shift, Qt::ShiftModifier);
    EXPECT_EQ(captured.count(), 0);
    QTest::keyClick(edit, Qt::Key_Space);
    EXPECT_EQ(capture->key(), QKeySequence(Qt::Key_Space));
    EXPECT_EQ(edit->text(), QKeySequence(Qt::Key_Space).toString(QKeySequence::NativeText));
    EXPECT_EQ(fired.count(), 0) << "the window's Space did not fire";
    // There is no new click before this press: a field that keeps the focus takes the next key in
    // place of the last one.
    QTest::keyClicks(edit, QStringLiteral("x"));
    EXPECT_EQ(edit->text(), QStringLiteral("X")) << "a letter is a key, not typing";

    // Clicked and left without a key: the key stays and is shown again.
    QTest::mouseClick(edit, Qt::LeftButton);
    // Moving the focus away ends the waiting; X, captured above, must survive it.
    other->setFocus();
    EXPECT_EQ(edit->text(), QStringLiteral("X"));
    EXPECT_EQ(capture->key(), QKeySequence(Qt::Key_X));
}

TEST(KeyCapture, TheDialogShowsTheOptionsInForceEachTime)
{
    QWidget parent;
    // The form is loaded from its default path, which is relative, so the test has to run in a
    // directory from which gui/settings.ui can be reached.
    tarnis::settings::SettingsWindow dialog(&parent);
    tarnis::settings::WalkOptions options;
    options.record_key = QKeySequence(Qt::Key_F9);
    // The field can only show 12 for this value, so the comparison below fails if the floor is
    // rebuilt from the field.
    options.tolerance.floor = 0.123;  // not a whole percent
    dialog.set_walk_options(options);
    EXPECT_EQ(dialog.walk_options(), options) << "an unchanged floor keeps its exact value";

    auto edit = dialog.findChild<QLineEdit*>(QStringLiteral("record_key_edit"));
    ASSERT_NE(edit, nullptr);
    dialog.show();
    EXPECT_EQ(edit->text(), QStringLiteral("F9"));
    QApplication::setActiveWindow(&dialog);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    QTest::mouseClick(edit, Qt::LeftButton);
    QTest::keyClick(edit, Qt::Key_F10);
    // The captured F10 lives in the field only; the options stored in the dialog still say F9.
    EXPECT_EQ(dialog.walk_options().record_key, QKeySequence(Qt::Key_F10));
    dialog.close();  // not applied
    // Showing the dialog again refills the fields from the stored options, which discards F10.
    dialog.show();
    EXPECT_EQ(dialog.walk_options(), options);
    EXPECT_EQ(edit->text(), QStringLiteral("F9"));
}

}  // namespace
