// The main window with virtual measurers, its cycle stepped by hand: construction, curves and
// scores, the skip rule of option clicks, freezing and hiding, markers, screenshot, About box,
// resizing and the reconnect loop; and a window on Qt's own timers running by itself.

#include "app/boardwindow.h"
#include "app/language.h"
#include "app/score.h"
#include "plot/ivcviewer.h"
#include "window_fixture.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTimer>
#include <QToolBar>
#include <QUrl>

#include <cmath>

namespace tarnis::app {
namespace {

using namespace testing_support;
using core::elements::MeasurementSettings;
using core::product::Parameter;

// The percentage as the window writes it. With the default rounding mode nearbyint() takes halves
// to the even number, so 0.125 gives 12% and 0.375 gives 38%; another rounding here would make
// comparisons fail now and then.
QString score_percent(double score)
{
    return QString::number(static_cast<long long>(std::nearbyint(score * 100.0))) + QStringLiteral("%");
}

TEST(TarnisWindowTest, BuildsFromTheFormInComparisonMode)
{
    Sandbox sandbox;
    auto window = make_window(virtual_measurers(2));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Tarnis 1.1.4[*]")) << "no board file yet";
    EXPECT_FALSE(window->isWindowModified());
    EXPECT_EQ(window->work_mode(), core::elements::WorkMode::compare);
    EXPECT_TRUE(action(*window, "comparing_mode_action")->isChecked());
    EXPECT_FALSE(action(*window, "writing_mode_action")->isChecked());
    // Editing the plan belongs to the writing mode, so these actions are off right after the
    // start.
    for (const char* name :
         {"last_point_action", "next_point_action", "new_point_action", "save_point_action", "add_board_image_action"})
        EXPECT_FALSE(action(*window, name)->isEnabled()) << name;
    // Curve B belongs to the second measurer; with a single one this action is disabled.
    EXPECT_TRUE(action(*window, "freeze_curve_b_action")->isEnabled());

    // The point number field sits in toolBar_test right before next_point_action.
    auto bar = window->findChild<QToolBar*>(QStringLiteral("toolBar_test"));
    ASSERT_NE(bar, nullptr);
    auto field = window->findChild<QLineEdit*>(QStringLiteral("num_point_line_edit"));
    ASSERT_NE(field, nullptr);
    EXPECT_FALSE(field->isEnabled());
    EXPECT_EQ(field->width(), 40);
    const auto actions = bar->actions();
    const int next = actions.indexOf(action(*window, "next_point_action"));
    // indexOf() gives -1 for an absent action and 0 for the first place; both are ruled out before
    // actions[next - 1] is read.
    ASSERT_GT(next, 0);
    EXPECT_EQ(bar->widgetForAction(actions[next - 1]), field);

    // One button per option in product order, Russian labels, the settings in force selected,
    // the plot scaled for them (virtual default: 100 Hz, 5 V, 475 Ohm).
    const auto& options = window->product().get_all_available_options();
    for (auto parameter : core::product::all_parameters()) {
        const auto& buttons = window->option_buttons(parameter);
        const auto& expected = options.at(parameter).options;
        // Must be equal before the loop, which uses one index for both lists.
        ASSERT_EQ(buttons.size(), expected.size());
        for (std::size_t i = 0; i < buttons.size(); ++i) {
            EXPECT_EQ(buttons[i].first, expected[i].name);
            EXPECT_EQ(buttons[i].second->text().toStdString(), expected[i].label_ru);
        }
    }
    const auto selected = window->selected_options();
    EXPECT_EQ(selected.at(Parameter::frequency), "100hz");
    EXPECT_EQ(selected.at(Parameter::voltage), "5v");
    EXPECT_EQ(selected.at(Parameter::sensitive), "high");
    // Belongs to the 5 V setting. The option click test sees both pairs of numbers change with 12
    // V.
    EXPECT_EQ(window->plot()->get_scale(), std::make_pair(6.0, 15.0));
    EXPECT_EQ(window->plot()->get_min_borders(), std::make_pair(1.5, 5.0));
}

TEST(TarnisWindowTest, OnQtTimersTheCycleRunsByItself)
{
    // The program's own construction: the cycle on Qt timers, the measurers on the system clock.
    // Real time is what this checks.
    Sandbox sandbox;
    TarnisWindow window(std::make_shared<MeasurementSystem>(virtual_measurers(2)),
                        std::make_unique<core::product::Tarnis>());
    window.show();
    // Three sets and not one: the first could come from a single start, further ones only if the
    // cycle goes on scheduling itself.
    ASSERT_TRUE(tarnis::testing::wait_until([&] { return window.shown_curve_sets() >= 3; }));
    EXPECT_TRUE(window.test_curve_plot()->get_curve().has_value());
    EXPECT_TRUE(window.reference_curve_plot()->get_curve().has_value());
}

TEST(TarnisWindowTest, BoardWindowStartsWithOneEmptyPointAndClosesWithTheWindow)
{
    Sandbox sandbox;
    auto window = make_window(virtual_measurers(1));
    auto& board = window->board_window();
    EXPECT_EQ(board.windowTitle(), QStringLiteral("Tarnis - Board"));
    EXPECT_EQ(board.size(), QSize(600, 600));
    const auto& pins = window->measurement_plan().all_pins();
    ASSERT_EQ(pins.size(), 1u);
    EXPECT_EQ(pins[0]->x, 0.0);
    EXPECT_EQ(pins[0]->y, 0.0);
    EXPECT_TRUE(pins[0]->measurements.empty());
    EXPECT_FALSE(window->measurement_plan().has_image());
    EXPECT_EQ(window->findChild<QLineEdit*>(QStringLiteral("num_point_line_edit"))->text(), QStringLiteral("0"));

    // Shown explicitly, so that the check after closing proves that the main window took it along.
    board.show();
    ASSERT_TRUE(board.isVisible());
    window->close();
    EXPECT_FALSE(board.isVisible());
    EXPECT_FALSE(window->isVisible());
}

TEST(TarnisWindowTest, EnglishLabelsWithTheEnglishLanguage)
{
    Sandbox sandbox;
    set_language(Language::en);
    // Labels are chosen while the window is built. The language is process-wide, so it is set back
    // at once for the other tests, and the buttons still keep their English text.
    auto window = make_window(virtual_measurers(1));
    set_language(Language::ru);
    const auto& expected = window->product().get_all_available_options().at(Parameter::voltage).options;
    EXPECT_EQ(window->option_buttons(Parameter::voltage)[0].second->text().toStdString(), expected[0].label_en);
}

TEST(TarnisWindowTest, OneMeasurerDrawsOnlyTheTestCurveWithoutScore)
{
    Sandbox sandbox;
    auto window = make_window(virtual_measurers(1));
    ASSERT_TRUE(step_shown(*window, 2));
    EXPECT_TRUE(window->test_curve_plot()->get_curve().has_value());
    EXPECT_FALSE(window->reference_curve_plot()->get_curve().has_value());
    // A score needs two curves, so a dash stands in its place.
    EXPECT_EQ(window->score_wrapper().get_score(), QStringLiteral("-"));
    EXPECT_FALSE(action(*window, "freeze_curve_b_action")->isEnabled());
    EXPECT_FALSE(action(*window, "hide_curve_b_action")->isEnabled());
    // Freezing the missing measurer does nothing.
    action(*window, "freeze_curve_b_action")->setChecked(true);
    // setChecked() also works on a disabled action, so the handler runs although the operator
    // could not click it. A further shown set proves that the cycle went on.
    EXPECT_TRUE(step_shown(*window));
}

TEST(TarnisWindowTest, TwoMeasurersScoreReferenceAgainstTest)
{
    struct Case {
        const char* label;
        double ref_nominal;
    };
    for (const Case& c : {Case{"same resistor", 1000.0}, Case{"different resistor", 100.0}}) {
        SCOPED_TRACE(c.label);
        Sandbox sandbox;
        auto measurers = virtual_measurers(2);
        // Changed before the window exists, so that the very first curves already come from this
        // resistor.
        std::static_pointer_cast<IVMeasurerVirtual>(measurers[1])->nominal = c.ref_nominal;
        auto window = make_window(measurers);
        ASSERT_TRUE(step_shown(*window, 2));
        const auto test = window->test_curve_plot()->get_curve();
        const auto ref = window->reference_curve_plot()->get_curve();
        ASSERT_TRUE(test && ref);
        // The plots draw the same curves the window keeps for scoring, each in its own place and
        // not swapped.
        EXPECT_EQ(test->voltages, window->test_curve()->voltages);
        EXPECT_EQ(ref->voltages, window->ref_curve()->voltages);

        // The same score from a comparator of our own, with the product's floors, reference first.
        core::measurementmanager::IVCComparator comparator;
        const auto settings = window->msystem().get_settings();
        // The noise floors depend on the settings. Without the same floors the comparator would
        // give another score than the window.
        const auto [v, i] = window->product().adjust_noise_amplitude(settings);
        comparator.set_min_ivc(v, i);
        const double score = comparator.compare_ivc(*window->ref_curve(), *window->test_curve());
        EXPECT_EQ(window->score_wrapper().get_score(), score_percent(score));
        // The limit itself counts as bad: 0.49 is shown in the good colour, 0.5 in the bad one.
        const QString color = score < 0.5 ? ScoreWrapper::good_color : ScoreWrapper::bad_color;
        const QLabel* label = window->findChild<QLabel*>(QStringLiteral("score_label"));
        EXPECT_EQ(label->text(), score_percent(score));
        EXPECT_EQ(ScoreWrapper::shown_color(*label), QColor(color));
        if (c.ref_nominal == 1000.0)
            EXPECT_LT(score, 0.5);
        else
            EXPECT_GE(score, 0.5);
    }
}

// The score appears in three places: the score wrapper, the label and the readout panel. They must
// change together, wait together while the colour stays the same, and show the last score in the
// end.
TEST(TarnisWindowTest, ScoreReadoutsOfOneLookKeepTheirPaceAndEndOnTheLatestScore)
{
    Sandbox sandbox;
    auto measurers = virtual_measurers(2);
    auto window = make_window(measurers);
    // A clock moved by hand, so that holding a score does not depend on how fast the test runs.
    qint64 now = 0;
    window->set_readout_pace(10000, [&] { return now; });
    std::optional<double> latest;
    // Keeps the score of each pair shown, including those the readouts hold back, as the measure
    // of what they should show later.
    QObject::connect(&window->cycle(), &MeasurementCycle::pair_shown, window.get(),
                     [&](const ShownPair& pair) { latest = pair.score; });
    const QLabel* label = window->findChild<QLabel*>(QStringLiteral("score_label"));
    // Finds the panel's readout by its caption. If there is none, the empty string makes shows()
    // false.
    const auto panel_score = [&] {
        for (auto readout : window->findChildren<QLabel*>())
            if (readout->text().startsWith(QStringLiteral("Различие: ")))
                return readout->text();
        return QString();
    };
    // True only if all three places agree on the score, so one readout running ahead of the others
    // fails the test.
    const auto shows = [&](double score) {
        return window->score_wrapper().get_score() == score_percent(score) && label->text() == score_percent(score) &&
               panel_score() == QStringLiteral("Различие: ") + score_percent(score);
    };

    ASSERT_TRUE(step_shown(*window));
    // Guards the reads of *latest from here on.
    ASSERT_TRUE(latest);
    const double first = *latest;
    EXPECT_TRUE(shows(first)) << "the first score is drawn at once";
    // Green pairs within the interval are held: the label and the panel keep the first score...
    ASSERT_TRUE(step_until(
        *window, [&] { return score_percent(*latest) != score_percent(first); }, 500));
    // The steps before this went on until a score rounded to another percentage; equal texts could
    // not show whether anything was held.
    EXPECT_TRUE(shows(first));
    // ...until a pair comes after the interval.
    now += 10000;
    // The clock has now moved by the whole interval, so the next pair may be drawn.
    ASSERT_TRUE(step_shown(*window));
    EXPECT_TRUE(shows(*latest));

    // A new colour is drawn at once, the clock standing still.
    std::static_pointer_cast<IVMeasurerVirtual>(measurers[1])->nominal = 100.0;
    // At 100 Ohm against the other measurer's resistor the score passes 0.5 and the colour
    // changes, which overrides the hold.
    ASSERT_TRUE(step_until(*window, [&] { return *latest >= 0.5; }));
    EXPECT_TRUE(shows(*latest));
    EXPECT_EQ(ScoreWrapper::shown_color(*label), QColor(ScoreWrapper::bad_color));

    // A held score is drawn when its hold ends, with no pair after it.
    window->set_readout_pace(100, [&] { return now; });
    // The text on show before the next hold. The steps go on until the latest score reads
    // differently, so that something is waiting to be drawn.
    const QString drawn = window->score_wrapper().get_score();
    ASSERT_TRUE(step_until(
        *window, [&] { return score_percent(*latest) != drawn; }, 500));
    QElapsedTimer waited;
    waited.start();
    // Only the event loop runs here: no cycle step is made and now stands still, so the redraw has
    // to come from an event of the window itself. The five seconds only bound the wait if it never
    // comes.
    while (!shows(*latest) && waited.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    EXPECT_TRUE(shows(*latest));
}

// After a click the curves already under way may belong to the old settings. The measurers change
// at once, the next pair is thrown away, and the plot is rescaled together with the first pair of
// the new settings.
TEST(TarnisWindowTest, OptionClickDropsOnePairAndRescalesWithTheNext)
{
    Sandbox sandbox;
    auto measurers = virtual_measurers(2);
    auto test = std::static_pointer_cast<CountingVirtual>(measurers[0]);
    auto window = make_window(measurers);
    ASSERT_TRUE(step_shown(*window));
    const auto shown = window->shown_curve_sets();
    // Taken before the click, so that the difference afterwards counts the dropped pair too.
    const int reads = test->reads;

    button(*window, Parameter::voltage, "12v")->click();
    for (const auto& m : window->msystem().measurers)
        EXPECT_DOUBLE_EQ(m->get_settings().max_voltage, 12.0);
    EXPECT_EQ(window->plot()->get_scale(), std::make_pair(6.0, 15.0)) << "not before curves are shown";

    ASSERT_TRUE(step_until(*window, [&] { return window->shown_curve_sets() > shown; }));
    // For example, after 3 reads the total must be 5: the fourth is dropped and the fifth shown.
    // One more would mean that a second pair was lost.
    EXPECT_EQ(test->reads, reads + 2) << "one pair dropped, the next shown";
    // Going from 5 V to 12 V the first number grows from 6 to 14, so a curve of 12 V fits again.
    EXPECT_EQ(window->plot()->get_scale(), std::make_pair(14.0, 28.0));
    EXPECT_EQ(window->plot()->get_min_borders(), std::make_pair(4.0, 5.0));
    EXPECT_EQ(window->selected_options().at(Parameter::voltage), "12v");

    // Selecting buttons from settings is not a click: nothing is applied or dropped.
    window->select_options({{Parameter::voltage, "1.2v"}});
    // The button now says 1.2 V while the measurers stay at 12 V.
    EXPECT_DOUBLE_EQ(window->msystem().get_settings().max_voltage, 12.0);
    const int reads_after = test->reads;
    const auto shown_after = window->shown_curve_sets();
    ASSERT_TRUE(step_shown(*window));
    // Reads and shown sets grow by the same number, so no pair was skipped on account of the
    // selection.
    EXPECT_EQ(test->reads, reads_after + static_cast<int>(window->shown_curve_sets() - shown_after));
}

TEST(TarnisWindowTest, FrozenCurveStandsStillWhileTheOtherStaysLive)
{
    Sandbox sandbox;
    auto window = make_window(virtual_measurers(2));
    ASSERT_TRUE(step_shown(*window));
    action(*window, "freeze_curve_a_action")->setChecked(true);
    // One set passes after freezing before the snapshot is taken, so the copy holds the frozen
    // curve and not an earlier one.
    ASSERT_TRUE(step_shown(*window));
    // Copies, because the window replaces its curves with each set shown.
    const auto frozen_a = *window->test_curve();
    const auto b = *window->ref_curve();
    ASSERT_TRUE(step_shown(*window, 3));
    EXPECT_EQ(window->test_curve()->voltages, frozen_a.voltages);
    EXPECT_EQ(window->test_curve()->currents, frozen_a.currents);
    // Live virtual curves vary from one measurement to the next, so unequal currents show that B
    // was measured again.
    EXPECT_NE(window->ref_curve()->currents, b.currents) << "curve B stays live";
    EXPECT_TRUE(window->msystem().measurers[0]->is_freezed());

    // With both frozen the same curves are shown again and again.
    action(*window, "freeze_curve_b_action")->setChecked(true);
    // The shown count still grows with both frozen: the cycle keeps running and repeats the stored
    // curves.
    ASSERT_TRUE(step_shown(*window, 2));
    const auto still_b = *window->ref_curve();
    ASSERT_TRUE(step_shown(*window, 2));
    EXPECT_EQ(window->ref_curve()->currents, still_b.currents);

    action(*window, "freeze_curve_a_action")->setChecked(false);
    action(*window, "freeze_curve_b_action")->setChecked(false);
    ASSERT_TRUE(step_shown(*window, 2));
    // After unfreezing, A has to be measured anew and not repeated from the stored curve.
    EXPECT_NE(window->test_curve()->currents, frozen_a.currents);
}

// Hiding affects the drawing alone. The window still keeps both curves and compares them, so the
// score stays available.
TEST(TarnisWindowTest, HiddenCurveIsNotDrawnButStillScored)
{
    Sandbox sandbox;
    auto window = make_window(virtual_measurers(2));
    action(*window, "hide_curve_b_action")->setChecked(true);
    ASSERT_TRUE(step_shown(*window, 2));
    EXPECT_FALSE(window->reference_curve_plot()->get_curve().has_value());
    EXPECT_TRUE(window->test_curve_plot()->get_curve().has_value());
    EXPECT_TRUE(window->ref_curve().has_value());
    EXPECT_NE(window->score_wrapper().get_score(), QStringLiteral("-"));

    action(*window, "hide_curve_a_action")->setChecked(true);
    action(*window, "hide_curve_b_action")->setChecked(false);
    // The plots follow the new choice with the next set, so one is stepped through before looking.
    ASSERT_TRUE(step_shown(*window));
    EXPECT_FALSE(window->test_curve_plot()->get_curve().has_value());
    EXPECT_TRUE(window->reference_curve_plot()->get_curve().has_value());
}

TEST(TarnisWindowTest, MarkerModesExcludeEachOther)
{
    Sandbox sandbox;
    auto window = make_window(virtual_measurers(1));
    auto add = action(*window, "add_cursor_action");
    auto remove = action(*window, "remove_cursor_action");
    add->setChecked(true);
    EXPECT_TRUE(window->plot()->get_state_adding_cursor());
    // Checking one action unchecks the other, and that in turn must clear its state in the plot.
    // Both are checked, since an action and the plot could drift apart.
    remove->setChecked(true);
    EXPECT_FALSE(add->isChecked());
    EXPECT_FALSE(window->plot()->get_state_adding_cursor());
    EXPECT_TRUE(window->plot()->get_state_removing_cursor());
    add->setChecked(true);
    EXPECT_FALSE(remove->isChecked());
    EXPECT_FALSE(window->plot()->get_state_removing_cursor());
    // Switching the active mode off leaves no mode at all; it does not fall back to the other one.
    add->setChecked(false);
    EXPECT_FALSE(window->plot()->get_state_adding_cursor());
}

TEST(TarnisWindowTest, ScreenshotNamesAndFolders)
{
    Sandbox sandbox;
    auto window = make_window(virtual_measurers(1));
    ASSERT_TRUE(step_shown(*window));
    const QDir screenshots(sandbox.root() + QStringLiteral("/Tarnis-Files/Screenshot"));

    QString proposed, caption, filter;
    QString answer;
    // Takes the place of the system's file dialog and records what it was offered. answer is
    // captured by reference, so the loop further down sets the result of the next dialog by
    // assigning to it.
    window->set_save_file_dialog([&](QWidget*, const QString& c, const QString& p, const QString& f) {
        caption = c;
        proposed = p;
        filter = f;
        return answer;
    });

    // Cancelled: the folders exist, nothing is saved.
    action(*window, "save_screen_action")->trigger();
    // The folder is created before the dialog opens, so that the proposed path already exists even
    // if the operator cancels.
    EXPECT_TRUE(screenshots.exists());
    EXPECT_TRUE(screenshots.entryList(QDir::Files).isEmpty());
    EXPECT_EQ(caption, QStringLiteral("Сохранить ВАХ"));
    EXPECT_EQ(filter, QStringLiteral("Image (*.png)"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\.\\./Tarnis-Files/Screenshot/"
                                                  "tarnis_\\d{4}-\\d\\d-\\d\\d_\\d\\d-\\d\\d-\\d\\d\\.png$"))
                    .match(proposed)
                    .hasMatch())
        << proposed.toStdString();

    // The ending .png is added when it is missing and not doubled when it was typed.
    struct Case {
        QString typed;
        QString saved;
    };
    for (const Case& c : {Case{"board1", "board1.png"}, Case{"shot.png", "shot.png"}}) {
        answer = screenshots.filePath(c.typed);
        action(*window, "save_screen_action")->trigger();
        QImage image(screenshots.filePath(c.saved));
        EXPECT_FALSE(image.isNull()) << c.saved.toStdString();
        // The picture is taken in device pixels: a window of 800 by 600 at a ratio of 2 gives 1600
        // by 1200.
        EXPECT_EQ(image.size(), window->size() * window->devicePixelRatioF());
    }
    // Exactly the two confirmed saves; the cancelled one left no file.
    EXPECT_EQ(screenshots.entryList(QDir::Files).size(), 2);
}

// Receives addresses the program asks the desktop to open. Qt calls the handler by the name of its
// slot, which needs Q_OBJECT and the moc file included at the end.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public Q_SLOTS:
    void open(const QUrl& url) { urls.append(url); }
};

TEST(TarnisWindowTest, AboutBoxGoButtonOpensTheSite)
{
    Sandbox sandbox;
    auto window = make_window(virtual_measurers(1));
    UrlCatcher catcher;
    // From here on https addresses go to the catcher, and no browser starts during the test.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");

    for (const QString& press : {QStringLiteral("ОК"), QStringLiteral("Перейти")}) {
        QString title, text;
        // Runs once the box's own event loop runs.
        QTimer::singleShot(0, [&] {
            // The trigger below does not return while the box is open, so the buttons can be
            // pressed only from a call queued beforehand. The box is found as the active modal
            // widget.
            auto box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            title = box->windowTitle();
            text = box->text();
            for (auto b : box->buttons())
                if (b->text() == press)
                    b->click();
        });
        action(*window, "about_action")->trigger();
        // The trigger returns once the box is closed, so title and text have been filled in by the
        // queued call.
        EXPECT_EQ(title, QStringLiteral("Справка"));
        EXPECT_EQ(text, QStringLiteral("Tarnis 1.1.4")) << "the program and version, without the board's name";
    }
    // The catcher is a local object, so the handler must be removed before it goes away.
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    ASSERT_EQ(catcher.urls.size(), 1) << "only Перейти opens the site";
    EXPECT_EQ(catcher.urls[0], QUrl(TarnisWindow::product_site));
}

TEST(TarnisWindowTest, ToolBarStyleFollowsWidth)
{
    Sandbox sandbox;
    auto window = make_window(virtual_measurers(1));
    // The limits are inclusive: at 1300 the English tool bars already show their text. All four
    // widths differ, so each resize really changes the window and makes it choose the style again.
    struct Case {
        Language language;
        int width;
        Qt::ToolButtonStyle style;
    };
    // Limits of this system: 1300 (English), 1600 (Russian).
    for (const Case& c :
         {Case{Language::en, 1200, Qt::ToolButtonIconOnly}, Case{Language::en, 1300, Qt::ToolButtonTextBesideIcon},
          Case{Language::ru, 1500, Qt::ToolButtonIconOnly}, Case{Language::ru, 1650, Qt::ToolButtonTextBesideIcon}}) {
        // Changed on a window that already exists: the limit follows the language in force at the
        // time of the resize.
        set_language(c.language);
        window->resize(c.width, 600);
        // Delivers the pending events of the resize before the styles are read.
        QApplication::processEvents();
        for (const char* name : {"toolBar_write", "toolBar_cursor", "toolBar_mode"})
            EXPECT_EQ(window->findChild<QToolBar*>(QString::fromLatin1(name))->toolButtonStyle(), c.style)
                << name << " at " << c.width;
    }
    set_language(Language::ru);
}

TEST(TarnisWindowTest, ReconnectLoopRecoversFromRandomDeviceFailures)
{
    Sandbox sandbox;
    // Opened by the window after seeding, so that no unseeded draw can fail outside the window.
    auto bad = std::make_shared<core::ivmeasurer::IVMeasurerVirtualBad>(std::string(), "test", true, 0.03);
    // A fixed seed gives the same sequence of failures in each run.
    bad->seed(5);
    auto window = make_window({bad});
    // Failures are absorbed (no error leaves the cycle); each one is followed by a reconnect (a
    // second of the measurer's clock) and live curves again.
    for (int failure = 0; failure < 2; ++failure) {
        ASSERT_TRUE(step_until(*window, [&] { return !window->device_errors_handler().all_ok(); }));
        // all_ok() becomes true again only after a reset, so this waits until the window has got
        // the measurer back.
        ASSERT_TRUE(step_until(*window, [&] { return window->device_errors_handler().all_ok(); }));
        EXPECT_TRUE(window->plot()->center_text().isEmpty());
        // Counted after the recovery, so a set shown before the failure cannot satisfy the next
        // wait.
        const auto shown = window->shown_curve_sets();
        ASSERT_TRUE(step_until(*window, [&] { return window->shown_curve_sets() > shown; }));
        EXPECT_TRUE(window->test_curve_plot()->get_curve().has_value());
    }
}

// A virtual measurer that fails on demand: while unplugged every device call raises a
// RuntimeError and reconnecting fails; reconnecting reopens with the default settings at once.
class Pluggable : public CountingVirtual {
public:
    using CountingVirtual::CountingVirtual;
    bool unplugged = false;

    bool reconnect() override
    {
        if (unplugged)
            return false;
        // Reopening loses the settings applied before, which is what lets the test see whether the
        // window applies its own again.
        open_device();
        return true;
    }
    void set_settings(const MeasurementSettings& settings) override
    {
        // The check comes first, so an unplugged measurer fails before its state is touched. The
        // other device calls below do the same.
        check();
        IVMeasurerVirtual::set_settings(settings);
    }
    MeasurementSettings get_settings() override
    {
        check();
        return IVMeasurerVirtual::get_settings();
    }
    void trigger_measurement() override
    {
        check();
        IVMeasurerVirtual::trigger_measurement();
    }
    bool measurement_is_ready() override
    {
        check();
        return IVMeasurerVirtual::measurement_is_ready();
    }

private:
    void check() const
    {
        // A plain RuntimeError, one of the exact kinds the device error scope absorbs; a derived
        // one would leave the cycle.
        if (unplugged)
            throw RuntimeError();
    }
};

TEST(TarnisWindowTest, ReconnectAppliesTheWindowsOptionsAndKeepsTheMeasurersOwnForAnEmptyGroup)
{
    Sandbox sandbox;
    auto test = std::make_shared<Pluggable>();
    auto ref = std::make_shared<Pluggable>();
    auto window = make_window({test, ref});
    ASSERT_TRUE(step_shown(*window));
    button(*window, Parameter::frequency, "1khz")->click();
    ASSERT_TRUE(step_shown(*window));
    // No voltage button selected (as when the devices failed before any option was shown).
    for (const auto& [name, b] : window->option_buttons(Parameter::voltage)) {
        // Qt does not let the checked button of an exclusive group be unchecked, so the
        // exclusivity is lifted for a moment and then restored.
        b->setAutoExclusive(false);
        b->setChecked(false);
        b->setAutoExclusive(true);
    }
    // A group without a checked button is missing from the map and has no placeholder entry. The
    // window must handle that when it builds the settings.
    ASSERT_EQ(window->selected_options().count(Parameter::voltage), 0u);

    // Only the reference measurer fails, yet both curves, the score and the plot have to be
    // cleared, since the two are measured as one set.
    ref->unplugged = true;
    ASSERT_TRUE(
        step_until(*window, [&] { return window->plot()->center_text() == QStringLiteral("НЕТ ПОДКЛЮЧЕНИЯ"); }));
    EXPECT_FALSE(window->test_curve_plot()->get_curve() || window->reference_curve_plot()->get_curve());
    EXPECT_FALSE(window->test_curve() || window->ref_curve());
    EXPECT_EQ(window->score_wrapper().get_score(), QStringLiteral("-"));
    const auto shown = window->shown_curve_sets();
    // Ten more runs without a new set: failed attempts to reconnect must not count as shown curves
    // or bring back old ones.
    step_runs(*window, 10);
    EXPECT_EQ(window->shown_curve_sets(), shown) << "nothing is shown while unplugged";

    ref->unplugged = false;
    ASSERT_TRUE(step_until(*window, [&] { return window->device_errors_handler().all_ok(); }));
    EXPECT_TRUE(window->plot()->center_text().isEmpty());
    // Both measurers must agree after the reconnect. Frequency comes from the checked button, and
    // its sampling rate goes with it: 100000 / 1000 gives 100 samples per period. Voltage has no
    // checked button, so the 5 V that the measurers reopen with stays.
    for (const auto& m : window->msystem().measurers) {
        const auto settings = m->get_settings();
        EXPECT_EQ(settings.probe_signal_frequency, 1000) << "the selected button";
        EXPECT_EQ(settings.sampling_rate, 100000);
        EXPECT_DOUBLE_EQ(settings.max_voltage, 5.0) << "the measurers' own value, not -1";
        EXPECT_DOUBLE_EQ(settings.internal_resistance, 475.0);
    }
    const int reads = test->reads;
    ASSERT_TRUE(step_until(*window, [&] { return window->shown_curve_sets() > shown; }));
    // As after an option click, the first set is dropped and the second shown, so two reads belong
    // to one new set.
    EXPECT_EQ(test->reads, reads + 2) << "one set dropped after the reconnect";
    EXPECT_TRUE(window->test_curve_plot()->get_curve() && window->reference_curve_plot()->get_curve());
}

TEST(TarnisWindowTest, PanelShowsReadoutsAndADashForUnknownSensitivity)
{
    Sandbox sandbox;
    auto window = make_window(virtual_measurers(2));
    ASSERT_TRUE(step_shown(*window));
    // Finds a readout by its caption and returns the whole text, or an empty string if no label
    // starts that way.
    const auto label_text = [&](const QString& prefix) {
        for (auto label : window->findChildren<QLabel*>())
            if (label->text().startsWith(prefix))
                return label->text();
        return QString();
    };
    EXPECT_EQ(label_text(QStringLiteral("Чувствительность: ")), QStringLiteral("Чувствительность: Высокая (475 Ом)"));
    EXPECT_EQ(label_text(QStringLiteral("Частота: ")), QStringLiteral("Частота: 100 Гц"));
    EXPECT_EQ(label_text(QStringLiteral("Ампл. проб. сигнала: ")), QStringLiteral("Ампл. проб. сигнала: 5.0 B"));
    // The panel repeats the score text of the wrapper, so the two cannot show different roundings.
    EXPECT_EQ(label_text(QStringLiteral("Различие: ")),
              QStringLiteral("Различие: ") + window->score_wrapper().get_score());

    auto settings = window->msystem().get_settings();
    // No sensitivity option has 1000 Ohm, unlike 475 for high or 4750 for middle, so there is no
    // name to show.
    settings.internal_resistance = 1000.0;
    window->apply_settings(settings);
    // The panel is read only after a set measured with the new settings has been shown.
    ASSERT_TRUE(step_shown(*window));
    EXPECT_EQ(label_text(QStringLiteral("Чувствительность: ")), QStringLiteral("Чувствительность: -"));
}

}  // namespace
}  // namespace tarnis::app

#include "test_mainwindow.moc"
