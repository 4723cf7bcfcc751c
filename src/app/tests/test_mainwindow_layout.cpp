// The main window on a 1280 × 800 laptop screen: with the run panel shown, in every mode and in
// both languages, its minimum size leaves room for a taskbar and nothing of the run panel is cut.
// At every size the plot takes what the docks under it do not need, and the run panel's buttons
// stand in columns of commands that belong together.

#include "app/common.h"
#include "app/language.h"
#include "app/runcontroller.h"
#include "app/runpanel.h"
#include "plot/ivcviewer.h"
#include "window_fixture.h"

#include <qwt_plot_canvas.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDockWidget>
#include <QLabel>
#include <QToolButton>
#include <QTranslator>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace tarnis::app {
namespace {

using namespace testing_support;

/// Where every dock of the window is, for a failure message.
std::string dock_geometry(const TarnisWindow& window)
{
    std::ostringstream out;
    for (auto dock : window.findChildren<QDockWidget*>()) {
        const QRect g = dock->geometry();
        out << dock->objectName().toStdString() << " " << g.x() << "," << g.y() << " " << g.width() << "x" << g.height()
            << " (min " << dock->minimumSizeHint().height() << " high); ";
    }
    return out.str();
}

/// A state of the window to look at, entered from the one before.
struct Case {
    const char* label;
    std::function<void()> enter;
};

TEST(TarnisWindowLayout, FitsA1280By800ScreenInEveryModeWithTheRunPanel)
{
    // The screen less a taskbar; the window's frame comes on top of its size on a real display.
    const QSize screen(1280, 760);
    for (Language language : {Language::ru, Language::en}) {
        SCOPED_TRACE(language == Language::ru ? "ru" : "en");
        Sandbox sandbox;
        QTranslator translator;
        if (language == Language::en) {
            ASSERT_TRUE(translator.load(QStringLiteral("gui/super_translate_en.qm")));
            QCoreApplication::installTranslator(&translator);
        }
        set_language(language);
        auto window = make_window(virtual_measurers(2));
        Dialogs dialogs;
        dialogs.install(*window);
        window->set_run_dialogs(
            [](QWidget*, const QString&) {
                return std::optional<TarnisWindow::RunStartAnswer>(
                    {QStringLiteral("SN-2026-000417"), QStringLiteral("Петров")});
            },
            [](QWidget*, int) { return true; });
        ASSERT_TRUE(step_shown(*window));
        action(*window, "writing_mode_action")->trigger();
        action(*window, "save_point_action")->trigger();
        auto hint = window->findChild<QLabel*>(QStringLiteral("hint_label"));
        ASSERT_NE(hint, nullptr);

        const Case cases[] = {
            {"comparison", [&] { action(*window, "comparing_mode_action")->trigger(); }},
            {"writing", [&] { action(*window, "writing_mode_action")->trigger(); }},
            {"testing", [&] { action(*window, "testing_mode_action")->trigger(); }},
            {"testing, a run with its counts and the longest fault hint",
             [&] {
                 action(*window, "start_run_action")->trigger();
                 ASSERT_TRUE(window->runs().recording());
                 hint->setText(tr_t("напряжение пробоя выше эталона"));
             }},
            {"the run ended", [&] { action(*window, "end_run_action")->trigger(); }},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.label);
            c.enter();
            QCoreApplication::processEvents();
            const QSize minimum = window->minimumSizeHint();
            EXPECT_LE(minimum.height(), screen.height()) << dock_geometry(*window);
            EXPECT_LE(minimum.width(), screen.width()) << dock_geometry(*window);

            // At the screen's size every button of the run panel is shown whole inside the window,
            // and so is its summary.
            window->resize(screen);
            QCoreApplication::processEvents();
            const QRect inside = window->rect();
            RunPanel& panel = window->run_panel();
            ASSERT_TRUE(panel.isVisible());
            const auto buttons = panel.findChildren<QAbstractButton*>();
            ASSERT_EQ(buttons.size(), 7) << "six run buttons and Автозапись";
            for (QAbstractButton* b : buttons) {
                SCOPED_TRACE(b->text().toStdString());
                EXPECT_TRUE(b->isVisible());
                EXPECT_TRUE(inside.contains(QRect(b->mapTo(window.get(), QPoint(0, 0)), b->size())))
                    << dock_geometry(*window);
                EXPECT_GE(b->width(), b->minimumSizeHint().width()) << "the text is cut";
                EXPECT_GE(b->height(), b->minimumSizeHint().height());
            }
            auto summary = panel.findChild<QLabel*>(QStringLiteral("run_summary_label"));
            ASSERT_NE(summary, nullptr);
            EXPECT_EQ(summary->text(), panel.text());
            // The run's summary and the fault hint wrap; docks do not grow with wrapped text.
            for (QLabel* label : {summary, hint}) {
                SCOPED_TRACE(label->text().toStdString());
                if (!label->isVisible() || label->text().isEmpty())
                    continue;
                EXPECT_TRUE(inside.contains(QRect(label->mapTo(window.get(), QPoint(0, 0)), label->size())));
                const QRect needed = label->fontMetrics().boundingRect(QRect(0, 0, label->width(), 10000),
                                                                       Qt::TextWordWrap, label->text());
                EXPECT_LE(needed.height(), label->height()) << "cut: " << dock_geometry(*window);
                EXPECT_LE(needed.width(), label->width());
            }
        }
        QCoreApplication::removeTranslator(&translator);
        set_language(Language::ru);
    }
}

/// The run panel's button of `action_name`.
QToolButton* run_button(const TarnisWindow& window, const char* action_name)
{
    for (auto* button : window.run_panel().findChildren<QToolButton*>())
        if (button->defaultAction() && button->defaultAction()->objectName() == QLatin1String(action_name))
            return button;
    return nullptr;
}

TEST(TarnisWindowLayout, ThePlotTakesWhatTheDocksUnderItDoNotNeedAndTheRunButtonsStandInGroups)
{
    Sandbox sandbox;
    auto window = make_window(virtual_measurers(2));  // at the program's start size
    Dialogs dialogs;
    dialogs.install(*window);
    window->set_run_dialogs(
        [](QWidget*, const QString&) {
            return std::optional<TarnisWindow::RunStartAnswer>({QStringLiteral("SN-7"), QStringLiteral("Петров")});
        },
        [](QWidget*, int) { return true; });
    ASSERT_TRUE(step_shown(*window));
    action(*window, "writing_mode_action")->trigger();
    action(*window, "save_point_action")->trigger();
    const QSize start = window->size();

    const Case cases[] = {
        {"comparison", [&] { action(*window, "comparing_mode_action")->trigger(); }},
        {"writing", [&] { action(*window, "writing_mode_action")->trigger(); }},
        {"testing, a run going",
         [&] {
             action(*window, "testing_mode_action")->trigger();
             action(*window, "start_run_action")->trigger();
             ASSERT_TRUE(window->runs().recording());
         }},
    };
    // The sizes: the start, a 1280 × 800 and a 1440 × 900 screen less a taskbar and a title bar.
    const QSize sizes[] = {start, QSize(1280, 730), QSize(1440, 830)};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        c.enter();
        for (const QSize& size : sizes) {
            SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
            window->resize(size);
            QCoreApplication::processEvents();
            // The run panel's three rows of buttons under the plot leave less at the start size.
            const double share = size == start ? 0.45 : 0.55;
            const QWidget* canvas = window->plot()->canvas();
            EXPECT_GE(canvas->height(), share * window->height()) << dock_geometry(*window);
            // The docks under the plot are one row as high as its content needs.
            auto comment = window->findChild<QDockWidget*>(QStringLiteral("commentDock"));
            auto run = window->findChild<QDockWidget*>(QStringLiteral("run_dock"));
            ASSERT_NE(comment, nullptr);
            ASSERT_NE(run, nullptr);
            EXPECT_LE(run->height(), run->minimumSizeHint().height() + 2) << dock_geometry(*window);
            EXPECT_EQ(comment->geometry().top(), run->geometry().top()) << "one row under the plot";

            // Columns: the run's own commands, the walks to what is left, the list with Автозапись.
            const std::vector<std::vector<const char*>> columns{
                {"start_run_action", "record_result_action", "end_run_action"},
                {"next_unrecorded_action", "next_flagged_action"},
                {"runs_window_action", "auto_record_action"},
            };
            int left = -1;
            for (const auto& column : columns) {
                const QToolButton* above = nullptr;
                for (const char* name : column) {
                    SCOPED_TRACE(name);
                    const QToolButton* button = run_button(*window, name);
                    ASSERT_NE(button, nullptr);
                    const QRect g = button->geometry();
                    if (above) {
                        EXPECT_EQ(g.left(), above->geometry().left()) << "in the column of the one above";
                        EXPECT_GT(g.top(), above->geometry().top());
                        EXPECT_LE(g.top() - above->geometry().bottom(), 4) << "right under the one above";
                    } else {
                        EXPECT_GT(g.left(), left) << "columns left to right";
                        EXPECT_EQ(g.top(), run_button(*window, "start_run_action")->geometry().top())
                            << "every column from the top row";
                    }
                    above = button;
                }
                left = above->geometry().left();
            }
        }
    }
}

}  // namespace
}  // namespace tarnis::app
