// Points with further good samples in testing mode, through the real window offscreen with a
// virtual measurer: the live curve counts against its closest good sample, and a point with
// enough samples is judged, shown and recorded with its learnt thresholds.

#include "app/boardwindow.h"
#include "app/runcontroller.h"
#include "boardscene/boardview.h"
#include "boardscene/pinitem.h"
#include "window_fixture.h"

#include <QTest>

namespace tarnis::app {
namespace {

using namespace testing_support;
using core::measurementmanager::ThresholdSource;
using core::runs::Verdict;

// A window whose points are written with measurer 0 at the given nominals: the first is the
// reference, the others further good samples. Ends in testing mode at point 0, with the run
// dialogs answered.
struct ToleranceWindow {
    Sandbox sandbox;
    std::unique_ptr<TarnisWindow> window = make_window(virtual_measurers(1));
    Dialogs dialogs;
    std::optional<ShownPair> last;

    explicit ToleranceWindow(const std::vector<std::vector<double>>& points)
    {
        dialogs.install(*window);
        window->set_run_dialogs(
            [](QWidget*, const QString&) {
                return std::optional<TarnisWindow::RunStartAnswer>({QStringLiteral("SN-7"), QStringLiteral("Иванов")});
            },
            [](QWidget*, int) { return false; });
        EXPECT_TRUE(step_shown(*window));
        action(*window, "writing_mode_action")->trigger();
        for (std::size_t i = 1; i < points.size(); ++i)
            action(*window, "new_point_action")->trigger();
        auto& plan = window->measurement_plan();
        for (std::size_t i = 0; i < points.size(); ++i) {
            plan.go_pin(static_cast<int>(i));
            for (std::size_t k = 0; k < points[i].size(); ++k) {
                test_measurer(*window).nominal = points[i][k];
                EXPECT_TRUE(step_shown(*window, 3));
                action(*window, k == 0 ? "save_point_action" : "add_sample_action")->trigger();
            }
            EXPECT_EQ(plan.get_current_pin()->good_samples().size(), points[i].size());
        }
        QObject::connect(&window->cycle(), &MeasurementCycle::pair_shown, window.get(),
                         [this](const ShownPair& pair) { last = pair; });
        action(*window, "testing_mode_action")->trigger();
        go_to(0);
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    void go_to(int index)
    {
        auto edit = field(*window, "num_point_line_edit");
        edit->setText(QString::number(index));
        QTest::keyClick(edit, Qt::Key_Return);
    }

    // The live part under the probe; waits for fresh pairs of it.
    void probe(double nominal)
    {
        test_measurer(*window).nominal = nominal;
        ASSERT_TRUE(step_shown(*window, 3));
    }
};

TEST(TarnisWindowTolerance, LiveCurveMatchingAnotherGoodSamplePasses)
{
    // One point, its reference and two good variants of the part far from it.
    ToleranceWindow w({{1000, 200, 5000}});
    TarnisWindow& window = *w.window;
    w.probe(200);
    ASSERT_TRUE(w.last && w.last->score && w.last->verdict);
    EXPECT_EQ(*w.last->verdict, core::measurementmanager::Verdict::pass) << *w.last->score;
    EXPECT_LT(*w.last->score, window.cycle().score(*w.last->ref, *w.last->test, *w.last->settings))
        << "the closest sample counts, not the reference";

    QTest::keyClick(&window, Qt::Key_R, Qt::ControlModifier);
    ASSERT_TRUE(window.runs().recording());
    ASSERT_TRUE(step_shown(window, 3));
    QTest::keyClick(&window, Qt::Key_Space);
    EXPECT_EQ(window.runs().run()->verdict(0), std::optional<Verdict>(Verdict::pass));

    // A part like none of the samples still fails.
    w.probe(30);
    EXPECT_EQ(w.last->verdict, std::optional(core::measurementmanager::Verdict::fail)) << *w.last->score;
}

TEST(TarnisWindowTolerance, PointWithLearntThresholdsIsJudgedAndRecordedWithThem)
{
    // Point 0: three samples of one part (a narrow spread); point 1: its reference only.
    ToleranceWindow w({{1000, 1000, 1000}, {1000}});
    TarnisWindow& window = *w.window;
    MeasurementCycle& cycle = window.cycle();
    const auto learnt = cycle.point_thresholds();
    ASSERT_EQ(learnt.source, ThresholdSource::learnt);
    // The board shows which point has thresholds of its own, apart from any verdict mark.
    std::vector<bool> rings;
    for (auto* marker : window.board_window().workspace()->all_components<boardscene::GraphicsManualPinItem>())
        rings.push_back(marker->is_learnt() && !marker->has_mark());
    EXPECT_EQ(rings, (std::vector<bool>{true, false}));

    // A part differing beyond the learnt fail threshold, and global thresholds it passes.
    w.probe(1300);
    ASSERT_TRUE(w.last && w.last->score);
    const double live = *w.last->score;
    ASSERT_GT(live, learnt.thresholds.fail) << "the fixture's part must differ beyond the learnt threshold";
    ASSERT_LT(live, 0.8);
    const core::measurementmanager::Thresholds global{live + (1 - live) * 0.3, live + (1 - live) * 0.6};
    cycle.set_thresholds(global);
    ASSERT_TRUE(step_shown(window, 2));
    EXPECT_EQ(w.last->threshold_source, ThresholdSource::learnt);
    EXPECT_DOUBLE_EQ(w.last->thresholds.fail, learnt.thresholds.fail) << "below the global ones: unchanged";
    EXPECT_EQ(w.last->verdict, std::optional(core::measurementmanager::Verdict::fail));
    const core::measurementmanager::Thresholds judged_with = w.last->thresholds;

    QTest::keyClick(&window, Qt::Key_R, Qt::ControlModifier);
    ASSERT_TRUE(window.runs().recording());
    ASSERT_TRUE(step_shown(window, 3));
    QTest::keyClick(&window, Qt::Key_Space);
    EXPECT_EQ(window.runs().run()->verdict(0), std::optional<Verdict>(Verdict::fail)) << "the learnt thresholds";

    // Point 1 with the same part: the global thresholds, a pass.
    ASSERT_EQ(window.measurement_plan().get_current_index(), 1);
    ASSERT_TRUE(step_shown(window, 3));
    EXPECT_EQ(w.last->threshold_source, ThresholdSource::global);
    EXPECT_DOUBLE_EQ(w.last->thresholds.fail, global.fail);
    QTest::keyClick(&window, Qt::Key_Space);
    EXPECT_EQ(window.runs().run()->verdict(1), std::optional<Verdict>(Verdict::pass)) << "the global thresholds";

    // The results keep which thresholds judged them.
    const auto results = window.runs().results();
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].own_thresholds, std::optional(judged_with));
    EXPECT_FALSE(results[1].own_thresholds.has_value());
}

}  // namespace
}  // namespace tarnis::app
