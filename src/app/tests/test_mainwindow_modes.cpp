// Work modes, test points and board files of the main window with virtual measurers: the mode
// table, navigation and its errors, new points, references, the save check, new / save / load,
// board images, the save-changes question and errors of file operations.

#include "app/boardwindow.h"
#include "app/score.h"
#include "boardscene/boardview.h"
#include "core/common/errors.h"
#include "core/filemanager/boardfiles.h"
#include "plot/ivcviewer.h"
#include "settings/settings.h"
#include "settings/settingswindow.h"
#include "window_fixture.h"

#include <QPushButton>

#include <QAction>
#include <QFileInfo>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>

namespace tarnis::app {
namespace {

using namespace testing_support;
using core::elements::WorkMode;
using core::product::Parameter;
namespace filemanager = core::filemanager;

// The switch has no default label, so a compiler that checks switches can point out a work mode
// added later. The empty name after it serves values outside the enumeration.
const char* mode_action(WorkMode mode)
{
    switch (mode) {
        case WorkMode::compare:
            return "comparing_mode_action";
        case WorkMode::write:
            return "writing_mode_action";
        case WorkMode::test:
            return "testing_mode_action";
    }
    return "";
}

// Enters a number the way a user does. setText alone does not confirm the entry, so the Return key
// is sent after it. The field must be enabled, which means writing or testing mode.
void type_point(TarnisWindow& window, const QString& text)
{
    auto edit = field(window, "num_point_line_edit");
    edit->setText(text);
    QTest::keyClick(edit, Qt::Key_Return);
}

// Stores a reference at every point of the plan, the current comment "pin N".
void store_references(TarnisWindow& window)
{
    // Needs writing mode, where saving a point is enabled, and a curve already read; with none
    // read, saving reports an error and stores no reference. The last point is the current one
    // afterwards.
    auto& plan = window.measurement_plan();
    for (std::size_t i = 0; i < plan.all_pins().size(); ++i) {
        plan.go_pin(static_cast<int>(i));
        // Typed after moving to the point and before saving, because the save action stores the
        // text of this field together with the measurement.
        field(window, "line_comment_pin")->setText(QStringLiteral("pin %1").arg(i));
        action(window, "save_point_action")->trigger();
    }
}

// Walks through the modes and compares the enabled state of actions, fields and option buttons,
// and the dragging of markers, with one row of expected values per step.
TEST(TarnisWindowModes, ModeTableDecidesWhatIsEnabled)
{
    struct Case {
        WorkMode mode;
        // `points` covers moving between points, `writing` the commands that add or store points
        // and images, `comment` the comment field, `options` the measuring options and `drag` the
        // markers on the board.
        bool points, writing, comment, options, drag;
    };
    Sandbox sandbox;
    auto window = make_window(virtual_measurers(2));
    ASSERT_TRUE(step_shown(*window));
    // Testing mode is entered twice, from writing and from comparison, so a control that depends
    // on the mode before it instead of the new one is caught.
    for (const Case& c :
         {Case{WorkMode::write, true, true, true, true, true}, Case{WorkMode::test, true, false, true, false, false},
          Case{WorkMode::compare, false, false, false, true, false},
          Case{WorkMode::test, true, false, true, false, false}}) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        action(*window, mode_action(c.mode))->trigger();
        EXPECT_EQ(window->work_mode(), c.mode);
        // Checks the three mode actions together: the chosen one is on and the other two are off.
        for (WorkMode m : {WorkMode::compare, WorkMode::write, WorkMode::test})
            EXPECT_EQ(action(*window, mode_action(m))->isChecked(), m == c.mode);
        EXPECT_EQ(action(*window, "next_point_action")->isEnabled(), c.points);
        EXPECT_EQ(action(*window, "last_point_action")->isEnabled(), c.points);
        EXPECT_EQ(field(*window, "num_point_line_edit")->isEnabled(), c.points);
        for (const char* name : {"new_point_action", "save_point_action", "add_board_image_action"})
            EXPECT_EQ(action(*window, name)->isEnabled(), c.writing) << name;
        EXPECT_EQ(field(*window, "line_comment_pin")->isEnabled(), c.comment);
        for (auto parameter : core::product::all_parameters())
            for (const auto& [name, button] : window->option_buttons(parameter))
                EXPECT_EQ(button->isEnabled(), c.options) << name;
        EXPECT_EQ(window->board_window().workspace()->is_drag_allowed(), c.drag);
    }
    // Choosing the active mode again keeps its action on.
    action(*window, "testing_mode_action")->trigger();
    EXPECT_TRUE(action(*window, "testing_mode_action")->isChecked());
    EXPECT_EQ(window->work_mode(), WorkMode::test);
}

// Uses three points, numbered 0 to 2, to check both ends of the walk and then the numbers typed by
// hand. Wrong entries must give a warning and leave the current point alone.
TEST(TarnisWindowModes, NavigationWrapsAndTypedNumbersAreChecked)
{
    Sandbox sandbox;
    auto window = make_window(virtual_measurers(1));
    Dialogs dialogs;
    dialogs.install(*window);
    // New points can be made in writing mode only. Together with the point a new board starts
    // with, the two commands give three.
    action(*window, "writing_mode_action")->trigger();
    action(*window, "new_point_action")->trigger();
    action(*window, "new_point_action")->trigger();
    auto& plan = window->measurement_plan();
    ASSERT_EQ(plan.all_pins().size(), 3u);
    EXPECT_EQ(plan.all_pins()[2]->x, 0.0) << "no image: new points at (0, 0)";
    // A new point becomes the current one, so the walk below starts at the last index.
    EXPECT_EQ(plan.get_current_index(), 2);
    EXPECT_EQ(field(*window, "num_point_line_edit")->text(), QStringLiteral("2"));

    action(*window, "next_point_action")->trigger();
    EXPECT_EQ(plan.get_current_index(), 0) << "next on the last point";
    action(*window, "last_point_action")->trigger();
    EXPECT_EQ(plan.get_current_index(), 2) << "previous on the first point";
    type_point(*window, QStringLiteral("1"));
    EXPECT_EQ(plan.get_current_index(), 1);
    EXPECT_TRUE(dialogs.messages.empty());

    struct Case {
        const char* typed;
        const char* text;
    };
    // Two different messages: the first for text that is not a whole number, the second for a
    // whole number that no point has.
    const char* wrong = "Неверный формат номера точки. Номер точки может принимать только целочисленное значение!";
    const char* missing = "Точка с таким номером не найдена на данной плате.";
    // "abc", "1.5" and the empty text do not read as integers. -1 and 3 do, but lie just outside
    // the valid range 0 to 2.
    for (const Case& c :
         {Case{"abc", wrong}, Case{"1.5", wrong}, Case{"", wrong}, Case{"-1", missing}, Case{"3", missing}}) {
        SCOPED_TRACE(c.typed);
        // Emptied before every entry, so that a size of 1 means one message for this entry.
        dialogs.messages.clear();
        type_point(*window, QString::fromUtf8(c.typed));
        ASSERT_EQ(dialogs.messages.size(), 1u);
        EXPECT_TRUE(dialogs.messages[0].warning);
        EXPECT_EQ(dialogs.messages[0].title, QStringLiteral("Ошибка открытия точки"));
        EXPECT_EQ(dialogs.messages[0].text, QString::fromUtf8(c.text));
        EXPECT_FALSE(dialogs.messages[0].detail.isEmpty());
        EXPECT_EQ(plan.get_current_index(), 1) << "the current point stays";
    }
}

// Compares the positions of new points with the view's own mapping from pixels to the scene, once
// for a right click and once for the new point command, then sends the marker signals back to the
// plan.
TEST(TarnisWindowModes, RightClickAndNewPointPlacePointsOnThePicture)
{
    Sandbox sandbox;
    auto window = make_window(virtual_measurers(1));
    Dialogs dialogs;
    dialogs.install(*window);
    write_picture(QStringLiteral("board.png"), 400, 300);
    action(*window, "writing_mode_action")->trigger();
    dialogs.open_answers << QStringLiteral("board.png");
    action(*window, "add_board_image_action")->trigger();
    ASSERT_TRUE(window->measurement_plan().has_image());
    auto& board = window->board_window();
    EXPECT_TRUE(board.isVisible()) << "the board window opens with a new image";
    // The click position is worked out from the viewport's size, so the window has to be on the
    // screen first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&board));
    auto view = board.workspace();
    // A reference to the plan's own list, so the sizes checked below follow the points as they are
    // added.
    const auto& pins = window->measurement_plan().all_pins();

    // A third across and a quarter down is away from the middle, where the new point command
    // places its point, so the two placements cannot be confused.
    const QPoint click(view->viewport()->width() / 3, view->viewport()->height() / 4);
    for (WorkMode mode : {WorkMode::compare, WorkMode::test}) {
        action(*window, mode_action(mode))->trigger();
        QTest::mouseClick(view->viewport(), Qt::RightButton, {}, click);
        EXPECT_EQ(pins.size(), 1u) << "no new point outside writing mode";
    }
    action(*window, "writing_mode_action")->trigger();
    QTest::mouseClick(view->viewport(), Qt::RightButton, {}, click);
    ASSERT_EQ(pins.size(), 2u);
    // Points are stored in scene coordinates, not in viewport pixels, hence the mapping before
    // comparing.
    const QPointF expected = view->mapToScene(click);
    EXPECT_DOUBLE_EQ(pins[1]->x, expected.x());
    EXPECT_DOUBLE_EQ(pins[1]->y, expected.y());
    EXPECT_EQ(window->measurement_plan().get_current_index(), 1);
    EXPECT_EQ(view->all_components().size(), 2u) << "one marker per point";

    action(*window, "new_point_action")->trigger();
    ASSERT_EQ(pins.size(), 3u);
    // Whole-number halves of the view's size, as the exact comparison needs the same pixel as the
    // window uses. For a width of 401 that is 200.
    const QPointF centre = view->mapToScene(view->width() / 2, view->height() / 2);
    EXPECT_DOUBLE_EQ(pins[2]->x, centre.x());
    EXPECT_DOUBLE_EQ(pins[2]->y, centre.y());
    EXPECT_TRUE(window->board_changed());

    // A moved marker moves its point.
    Q_EMIT view->point_moved(0, QPointF(12.5, 40.0));
    // The last point was current until now, so moving a marker also makes its point the current
    // one.
    EXPECT_EQ(window->measurement_plan().get_current_index(), 0);
    EXPECT_EQ(pins[0]->x, 12.5);
    EXPECT_EQ(pins[0]->y, 40.0);
    Q_EMIT view->point_selected(2);
    EXPECT_EQ(field(*window, "num_point_line_edit")->text(), QStringLiteral("2"));
}

// Stores a reference at 12 V, switches the measurers to 5 V in comparison mode and enters testing
// mode. The point's settings, options, curve and comment must all come back, and the live curve is
// then scored against the stored one.
TEST(TarnisWindowModes, StoredReferenceAppliesItsSettingsInTestMode)
{
    Sandbox sandbox;
    auto window = make_window(virtual_measurers(2));
    Dialogs dialogs;
    dialogs.install(*window);
    ASSERT_TRUE(step_shown(*window));
    action(*window, "writing_mode_action")->trigger();
    for (const auto& [name, b] : window->option_buttons(Parameter::voltage))
        if (name == "12v")
            b->click();
    // New curves are awaited after the click, before the point is stored, so that the reference
    // belongs to the 12 V setting checked below.
    ASSERT_TRUE(step_shown(*window, 2));
    field(*window, "line_comment_pin")->setText(QStringLiteral("R12"));
    action(*window, "save_point_action")->trigger();
    // Kept to compare with later, when the window has passed through other modes.
    const auto pin = window->measurement_plan().get_current_pin();
    ASSERT_NE(pin->get_reference_measurement(), nullptr);
    EXPECT_DOUBLE_EQ(pin->get_reference_measurement()->settings.max_voltage, 12.0);
    EXPECT_EQ(pin->comment, std::optional<std::string>("R12"));
    EXPECT_EQ(window->score_wrapper().get_score(), QStringLiteral("-")) << "no score in writing mode";
    ASSERT_TRUE(window->reference_curve_plot()->get_curve().has_value());

    // Other settings in compare mode; the test mode brings back the point's.
    action(*window, "comparing_mode_action")->trigger();
    for (const auto& [name, b] : window->option_buttons(Parameter::voltage))
        if (name == "5v")
            b->click();
    ASSERT_TRUE(step_shown(*window, 2));
    action(*window, "testing_mode_action")->trigger();
    // Checked with no step in between: entering the mode applies the settings itself, and to both
    // measurers, not just the first.
    for (const auto& m : window->msystem().measurers)
        EXPECT_DOUBLE_EQ(m->get_settings().max_voltage, 12.0);
    EXPECT_EQ(window->selected_options().at(Parameter::voltage), "12v");
    EXPECT_EQ(window->ref_curve()->voltages, pin->get_reference_measurement()->ivc.voltages);
    EXPECT_EQ(field(*window, "line_comment_pin")->text(), QStringLiteral("R12"));
    // The score needs a live curve taken in testing mode, so the cycle has to run before it is
    // read.
    ASSERT_TRUE(step_shown(*window, 2));
    EXPECT_NE(window->score_wrapper().get_score(), QStringLiteral("-")) << "the live curve is scored";
    EXPECT_EQ(window->ref_curve()->voltages, pin->get_reference_measurement()->ivc.voltages)
        << "measurer 1 is not the reference in testing mode";
}

// With one measurer, comparison mode has no second curve to act as the reference. The one stored
// at the point must not stay on the plot in its place.
TEST(TarnisWindowModes, ComparisonWithOneMeasurerDropsThePointsReference)
{
    Sandbox sandbox;
    auto window = make_window(virtual_measurers(1));
    ASSERT_TRUE(step_shown(*window));
    action(*window, "writing_mode_action")->trigger();
    action(*window, "save_point_action")->trigger();
    ASSERT_TRUE(window->ref_curve().has_value());
    action(*window, "comparing_mode_action")->trigger();
    // The window drops the reference on the mode change itself; the plot is checked after the next
    // curves have been shown.
    EXPECT_FALSE(window->ref_curve().has_value());
    ASSERT_TRUE(step_shown(*window));
    EXPECT_FALSE(window->reference_curve_plot()->get_curve().has_value());
}

// Both save commands must refuse a plan with unmeasured points, name those points by number and
// stop before a file dialog opens. The two cases cover the singular and the plural wording.
TEST(TarnisWindowModes, SaveRefusesPointsWithoutMeasurements)
{
    struct Case {
        const char* label;
        // Numbers of the points without measurements. More than one entry also tells the loop
        // below to build the larger board.
        std::vector<int> empty;
        const char* text;
    };
    const Case cases[] = {
        {"new board",
         {0},
         "Точка 0 не содержит сохраненных измерений. Для сохранения плана тестирования все точки должны "
         "содержать сохраненные измерения"},
        {"two points",
         {1, 4},
         "Точки 1, 4 не содержат сохраненных измерений. Для сохранения плана тестирования все точки должны "
         "содержать сохраненные измерения"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Sandbox sandbox;
        auto window = make_window(virtual_measurers(1));
        Dialogs dialogs;
        dialogs.install(*window);
        ASSERT_TRUE(step_shown(*window));
        action(*window, "writing_mode_action")->trigger();
        // The case {0} uses the new board as it is, since its one point has no measurement. For
        // {1, 4} four points are added to the first, giving numbers 0 to 4; all get references,
        // then 1 and 4 lose theirs.
        if (c.empty.size() > 1) {
            for (int i = 0; i < 4; ++i)
                action(*window, "new_point_action")->trigger();
            store_references(*window);
            for (int i : c.empty)
                window->measurement_plan().all_pins()[static_cast<std::size_t>(i)]->measurements.clear();
        }
        // A name is ready although none should be asked for: if a dialog did open, the file would
        // be written and the checks after the loop would notice.
        dialogs.save_answers << QStringLiteral("never.uzf");
        for (const char* command : {"save_file_action", "save_as_file_action"}) {
            // Emptied per command, so each of the two has to produce its own message.
            dialogs.messages.clear();
            action(*window, command)->trigger();
            ASSERT_EQ(dialogs.messages.size(), 1u) << command;
            EXPECT_EQ(dialogs.messages[0].title, QStringLiteral("Ошибка"));
            EXPECT_EQ(dialogs.messages[0].text, QString::fromUtf8(c.text));
            EXPECT_TRUE(dialogs.messages[0].detail.isEmpty());
        }
        EXPECT_TRUE(dialogs.captions.isEmpty()) << "no dialog opens";
        EXPECT_FALSE(QFileInfo::exists(QStringLiteral("never.uzf")));
    }
}

// Follows the file name through two saves. The first has no file in use and asks for a name; the
// second writes to the same file without a dialog, which is checked by reading the new comment
// back.
TEST(TarnisWindowModes, SaveAsNamesTheFileLaterSavesUse)
{
    Sandbox sandbox;
    auto window = make_window(virtual_measurers(1));
    Dialogs dialogs;
    dialogs.install(*window);
    ASSERT_TRUE(step_shown(*window));
    action(*window, "writing_mode_action")->trigger();
    action(*window, "save_point_action")->trigger();
    ASSERT_TRUE(window->board_changed());

    // Without a file in use, save asks for a name like save as.
    dialogs.save_answers << QStringLiteral("board1");
    action(*window, "save_file_action")->trigger();
    EXPECT_EQ(dialogs.captions, QStringList{QStringLiteral("Сохранить плату")});
    // The default folder is made as part of asking for the name, even though the answer puts the
    // file elsewhere.
    EXPECT_TRUE(QFileInfo(QStringLiteral("../Tarnis-Files/Reference")).isDir());
    ASSERT_TRUE(QFileInfo::exists(QStringLiteral("board1.uzf")));
    EXPECT_EQ(window->current_file_path(), std::optional<QString>(QStringLiteral("board1.uzf")));
    EXPECT_FALSE(window->board_changed());

    field(*window, "line_comment_pin")->setText(QStringLiteral("later"));
    // The button copies the typed comment into the current point, which makes the board differ
    // from its file again.
    window->findChild<QPushButton*>(QStringLiteral("save_comment_push_button"))->click();
    EXPECT_TRUE(window->board_changed());
    action(*window, "save_file_action")->trigger();
    // The list still holds the one caption from the first save.
    EXPECT_EQ(dialogs.captions.size(), 1) << "no dialog for a later save";
    // Read with the file manager and not through the window, so the check sees what is on disk.
    const auto saved = filemanager::load_board_from_veze("board1.uzf");
    EXPECT_EQ(saved.elements[0].pins[0]->comment, std::optional<std::string>("later"));
    EXPECT_TRUE(dialogs.messages.empty());
}

// Gives the three possible answers to the question on a board with unsaved changes, and looks at
// the plan, the path in use and both files after each. A second window checks that an unchanged
// plan asks nothing.
TEST(TarnisWindowModes, SaveChangesQuestionBeforeNewBoard)
{
    struct Case {
        const char* label;
        // The dialog's result code: the two standard QDialog codes for cancel and yes, and the
        // window's own third code for going on without saving.
        int answer;
        bool new_board;
        // Whether old.uzf is to contain the later change, which should be so after "yes" alone.
        bool old_saved;
    };
    for (const Case& c :
         {Case{"cancel", QDialog::Rejected, false, false}, Case{"no", TarnisWindow::kNoSaveResult, true, false},
          Case{"yes", QDialog::Accepted, true, true}}) {
        SCOPED_TRACE(c.label);
        Sandbox sandbox;
        auto window = make_window(virtual_measurers(1));
        Dialogs dialogs;
        dialogs.install(*window);
        ASSERT_TRUE(step_shown(*window));
        action(*window, "writing_mode_action")->trigger();
        action(*window, "save_point_action")->trigger();
        dialogs.save_answers << QStringLiteral("old.uzf");
        // From here old.uzf holds one point. The point added next exists in the window only, so
        // the number of points in the file later tells whether it was saved again.
        action(*window, "save_as_file_action")->trigger();
        action(*window, "new_point_action")->trigger();  // an unsaved change
        // The added point gets a reference too; without it the answer "yes" would run into the
        // refusal to save points without measurements.
        action(*window, "save_point_action")->trigger();
        dialogs.question_answer = c.answer;
        // Used when the new board asks for its name. After "cancel" it stays unused and fresh.uzf
        // must not exist.
        dialogs.save_answers << QStringLiteral("fresh.uzf");
        action(*window, "new_file_action")->trigger();
        EXPECT_EQ(dialogs.questions, 1);
        EXPECT_EQ(window->measurement_plan().all_pins().size(), c.new_board ? 1u : 2u);
        EXPECT_EQ(QFileInfo::exists(QStringLiteral("fresh.uzf")), c.new_board);
        EXPECT_EQ(window->current_file_path(),
                  std::optional<QString>(c.new_board ? QStringLiteral("fresh.uzf") : QStringLiteral("old.uzf")));
        // Two points after "yes", one after "no" or "cancel", because the latter two leave the
        // file as it was first saved.
        EXPECT_EQ(filemanager::load_board_from_veze("old.uzf").elements[0].pins.size(), c.old_saved ? 2u : 1u);
        EXPECT_EQ(window->work_mode(), WorkMode::write);
        if (c.new_board) {
            EXPECT_FALSE(window->board_changed());
            // A new board is written to its file at once, with its one point still unmeasured, so
            // the check that guards ordinary saves does not stop it.
            EXPECT_EQ(filemanager::load_board_from_veze("fresh.uzf").elements[0].pins.size(), 1u);
        }
    }
    // A plan that was never changed asks nothing; a cancelled name keeps the board.
    Sandbox sandbox;
    auto window = make_window(virtual_measurers(1));
    Dialogs dialogs;
    dialogs.install(*window);
    // No name has been queued here, which stands for cancelling the file dialog.
    action(*window, "new_file_action")->trigger();
    EXPECT_EQ(dialogs.questions, 0);
    EXPECT_EQ(dialogs.captions, QStringList{QStringLiteral("Создать новую плату")});
    EXPECT_FALSE(window->current_file_path().has_value());
}

// Opens the same two-point plan as an archive and as a JSON document, after a file that is no
// board. The archive becomes the file that later saves write to; the document does not, so the
// next save has to ask.
TEST(TarnisWindowModes, LoadedArchiveIsTheFileInUseOtherFormatsAskForAName)
{
    Sandbox sandbox;
    auto window = make_window(virtual_measurers(1));
    Dialogs dialogs;
    dialogs.install(*window);
    ASSERT_TRUE(step_shown(*window));
    action(*window, "writing_mode_action")->trigger();
    action(*window, "new_point_action")->trigger();
    // The archive is written with a save command, which refuses unmeasured points, so both points
    // need a reference first.
    store_references(*window);
    dialogs.save_answers << QStringLiteral("two.uzf");
    action(*window, "save_as_file_action")->trigger();
    QFile json(QStringLiteral("two.json"));
    ASSERT_TRUE(json.open(QIODevice::WriteOnly));
    json.write(QByteArray::fromStdString(filemanager::board_document_text(window->measurement_plan())));
    json.close();
    QFile junk(QStringLiteral("junk.json"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    // Valid JSON with the wrong content, so the refusal comes from its not being a board and not
    // from broken syntax.
    junk.write("{\"not\": \"a board\"}");
    junk.close();
    // Puts the session back to a one-point board with no unsaved changes, so the files are opened
    // without a question and a loaded plan can be told from it by its two points.
    window->session().reset();

    // A file that is no board: the message, the board stays.
    dialogs.open_answers << QStringLiteral("junk.json");
    action(*window, "open_file_action")->trigger();
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].title, QStringLiteral("Ошибка"));
    EXPECT_EQ(dialogs.messages[0].text, QStringLiteral("Формат файла не подходит"));
    EXPECT_FALSE(dialogs.messages[0].detail.isEmpty());
    // Still the single point from the reset: the failed load has not touched the plan.
    EXPECT_EQ(window->measurement_plan().all_pins().size(), 1u);

    dialogs.open_answers << QStringLiteral("two.uzf");
    action(*window, "open_file_action")->trigger();
    EXPECT_EQ(window->measurement_plan().all_pins().size(), 2u);
    EXPECT_EQ(window->measurement_plan().get_current_index(), 0);
    EXPECT_EQ(window->current_file_path(), std::optional<QString>(QStringLiteral("two.uzf")));
    EXPECT_EQ(field(*window, "line_comment_pin")->text(), QStringLiteral("pin 0"));
    // Loading a board leaves the work mode as it was.
    EXPECT_EQ(window->work_mode(), WorkMode::write);

    dialogs.open_answers << QStringLiteral("two.json");
    action(*window, "open_file_action")->trigger();
    EXPECT_EQ(window->measurement_plan().all_pins().size(), 2u);
    EXPECT_FALSE(window->current_file_path().has_value()) << "a document leaves no file in use";
    // Emptied so that the list compared below holds the caption of the next save alone.
    dialogs.captions.clear();
    action(*window, "save_file_action")->trigger();
    EXPECT_EQ(dialogs.captions, QStringList{QStringLiteral("Сохранить плату")}) << "the next save asks for a name";

    // Unsaved changes are asked about before loading; "Отмена" keeps them.
    action(*window, "new_point_action")->trigger();
    dialogs.open_answers << QStringLiteral("two.uzf");
    action(*window, "open_file_action")->trigger();
    EXPECT_EQ(dialogs.questions, 1);
    // Two loaded points and the new one. Had the file been opened after all, there would be 2.
    EXPECT_EQ(window->measurement_plan().all_pins().size(), 3u);
}

// Makes file operations fail one after another on the same window. After each there must be one
// warning with a detail text, and the plan, its path and its unsaved state must be as before.
TEST(TarnisWindowModes, FileErrorsAreShownAndTheBoardIsKept)
{
    Sandbox sandbox;
    auto window = make_window(virtual_measurers(1));
    Dialogs dialogs;
    dialogs.install(*window);
    ASSERT_TRUE(step_shown(*window));
    action(*window, "writing_mode_action")->trigger();
    action(*window, "save_point_action")->trigger();

    // Checks the one message of the last operation and then empties the list, so the next
    // operation starts from none. A failed ASSERT in it leaves the lambda, not the test.
    const auto expect_error = [&](const char* what) {
        ASSERT_EQ(dialogs.messages.size(), 1u) << what;
        EXPECT_TRUE(dialogs.messages[0].warning);
        EXPECT_EQ(dialogs.messages[0].title, QStringLiteral("Ошибка")) << what;
        EXPECT_FALSE(dialogs.messages[0].detail.isEmpty()) << what;
        dialogs.messages.clear();
    };
    dialogs.save_answers << QStringLiteral("no/such/folder/board.uzf");
    action(*window, "save_as_file_action")->trigger();
    expect_error("save into a missing folder");
    // The path and the unsaved mark change after a successful write, so a failed one may alter
    // neither.
    EXPECT_FALSE(window->current_file_path().has_value());
    EXPECT_TRUE(window->board_changed());

    // The name has a picture's extension but the content is plain text, so the error appears on
    // reading the image.
    QFile text(QStringLiteral("picture.png"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a picture");
    text.close();
    dialogs.open_answers << QStringLiteral("picture.png");
    action(*window, "add_board_image_action")->trigger();
    expect_error("a picture that is none");
    EXPECT_FALSE(window->measurement_plan().has_image());

    // New board into a missing folder: the current board and its changes stay.
    action(*window, "new_point_action")->trigger();
    action(*window, "save_point_action")->trigger();
    // The user gives up the changes, yet the new file cannot be written; the old board must then
    // survive with both its points.
    dialogs.question_answer = TarnisWindow::kNoSaveResult;
    dialogs.save_answers << QStringLiteral("no/such/folder/new.uzf");
    action(*window, "new_file_action")->trigger();
    expect_error("new board into a missing folder");
    EXPECT_EQ(window->measurement_plan().all_pins().size(), 2u);
    EXPECT_TRUE(window->board_changed());

    // The default folder cannot be made where a file has its name.
    QDir(QStringLiteral("..")).rmdir(QStringLiteral("Tarnis-Files/Reference"));
    // rmdir removes empty folders only, so the inner folder has to go before this one.
    QDir(QStringLiteral("..")).rmdir(QStringLiteral("Tarnis-Files"));
    // An ordinary file now holds the folder's name, so the folder cannot be created, whatever
    // rights the user has.
    QFile blocker(QStringLiteral("../Tarnis-Files"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // No file name is queued, as the error has to come from making the folder.
    action(*window, "save_as_file_action")->trigger();
    expect_error("default folder");
    // Screenshots also go under Tarnis-Files, so the same blocking file makes this command fail.
    action(*window, "save_screen_action")->trigger();
    expect_error("screenshot folder");
    EXPECT_EQ(window->measurement_plan().all_pins().size(), 2u);
}

// Opening the board window without a picture is answered with plain information, not a warning,
// and the window stays hidden.
TEST(TarnisWindowModes, BoardWindowWithoutImageSaysSo)
{
    Sandbox sandbox;
    auto window = make_window(virtual_measurers(1));
    Dialogs dialogs;
    dialogs.install(*window);
    action(*window, "open_window_board_action")->trigger();
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_FALSE(dialogs.messages[0].warning);
    EXPECT_EQ(dialogs.messages[0].title, QStringLiteral("Открытие изображения платы"));
    EXPECT_EQ(dialogs.messages[0].text, QStringLiteral("Для данной платы изображение не задано!"));
    EXPECT_FALSE(window->board_window().isVisible());
}

// Closes the same window three times with different answers. It may disappear only when the
// changes are given up; a cancelled question and a refused save both keep it open.
TEST(TarnisWindowModes, ClosingWithUnsavedChangesAsks)
{
    Sandbox sandbox;
    auto window = make_window(virtual_measurers(1));
    Dialogs dialogs;
    dialogs.install(*window);
    ASSERT_TRUE(step_shown(*window));
    action(*window, "writing_mode_action")->trigger();
    // The new point is an unsaved change and at the same time has no measurement, which is what
    // makes the save after "yes" fail.
    action(*window, "new_point_action")->trigger();
    dialogs.question_answer = QDialog::Rejected;
    window->close();
    EXPECT_TRUE(window->isVisible()) << "Отмена keeps the window";
    // "Да" with a save that is refused (points without measurements) keeps it too.
    dialogs.question_answer = QDialog::Accepted;
    window->close();
    EXPECT_TRUE(window->isVisible());
    // The refusal of the save; the cancelled close before it showed no message.
    EXPECT_EQ(dialogs.messages.size(), 1u);
    dialogs.question_answer = TarnisWindow::kNoSaveResult;
    window->close();
    EXPECT_FALSE(window->isVisible());
    // One question for each call of close(), including the two that left the window open.
    EXPECT_EQ(dialogs.questions, 3);
}

// Saves a point while the measurer has delivered nothing. The measurement is refused with a
// warning, but the comment typed for the point is kept, so the two are not stored as one unit.
TEST(TarnisWindowModes, StoringBeforeAnyCurveIsReportedAndChangesNothing)
{
    Sandbox sandbox;
    auto measurers = virtual_measurers(1);
    measurers[0]->freeze();  // no curve will ever be read: the cache stays empty
    auto window = make_window(measurers);
    Dialogs dialogs;
    dialogs.install(*window);
    action(*window, "writing_mode_action")->trigger();
    field(*window, "line_comment_pin")->setText(QStringLiteral("R5 pad"));
    action(*window, "save_point_action")->trigger();
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_TRUE(dialogs.messages[0].warning);
    EXPECT_EQ(dialogs.messages[0].title, QStringLiteral("Ошибка"));
    // The title is in the window's language, while the detail passes on the error's own text.
    EXPECT_EQ(dialogs.messages[0].detail, QStringLiteral("Cache is empty"));
    EXPECT_EQ(window->measurement_plan().get_current_pin()->get_reference_measurement(), nullptr);
    EXPECT_EQ(window->measurement_plan().get_current_pin()->comment, std::optional<std::string>("R5 pad"))
        << "the typed comment is stored all the same";
    EXPECT_TRUE(window->isVisible());
}

// Opens documents with no elements and with an element that has no pins. Either outcome passes:
// refusal with the usual message, or a plan with one empty point; in both the window has to go on
// working.
TEST(TarnisWindowModes, BoardFilesWithoutTestPointsLoadWithOneEmptyPoint)
{
    Sandbox sandbox;
    auto window = make_window(virtual_measurers(1));
    Dialogs dialogs;
    dialogs.install(*window);
    // In testing mode a loaded point's reference and settings are put to use, so a point that has
    // neither is tried where it matters.
    action(*window, "testing_mode_action")->trigger();
    const struct {
        const char* name;
        QByteArray document;
    } boards[] = {
        {"no_elements.json", R"({"version":"1.0.0","elements":[]})"},
        {"no_pins.json", R"({"version":"1.0.0","elements":[{"pins":[]}]})"},
    };
    for (const auto& b : boards) {
        SCOPED_TRACE(b.name);
        QFile file(QString::fromLatin1(b.name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(b.document);
        file.close();
        dialogs.open_answers << QString::fromLatin1(b.name);
        EXPECT_NO_THROW(action(*window, "open_file_action")->trigger());
        // The list is emptied after a refusal, so the next document is judged by its own messages.
        if (!dialogs.messages.empty()) {
            // Refused as a file that does not suit: the board in use stays.
            EXPECT_EQ(dialogs.last_text(), QStringLiteral("Формат файла не подходит"));
            dialogs.messages.clear();
            continue;
        }
        ASSERT_EQ(window->measurement_plan().all_pins().size(), 1u);
        EXPECT_EQ(window->measurement_plan().get_current_index(), 0);
        EXPECT_EQ(field(*window, "num_point_line_edit")->text(), QStringLiteral("0"));
        // With one point the walk leads from point 0 back to itself, and must do so without a
        // reference to show.
        EXPECT_NO_THROW(action(*window, "next_point_action")->trigger());
    }
    EXPECT_TRUE(window->isVisible());
}

// Checks two ways in which a point could be altered by accident: the comment button outside the
// modes that allow comments, and a marker signal that carries the position the point already has.
TEST(TarnisWindowModes, CommentButtonFollowsTheFieldAndAMarkerClickIsNoChange)
{
    Sandbox sandbox;
    auto window = make_window(virtual_measurers(2));
    Dialogs dialogs;
    dialogs.install(*window);
    auto comment_button = window->findChild<QPushButton*>(QStringLiteral("save_comment_push_button"));
    ASSERT_NE(comment_button, nullptr);
    action(*window, "writing_mode_action")->trigger();
    EXPECT_TRUE(comment_button->isEnabled());
    action(*window, "comparing_mode_action")->trigger();
    EXPECT_FALSE(field(*window, "line_comment_pin")->isEnabled());
    EXPECT_FALSE(comment_button->isEnabled()) << "a click would copy a stale comment over the point's";

    // A click on a marker reports it where it is: nothing changed, no question at a new board.
    action(*window, "writing_mode_action")->trigger();
    auto view = window->board_window().workspace();
    const auto pin = window->measurement_plan().get_current_pin();
    // The signal is the same as for a real move, so the window has to compare positions to tell a
    // click from a drag. The next signal, one unit to the right, does count as a change.
    Q_EMIT view->point_moved(0, QPointF(pin->x, pin->y));
    EXPECT_FALSE(window->board_changed());
    Q_EMIT view->point_moved(0, QPointF(pin->x + 1, pin->y));
    EXPECT_TRUE(window->board_changed());
}

// Saves the settings to a file while the device is marked as lost. What is written must be the
// options chosen in the window, so a lost connection neither blocks the save nor changes its
// content.
TEST(TarnisWindowModes, SavingSettingsWhileTheDeviceIsLostWritesTheChosenSettings)
{
    Sandbox sandbox;
    auto measurers = virtual_measurers(1);
    auto window = make_window(measurers);
    Dialogs dialogs;
    dialogs.install(*window);
    ASSERT_TRUE(step_shown(*window));
    click_option(*window, Parameter::voltage, "12v");
    // The devices fail at the next call; the cycle is reconnecting when the file is saved.
    window->cycle().device([] { throw RuntimeError(); });
    // The error thrown inside the call does not reach the test; the cycle takes it as a device
    // failure, and the rest of the test depends on that state.
    ASSERT_FALSE(window->device_errors_handler().all_ok());
    action(*window, "settings_mode_action")->trigger();
    // Given without an extension, which the window adds: the file is read back as lost.ini.
    dialogs.save_answers << QStringLiteral("lost");
    window->settings_window().button(QStringLiteral("save_settings_push_button"))->click();
    EXPECT_TRUE(dialogs.messages.empty()) << dialogs.last_text().toStdString();
    tarnis::settings::Settings saved;
    // The file is read into a fresh settings object, so the 12 V found in it comes from the file
    // and not from the window.
    ASSERT_NO_THROW(saved.import_(QStringLiteral("lost.ini")));
    EXPECT_DOUBLE_EQ(saved.measurement_settings().max_voltage, 12.0);
}

}  // namespace
}  // namespace tarnis::app
