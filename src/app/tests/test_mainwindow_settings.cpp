// The settings dialog's handlers of the main window: threshold field, settings files, Apply,
// auto-calibration, the optimal search, the auto-saved options file and the English catalogue.

#include "app/language.h"
#include "app/score.h"
#include "plot/ivcviewer.h"
#include "settings/settings.h"
#include "settings/settingswindow.h"
#include "window_fixture.h"

#include <QAction>
#include <QCoreApplication>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTranslator>

namespace tarnis::app {
namespace {

using namespace testing_support;
using core::elements::MeasurementSettings;
using core::elements::WorkMode;
using core::product::Parameter;
using tarnis::settings::Settings;

// Hands out the dialog's own line edit, so text set through it is what the Apply and step buttons
// then work on.
QLineEdit* threshold_field(const TarnisWindow& window)
{
    return window.settings_window().score_threshold_value_lineEdit();
}

// One window goes through the whole life of the threshold: typed text becomes a fraction only on
// Apply, the step buttons edit just the text, and a shown dialog writes the applied value back
// into the field. The blocks build on each other, since the fail threshold left by one is the
// starting state of the next.
TEST(TarnisWindowSettings, ThresholdFieldReadsStepsAndApplies)
{
    Sandbox sandbox;
    auto window = make_window(virtual_measurers(2));
    action(*window, "settings_mode_action")->trigger();
    EXPECT_TRUE(window->settings_window().isVisible());
    EXPECT_EQ(threshold_field(*window)->text(), QStringLiteral("50%")) << "the applied threshold at start";

    struct Read {
        const char* text;
        double value;
    };
    // The percent sign is optional and the number counts as percent either way, so "55%" and "55"
    // both give 0.55. An empty field reads as 0. The case "0" comes last, which leaves 0.0 applied
    // for the check after the stepping block.
    for (const Read& r : {Read{"55%", 0.55}, Read{"55", 0.55}, Read{"", 0.0}, Read{"100%", 1.0}, Read{"0", 0.0}}) {
        threshold_field(*window)->setText(QString::fromLatin1(r.text));
        press(*window, "apply_settings_push_button");
        EXPECT_DOUBLE_EQ(window->cycle().thresholds().fail, r.value) << r.text;
    }
    struct Step {
        const char* start;
        const char* button;
        const char* result;
    };
    // A step is 5 points and the result is held within 0 and 100: 3 - 5 = -2 shows as 0%, and 98 +
    // 5 = 103 shows as 100%. The two cases from 50% show the plain step.
    for (const Step& s :
         {Step{"3%", "score_threshold_button_minus", "0%"}, Step{"98%", "score_threshold_button_plus", "100%"},
          Step{"50%", "score_threshold_button_minus", "45%"}, Step{"50%", "score_threshold_button_plus", "55%"}}) {
        threshold_field(*window)->setText(QString::fromLatin1(s.start));
        press(*window, s.button);
        EXPECT_EQ(threshold_field(*window)->text(), QString::fromLatin1(s.result)) << s.start << " " << s.button;
    }
    // The 0.0 is left from the last typed case; the field itself reads 55% by now.
    EXPECT_DOUBLE_EQ(window->cycle().thresholds().fail, 0.0) << "stepping applies nothing";

    // An exact half rounds to the even neighbour when the dialog shows the applied threshold.
    window->cycle().set_thresholds(core::measurementmanager::Thresholds::from_fail(0.125));
    // Showing the dialog again refreshes the field from the cycle: 0.125 is 12.5 percent, which
    // becomes 12 and not 13.
    action(*window, "settings_mode_action")->trigger();
    EXPECT_EQ(threshold_field(*window)->text(), QStringLiteral("12%"));

    // An empty field applied makes every score bad.
    threshold_field(*window)->setText(QString());
    press(*window, "apply_settings_push_button");
    EXPECT_DOUBLE_EQ(window->cycle().thresholds().fail, 0.0);
    // The label is coloured when a pair is shown, so fresh pairs are awaited before the colour is
    // read.
    ASSERT_TRUE(step_shown(*window, 2));
    EXPECT_EQ(ScoreWrapper::shown_color(*window->findChild<QLabel*>(QStringLiteral("score_label"))),
              QColor(ScoreWrapper::bad_color));
    EXPECT_TRUE(window->settings_window().isVisible()) << "Apply does not close the dialog";
}

// The first window writes a settings file and is destroyed; a second one in the same sandbox loads
// it. The values chosen differ from the defaults, so finding them in the second window means that
// they came through the file.
TEST(TarnisWindowSettings, ExportedFileRestoresTheSetupOnApply)
{
    Sandbox sandbox;
    {
        auto window = make_window(virtual_measurers(2));
        Dialogs dialogs;
        dialogs.install(*window);
        ASSERT_TRUE(step_shown(*window));
        action(*window, "writing_mode_action")->trigger();
        click_option(*window, Parameter::voltage, "12v");
        click_option(*window, Parameter::frequency, "1khz");
        action(*window, "hide_curve_a_action")->setChecked(true);
        action(*window, "sound_enabled_action")->setChecked(true);
        action(*window, "settings_mode_action")->trigger();
        threshold_field(*window)->setText(QStringLiteral("30%"));
        // The scripted answer has to be queued before the press that opens the file dialog. It
        // carries no suffix, yet the file checked below is mysetup.ini, so the save handler adds
        // the suffix itself.
        dialogs.save_answers << QStringLiteral("mysetup");
        press(*window, "save_settings_push_button");
        // Comparing the whole list also proves that exactly one dialog was opened.
        EXPECT_EQ(dialogs.captions, QStringList{QStringLiteral("Сохранить файл")});
        ASSERT_TRUE(QFileInfo::exists(QStringLiteral("mysetup.ini")));
        // 30% was typed and goes into the file, while the cycle stays at its starting 0.5 because
        // Apply was not pressed.
        EXPECT_DOUBLE_EQ(window->cycle().thresholds().fail, 0.5) << "saving applies nothing";
        EXPECT_TRUE(dialogs.messages.empty());
    }
    QFile::remove(sandbox.auto_save_file());  // the options must come from the settings file
    auto window = make_window(virtual_measurers(2));
    Dialogs dialogs;
    dialogs.install(*window);
    ASSERT_TRUE(step_shown(*window));
    // Sound is switched off here so that finding it on after Apply can only be the work of the
    // loaded file.
    action(*window, "sound_enabled_action")->setChecked(false);
    action(*window, "settings_mode_action")->trigger();
    dialogs.open_answers << QStringLiteral("mysetup.ini");
    press(*window, "load_settings_push_button");
    // Loading is the first of two stages: the window holds the parsed settings and shows their
    // threshold in the field. Mode, options and menu states wait for Apply.
    ASSERT_NE(window->loaded_settings(), nullptr);
    EXPECT_EQ(threshold_field(*window)->text(), QStringLiteral("30%"));
    EXPECT_EQ(window->work_mode(), WorkMode::compare) << "loading applies nothing yet";

    press(*window, "apply_settings_push_button");
    EXPECT_EQ(window->work_mode(), WorkMode::write);
    EXPECT_TRUE(action(*window, "writing_mode_action")->isChecked());
    EXPECT_FALSE(action(*window, "comparing_mode_action")->isChecked());
    // The options must reach the measurers themselves and not only the option buttons: 12v arrives
    // as 12.0 volts and 1khz as 1000 hertz.
    for (const auto& m : window->msystem().measurers) {
        EXPECT_DOUBLE_EQ(m->get_settings().max_voltage, 12.0);
        EXPECT_EQ(m->get_settings().probe_signal_frequency, 1000);
    }
    const auto options = window->selected_options();
    EXPECT_EQ(options.at(Parameter::voltage), "12v");
    EXPECT_EQ(options.at(Parameter::frequency), "1khz");
    EXPECT_TRUE(action(*window, "hide_curve_a_action")->isChecked());
    EXPECT_FALSE(action(*window, "hide_curve_b_action")->isChecked());
    EXPECT_TRUE(action(*window, "sound_enabled_action")->isChecked());
    EXPECT_DOUBLE_EQ(window->cycle().thresholds().fail, 0.3);
    // The file was removed before this window was made, so its absence shows that neither loading
    // nor Apply created it again.
    EXPECT_FALSE(QFileInfo::exists(sandbox.auto_save_file())) << "a settings import writes no auto-saved options";
    ASSERT_TRUE(step_shown(*window));
    EXPECT_FALSE(window->test_curve_plot()->get_curve().has_value()) << "curve A hidden";
}

// Loaded settings are applied as a whole only while the dialog is left as the load set it.
// Stepping the threshold, or closing and reopening the dialog, drops the rest of the file, and
// Apply then takes the field alone.
TEST(TarnisWindowSettings, ApplyAfterAChangedFieldOrAReopenedDialogAppliesOnlyTheThreshold)
{
    Sandbox sandbox;
    Settings file_settings;
    // Voltage 12.0, testing mode and threshold 0.3 differ from the window's own 5.0, comparing
    // mode and 0.5, so a part of the file applied by mistake would show.
    file_settings.set_measurement_settings(MeasurementSettings(100000, 475.0, 12.0, 1000));
    file_settings.work_mode = WorkMode::test;
    file_settings.score_threshold = 0.3;
    file_settings.export_(QStringLiteral("setup.ini"));

    struct Case {
        const char* label;
        bool step;
        bool reopen;
        double threshold;
    };
    // "stepped" ends at 30% + 5% = 0.35. "reopened" ends at the file's own 0.3, so there only the
    // reopening can tell Apply to leave mode and voltage alone.
    for (const Case& c : {Case{"stepped", true, false, 0.35}, Case{"reopened", false, true, 0.3}}) {
        SCOPED_TRACE(c.label);
        auto window = make_window(virtual_measurers(1));
        Dialogs dialogs;
        dialogs.install(*window);
        action(*window, "settings_mode_action")->trigger();
        dialogs.open_answers << QStringLiteral("setup.ini");
        press(*window, "load_settings_push_button");
        ASSERT_EQ(threshold_field(*window)->text(), QStringLiteral("30%"));
        if (c.step)
            press(*window, "score_threshold_button_plus");
        if (c.reopen) {
            press(*window, "cancel_push_button");
            action(*window, "settings_mode_action")->trigger();
            // Reopening puts the applied threshold back into the field, so the file's value is
            // typed in again to make the text the same as just after loading.
            threshold_field(*window)->setText(QStringLiteral("30%"));
        }
        press(*window, "apply_settings_push_button");
        EXPECT_DOUBLE_EQ(window->cycle().thresholds().fail, c.threshold);
        EXPECT_EQ(window->work_mode(), WorkMode::compare);
        EXPECT_DOUBLE_EQ(window->msystem().get_settings().max_voltage, 5.0);
    }

    // A file that is no complete settings file is refused when loaded.
    auto window = make_window(virtual_measurers(1));
    Dialogs dialogs;
    dialogs.install(*window);
    // The text is valid INI with a threshold but lacks the other settings. It must be refused as a
    // whole: one error message with a detail, and no loaded settings kept.
    write_text(QStringLiteral("broken.ini"), "[General]\nscore_threshold = 0.20\n");
    dialogs.open_answers << QStringLiteral("broken.ini");
    press(*window, "load_settings_push_button");
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].title, QStringLiteral("Ошибка"));
    EXPECT_FALSE(dialogs.messages[0].detail.isEmpty());
    EXPECT_EQ(window->loaded_settings(), nullptr);
}

// Records what the auto-saved options file holds when its settings arrive.
class Snooping : public IVMeasurerVirtual {
public:
    // Must be set before the measurer is given to a window, since it is read on every set_settings
    // call.
    QString path;
    // One entry per set_settings call, in order of arrival.
    std::vector<QByteArray> seen;
    void set_settings(const MeasurementSettings& settings) override
    {
        // The file is read before the settings are passed on, so the entry shows what was on disk
        // at the moment they arrived.
        seen.push_back(read_all(path));
        IVMeasurerVirtual::set_settings(settings);
    }
};

TEST(TarnisWindowSettings, OptionClickWritesTheAutoSavedFileReadAtTheNextStart)
{
    Sandbox sandbox;
    // The whole file is compared byte for byte, so the section name, the key order and the closing
    // blank line count too. Only the voltage is clicked; the other two options are the ones
    // already selected.
    const QByteArray expected = "[DEFAULT]\nfrequency = 100hz\nsensitive = high\nvoltage = 12v\n\n";
    {
        auto snoop = std::make_shared<Snooping>();
        snoop->path = sandbox.auto_save_file();
        auto window = make_window({snoop});
        ASSERT_TRUE(step_shown(*window));
        // Drops entries from the window's start, so the single entry expected below belongs to the
        // click.
        snoop->seen.clear();
        click_option(*window, Parameter::voltage, "12v");
        ASSERT_EQ(snoop->seen.size(), 1u);
        EXPECT_EQ(snoop->seen[0], expected) << "written before the settings reach the measurer";
        EXPECT_EQ(read_all(sandbox.auto_save_file()), expected);

        // Programmatic selections write nothing.
        window->select_options({{Parameter::voltage, "5v"}});
        EXPECT_EQ(read_all(sandbox.auto_save_file()), expected);
    }
    {
        // A new window in the same sandbox finds the file at its start and passes 12 volts to both
        // measurers without a click.
        auto window = make_window(virtual_measurers(2));
        for (const auto& m : window->msystem().measurers)
            EXPECT_DOUBLE_EQ(m->get_settings().max_voltage, 12.0);
        EXPECT_EQ(window->selected_options().at(Parameter::voltage), "12v");
    }
    struct Bad {
        const char* label;
        const char* text;
    };
    // A faulty file is dropped as a whole. In "missing key" the voltage of 12v is valid by itself,
    // yet the window starts with its default of 5v.
    for (const Bad& b :
         {Bad{"unknown option", "[DEFAULT]\nfrequency = 100hz\nsensitive = high\nvoltage = 99v\n"},
          Bad{"missing key", "[DEFAULT]\nfrequency = 100hz\nvoltage = 12v\n"}, Bad{"not INI", "voltage = 12v\n"}}) {
        SCOPED_TRACE(b.label);
        write_text(sandbox.auto_save_file(), b.text);
        auto window = make_window(virtual_measurers(1));
        EXPECT_DOUBLE_EQ(window->msystem().get_settings().max_voltage, 5.0);
        EXPECT_EQ(window->selected_options().at(Parameter::voltage), "5v");
    }
}

TEST(TarnisWindowSettings, UnwritableAutoSavedFileIsReportedAndTheClickStillApplies)
{
    Sandbox sandbox;
    auto window = make_window(virtual_measurers(2));
    Dialogs dialogs;
    dialogs.install(*window);
    // The path is changed only after the window has started, so the failure belongs to the click
    // alone. Its directory does not exist, which makes the write fail.
    TarnisWindow::set_auto_save_file(QDir(sandbox.root()).filePath(QStringLiteral("missing/auto.ini")).toStdString());
    click_option(*window, Parameter::voltage, "12v");
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].title, QStringLiteral("Ошибка"));
    EXPECT_FALSE(dialogs.messages[0].detail.isEmpty());
    for (const auto& m : window->msystem().measurers)
        EXPECT_DOUBLE_EQ(m->get_settings().max_voltage, 12.0);
    // A failed write to disk is the operator's message only; it must not count as a device error,
    // which would lead to reconnecting.
    EXPECT_TRUE(window->device_errors_handler().all_ok());
}

// A virtual measurer that counts its calibrations and can be told to fail like a real device.
class Calibrating : public IVMeasurerVirtual {
public:
    int calibrations = 0;
    bool fail = false;
    void calibrate() override
    {
        // Throws before counting, so calibrations holds successful runs only.
        if (fail)
            throw RuntimeError("calibration failed");
        ++calibrations;
    }
};

TEST(TarnisWindowSettings, CalibrationAndOptimalSearch)
{
    Sandbox sandbox;
    auto a = std::make_shared<Calibrating>();
    auto b = std::make_shared<Calibrating>();
    b->nominal = 1000;
    auto window = make_window({a, b});
    ASSERT_TRUE(step_shown(*window));
    press(*window, "auto_calibration_push_button");
    EXPECT_EQ(a->calibrations, 1);
    EXPECT_EQ(b->calibrations, 1);

    action(*window, "search_optimal_action")->trigger();
    // The test does not fix which settings the search finds. It requires that both measurers end
    // with the same ones and that the option buttons name them.
    const MeasurementSettings found = a->get_settings();
    EXPECT_EQ(b->get_settings(), found);
    const auto options = window->selected_options();
    for (const auto& [parameter, name] : window->product().settings_to_options(found))
        EXPECT_EQ(options.at(parameter), name);
    EXPECT_FALSE(QFileInfo::exists(sandbox.auto_save_file())) << "the search writes no auto-saved options";

    // One failing measurer of the two is enough to put the window into the error state.
    a->fail = true;
    press(*window, "auto_calibration_push_button");
    EXPECT_FALSE(window->device_errors_handler().all_ok()) << "a device failure leads to reconnecting";
}

TEST(TarnisWindowSettings, EnglishCatalogueTranslatesTheWindows)
{
    Sandbox sandbox;
    QTranslator translator;
    // The path is relative, so the result depends on the directory the test runs in.
    ASSERT_TRUE(translator.load(QStringLiteral("gui/super_translate_en.qm")));
    QCoreApplication::installTranslator(&translator);
    // The translator and the language are set before the window is made, so its texts are already
    // English when it is built.
    set_language(Language::en);
    auto window = make_window(virtual_measurers(1));
    Dialogs dialogs;
    dialogs.install(*window);
    EXPECT_EQ(action(*window, "comparing_mode_action")->text(), QStringLiteral("Compare"));
    EXPECT_EQ(action(*window, "open_file_action")->text(), QStringLiteral("Open board"));
    EXPECT_EQ(window->settings_window().button(QStringLiteral("apply_settings_push_button"))->text(),
              QStringLiteral("Apply"));
    EXPECT_EQ(QCoreApplication::translate("t", "Перейти"), QStringLiteral("Go"));
    // Writing mode with one added point gives two points without measurements, so saving is
    // refused and the message names both indexes.
    action(*window, "writing_mode_action")->trigger();
    action(*window, "new_point_action")->trigger();
    action(*window, "save_file_action")->trigger();
    EXPECT_EQ(dialogs.last_text(), QStringLiteral("Points 0, 1 have no stored measurements. To save a test plan, "
                                                  "every point must have a stored measurement"));
    EXPECT_EQ(dialogs.messages.back().title, QStringLiteral("Error"));
    // Translator and language belong to the whole process and would leak into later tests. The
    // checks after installation are EXPECTs, which do not return early, so this cleanup is
    // reached.
    QCoreApplication::removeTranslator(&translator);
    set_language(Language::ru);
}

}  // namespace
}  // namespace tarnis::app
