// The recovery copy of unsaved boards: written while there are unsaved changes, removed by a
// save or a normal close, offered at the next start; and a program killed with SIGKILL under a
// real X server (Xvfb) gets its unsaved plan back.

#include "window_fixture.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include <sys/types.h>
#include <unistd.h>
#include <csignal>
#include <cstdio>

namespace tarnis::app {
namespace {

using namespace testing_support;
using tarnis::testing::wait_until;

const char* const kChildVariable = "TARNIS_RECOVERY_CHILD";

TEST(RecoveryCopy, SaveCloseAndRefusalRemoveTheCopy)
{
    Sandbox sandbox;
    {
        auto window = make_window(virtual_measurers(1));
        Dialogs dialogs;
        dialogs.install(*window);
        ASSERT_TRUE(step_shown(*window));
        EXPECT_FALSE(window->recovery().exists());
        action(*window, "writing_mode_action")->trigger();
        action(*window, "save_point_action")->trigger();
        ASSERT_TRUE(window->recovery().pending()) << "a copy within 2 s";
        window->recovery().write_pending();
        ASSERT_TRUE(window->recovery().exists());
        dialogs.save_answers << sandbox.root() + QStringLiteral("/kept.uzf");
        action(*window, "save_file_action")->trigger();
        EXPECT_FALSE(window->recovery().exists()) << "a save removes it";

        action(*window, "new_point_action")->trigger();
        action(*window, "save_point_action")->trigger();
        window->recovery().write_pending();
        ASSERT_TRUE(window->recovery().exists());
        dialogs.question_answer = TarnisWindow::kNoSaveResult;
        window->close();
        EXPECT_FALSE(window->isVisible());
        EXPECT_FALSE(window->recovery().exists()) << "a normal close removes it";
    }
    {
        auto window = make_window(virtual_measurers(1));
        Dialogs dialogs;
        dialogs.install(*window);
        QCoreApplication::processEvents();
        EXPECT_EQ(dialogs.recover_questions, 0) << "nothing to offer after a normal end";
        action(*window, "writing_mode_action")->trigger();
        action(*window, "new_point_action")->trigger();
        window->recovery().write_pending();
        ASSERT_TRUE(window->recovery().exists());
        // Another instance on the same folder keeps out of it.
        RecoveryCopy other(sandbox.recovery_folder(),
                           [] { return std::make_pair(core::elements::Board(), std::optional<QString>()); });
        EXPECT_FALSE(other.active());
        EXPECT_FALSE(other.exists());
    }  // destroyed without closing: as after an abnormal end
    auto window = make_window(virtual_measurers(1));
    Dialogs dialogs;
    dialogs.install(*window);
    dialogs.recover_answer = false;
    ASSERT_TRUE(wait_until([&] { return dialogs.recover_questions == 1; }));
    EXPECT_EQ(window->measurement_plan().all_pins().size(), 1u);
    EXPECT_FALSE(window->recovery().exists()) << "refused: removed";
}

TEST(RecoveryCopy, ManyChangesWriteAtMostEveryTwoSeconds)
{
    Sandbox sandbox;
    auto window = make_window(virtual_measurers(1));
    Dialogs dialogs;
    dialogs.install(*window);
    action(*window, "writing_mode_action")->trigger();
    tarnis::testing::wait_until([] { return false; }, 100);
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(3000)) {
        action(*window, "new_point_action")->trigger();
        tarnis::testing::wait_until([] { return false; }, 50);
    }
    window->recovery().wait();
    EXPECT_GE(window->recovery().writes(), 1);
    EXPECT_LE(window->recovery().writes(), 2) << "3 s of changes";
}

// Run only as the child of the next test, under Xvfb: builds a plan with a saved file and an
// unsaved change, reports its process id once the copy is written, and waits to be killed.
TEST(RecoveryChild, DISABLED_EditsAndWaitsToBeKilled)
{
    const QByteArray root = qgetenv(kChildVariable);
    ASSERT_FALSE(root.isEmpty());
    TarnisWindow::set_recovery_folder(QString::fromUtf8(root) + QStringLiteral("/recovery"));
    TarnisWindow::set_auto_save_file((QString::fromUtf8(root) + QStringLiteral("/auto.ini")).toStdString());
    auto window = make_window(virtual_measurers(1));
    Dialogs dialogs;
    dialogs.install(*window);
    ASSERT_TRUE(step_shown(*window));
    action(*window, "writing_mode_action")->trigger();
    action(*window, "save_point_action")->trigger();
    dialogs.save_answers << QString::fromUtf8(root) + QStringLiteral("/original.uzf");
    action(*window, "save_as_file_action")->trigger();
    ASSERT_TRUE(window->current_file_path().has_value());
    action(*window, "new_point_action")->trigger();
    field(*window, "line_comment_pin")->setText(QStringLiteral("unsaved"));
    action(*window, "save_point_action")->trigger();
    window->recovery().write_pending();
    ASSERT_GT(window->recovery().writes(), 0);
    std::printf("READY %lld\n", static_cast<long long>(::getpid()));
    std::fflush(stdout);
    wait_until([] { return false; }, 60000);
}

TEST(RecoveryCopy, AKilledProgramsUnsavedPlanComesBackUnderXvfb)
{
    Sandbox sandbox;
    QProcess child;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kChildVariable), sandbox.root());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QStringLiteral("xvfb-run"),
                {QStringLiteral("-a"), QCoreApplication::applicationFilePath(),
                 QStringLiteral("--gtest_filter=RecoveryChild.DISABLED_EditsAndWaitsToBeKilled"),
                 QStringLiteral("--gtest_also_run_disabled_tests")});
    ASSERT_TRUE(child.waitForStarted(10000));
    QByteArray output;
    long long pid = 0;
    const auto start = std::chrono::steady_clock::now();
    while (pid == 0 && std::chrono::steady_clock::now() - start < std::chrono::seconds(60)) {
        child.waitForReadyRead(500);
        output += child.readAllStandardOutput();
        const int at = output.indexOf("READY ");
        if (at >= 0 && output.indexOf('\n', at) > at)
            pid = output.mid(at + 6, output.indexOf('\n', at) - at - 6).trimmed().toLongLong();
        if (child.state() == QProcess::NotRunning)
            break;
    }
    ASSERT_GT(pid, 0) << output.toStdString();
    ASSERT_EQ(::kill(static_cast<pid_t>(pid), SIGKILL), 0);
    ASSERT_TRUE(child.waitForFinished(30000));

    auto window = make_window(virtual_measurers(1));
    Dialogs dialogs;
    dialogs.install(*window);
    dialogs.recover_answer = true;
    ASSERT_TRUE(wait_until([&] { return dialogs.recover_questions == 1; }));
    auto& plan = window->measurement_plan();
    ASSERT_EQ(plan.all_pins().size(), 2u);
    EXPECT_EQ(plan.all_pins()[1]->comment, std::optional<std::string>("unsaved"));
    EXPECT_NE(plan.all_pins()[1]->get_reference_measurement(), nullptr);
    EXPECT_TRUE(window->board_changed()) << "recovered as unsaved";
    ASSERT_TRUE(window->current_file_path().has_value());
    EXPECT_EQ(*window->current_file_path(), sandbox.root() + QStringLiteral("/original.uzf"));
}

}  // namespace
}  // namespace tarnis::app
