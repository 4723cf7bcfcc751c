#pragma once
// The board session: the plan, the file in use and whether there is unsaved work; new, load and
// save with the unsaved-changes question. Dialogs are injected so tests answer them.

#include "core/elements/board.h"
#include "core/ivmeasurer/base.h"
#include "core/measurementmanager/measurementplan.h"

#include <QObject>
#include <QString>
#include <QUndoStack>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace tarnis::app {

/// A message to the operator: a warning (show_exception) or a plain information box.
struct OperatorMessage {
    bool warning = true;
    QString title;
    QString text;
    QString detail;
};

/// The dialogs a session (and the window) asks. Each has a working default.
struct SessionDialogs {
    /// (parent, caption, proposed path, filter) -> chosen path or empty.
    using FileDialog = std::function<QString(QWidget*, const QString&, const QString&, const QString&)>;
    using MessageDialog = std::function<void(QWidget*, const OperatorMessage&)>;
    /// "Сохранить изменения в файл?": QDialog::Accepted ("Да"), kNoSaveResult ("Нет") or
    /// QDialog::Rejected ("Отмена", or closed otherwise).
    using QuestionDialog = std::function<int(QWidget*)>;
    static constexpr int kNoSaveResult = 10;

    FileDialog save_file;
    FileDialog open_file;
    MessageDialog message;
    QuestionDialog question;
    /// "Восстановить несохранённую плату?": true for yes.
    std::function<bool(QWidget*)> recover;

    /// Qt's file dialogs, show_exception and the three-button question.
    static SessionDialogs standard();
};

class BoardSession : public QObject {
    Q_OBJECT
public:
    using MeasurementPlan = core::measurementmanager::MeasurementPlan;

    /// Folder proposed for board files (its subfolder "Reference") and screenshots: relative to the
    /// working directory in a build tree, in the user's documents when installed (data_places()).
    static const QString default_path;

    /// Starts with the new board's plan; `parent_widget` parents the dialogs.
    BoardSession(std::shared_ptr<core::ivmeasurer::IVMeasurerBase> measurer, QWidget* parent_widget,
                 SessionDialogs& dialogs);
    /// Reports nothing while it goes (the undo stack's clearing is no edit).
    ~BoardSession() override;

    MeasurementPlan& plan() const { return *_plan; }
    /// The board file a save writes to, if any.
    const std::optional<QString>& file_in_use() const { return _file; }
    /// True when the plan has changes not yet written to a file: the undo stack is away from
    /// its clean state, or a change outside it (board image, recovered board) was made.
    bool changed() const { return _changed || !_undo.isClean(); }
    /// Records a change of the plan that cannot be undone (board image).
    void mark_changed()
    {
        _changed = true;
        emit edited();
    }

    // Plan edits, each one undoable step.
    /// A new point at the end of the plan; it becomes current.
    void add_pin(core::elements::PinPtr pin);
    /// A point moved; nothing when it stays where it is.
    void move_pin(const core::elements::PinPtr& pin, double x, double y);
    /// The point's reference measurement stored (replacing an earlier one).
    void set_reference(const core::elements::PinPtr& pin, core::elements::Measurement measurement);
    /// A further good sample at the point, from another known-good board; false (nothing done)
    /// while the point has no reference to go with it.
    bool add_sample(const core::elements::PinPtr& pin, core::elements::Measurement measurement);
    /// The point's comment; nothing when it does not change (an empty field on a point without
    /// comment is no change).
    void set_comment(const core::elements::PinPtr& pin, const QString& text);
    /// Deletes a point; false (nothing done) for the board's last point.
    bool remove_pin(const core::elements::PinPtr& pin);
    QUndoStack& undo_stack() { return _undo; }
    /// True while an edit is being pushed (its views are updated by the caller).
    bool pushing() const { return _pushing; }
    /// Takes a recovered board as unsaved work, with the file that was in use.
    void adopt_recovered(core::elements::Board board, std::optional<QString> original);

    /// The plan becomes one component with one test point at (0, 0); no file, no changes.
    void reset();
    /// True (after telling the operator) when some points have no measurement.
    bool refuses_saving();
    /// Save to the file in use (or ask for one); true when written.
    bool save();
    /// Save under a name asked for; true when written.
    bool save_as();
    /// After the unsaved-changes question, a new board written at once to a name asked for.
    bool new_board();
    /// After the unsaved-changes question, a board file asked for.
    bool load();
    /// Loads the board file at `path` (no question asked); false after telling the operator.
    bool open_path(const QString& path);
    /// Asks "Сохранить изменения в файл?" when there are unsaved changes; false for "Отмена".
    /// With `save_must_succeed`, also false when "Да" did not save.
    bool ask_save_changes(bool save_must_succeed = false);

    /// The folder an open dialog starts in: the subfolder of default_path when it exists, else
    /// default_path when it exists, else the working folder (empty).
    static QString start_folder(const QString& subfolder);
    /// Creates default_path and its subfolder; false (after telling the operator) on failure.
    bool make_default_folders(const QString& subfolder);
    void show_error(const QString& title, const QString& text, const QString& detail = {});

signals:
    /// The plan was replaced (new board, load): views show it anew.
    void plan_replaced();
    /// The plan was changed in place.
    void edited();
    /// The plan was written to its file: no unsaved changes remain.
    void saved();
    /// A board file was loaded.
    void opened(const QString& path);

private:
    void _set_plan(core::elements::Board board, bool changed = false);
    std::optional<QString> _write(const QString& path, const core::elements::Board& board);

    std::shared_ptr<core::ivmeasurer::IVMeasurerBase> _measurer;
    QWidget* _parent;
    SessionDialogs& _dialogs;
    std::unique_ptr<MeasurementPlan> _plan;
    std::optional<QString> _file;
    bool _changed = false;
    bool _pushing = false;
    QUndoStack _undo;

    void _push(QUndoCommand* edit);
};

}  // namespace tarnis::app
