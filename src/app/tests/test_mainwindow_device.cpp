// The main window with a hardware measurer on the stand-in instrument library: unplugging the
// instrument (its port file removed) and plugging it back.

#include "app/boardwindow.h"
#include "app/score.h"
#include "boardscene/boardview.h"
#include "core/filemanager/boardfiles.h"
#include "core/ivmeasurer/halmer.h"
#include "plot/ivcviewer.h"
#include "settings/settings.h"
#include "settings/settingswindow.h"
#include "window_fixture.h"

#include <QFile>
#include <QPushButton>
#include <QRadioButton>
#include <QTextStream>

namespace tarnis::app {
namespace {

using namespace testing_support;
using core::elements::MeasurementSettings;
using core::product::Parameter;

/// A hardware measurer that counts its reads and reconnect attempts.
class CountingHalmer : public Counting<core::ivmeasurer::IVMeasurerHalmer> {
public:
    using Counting::Counting;
    // Counts calls to reconnect(), whatever their outcome; the log test waits on it to know how
    // many attempts have gone by without the port.
    int reconnect_attempts = 0;
    bool reconnect() override
    {
        // Counted before the base call, so an attempt that fails or throws is in the number too.
        ++reconnect_attempts;
        return Counting::reconnect();
    }
};

// Creates `path` as an empty file, or empties an existing one, because WriteOnly truncates. The
// file is closed when `file` goes out of scope; false means it could not be opened.
bool touch(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly);
}

/// Writes the stand-in's control file beside `port`: `text` after a line that makes each
/// measurement complete as soon as it starts (the tests step the cycle, they do not wait).
void control(const QString& port, const QByteArray& text = {})
{
    // WriteOnly replaces the former content, so a call with empty text also takes back a failure
    // ordered by an earlier call.
    QFile file(port + QStringLiteral(".ctl"));
    // A failed ASSERT returns from this helper, not from the test that called it.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("settle = 0\n" + text);
}

// Takes one window through loss and return of the port. The 12 V option is chosen before the loss,
// so finding 12 V in the measurer afterwards shows that the reconnect applies the window's options
// and not the defaults.
TEST(TarnisWindowDevice, UnplugShowsNoConnectionAndReplugResumesWithTheWindowsOptions)
{
    Sandbox sandbox;
    const QString port = sandbox.root() + QStringLiteral("/ttyTEST");
    // The port file has to exist before the measurer is built on it, and the control file before
    // the first measurement.
    ASSERT_TRUE(touch(port));
    control(port);
    auto measurer = std::make_shared<CountingHalmer>("com://" + port.toStdString(), "test",
                                                     tarnis::testing::dist_path("cur.ini"), true);
    auto window = make_window({measurer});
    ASSERT_TRUE(step_shown(*window, 2));
    EXPECT_TRUE(window->test_curve_plot()->get_curve().has_value());

    // An option chosen in the window, to be applied again after the reconnect.
    QRadioButton* twelve = nullptr;
    // If no option has this name, `twelve` stays null and the assertion below ends the test before
    // the click.
    for (const auto& [name, b] : window->option_buttons(Parameter::voltage))
        if (name == "12v")
            twelve = b;
    ASSERT_NE(twelve, nullptr);
    twelve->click();
    ASSERT_TRUE(step_shown(*window));
    EXPECT_DOUBLE_EQ(measurer->get_settings().max_voltage, 12.0);

    ASSERT_TRUE(QFile::remove(port));
    // The wait is for the text on the plot, so the checks after it look at a window that has
    // already reacted to the loss.
    ASSERT_TRUE(step_until(*window, [&] { return !window->plot()->center_text().isEmpty(); }));
    EXPECT_EQ(window->plot()->center_text(), QStringLiteral("НЕТ ПОДКЛЮЧЕНИЯ"));
    EXPECT_FALSE(window->test_curve_plot()->get_curve().has_value());
    EXPECT_EQ(window->score_wrapper().get_score(), QStringLiteral("-"));
    EXPECT_FALSE(window->device_errors_handler().all_ok());

    ASSERT_TRUE(touch(port));
    // The loop is stepped until a reconnect attempt finds the port file again; nothing in the test
    // calls reconnect() itself.
    ASSERT_TRUE(step_until(*window, [&] { return window->device_errors_handler().all_ok(); }));
    EXPECT_TRUE(window->plot()->center_text().isEmpty());
    EXPECT_DOUBLE_EQ(measurer->get_settings().max_voltage, 12.0) << "the window's options again";
    // Both counters are copied here, right after the reconnect, to measure what the next shown set
    // costs. With reads at 10, the set must appear at 12: one read is dropped and the following
    // one is shown.
    const int reads = measurer->reads;
    const auto shown = window->shown_curve_sets();
    ASSERT_TRUE(step_until(*window, [&] { return window->shown_curve_sets() > shown; }));
    EXPECT_EQ(measurer->reads, reads + 2) << "one pair dropped after the reconnect";
    EXPECT_TRUE(window->test_curve_plot()->get_curve().has_value());
}

/// A hardware measurer on a stand-in port file in the sandbox, and its window.
struct StandinWindow {
    // The order matters: port file, control file, measurer, window, dialogs. Checks are EXPECT
    // because a fatal assertion returns from its function, which GoogleTest does not allow in a
    // constructor.
    explicit StandinWindow(const Sandbox& sandbox) : port(sandbox.root() + QStringLiteral("/ttyTEST"))
    {
        EXPECT_TRUE(touch(port));
        control("");
        measurer = std::make_shared<CountingHalmer>("com://" + port.toStdString(), "test",
                                                    tarnis::testing::dist_path("cur.ini"), true);
        window = make_window({measurer});
        dialogs.install(*window);
        EXPECT_TRUE(step_shown(*window, 2));
    }
    /// Writes the stand-in's control file beside the port (measurements complete at once).
    void control(const QByteArray& text) const { app::control(port, text); }

    QString port;
    // Shared with the window, so a test can read the settings and counters of the measurer that
    // the window is using.
    std::shared_ptr<CountingHalmer> measurer;
    std::unique_ptr<TarnisWindow> window;
    Dialogs dialogs;
};

// Triggers the commands right after the port is removed, with no stepping of the cycle in between,
// so the loss can first come to light inside a command. None may throw or open a message box, and
// the plan must keep its points.
TEST(TarnisWindowDevice, UnpluggedDuringPointModeAndBoardActionsTheProgramGoesOnWithThePlan)
{
    Sandbox sandbox;
    StandinWindow s(sandbox);
    TarnisWindow& window = *s.window;
    action(window, "writing_mode_action")->trigger();
    action(window, "save_point_action")->trigger();
    action(window, "new_point_action")->trigger();
    ASSERT_EQ(window.measurement_plan().all_pins().size(), 2u);

    ASSERT_TRUE(QFile::remove(s.port));
    // Every command that shows a point or changes the mode or the board, one after the other.
    const char* commands[] = {"next_point_action",     "last_point_action",   "testing_mode_action",
                              "comparing_mode_action", "writing_mode_action", "save_point_action",
                              "new_point_action"};
    // writing_mode_action stands before the save and new point commands in the list because those
    // two are enabled in writing mode alone.
    for (const char* name : commands)
        EXPECT_NO_THROW(action(window, name)->trigger()) << name;
    EXPECT_NO_THROW(emit window.board_window().workspace()->on_right_click(QPointF(3, 4)));
    // Two points from before the loss, one from new_point_action and one from the right click make
    // 4.
    EXPECT_EQ(window.measurement_plan().all_pins().size(), 4u) << "the plan is intact";
    EXPECT_NE(window.measurement_plan().all_pins()[0]->get_reference_measurement(), nullptr);
    EXPECT_TRUE(s.dialogs.messages.empty()) << "device failures are never message boxes";

    ASSERT_TRUE(step_until(window, [&] { return window.plot()->center_text() == QStringLiteral("НЕТ ПОДКЛЮЧЕНИЯ"); }));
    // A new board while the instrument is lost.
    s.dialogs.question_answer = TarnisWindow::kNoSaveResult;
    // The question is answered with "do not save" and the new board gets a file name; with no name
    // the current board would stay.
    s.dialogs.save_answers << sandbox.root() + QStringLiteral("/fresh.uzf");
    EXPECT_NO_THROW(action(window, "new_file_action")->trigger());
    EXPECT_EQ(window.measurement_plan().all_pins().size(), 1u);
    EXPECT_TRUE(window.isVisible());

    ASSERT_TRUE(touch(s.port));
    ASSERT_TRUE(step_until(window, [&] { return window.device_errors_handler().all_ok(); }));
    ASSERT_TRUE(step_shown(window));
}

// Brings the same refused frequency to the instrument in two ways, through a stored point and
// through a settings file. Both times one message must name it, the former settings must stay in
// force and the refusal must not count as a lost connection.
TEST(TarnisWindowDevice, SettingsTheInstrumentRefusesAreNamedAndThoseInForceStay)
{
    Sandbox sandbox;
    StandinWindow s(sandbox);
    TarnisWindow& window = *s.window;
    const MeasurementSettings before = s.measurer->get_settings();

    // A board whose point was stored with a probe frequency above the instrument's range (settings
    // no measurer can take, such as a sampling rate under 5 × the frequency, are refused when the
    // board is read).
    core::elements::Board board({core::elements::Element({std::make_shared<core::elements::Pin>(1.0, 2.0)})});
    const core::elements::IVCurve curve{{-1.0, 0.0, 1.0}, {-0.001, 0.0, 0.001}};
    // The sampling rate 2000000 is ten times the frequency 200000, above the required five times
    // (1000000), so reading the board accepts the settings and the refusal is left to the
    // instrument.
    board.elements[0].pins[0]->set_reference_measurement(core::elements::Measurement(
        MeasurementSettings(2000000, 475, 5, 200000), curve, std::nullopt, std::nullopt, true));
    const QString path = sandbox.root() + QStringLiteral("/refused.uzf");
    core::filemanager::save_board_to_veze(path.toStdString(), board);
    s.dialogs.open_answers << path;
    action(window, "open_file_action")->trigger();
    // Opening the board brings no message yet; the point's settings go to the instrument on
    // entering testing mode.
    ASSERT_TRUE(s.dialogs.messages.empty()) << s.dialogs.last_text().toStdString();

    EXPECT_NO_THROW(action(window, "testing_mode_action")->trigger());
    // Asserted, not just expected, because the next lines index the first message.
    ASSERT_EQ(s.dialogs.messages.size(), 1u);
    EXPECT_EQ(s.dialogs.messages[0].text, QStringLiteral("Измеритель не принял настройки"));
    EXPECT_TRUE(s.dialogs.messages[0].detail.contains(QStringLiteral("probe signal frequency 200000 Hz")));
    EXPECT_TRUE(s.dialogs.messages[0].detail.contains(QStringLiteral("Invalid value for probe signal frequency")));
    EXPECT_EQ(s.measurer->get_settings(), before);
    EXPECT_EQ(window.ref_curve(), curve) << "the point's reference is shown all the same";
    // A refused value is reported to the user but does not start the reconnecting that a device
    // failure does.
    EXPECT_TRUE(window.device_errors_handler().all_ok());

    // Apply of a settings file with the same refused frequency.
    action(window, "comparing_mode_action")->trigger();
    const QString ini = sandbox.root() + QStringLiteral("/refused.ini");
    {
        tarnis::settings::Settings file;
        file.set_measurement_settings(MeasurementSettings(2000000, 475, 5, 200000));  // frequency = 200000, 2000000
        file.export_(ini);
    }
    action(window, "settings_mode_action")->trigger();
    s.dialogs.open_answers << ini;
    window.settings_window().button(QStringLiteral("load_settings_push_button"))->click();
    // A loaded settings object shows that reading the file succeeded, so the refusal that follows
    // comes from Apply. The streamed text is evaluated on failure alone, and the list then still
    // holds the first message.
    ASSERT_NE(window.loaded_settings(), nullptr)
        << s.dialogs.last_text().toStdString() << s.dialogs.messages.back().detail.toStdString();
    EXPECT_NO_THROW(window.settings_window().button(QStringLiteral("apply_settings_push_button"))->click());
    // The message from testing mode is still in the list, so 2 means that Apply added exactly one
    // and loading added none.
    ASSERT_EQ(s.dialogs.messages.size(), 2u);
    EXPECT_EQ(s.dialogs.messages[1].text, QStringLiteral("Измеритель не принял настройки"));
    EXPECT_EQ(s.measurer->get_settings(), before);
    ASSERT_TRUE(step_shown(window));
}

// Runs the same loss and recovery for three different failing calls on one window, so each pass
// also starts from a window that has already reconnected.
TEST(TarnisWindowDevice, ResultCodesOfDeviceCallsLeadToReconnecting)
{
    Sandbox sandbox;
    StandinWindow s(sandbox);
    TarnisWindow& window = *s.window;
    // The stand-in refuses the first calls of every new connection: the window keeps losing and
    // reconnecting, and never ends; once the instrument answers again it measures again.
    for (const char* control : {"fail = trevo_check_measurement_status -3 1\n", "fail = trevo_get_measurement -2 1\n",
                                "fail = trevo_set_measurement_settings -3 2\n"}) {
        SCOPED_TRACE(control);
        s.control(control);
        // The settings call is made when settings change, so this case needs an option click to
        // reach the failure; the other two fail in the course of measuring.
        if (QByteArray(control).contains("set_measurement"))
            click_option(window, Parameter::voltage, "12v");
        // The loss must be seen before the failure is withdrawn; clearing the control file earlier
        // could let the pass go by without a failure.
        ASSERT_TRUE(step_until(window, [&] { return !window.device_errors_handler().all_ok(); }));
        s.control("");
        ASSERT_TRUE(step_until(window, [&] { return window.device_errors_handler().all_ok(); }));
        ASSERT_TRUE(step_shown(window));
    }
    EXPECT_TRUE(s.dialogs.messages.empty());
    // The call that failed in the last pass was the one carrying 12 V, so the value can have
    // arrived only through a later connection.
    EXPECT_DOUBLE_EQ(s.measurer->get_settings().max_voltage, 12.0) << "the reconnect applies the chosen options";
}

// Changes the current point while the port is gone. The window must show the new point's reference
// and options without the device, and the reconnect must then use that point's settings, not those
// in force at the loss.
TEST(TarnisWindowDevice, MovingToAPointWhileUnpluggedShowsItsReferenceAndReconnectsWithItsSettings)
{
    Sandbox sandbox;
    StandinWindow s(sandbox);
    TarnisWindow& window = *s.window;
    // Two points stored with different settings and curves.
    core::elements::Board board({core::elements::Element(
        {std::make_shared<core::elements::Pin>(1.0, 1.0), std::make_shared<core::elements::Pin>(2.0, 2.0)})});
    // The curves span 1 V and 3 V to either side, so a reference left over from the other point
    // cannot pass for the right one.
    const core::elements::IVCurve first{{-1.0, 0.0, 1.0}, {-0.001, 0.0, 0.001}};
    const core::elements::IVCurve second{{-3.0, 0.0, 3.0}, {-0.0001, 0.0, 0.0001}};
    const MeasurementSettings first_settings(10000, 475, 5, 100);
    const MeasurementSettings second_settings(10000, 4750, 12, 100);
    board.elements[0].pins[0]->set_reference_measurement(
        core::elements::Measurement(first_settings, first, std::nullopt, std::nullopt, true));
    board.elements[0].pins[1]->set_reference_measurement(
        core::elements::Measurement(second_settings, second, std::nullopt, std::nullopt, true));
    const QString path = sandbox.root() + QStringLiteral("/two.uzf");
    core::filemanager::save_board_to_veze(path.toStdString(), board);
    ASSERT_TRUE(window.open_board(path));
    action(window, "testing_mode_action")->trigger();
    ASSERT_TRUE(step_shown(window, 2));
    EXPECT_EQ(window.ref_curve(), first);

    ASSERT_TRUE(QFile::remove(s.port));
    ASSERT_TRUE(step_until(window, [&] { return !window.device_errors_handler().all_ok(); }));
    action(window, "next_point_action")->trigger();
    // Point numbers start at 0, so the second point is shown as 1.
    EXPECT_EQ(field(window, "num_point_line_edit")->text(), QStringLiteral("1"));
    EXPECT_EQ(window.ref_curve(), second) << "the new point's reference at once";
    EXPECT_EQ(window.selected_options().at(Parameter::voltage), "12v");

    ASSERT_TRUE(touch(s.port));
    ASSERT_TRUE(step_until(window, [&] { return window.device_errors_handler().all_ok(); }));
    EXPECT_EQ(s.measurer->get_settings(), second_settings) << "the reconnect applies the point's settings";
    ASSERT_TRUE(step_shown(window));
    EXPECT_EQ(window.ref_curve(), second);
    EXPECT_TRUE(window.reference_curve_plot()->get_curve().has_value());
}

// Where keep_line puts its lines, or null when nothing is collected. It is a global because
// qInstallMessageHandler takes a plain function pointer, which cannot carry captured state.
std::vector<QString>* log_lines = nullptr;

void keep_line(QtMsgType, const QMessageLogContext&, const QString& text)
{
    if (log_lines)
        log_lines->push_back(text);
}

// Collects the log over at least 30 failed attempts and one successful reconnect, then counts
// lines by their wording. Changing these log texts in the program means changing them here.
TEST(TarnisWindowDevice, AnUnpluggedInstrumentIsLoggedOnceNotOnEveryAttempt)
{
    Sandbox sandbox;
    StandinWindow s(sandbox);
    std::vector<QString> lines;
    // The target is set before the handler is installed, so no line logged from then on is lost.
    log_lines = &lines;
    const auto previous = qInstallMessageHandler(keep_line);
    ASSERT_TRUE(QFile::remove(s.port));
    // A reference, so the condition below sees the live counter, while `start` keeps its present
    // value. Starting from 1, the wait ends at 31.
    const auto& reconnects = s.measurer->reconnect_attempts;
    const int start = reconnects;
    ASSERT_TRUE(step_until(*s.window, [&] { return reconnects >= start + 30; }));
    ASSERT_TRUE(touch(s.port));
    ASSERT_TRUE(step_until(*s.window, [&] { return s.window->device_errors_handler().all_ok(); }));
    qInstallMessageHandler(previous);
    log_lines = nullptr;
    int no_device = 0, lost = 0, restored = 0;
    for (const auto& line : lines) {
        // Each comparison gives a bool that adds 0 or 1, so these are counts of matching lines.
        no_device += line.startsWith(QStringLiteral("No device on"));
        lost += line.contains(QStringLiteral("connection lost"));
        restored += line.contains(QStringLiteral("connection restored"));
    }
    // The missing device may go unmentioned or be named once, whereas the loss and the recovery
    // must each be logged exactly once.
    EXPECT_LE(no_device, 1);
    EXPECT_EQ(lost, 1);
    EXPECT_EQ(restored, 1);
}

}  // namespace
}  // namespace tarnis::app
