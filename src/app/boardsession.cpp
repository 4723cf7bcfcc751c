/*
 * Keeps the board being worked on and takes it through editing, saving and replacing. Edits go as
 * commands through one undo stack, whose index changes are passed on as the edited signal.
 * Opening, recovering and starting anew all end in _set_plan(), which swaps the plan and empties
 * that stack, so no undo reaches back across boards. Writing goes through _write(), which reports
 * failures itself; the file name and the clean mark change only after it succeeds. Questions and
 * messages go through the dialogs object handed to the constructor, and a cancelled dialog makes
 * the operation return false.
 */
#include "app/boardsession.h"

#include "app/common.h"
#include "app/planedits.h"
#include "core/common/errors.h"
#include "core/common/paths.h"
#include "core/filemanager/boardfiles.h"

#include <QDialog>
#include <QDir>
#include <QStringList>

namespace tarnis::app {

using core::measurementmanager::MeasurementPlan;
namespace filemanager = core::filemanager;

// Read once during static initialisation; a later change of the configured folder does not reach
// it.
const QString BoardSession::default_path = QString::fromStdString(data_places().files_folder);

namespace {

const QString kBoardFilter = QStringLiteral("VEZE Archived File (*.uzf)");

// One component holding one test point at (0, 0), without image.
core::elements::Board empty_board()
{
    return core::elements::Board({core::elements::Element({std::make_shared<core::elements::Pin>(0.0, 0.0)})});
}

}  // namespace

BoardSession::BoardSession(std::shared_ptr<core::ivmeasurer::IVMeasurerBase> measurer, QWidget* parent_widget,
                           SessionDialogs& dialogs)
    : _measurer(std::move(measurer)), _parent(parent_widget), _dialogs(dialogs)
{
    _plan = std::make_unique<MeasurementPlan>(empty_board(), _measurer);
    // indexChanged comes on push, undo and redo alike, so all three are announced from this one
    // place.
    connect(&_undo, &QUndoStack::indexChanged, this, [this] { emit edited(); });
}

BoardSession::~BoardSession()
{
    // The undo stack is a member and clears itself in its destructor, after this body. Its signal
    // would then run the lambda on a session already half destroyed, so both objects are silenced
    // first.
    blockSignals(true);
    _undo.blockSignals(true);
}

// The stack takes ownership of the edit and calls its redo() at once; that call makes the change,
// so callers do not apply it themselves. The stack may delete the edit on a merge, so it must not
// be used afterwards. _pushing is true while redo() and the resulting signals run.
void BoardSession::_push(QUndoCommand* edit)
{
    _pushing = true;
    _undo.push(edit);
    _pushing = false;
}

void BoardSession::add_pin(core::elements::PinPtr pin)
{
    _push(new AddPinEdit(*_plan, std::move(pin)));
}

void BoardSession::move_pin(const core::elements::PinPtr& pin, double x, double y)
{
    // Dropping a point where it already was would otherwise leave an undo step without effect.
    if (pin->x == x && pin->y == y)
        return;
    _push(new MovePinEdit(pin, x, y));
}

void BoardSession::set_reference(const core::elements::PinPtr& pin, core::elements::Measurement measurement)
{
    // The new list is worked out on a copy, leaving the pin itself for the command to change.
    core::elements::Pin changed = *pin;
    changed.set_reference_measurement(std::move(measurement));
    _push(new MeasurementsEdit(pin, std::move(changed.measurements)));
}

// Samples need a reference: without one nothing is pushed and the result is false.
bool BoardSession::add_sample(const core::elements::PinPtr& pin, core::elements::Measurement measurement)
{
    if (!pin->get_reference_measurement())
        return false;
    core::elements::Pin changed = *pin;
    changed.add_sample(std::move(measurement));
    _push(new MeasurementsEdit(pin, std::move(changed.measurements)));
    return true;
}

void BoardSession::set_comment(const core::elements::PinPtr& pin, const QString& text)
{
    const std::optional<std::string> comment = text.toStdString();
    // An empty field on a point without comment is no change.
    if (pin->comment == comment || (text.isEmpty() && !pin->comment))
        return;
    // Clearing an existing comment stores an empty string, not an absent one.
    _push(new CommentEdit(pin, comment));
}

// Refuses the last remaining point, as a plan keeps at least one, and a pin that is not in the
// plan.
bool BoardSession::remove_pin(const core::elements::PinPtr& pin)
{
    if (_plan->all_pins().size() < 2 || _plan->index_of(pin) < 0)
        return false;
    _push(new RemovePinEdit(*_plan, pin));
    return true;
}

void BoardSession::show_error(const QString& title, const QString& text, const QString& detail)
{
    _dialogs.message(_parent, OperatorMessage{true, title, text, detail});
}

void BoardSession::reset()
{
    // A new board has no picture whose file a save could copy.
    filemanager::reset_image_source_path();
    _set_plan(empty_board());
}

// The new plan is completed before the old one is touched. Listeners of plan_replaced find the
// plan, the emptied stack and the changed flag already in place.
void BoardSession::_set_plan(core::elements::Board board, bool changed)
{
    auto plan = std::make_unique<MeasurementPlan>(std::move(board), _measurer);
    // A board without test points gets the new board's one empty point.
    if (plan->all_pins().empty())
        plan->append_pin(std::make_shared<core::elements::Pin>(0.0, 0.0));
    // Point 0 exists by now, thanks to the point appended to an empty board.
    plan->go_pin(0);
    // Cleared while the old plan still exists, since add and remove commands were built on it.
    // Clearing a filled stack also emits edited, at which moment listeners still see the old plan.
    _undo.clear();
    _plan = std::move(plan);
    _changed = changed;
    emit plan_replaced();
}

// True means that saving must stop and the operator has already been told which points lack
// measurements.
bool BoardSession::refuses_saving()
{
    QStringList empty;
    for (const auto& [number, pin] : _plan->all_pins_iterator())
        if (pin->measurements.empty())
            empty << QString::number(number);
    if (empty.isEmpty())
        return false;
    const QString numbers = empty.join(QStringLiteral(", "));
    // The comma of the joined list selects the plural: "3, 7" has one, "12" does not.
    QString text = numbers.contains(QLatin1Char(','))
                       ? tr_t(
                             "Точки POINTS_PARAM не содержат сохраненных измерений. Для сохранения плана "
                             "тестирования все точки должны содержать сохраненные измерения")
                       : tr_t(
                             "Точка POINTS_PARAM не содержит сохраненных измерений. Для сохранения плана "
                             "тестирования все точки должны содержать сохраненные измерения");
    // Filled in after the lookup, so the text given to tr_t() stays a constant.
    text.replace(QStringLiteral("POINTS_PARAM"), numbers);
    show_error(tr_t("Ошибка"), text);
    return true;
}

bool BoardSession::make_default_folders(const QString& subfolder)
{
    const QDir current;
    const QString folder = default_path + QStringLiteral("/") + subfolder;
    // Parent first: mkdir() creates a single level and would fail for the subfolder alone.
    for (const QString& path : {default_path, folder}) {
        if (current.exists(path))
            continue;
        if (!current.mkdir(path)) {
            show_error(tr_t("Ошибка"), tr_t("Не удалось создать папку"),
                       QStringLiteral("OSError: Cannot create folder %1")
                           .arg(QDir::cleanPath(current.absoluteFilePath(path))));
            return false;
        }
    }
    return true;
}

// Returns the path reported by the writer, and callers keep that one, not the one they passed.
// Only Error is handled here; other exceptions pass through.
std::optional<QString> BoardSession::_write(const QString& path, const core::elements::Board& board)
{
    try {
        return QString::fromStdString(filemanager::save_board_to_veze(path.toStdString(), board));
    } catch (const Error& e) {
        show_error(tr_t("Ошибка"), tr_t("Не удалось сохранить плату"), error_detail(e));
        return std::nullopt;
    }
}

bool BoardSession::save_as()
{
    if (refuses_saving() || !make_default_folders(QStringLiteral("Reference")))
        return false;
    const QString chosen = _dialogs.save_file(_parent, tr_t("Сохранить плату"),
                                              default_path + QStringLiteral("/Reference/board.uzf"), kBoardFilter);
    if (chosen.isEmpty())
        return false;
    const auto written = _write(chosen, *_plan);
    if (!written)
        return false;
    _file = *written;
    _changed = false;
    _undo.setClean();
    emit saved();
    return true;
}

bool BoardSession::save()
{
    if (refuses_saving())
        return false;
    // Without a file of its own the board needs a name. save_as() repeats the measurement check,
    // which has just passed, so no second message appears.
    if (!_file)
        return save_as();
    const auto written = _write(*_file, *_plan);
    if (!written)
        return false;
    _file = *written;
    _changed = false;
    _undo.setClean();
    emit saved();
    return true;
}

// The board counts as changed although the new undo stack is empty. edited is emitted by hand
// because no command is pushed.
void BoardSession::adopt_recovered(core::elements::Board board, std::optional<QString> original)
{
    _file = std::move(original);
    _set_plan(std::move(board), true);
    emit edited();
}

// True means the caller may go on and replace the board. Declining to save allows it, cancelling
// does not. After a failed or cancelled save it depends on save_must_succeed: if false, the caller
// goes on all the same.
bool BoardSession::ask_save_changes(bool save_must_succeed)
{
    if (!changed())
        return true;
    const int answer = _dialogs.question(_parent);
    if (answer == QDialog::Accepted) {
        const bool saved = save();
        return saved || !save_must_succeed;
    }
    return answer == SessionDialogs::kNoSaveResult;
}

bool BoardSession::new_board()
{
    if (!ask_save_changes() || !make_default_folders(QStringLiteral("Reference")))
        return false;
    const QString chosen = _dialogs.save_file(_parent, tr_t("Создать новую плату"),
                                              default_path + QStringLiteral("/Reference/board.uzf"), kBoardFilter);
    if (chosen.isEmpty())
        return false;
    // The new board is written first: when that fails, the current board stays as it is.
    const auto written = _write(chosen, empty_board());
    if (!written)
        return false;
    // Set before reset(), so that listeners of plan_replaced already find the new file.
    _file = *written;
    reset();
    emit saved();
    return true;
}

// Creates nothing: it falls back to the default folder, then to an empty string, if the folders do
// not exist.
QString BoardSession::start_folder(const QString& subfolder)
{
    for (const QString& folder : {default_path + QStringLiteral("/") + subfolder, default_path}) {
        if (QFileInfo(folder).isDir())
            return folder;
    }
    return QString();
}

bool BoardSession::load()
{
    if (!ask_save_changes())
        return false;
    const QString chosen = _dialogs.open_file(_parent, tr_t("Открыть плату"), start_folder(QStringLiteral("Reference")),
                                              QStringLiteral("Board Files (*.json *.uzf)"));
    if (chosen.isEmpty())
        return false;
    return open_path(chosen);
}

// Does not ask about unsaved changes; load() does so before calling. The current board stays until
// the file has been read completely, so an unreadable file costs nothing.
bool BoardSession::open_path(const QString& path)
{
    filemanager::BoardFile file;
    try {
        file = filemanager::read_board_file(path.toStdString(), true, true);
    } catch (const std::exception& e) {
        show_error(tr_t("Ошибка"), tr_t("Формат файла не подходит"), error_detail(e));
        return false;
    }
    // Only an archive is written back to where it came from; a document or a converted Zeph
    // file would be replaced by an archive, so the next save asks for a name.
    if (file.format == filemanager::Formats::VEZE_ARCHIVED)
        _file = path;
    else
        _file.reset();
    _set_plan(std::move(file.board));
    emit opened(path);
    return true;
}

}  // namespace tarnis::app
