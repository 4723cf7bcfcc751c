// One operator's whole path through the main window: a test plan built on a board photograph in
// writing mode, saved, replaced by a new board, loaded back and walked in testing mode.

#include "app/boardwindow.h"
#include "app/score.h"
#include "boardscene/boardview.h"
#include "core/measurementmanager/comparator.h"
#include "plot/ivcviewer.h"
#include "window_fixture.h"

#include <QAction>
#include <QFileInfo>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>

#include <cmath>

namespace tarnis::app {
namespace {

using namespace testing_support;
using core::elements::MeasurementSettings;
using core::elements::WorkMode;
using core::product::Parameter;

// Each point gets its own voltage and comment, so a mix-up between points after loading shows up
// in the checks.
TEST(TarnisOperatorPath, BuildSaveReloadAndWalkATestPlan)
{
    Sandbox sandbox;
    auto window = make_window(virtual_measurers(2));
    Dialogs dialogs;
    dialogs.install(*window);
    ASSERT_TRUE(step_shown(*window));
    write_picture(QStringLiteral("photo.png"), 500, 400);

    // Writing mode on a photograph; the reset board's point 0 is replaced by three clicked points.
    action(*window, "writing_mode_action")->trigger();
    // Answers are queued before the action because the dialog takes its answer while trigger() is
    // running.
    dialogs.open_answers << QStringLiteral("photo.png");
    action(*window, "add_board_image_action")->trigger();
    auto& board = window->board_window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&board));
    auto viewport = board.workspace()->viewport();
    const QPoint clicks[] = {QPoint(60, 80), QPoint(200, 120), QPoint(320, 260)};
    for (const QPoint& click : clicks)
        QTest::mouseClick(viewport, Qt::RightButton, {}, click);
    // Pin 0 was there without a click; the three clicks bring the plan to four.
    ASSERT_EQ(window->measurement_plan().all_pins().size(), 4u);
    std::vector<std::pair<double, double>> placed;
    // Copied as values because the plan is replaced further down; the loaded pins are compared
    // with these.
    for (const auto& pin : window->measurement_plan().all_pins())
        placed.emplace_back(pin->x, pin->y);
    EXPECT_NE(placed[1], placed[2]);

    // A reference with a comment at every point, each with its own voltage.
    const std::pair<const char*, double> voltages[] = {{"1.2v", 1.2}, {"3.3v", 3.3}, {"5v", 5.0}, {"12v", 12.0}};
    for (int i = 0; i < 4; ++i) {
        field(*window, "num_point_line_edit")->setText(QString::number(i));
        // setText() alone does not send returnPressed; the key press makes the window go to the
        // point.
        QTest::keyClick(field(*window, "num_point_line_edit"), Qt::Key_Return);
        ASSERT_EQ(window->measurement_plan().get_current_index(), i);
        click_option(*window, Parameter::voltage, voltages[i].first);
        // The curve on screen has to belong to the voltage just chosen before it is saved, or the
        // point would store a curve taken with the previous option.
        ASSERT_TRUE(step_shown(*window, 2));
        field(*window, "line_comment_pin")->setText(QStringLiteral("TP%1").arg(i));
        action(*window, "save_point_action")->trigger();
    }
    EXPECT_TRUE(dialogs.messages.empty());

    // Given without an extension: the file must appear as plan.uzf, and the window must keep that
    // completed path.
    dialogs.save_answers << QStringLiteral("../Tarnis-Files/Reference/plan");
    action(*window, "save_as_file_action")->trigger();
    const QString saved = QStringLiteral("../Tarnis-Files/Reference/plan.uzf");
    ASSERT_TRUE(QFileInfo::exists(saved));
    EXPECT_EQ(window->current_file_path(), std::optional<QString>(saved));

    // A new board, then the saved plan loaded back.
    dialogs.save_answers << QStringLiteral("empty.uzf");
    action(*window, "new_file_action")->trigger();
    EXPECT_EQ(dialogs.questions, 0) << "nothing unsaved";
    // A new board starts with one pin and no picture, so the four pins found after loading can
    // come only from the file.
    ASSERT_EQ(window->measurement_plan().all_pins().size(), 1u);
    EXPECT_FALSE(window->measurement_plan().has_image());
    dialogs.open_answers << saved;
    action(*window, "open_file_action")->trigger();
    ASSERT_EQ(window->measurement_plan().all_pins().size(), 4u);
    EXPECT_TRUE(window->measurement_plan().has_image());
    EXPECT_EQ(board.workspace()->all_components().size(), 4u);
    EXPECT_EQ(window->current_file_path(), std::optional<QString>(saved));

    // Testing mode walks the points: stored settings applied, buttons disabled, the live curve
    // scored against the stored reference.
    action(*window, "testing_mode_action")->trigger();
    core::measurementmanager::IVCComparator comparator;
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        // Loading leaves point 0 selected, so the first pass must not advance.
        if (i > 0)
            action(*window, "next_point_action")->trigger();
        ASSERT_EQ(window->measurement_plan().get_current_index(), i);
        const auto pin = window->measurement_plan().get_current_pin();
        const auto* reference = pin->get_reference_measurement();
        ASSERT_NE(reference, nullptr);
        EXPECT_EQ(std::make_pair(pin->x, pin->y), placed[static_cast<std::size_t>(i)]);
        EXPECT_EQ(field(*window, "line_comment_pin")->text(), QStringLiteral("TP%1").arg(i));
        // No option is clicked here: selecting the point must by itself bring the measurers and
        // the selected option to the stored voltage.
        for (const auto& m : window->msystem().measurers)
            EXPECT_DOUBLE_EQ(m->get_settings().max_voltage, voltages[i].second);
        EXPECT_EQ(window->selected_options().at(Parameter::voltage), voltages[i].first);
        for (const auto& [name, button] : window->option_buttons(Parameter::voltage))
            EXPECT_FALSE(button->isEnabled()) << name;

        ASSERT_TRUE(step_shown(*window, 2));
        ASSERT_TRUE(window->ref_curve() && window->test_curve());
        // Exactly equal currents show that the stored reference is displayed, not a fresh reading
        // of the second measurer.
        EXPECT_EQ(window->ref_curve()->currents, reference->ivc.currents);
        // The noise amplitude is looked up from the current settings, so it is fetched again at
        // each point before comparing; with values for another voltage, the score worked out here
        // need not match the window's.
        const auto [v, c] = window->product().adjust_noise_amplitude(window->msystem().get_settings());
        comparator.set_min_ivc(v, c);
        const double score = comparator.compare_ivc(*window->ref_curve(), *window->test_curve());
        // The window shows a whole per cent. nearbyint() rounds halves to even in the default
        // mode, so a score of 0.125 becomes 12.5 and then 12%.
        EXPECT_EQ(window->score_wrapper().get_score(),
                  QString::number(static_cast<long long>(std::nearbyint(score * 100.0))) + QStringLiteral("%"));
        EXPECT_LT(score, 0.5) << "the same component under the probe";
    }
    EXPECT_TRUE(dialogs.messages.empty());
}

}  // namespace
}  // namespace tarnis::app
