// The main window on a 1280 × 800 laptop screen: with the run panel shown, in every mode and in
// both languages, its minimum size leaves room for a taskbar and nothing of the run panel is cut.

#include "app/common.h"
#include "app/language.h"
#include "app/runcontroller.h"
#include "app/runpanel.h"
#include "window_fixture.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDockWidget>
#include <QLabel>
#include <QTranslator>

#include <functional>
#include <sstream>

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

        struct Case {
            const char* label;
            std::function<void()> enter;
        };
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

}  // namespace
}  // namespace tarnis::app
