// "Автозапись" through the real window offscreen: a virtual measurer switched between the probe in
// the air, resistors and a diode walks a board; the recorder's clock is stepped by the test, one
// eighth of a second per live curve.

#include "app/autorecord.h"
#include "app/runcontroller.h"
#include "app/runpanel.h"
#include "window_fixture.h"

#include <QApplication>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QTest>
#include <QToolButton>

namespace tarnis::app {
namespace {

using namespace testing_support;

// An eighth of a second is exact in binary floating point, so the sums do not drift: four curves
// make exactly 0.5 s and twelve make exactly 1.5 s.
constexpr double kCurveSeconds = 0.125;

// Three points written with a 1 kOhm resistor, a diode and a 100 Ohm resistor, in testing mode at
// point 0 with a run open; the probe in the air.
struct AutoWindow {
    // Members are built from top to bottom and destroyed in reverse, so the sandbox exists before
    // the window is made and outlives it.
    Sandbox sandbox;
    std::unique_ptr<TarnisWindow> window = make_window(virtual_measurers(1));
    Dialogs dialogs;
    double now = 0.0;

    AutoWindow()
    {
        dialogs.install(*window);
        // Fixed answers stand in for the run dialogs, so start_run_action goes through with nobody
        // there to answer.
        window->set_run_dialogs(
            [](QWidget*, const QString&) {
                return std::optional<TarnisWindow::RunStartAnswer>({QStringLiteral("SN-9"), QStringLiteral("Орлова")});
            },
            [](QWidget*, int) { return true; });
        // The checks here are EXPECT because the ASSERT macros return from the function, which a
        // constructor does not allow. A failed step is reported and the setup goes on.
        EXPECT_TRUE(step_shown(*window));
        action(*window, "writing_mode_action")->trigger();
        action(*window, "new_point_action")->trigger();
        action(*window, "new_point_action")->trigger();
        const char* parts[] = {"R1000", "diode", "R100"};
        for (int i = 0; i < 3; ++i) {
            // The point is chosen first, since saving acts on the current one: point 0 gets the
            // 1000 Ohm curve, point 1 the diode and point 2 the 100 Ohm curve.
            window->measurement_plan().go_pin(i);
            hold_part(parts[i]);
            EXPECT_TRUE(step_shown(*window, 3));
            action(*window, "save_point_action")->trigger();
        }
        hold_part("open");
        action(*window, "testing_mode_action")->trigger();
        // Point 0 is reached by wrapping round: with three points, the next one after index 2 is
        // 0.
        window->measurement_plan().go_pin(2);
        action(*window, "next_point_action")->trigger();
        // The clock reads the member through this, so the fixture has to stay where it was built
        // for as long as the window uses the clock.
        window->auto_recorder().set_clock([this] { return now; });
        action(*window, "start_run_action")->trigger();
        EXPECT_TRUE(window->runs().recording());
    }

    // "R100" becomes the model "resistor" with nominal 100. "diode" and "open" are passed on as
    // model names and leave the nominal as it was. Whatever follows the R must be a number, or
    // std::stod throws.
    void hold_part(const std::string& part)
    {
        auto& m = test_measurer(*window);
        m.model = part == "diode" || part == "open" ? part : "resistor";
        if (part.rfind('R', 0) == 0)
            m.nominal = std::stod(part.substr(1));
    }

    // The probe on `part` for `curves` live curves.
    void hold(const std::string& part, int curves)
    {
        // The clock moves only after a curve has been shown, so during curve k, counted from 0, it
        // stands k * 0.125 s past the start of the hold. Successive calls carry on from the same
        // time. The ASSERT leaves only this helper, not the test that called it.
        for (int k = 0; k < curves; ++k) {
            hold_part(part);
            ASSERT_TRUE(step_shown(*window));
            now += kCurveSeconds;
        }
        // A recording due is handled once the cycle's run is over.
        QApplication::processEvents();
    }

    // The probe jumping between two parts on every curve.
    void wobble(const std::string& a, const std::string& b, int curves)
    {
        // Even curves show a and odd ones b, so neither part is held for longer than one curve.
        // Events are processed after each curve, which gives a due recording its chance every
        // time.
        for (int k = 0; k < curves; ++k)
            hold(k % 2 ? b : a, 1);
    }

    // One flag per point, true once the open run holds a verdict of any kind for it, pass or not.
    // A run must exist, as the pointer is used unchecked.
    std::vector<bool> recorded() const
    {
        std::vector<bool> out;
        for (int i = 0; i < 3; ++i)
            out.push_back(window->runs().run()->verdict(i).has_value());
        return out;
    }
    int point() const { return window->measurement_plan().get_current_index(); }
};

TEST(TarnisWindowAutoRecord, OffByDefaultAndSwitchedInThePanel)
{
    AutoWindow w;
    TarnisWindow& window = *w.window;
    QAction* toggle = action(window, "auto_record_action");
    EXPECT_FALSE(toggle->isChecked());
    EXPECT_FALSE(window.walk_options().auto_record);
    w.hold("open", 3);
    // Twelve curves take 1.5 s, three times the default steady time, after a lift. With the
    // recorder on this would be enough to record.
    w.hold("R1000", 12);
    EXPECT_EQ(w.recorded(), (std::vector<bool>{false, false, false})) << "off: nothing by itself";

    // The run panel has the switch; it is kept with the options.
    bool in_panel = false;
    // The button is recognised by sharing the very same action, so its checked state cannot differ
    // from that of the action.
    for (auto* b : window.run_panel().findChildren<QToolButton*>())
        in_panel |= b->defaultAction() == toggle;
    EXPECT_TRUE(in_panel);
    toggle->trigger();
    EXPECT_TRUE(window.auto_recorder().enabled());
    // The first window is still open here, so the switch must have been stored when it was
    // triggered, not on closing.
    auto next = make_window(virtual_measurers(1));
    EXPECT_TRUE(next->walk_options().auto_record);
    EXPECT_TRUE(action(*next, "auto_record_action")->isChecked());
    EXPECT_TRUE(next->auto_recorder().enabled());
}

TEST(TarnisWindowAutoRecord, WalksABoardOncePerTouch)
{
    AutoWindow w;
    action(*w.window, "auto_record_action")->trigger();
    ASSERT_EQ(w.point(), 0);

    w.hold("open", 3);
    w.hold("R1000", 3);
    EXPECT_EQ(w.recorded(), (std::vector<bool>{false, false, false})) << "touching, not yet steady for 0.5 s";
    // Three curves before and four now make seven, 0.875 s on the clock, which is past the 0.5 s
    // limit.
    w.hold("R1000", 4);
    EXPECT_EQ(w.recorded(), (std::vector<bool>{true, false, false})) << "steady for the set time";
    EXPECT_EQ(w.point(), 1) << "and moved on";
    EXPECT_EQ(w.window->runs().run()->verdict(0), std::optional(core::runs::Verdict::pass));

    // Two more seconds on the same resistor. Without the need for a lift, point 1, written with a
    // diode, would be recorded from the part of point 0.
    w.hold("R1000", 16);
    EXPECT_EQ(w.recorded(), (std::vector<bool>{true, false, false})) << "held still: point 1 waits for a lift";
    EXPECT_EQ(w.point(), 1);

    w.hold("open", 2);
    w.hold("diode", 8);
    EXPECT_EQ(w.recorded(), (std::vector<bool>{true, true, false})) << "lifted and touched again";
    EXPECT_EQ(w.point(), 2);
    EXPECT_EQ(w.window->runs().run()->verdict(1), std::optional(core::runs::Verdict::pass));

    w.hold("open", 2);
    // Three seconds of touching, but the part changes every 0.125 s, so the steady time keeps
    // starting over.
    w.wobble("R100", "diode", 24);
    EXPECT_EQ(w.recorded(), (std::vector<bool>{true, true, false})) << "a curve that keeps changing";
    EXPECT_EQ(w.point(), 2);
    w.hold("R100", 8);
    EXPECT_EQ(w.recorded(), (std::vector<bool>{true, true, true})) << "then steady";
    EXPECT_TRUE(w.dialogs.messages.empty()) << w.dialogs.last_text().toStdString();
}

TEST(TarnisWindowAutoRecord, SteadyTimeFromTheDialogAndNoRecordAfterAMoveByHand)
{
    AutoWindow w;
    TarnisWindow& window = *w.window;
    action(window, "settings_mode_action")->trigger();
    auto& dialog = window.settings_window();
    auto group = dialog.findChild<QGroupBox*>(QStringLiteral("auto_record_group_box"));
    auto steady = dialog.findChild<QDoubleSpinBox*>(QStringLiteral("steady_time_spin_box"));
    ASSERT_TRUE(group && steady);
    EXPECT_FALSE(group->isChecked());
    EXPECT_DOUBLE_EQ(steady->value(), 0.5);
    group->setChecked(true);
    steady->setValue(1.5);
    // The values take effect through the apply button; the checks below read them back from the
    // action and from the recorder's rule.
    press(window, "apply_settings_push_button");
    dialog.close();
    ASSERT_TRUE(action(window, "auto_record_action")->isChecked());
    EXPECT_DOUBLE_EQ(window.auto_recorder().rule().steady_seconds, 1.5);

    w.hold("open", 2);
    w.hold("R1000", 10);
    EXPECT_EQ(w.recorded(), (std::vector<bool>{false, false, false})) << "1.25 s is not 1.5 s";
    // Fourteen curves in a row, 1.75 s, now exceed the 1.5 s set in the dialog.
    w.hold("R1000", 4);
    EXPECT_EQ(w.recorded(), (std::vector<bool>{true, false, false}));

    // Moved on by hand with the probe still on the last part: it must be lifted first.
    action(window, "last_point_action")->trigger();
    // The recording had moved on to point 1, and last_point_action steps back by one from there.
    ASSERT_EQ(w.point(), 0);
    action(window, "next_point_action")->trigger();
    action(window, "next_point_action")->trigger();
    ASSERT_EQ(w.point(), 2);
    // 2.5 s is well over the steady time, so only the missing lift keeps point 2 from being
    // recorded.
    w.hold("R1000", 20);
    EXPECT_EQ(w.recorded(), (std::vector<bool>{true, false, false}));
    // Recorded by key: the same.
    window.activateWindow();
    QApplication::setActiveWindow(&window);
    // The key press is meant for the active window, so the test waits for activation before
    // sending it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QTest::keyClick(&window, Qt::Key_Space);
    ASSERT_EQ(w.recorded(), (std::vector<bool>{true, false, true}));
    // Recording point 2, the last one, wraps round to point 0.
    ASSERT_EQ(w.point(), 0);
    w.hold("R1000", 20);
    // Point 0 already has a verdict, so recorded() could not show a second recording. The index
    // can: a recording would have moved it on to 1.
    EXPECT_EQ(w.point(), 0) << "point 0 is not recorded again from the probe left there";
}

}  // namespace
}  // namespace tarnis::app
