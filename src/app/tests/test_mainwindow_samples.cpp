// "Добавить образец" in the main window: Ctrl+Shift+Return in writing mode stores the live curve
// as a further good sample of the point, one undoable step; refused before the reference.

#include "window_fixture.h"

#include <QAction>
#include <QTest>

namespace tarnis::app {
namespace {

using namespace testing_support;

TEST(TarnisWindowSamples, ShortcutAddsSamplesAfterTheReference)
{
    Sandbox sandbox;
    auto window = make_window(virtual_measurers(1));
    Dialogs dialogs;
    dialogs.install(*window);
    window->show();
    ASSERT_TRUE(step_shown(*window));
    QAction* add = action(*window, "add_sample_action");
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+Return")));
    EXPECT_FALSE(add->isEnabled()) << "comparison mode";

    action(*window, "writing_mode_action")->trigger();
    ASSERT_TRUE(add->isEnabled());
    const auto pin = window->measurement_plan().get_current_pin();
    add->trigger();  // no reference yet
    EXPECT_EQ(pin->measurements.size(), 0u);
    ASSERT_EQ(dialogs.messages.size(), 1u);

    action(*window, "save_point_action")->trigger();
    ASSERT_TRUE(step_shown(*window, 2));
    QTest::keyClick(window.get(), Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(step_shown(*window, 2));
    add->trigger();
    EXPECT_EQ(pin->sample_count(), 2u);
    EXPECT_EQ(pin->good_samples().size(), 3u);
    EXPECT_EQ(dialogs.messages.size(), 1u);

    window->session().undo_stack().undo();
    EXPECT_EQ(pin->sample_count(), 1u);
    ASSERT_NE(pin->get_reference_measurement(), nullptr);

    action(*window, "testing_mode_action")->trigger();
    EXPECT_FALSE(add->isEnabled());
}

}  // namespace
}  // namespace tarnis::app
