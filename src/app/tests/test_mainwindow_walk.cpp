// The hands-free walk through the real window offscreen with a virtual measurer: the record and
// point keys chosen in the settings dialog work wherever the focus is, are kept in the auto-saved
// options and refused when they clash; the learning rule's options reach the point's thresholds; the
// board's ring follows the samples at once; the hint is worked out against the sample that scored.

#include "app/autosave.h"
#include "app/boardwindow.h"
#include "app/runcontroller.h"
#include "boardscene/boardview.h"
#include "boardscene/pinitem.h"
#include "core/measurementmanager/hint.h"
#include "settings/settingswindow.h"
#include "window_fixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>

namespace tarnis::app {
namespace {

using namespace testing_support;
using core::measurementmanager::ThresholdSource;

// Window shortcuts fire only in the active window, so tests call this before sending keys. It
// returns false when the window does not become active within Qt's default timeout.
bool activate(QWidget& w)
{
    w.activateWindow();
    QApplication::setActiveWindow(&w);
    return QTest::qWaitForWindowActive(&w);
}

// A part under the virtual measurer: a resistor of `nominal` ohms unless another model is named.
struct Part {
    // Left implicit on purpose of use: a bare number in a point list, as in {{1000}, {1000}},
    // turns into a resistor of that value.
    Part(double resistor) : nominal(resistor) {}
    // The parameters hide the members of the same names; in the initialisers the outer name is the
    // member and the inner one the parameter.
    Part(const char* model, double nominal) : model(model), nominal(nominal) {}
    std::string model = "resistor";
    double nominal;
};

// A window with points written with measurer 0 (per point: the parts of its reference and
// further good samples), in testing mode at point 0 with a run open.
struct WalkWindow {
    // Declared before the window, so it exists before the window is made and is destroyed after
    // it.
    Sandbox sandbox;
    std::unique_ptr<TarnisWindow> window;
    Dialogs dialogs;

    // Without arguments there are three points, each with a reference of 1000, and a run is
    // started. Tests that compare samples or thresholds pass start_run as false.
    explicit WalkWindow(const std::vector<std::vector<Part>>& points = {{1000}, {1000}, {1000}}, bool start_run = true)
    {
        window = make_window(virtual_measurers(1));
        dialogs.install(*window);
        // Fixed answers replace the run dialogs, which would otherwise wait for an operator.
        window->set_run_dialogs(
            [](QWidget*, const QString&) {
                return std::optional<TarnisWindow::RunStartAnswer>({QStringLiteral("SN-5"), QStringLiteral("Сидоров")});
            },
            [](QWidget*, int) { return true; });
        EXPECT_TRUE(step_shown(*window));
        write(points);
        action(*window, "testing_mode_action")->trigger();
        // go_pin sets the point on the plan directly. The next and previous actions after it
        // cancel out, but take the window through its own point changes, so that it ends at point
        // 0 the way an operator would get there.
        window->measurement_plan().go_pin(0);
        action(*window, "next_point_action")->trigger();
        action(*window, "last_point_action")->trigger();
        EXPECT_TRUE(activate(*window));
        if (start_run)
            action(*window, "start_run_action")->trigger();
        // Read as an implication: recording is required only when a run was asked for.
        EXPECT_TRUE(!start_run || window->runs().recording());
    }

    // Creates the points first and then fills them in order. A new window already has one point,
    // so one fewer than points.size() is added.
    void write(const std::vector<std::vector<Part>>& points)
    {
        action(*window, "writing_mode_action")->trigger();
        for (std::size_t i = 1; i < points.size(); ++i)
            action(*window, "new_point_action")->trigger();
        auto& plan = window->measurement_plan();
        for (std::size_t i = 0; i < points.size(); ++i) {
            plan.go_pin(static_cast<int>(i));
            for (std::size_t k = 0; k < points[i].size(); ++k) {
                // The part is changed first and then three shown pairs are awaited, so that the
                // curve stored is that of the new part and not a leftover of the former one.
                test_measurer(*window).model = points[i][k].model;
                test_measurer(*window).nominal = points[i][k].nominal;
                EXPECT_TRUE(step_shown(*window, 3));
                // The first part of a point is saved as its reference; later ones are added as
                // further good samples.
                action(*window, k == 0 ? "save_point_action" : "add_sample_action")->trigger();
            }
        }
    }

    // Shows the dialog through the menu action, which refreshes its fields from the options in
    // force, and makes it active so that its fields can take the focus.
    settings::SettingsWindow& open_settings()
    {
        action(*window, "settings_mode_action")->trigger();
        auto& dialog = window->settings_window();
        EXPECT_TRUE(activate(dialog));
        return dialog;
    }

    // Clicks the dialog's key field and presses the key, as the operator (or the foot switch) does.
    void capture(const char* field_name, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // The ASSERTs here return from this helper only; the calling test goes on after a failure.
        auto edit = window->settings_window().findChild<QLineEdit*>(QString::fromLatin1(field_name));
        ASSERT_NE(edit, nullptr) << field_name;
        // The click puts the field into its waiting state: the text is cleared and the placeholder
        // asks for a key. The next key press is then taken as the choice, not as typing.
        QTest::mouseClick(edit, Qt::LeftButton);
        ASSERT_TRUE(edit->hasFocus()) << field_name;
        EXPECT_TRUE(edit->text().isEmpty()) << "waits for the key";
        EXPECT_EQ(edit->placeholderText(), QStringLiteral("нажмите клавишу"));
        QTest::keyClick(edit, key, modifiers);
    }
};

QString key_field_text(const TarnisWindow& window, const char* name)
{
    auto edit = window.settings_window().findChild<QLineEdit*>(QString::fromLatin1(name));
    // A missing field gives a text that matches no key, so the comparison in the test fails
    // readably where a null pointer would crash.
    return edit ? edit->text() : QStringLiteral("<none>");
}

// Follows the chosen keys along their whole way: field, Apply, the actions' shortcuts, real key
// presses, the auto-saved file and the start of another window.
TEST(TarnisWindowWalk, KeysChosenInTheDialogWorkAreKeptAndComeBack)
{
    WalkWindow w;
    TarnisWindow& window = *w.window;
    EXPECT_EQ(action(window, "record_result_action")->shortcut(), QKeySequence(Qt::Key_Space));
    EXPECT_EQ(action(window, "next_point_action")->shortcut(), QKeySequence(Qt::Key_PageDown));
    EXPECT_EQ(action(window, "last_point_action")->shortcut(), QKeySequence(Qt::Key_PageUp));

    auto& dialog = w.open_settings();
    EXPECT_EQ(key_field_text(window, "record_key_edit"), QKeySequence(Qt::Key_Space).toString());
    w.capture("record_key_edit", Qt::Key_F9);
    EXPECT_EQ(key_field_text(window, "record_key_edit"), QStringLiteral("F9")) << "the field shows the key";
    w.capture("next_key_edit", Qt::Key_B);
    w.capture("previous_key_edit", Qt::Key_Left, Qt::ControlModifier);
    EXPECT_EQ(key_field_text(window, "previous_key_edit"), QKeySequence(Qt::CTRL | Qt::Key_Left).toString());
    // The fields already show the new keys, but the options in force are replaced only by Apply.
    EXPECT_EQ(window.walk_options().record_key, QKeySequence(Qt::Key_Space)) << "nothing changes before Apply";
    press(window, "apply_settings_push_button");
    dialog.close();
    EXPECT_TRUE(w.dialogs.messages.empty()) << w.dialogs.last_text().toStdString();

    EXPECT_EQ(action(window, "record_result_action")->shortcut(), QKeySequence(Qt::Key_F9));
    EXPECT_EQ(action(window, "next_point_action")->shortcut(), QKeySequence(Qt::Key_B));
    EXPECT_EQ(action(window, "last_point_action")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Left));
    // The keys drive the walk.
    ASSERT_TRUE(activate(window));
    auto& plan = window.measurement_plan();
    // B moves from point 0 to 1 and Ctrl+Left back to 0, which is also where the recording below
    // has to start.
    QTest::keyClick(&window, Qt::Key_B);
    EXPECT_EQ(plan.get_current_index(), 1);
    QTest::keyClick(&window, Qt::Key_Left, Qt::ControlModifier);
    EXPECT_EQ(plan.get_current_index(), 0);
    // Recording needs pairs measured after the point change, so three are awaited before the key.
    ASSERT_TRUE(step_shown(window, 3));
    QTest::keyClick(&window, Qt::Key_F9);
    EXPECT_TRUE(window.runs().run()->verdict(0).has_value()) << "F9 recorded";
    EXPECT_EQ(plan.get_current_index(), 1) << "and moved on";
    // Point 1 is current now. Had the old key still been bound, it would have recorded a verdict
    // here.
    QTest::keyClick(&window, Qt::Key_Space);
    EXPECT_FALSE(window.runs().run()->verdict(1).has_value()) << "Space no longer records";

    // Kept with the options that the option buttons write too, and read by the next window.
    const auto file = w.sandbox.auto_save_file().toStdString();
    // Saves measurement options into the same file, as an option button does, and then reads the
    // keys back: this write must keep the walk options already stored there.
    save_settings_auto(window.product(), core::ivmeasurer::IVMeasurerVirtual::default_settings(), file);
    EXPECT_EQ(read_walk_options(file).record_key, QKeySequence(Qt::Key_F9));
    // Made in the same sandbox while the first window still exists, so it gets its keys from the
    // file alone.
    auto next = make_window(virtual_measurers(1));
    EXPECT_EQ(action(*next, "record_result_action")->shortcut(), QKeySequence(Qt::Key_F9));
    EXPECT_EQ(action(*next, "next_point_action")->shortcut(), QKeySequence(Qt::Key_B));
    EXPECT_EQ(action(*next, "last_point_action")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Left));
    EXPECT_EQ(key_field_text(*next, "record_key_edit"), QStringLiteral("F9"));
}

// Buttons, lists and text fields have their own use for Space and the page keys. The walk keys
// must win over them wherever the focus is, with one exception: Space in the comment field stays a
// character.
TEST(TarnisWindowWalk, WalkKeysWorkWhereverTheFocusIsButTypeIntoTheComment)
{
    WalkWindow w;
    TarnisWindow& window = *w.window;
    QAction* record = action(window, "record_result_action");
    QAction* next = action(window, "next_point_action");
    QAction* previous = action(window, "last_point_action");
    BoardWidget& board = window.board_window();
    board.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&board));

    struct Key {
        QAction* action;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    };
    const Key defaults[] = {{record, Qt::Key_Space, {}}, {next, Qt::Key_PageDown, {}}, {previous, Qt::Key_PageUp, {}}};
    // Every widget of both windows that can hold the focus, but the comment field.
    QLineEdit* comment = field(window, "line_comment_pin");
    // findChildren goes down into child windows such as dialogs too, so the window() test keeps
    // only widgets that belong to the top window itself. Disabled widgets, hidden ones and those
    // that take no focus are left out.
    std::vector<QWidget*> places;
    for (QWidget* top : {static_cast<QWidget*>(&window), static_cast<QWidget*>(&board)})
        for (QWidget* w : top->findChildren<QWidget*>())
            if (w->window() == top && w != comment && w->focusPolicy() != Qt::NoFocus && w->isEnabled() &&
                w->isVisibleTo(top))
                places.push_back(w);
    // Keeps the loop below from passing with next to nothing to check.
    ASSERT_GT(places.size(), 3u);
    // The point number field is a text field that handles keys itself, so the test insists that it
    // is among the places tried.
    bool has_point_field = false;
    for (QWidget* place : places) {
        has_point_field |= place->objectName() == QStringLiteral("num_point_line_edit");
        for (const Key& k : defaults) {
            // Activation and focus are set again for every key, because the action triggered by
            // the previous one may have moved them.
            ASSERT_TRUE(activate(*place->window()));
            place->setFocus(Qt::OtherFocusReason);
            ASSERT_TRUE(place->hasFocus()) << place->metaObject()->className();
            // A count of exactly 1 catches both a key swallowed by the focused widget and a key
            // that triggers its action twice.
            QSignalSpy triggered(k.action, &QAction::triggered);
            QTest::keyClick(place, k.key, k.modifiers);
            EXPECT_EQ(triggered.count(), 1)
                << k.action->objectName().toStdString() << " with the focus on " << place->metaObject()->className()
                << " " << place->objectName().toStdString();
        }
    }
    EXPECT_TRUE(has_point_field);

    // Typing a comment: Space is a space, the point keys still move.
    ASSERT_TRUE(activate(window));
    comment->setFocus(Qt::OtherFocusReason);
    comment->clear();
    // The typed text holds two spaces. Both must end up in the comment and neither may trigger the
    // record action.
    QSignalSpy recorded(record, &QAction::triggered);
    QTest::keyClicks(comment, QStringLiteral("R12 cold joint"));
    EXPECT_EQ(comment->text(), QStringLiteral("R12 cold joint"));
    EXPECT_EQ(recorded.count(), 0);
    QSignalSpy moved(next, &QAction::triggered);
    // PageDown types nothing into a one-line field, so it keeps its walk meaning even here.
    QTest::keyClick(comment, Qt::Key_PageDown);
    EXPECT_EQ(moved.count(), 1);
}

// A refused Apply must leave no trace: the options, the three shortcuts and the file stay as they
// were, and the next opening of the dialog shows the old keys.
TEST(TarnisWindowWalk, ClashingKeysAreRefusedAndTheOldOnesStay)
{
    WalkWindow w({{1000}}, false);
    TarnisWindow& window = *w.window;
    struct Case {
        const char* field;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        // Part of the expected message, which tells a key taken by another command from one given
        // to two walk commands.
        const char* message;
    };
    // A case changes one field and leaves the others at their defaults. PageDown for the previous
    // point therefore meets the default key of the next point, and PageUp for recording meets that
    // of the previous point.
    const Case cases[] = {
        {"record_key_edit", Qt::Key_R, Qt::ControlModifier, "уже занята"},       // "Начать проверку"
        {"next_key_edit", Qt::Key_S, Qt::ControlModifier, "уже занята"},         // saving the board
        {"previous_key_edit", Qt::Key_PageDown, Qt::NoModifier, "двух команд"},  // next point's key
        {"record_key_edit", Qt::Key_PageUp, Qt::NoModifier, "двух команд"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        auto& dialog = w.open_settings();
        w.capture(c.field, c.key, c.modifiers);
        // Counted after the key was captured, so the one extra message can only come from Apply.
        const auto before = w.dialogs.messages.size();
        press(window, "apply_settings_push_button");
        ASSERT_EQ(w.dialogs.messages.size(), before + 1);
        EXPECT_TRUE(w.dialogs.last_text().contains(QString::fromUtf8(c.message)))
            << w.dialogs.last_text().toStdString();
        dialog.close();
        // A default-built WalkOptions stands for the options in force, as no change has been
        // accepted.
        EXPECT_EQ(window.walk_options(), settings::WalkOptions{});
        EXPECT_EQ(action(window, "record_result_action")->shortcut(), QKeySequence(Qt::Key_Space));
        EXPECT_EQ(action(window, "next_point_action")->shortcut(), QKeySequence(Qt::Key_PageDown));
        EXPECT_EQ(action(window, "last_point_action")->shortcut(), QKeySequence(Qt::Key_PageUp));
    }
    EXPECT_FALSE(QFile::exists(w.sandbox.auto_save_file())) << "nothing refused is saved";

    // A shown dialog starts from the options in force, not from what was refused.
    w.open_settings();
    // The last refused case left PageUp in this field, so Space here shows that the field was
    // filled anew.
    EXPECT_EQ(key_field_text(window, "record_key_edit"), QKeySequence(Qt::Key_Space).toString());
}

// The options are changed in two steps in one open dialog, which shows the limit by the global
// threshold first and then its removal.
TEST(TarnisWindowWalk, LearningRuleOptionsReachThePointsThresholds)
{
    // Point 0: three samples of one part; its learnt threshold sits at the floor (identical parts).
    WalkWindow w({{1000, 1000, 1000}}, false);
    TarnisWindow& window = *w.window;
    MeasurementCycle& cycle = window.cycle();
    const auto before = cycle.point_thresholds();
    ASSERT_EQ(before.source, ThresholdSource::learnt);
    // Identical samples have no spread to learn from, so the threshold falls to the floor. The
    // value is a fraction here, while the spin box below shows the same floor as 15.
    EXPECT_DOUBLE_EQ(before.thresholds.fail, 0.15) << "the default floor";

    auto& dialog = w.open_settings();
    auto floor = dialog.findChild<QSpinBox*>(QStringLiteral("tolerance_floor_spin_box"));
    auto margin = dialog.findChild<QDoubleSpinBox*>(QStringLiteral("tolerance_margin_spin_box"));
    auto above = dialog.findChild<QCheckBox*>(QStringLiteral("tolerance_above_global_check_box"));
    ASSERT_TRUE(floor && margin && above);
    EXPECT_EQ(floor->value(), 15);
    EXPECT_DOUBLE_EQ(margin->value(), 2.0);
    EXPECT_FALSE(above->isChecked());
    floor->setValue(80);
    press(window, "apply_settings_push_button");
    // The floor of 80 percent is above the global fail threshold, so the point gets the global
    // value. It is compared with the cycle's current one, not with a fixed number.
    EXPECT_DOUBLE_EQ(cycle.point_thresholds().thresholds.fail, cycle.thresholds().fail)
        << "a floor above the global threshold is held to it";
    above->setChecked(true);
    press(window, "apply_settings_push_button");
    dialog.close();
    // The floor box still holds 80 from the first Apply, so ticking the check box is the only
    // change, and 0.8 now passes the limit.
    EXPECT_DOUBLE_EQ(cycle.point_thresholds().thresholds.fail, 0.8) << "allowed above the global thresholds";
    const auto kept = read_walk_options(w.sandbox.auto_save_file().toStdString());
    EXPECT_DOUBLE_EQ(kept.tolerance.floor, 0.8);
    EXPECT_TRUE(kept.tolerance.allow_above_global);
    EXPECT_TRUE(w.dialogs.messages.empty());
}

// Checks the ring twice at each stage: as the marker's flag and as pixels really drawn, since a
// flag set without a repaint would leave the board out of date.
TEST(TarnisWindowWalk, RingAppearsAsSoonAsTheThirdSampleIsAddedAndGoesWithUndo)
{
    WalkWindow w({{1000}, {1000}}, false);
    TarnisWindow& window = *w.window;
    BoardWidget& board = window.board_window();
    board.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&board));
    // Gives one flag per marker, read anew on each call, so it shows the state without any change
    // of point.
    auto rings = [&] {
        std::vector<bool> out;
        for (auto* m : board.workspace()->all_components<boardscene::GraphicsManualPinItem>())
            out.push_back(m->is_learnt());
        return out;
    };
    // Pixels of the ring's colour as the board window shows them now.
    auto ring_pixels = [&] {
        // Pending events are handled first so that queued updates of the scene reach the view
        // before it is grabbed.
        QApplication::processEvents();
        const QImage image = board.workspace()->viewport()->grab().toImage();
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // The comparison adds 1 or 0 per pixel. The bounds leave room for blending at the
                // ring's edge; a count of 0 without a ring also shows that nothing else on the
                // board has such a colour.
                n += c.red() < 60 && c.green() > 110 && c.green() < 190 && c.blue() > 130 && c.blue() < 210;
            }
        return n;
    };
    // The fixture ends in testing mode, while samples are added in writing mode, so the test
    // switches back and returns to point 0.
    action(window, "writing_mode_action")->trigger();
    window.measurement_plan().go_pin(0);
    ASSERT_TRUE(step_shown(window, 3));
    EXPECT_EQ(ring_pixels(), 0);
    QAction* add = action(window, "add_sample_action");
    // The reference saved by the fixture counts as the first sample, so this is the second and the
    // next one the third. Three give the point learnt thresholds.
    add->trigger();
    EXPECT_EQ(rings(), (std::vector<bool>{false, false})) << "two samples: not yet";
    ASSERT_TRUE(step_shown(window, 2));
    add->trigger();
    EXPECT_EQ(rings(), (std::vector<bool>{true, false})) << "at once, without a point change";
    EXPECT_GT(ring_pixels(), 0) << "and drawn";
    // However the step is undone (the menu, or the stack itself).
    action(window, "undo_action")->trigger();
    EXPECT_EQ(rings(), (std::vector<bool>{false, false}));
    EXPECT_EQ(ring_pixels(), 0);
    // Redo goes straight to the stack, past the window's menu action, so the ring has to follow
    // the stack itself.
    window.session().undo_stack().redo();
    EXPECT_EQ(rings(), (std::vector<bool>{true, false}));
    EXPECT_GT(ring_pixels(), 0);
}

// The live part is compared with the capacitor reference and with the 1000 ohm sample. The closer
// sample gives the score, so the hint must describe the difference from that sample.
TEST(TarnisWindowWalk, HintIsWorkedOutAgainstTheSampleThatGaveTheScore)
{
    // A reference far from the live part and a good sample close to it: the closest sample scores.
    WalkWindow w({{Part("capacitor", 1.0), 1000}}, false);
    TarnisWindow& window = *w.window;
    std::optional<ShownPair> last;
    QObject::connect(&window.cycle(), &MeasurementCycle::pair_shown, &window,
                     [&](const ShownPair& pair) { last = pair; });
    // A part that fails against either curve, but in another way than against the reference.
    test_measurer(window).model = "resistor";
    // Ten times the sample's 1000: far enough to fail, yet still closer to that resistor than to
    // the capacitor.
    test_measurer(window).nominal = 10000;
    ASSERT_TRUE(step_shown(window, 3));
    // These are optionals that may be empty, so they are checked before the code below
    // dereferences them.
    ASSERT_TRUE(last && last->verdict && last->test && last->ref && last->settings);
    ASSERT_NE(*last->verdict, core::measurementmanager::Verdict::pass) << *last->score;
    // Index 0 is the reference and index 1 the first added sample, the same order as in
    // point_samples().
    ASSERT_EQ(last->scored_sample, 1u) << "the sample, not the reference, is the closest";
    const auto& samples = window.cycle().point_samples();
    ASSERT_EQ(samples.size(), 2u);
    const auto against_sample =
        core::measurementmanager::fault_hint(samples[1], *last->settings, *last->test, *last->settings);
    const auto against_reference =
        core::measurementmanager::fault_hint(*last->ref, *last->settings, *last->test, *last->settings);
    // If both hints read the same, the label check below would pass whichever curve the window had
    // used.
    ASSERT_NE(core::measurementmanager::hint_text(against_sample),
              core::measurementmanager::hint_text(against_reference))
        << "the fixture must tell the two apart";
    auto hint = window.findChild<QLabel*>(QStringLiteral("hint_label"));
    ASSERT_NE(hint, nullptr);
    EXPECT_EQ(hint->text(), core::measurementmanager::hint_text(against_sample));

    // The recorded result keeps the same hint.
    action(window, "start_run_action")->trigger();
    ASSERT_TRUE(window.runs().recording());
    // The part is unchanged; new pairs are awaited so that the record is made from measurements
    // taken within the run.
    ASSERT_TRUE(step_shown(window, 3));
    action(window, "record_result_action")->trigger();
    const auto results = window.runs().results();
    ASSERT_EQ(results.size(), 1u);
    // The label is compared by its text, while the result stores a key made from the hint's kind.
    EXPECT_EQ(results[0].hint, core::measurementmanager::hint_key(against_sample.kind));
}

}  // namespace
}  // namespace tarnis::app
