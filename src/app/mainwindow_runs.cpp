// The main window's test runs: start, record with one key, end, the jumps to the next flagged
// and the next unrecorded point, the summary panel, the board markers coloured by verdict and
// the "Проверки" window.

#include "app/mainwindow.h"

#include "app/autorecord.h"
#include "app/autosave.h"
#include "app/boardwindow.h"
#include "app/common.h"
#include "app/runcontroller.h"
#include "app/runpanel.h"
#include "app/runswindow.h"
#include "app/version.h"
#include "boardscene/boardview.h"
#include "boardscene/pinitem.h"
#include "core/common/errors.h"
#include "core/runs/runstore.h"
#include "settings/settingswindow.h"

#include <QAction>
#include <QBoxLayout>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDockWidget>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QStatusBar>
#include <QUndoStack>

namespace tarnis::app {

using core::elements::WorkMode;

namespace {

// Runs the start dialog modally and returns the two texts, trimmed at both ends. An empty serial
// number or name is still an answer; only leaving the dialog without OK gives std::nullopt, and
// the caller has to tell the two apart.
std::optional<TarnisWindow::RunStartAnswer> ask_run_start(QWidget* parent, const QString& operator_name)
{
    // The dialog is on the stack and owns the widgets made below with new, so they are gone once
    // the function returns; the texts are copied into the answer before that.
    QDialog dialog(parent);
    dialog.setWindowTitle(tr_t("Начать проверку"));
    auto serial = new QLineEdit(&dialog);
    serial->setObjectName(QStringLiteral("run_serial_edit"));
    auto name = new QLineEdit(operator_name, &dialog);
    name->setObjectName(QStringLiteral("run_operator_edit"));
    auto form = new QFormLayout(&dialog);
    form->addRow(tr_t("Серийный номер (необязательно)"), serial);
    form->addRow(tr_t("Оператор"), name);
    auto buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    form->addRow(buttons);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return TarnisWindow::RunStartAnswer{serial->text().trimmed(), name->text().trimmed()};
}

// Only an explicit Yes ends the run; closing the box counts as No.
bool ask_end_run(QWidget* parent, int unrecorded)
{
    return QMessageBox::question(parent, tr_t("Завершить проверку"),
                                 tr_t("Не записано точек: %1. Завершить проверку?").arg(unrecorded)) ==
           QMessageBox::Yes;
}

// The action is also added to the owner itself, so its shortcut works while that window is active
// even if no menu shows the action. An empty key sequence leaves it without a shortcut. The owner
// deletes it.
QAction* make_action(QWidget* owner, const char* name, const QString& text, const QKeySequence& keys)
{
    auto action = new QAction(text, owner);
    action->setObjectName(QString::fromLatin1(name));
    action->setShortcut(keys);
    owner->addAction(action);
    return action;
}

// Besides being the starting value, this is what the settings handlers compare against to decide
// whether the database in force is the default one.
std::string default_database()
{
    return core::runs::default_store_path(BoardSession::default_path.toStdString());
}

// Tells by whether from_argument throws; the parsed location itself is dropped.
bool usable_database(const std::string& text)
{
    try {
        core::runs::StoreLocation::from_argument(text);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

// Takes effect only after _create_runs, which assigns the built-in dialogs and would overwrite
// anything set earlier.
void TarnisWindow::set_run_dialogs(RunStartDialog start, EndRunQuestion end)
{
    _ask_run_start = std::move(start);
    _ask_end_run = std::move(end);
}

// May be called only once _create_runs has made the panel: the pointer is not checked.
RunPanel& TarnisWindow::run_panel() const
{
    return *_run_panel;
}

RunsWindow& TarnisWindow::runs_window() const
{
    return *_runs_window;
}

// Builds everything the runs need in the window, in dependency order: controller, actions, menu,
// panel, then the signal connections. The cycle, session, product, board window and the score
// label must exist already, and _create_walk must come later, since it connects
// _auto_record_action and sets the shortcut of the record action.
void TarnisWindow::_create_runs()
{
    _ask_run_start = ask_run_start;
    _ask_end_run = ask_end_run;
    // The controller starts on the default database, so a remembered choice that cannot be parsed
    // is passed over and the default stays in force.
    _runs = std::make_unique<RunController>(default_database(), *_cycle);
    // The database chosen in the settings dialog; --db replaces it for one session.
    if (const auto chosen = read_database_auto(auto_save_file()); chosen && usable_database(*chosen))
        _runs->set_store_path(*chosen);

    auto start = make_action(this, "start_run_action", tr_t("Начать проверку"), QKeySequence(Qt::CTRL + Qt::Key_R));
    auto record = make_action(this, "record_result_action", tr_t("Записать результат"), QKeySequence(Qt::Key_Space));
    auto end = make_action(this, "end_run_action", tr_t("Завершить проверку"), QKeySequence(Qt::CTRL + Qt::Key_E));
    auto flagged = make_action(this, "next_flagged_action", tr_t("Следующая с отказом"), QKeySequence(Qt::Key_F7));
    auto unrecorded =
        make_action(this, "next_unrecorded_action", tr_t("Следующая не записанная"), QKeySequence(Qt::Key_F8));
    auto list = make_action(this, "runs_window_action", tr_t("Проверки"), QKeySequence());
    _auto_record_action = make_action(this, "auto_record_action", tr_t("Автозапись"), QKeySequence());
    _auto_record_action->setCheckable(true);
    _auto_record_action->setToolTip(
        tr_t("Точка записывается сама, когда кривая под щупом устойчива; перед следующей точкой щуп нужно поднять"));
    // Filled by position: a new action has to go to the place its member has, or the handlers
    // would enable and disable the wrong command.
    _run_actions = {start, record, end, flagged, unrecorded, list, _auto_record_action};
    connect(start, &QAction::triggered, this, &TarnisWindow::_on_start_run);
    connect(record, &QAction::triggered, this, &TarnisWindow::_on_record_result);
    connect(end, &QAction::triggered, this, &TarnisWindow::_on_end_run);
    connect(flagged, &QAction::triggered, this, &TarnisWindow::_on_next_flagged);
    connect(unrecorded, &QAction::triggered, this, &TarnisWindow::_on_next_unrecorded);
    connect(list, &QAction::triggered, this, &TarnisWindow::_on_show_runs);
    // The record key works in the board window too: a foot switch sends it to the window in front.
    _board_window->share_actions({record});

    QMenu* menu = menuBar()->addMenu(tr_t("Проверка"));
    menu->setObjectName(QStringLiteral("runs_menu"));
    for (QAction* action : _run_actions.all())
        menu->addAction(action);

    // The run's own commands, the walks to what is left, the list and the hands-free switch.
    _run_panel = new RunPanel({{start, record, end}, {unrecorded, flagged}, {list, _auto_record_action}}, this);
    auto dock = new QDockWidget(tr_t("Проверка"), this);
    dock->setObjectName(QStringLiteral("run_dock"));
    // Without features the dock can be neither closed, moved nor floated, so the run's commands
    // cannot be lost from the window.
    dock->setFeatures(QDockWidget::NoDockWidgetFeatures);
    dock->setWidget(_run_panel);
    addDockWidget(Qt::BottomDockWidgetArea, dock, Qt::Vertical);

    // Testing walks the points most often faulty in the database's runs first, when chosen.
    _faulty_first_action =
        make_action(this, "faulty_first_action", tr_t("Сначала частые неисправности"), QKeySequence());
    _faulty_first_action->setCheckable(true);
    // The menu is looked up by its object name and must have been built by now; if it is not
    // found, the action still belongs to the window but appears in no menu.
    if (auto points = menuBar()->findChild<QMenu*>(QStringLiteral("points_menu")))
        points->addAction(_faulty_first_action);

    _runs_window = new RunsWindow(*_runs, *_session, *_product, _dialogs, this);

    // The fault hint under the score, for suspect and failed points in testing mode.
    auto hint = new QLabel(this);
    hint->setObjectName(QStringLiteral("hint_label"));
    hint->setAlignment(Qt::AlignCenter);
    hint->setWordWrap(true);
    // The hint goes right below the score when the score sits directly in a box layout: with the
    // score at index 2 the hint is inserted at 3. In another kind of layout, or when indexOf gives
    // -1 because the score is nested deeper, the hint is added to the holder's layout without a
    // chosen place.
    if (QWidget* holder = _form.score_label->parentWidget(); holder && holder->layout()) {
        auto box = qobject_cast<QBoxLayout*>(holder->layout());
        const int at = box ? box->indexOf(_form.score_label) : -1;
        if (at >= 0)
            box->insertWidget(at + 1, hint);
        else
            holder->layout()->addWidget(hint);
    }
    connect(_runs.get(), &RunController::hint_shown, hint, &QLabel::setText);

    // One slot redraws all that depends on the run, so the actions, panel, marks and shading
    // cannot show different states.
    connect(_runs.get(), &RunController::changed, this, &TarnisWindow::_show_run_state);
    connect(_runs.get(), &RunController::store_failed, this, [this](const QString& detail) {
        _show_error(tr_t("Ошибка базы проверок"),
                    tr_t("Базу проверок нельзя открыть или записать; доска и её точки не затронуты"), detail);
    });
    // The shared database's queue: one line per outage or move, never a box and never a wait.
    connect(_runs.get(), &RunController::notice, this, [this](const QString& text) { statusBar()->showMessage(text); });
    // A new plan has other points: the run of the old one is closed (its results are stored).
    connect(_session.get(), &BoardSession::plan_replaced, this, [this] { _runs->close(); });
    // An edited plan has other references, so another hash and other statistics.
    connect(&_session->undo_stack(), &QUndoStack::indexChanged, this, [this] { _runs->forget_walk(); });
    connect(_board_window->fault_shading_action(), &QAction::toggled, this, &TarnisWindow::_show_fault_shading);
    // Slots are called in the order they were connected, so the old plan's run has been closed by
    // the connection above before the shading is worked out for the new plan.
    connect(_session.get(), &BoardSession::plan_replaced, this, &TarnisWindow::_show_fault_shading);
    // No signal has been sent through these connections yet, so the first state is shown by hand.
    _show_run_state();
}

// The default database is shown as an empty field, matching _apply_database_setting, which reads
// an empty field as the default. A dialog opened and applied without typing therefore changes
// nothing.
void TarnisWindow::_show_database_setting()
{
    const std::string& in_force = _runs->store_path();
    _settings_window->database_lineEdit()->setText(in_force == default_database() ? QString()
                                                                                  : QString::fromStdString(in_force));
}

// Switches first and saves second, so a refused database is never remembered for the next session.
void TarnisWindow::_apply_database_setting()
{
    QLineEdit* edit = _settings_window->database_lineEdit();
    const QString typed = edit->text().trimmed();
    const std::string chosen = typed.isEmpty() ? default_database() : typed.toStdString();
    // Nothing is reopened or saved when the database stays the same; one set for this session only
    // is thus not made permanent by applying an untouched field.
    if (chosen == _runs->store_path())
        return;
    std::optional<QString> refusal;
    try {
        // Called for its exception alone: bad text ends up in the same refusal as a database that
        // change_store turns down.
        core::runs::StoreLocation::from_argument(chosen);
        refusal = _runs->change_store(chosen);
    } catch (const std::exception& e) {
        refusal = QString::fromStdString(e.what());
    }
    if (refusal) {
        _show_error(tr_t("Ошибка базы проверок"), tr_t("Эту базу проверок нельзя открыть; действует прежняя"),
                    *refusal);
        // Puts the database still in force back into the field, so the next Apply does not try the
        // refused one again.
        _show_database_setting();
        return;
    }
    try {
        // The typed text is saved, not the resolved path: an empty text keeps meaning "the
        // default" instead of fixing today's path. If saving fails, the new database stays in use
        // and is only not remembered.
        save_database_auto(typed.toStdString(), auto_save_file());
    } catch (const Error& e) {
        _show_error(tr_t("Ошибка"), tr_t("Не удалось сохранить выбранные настройки"), error_detail(e));
    }
}

// Recording needs both testing mode and a run being recorded, while ending one is possible in any
// mode. The walk to flagged points needs only a run, whether or not it is still recording.
void TarnisWindow::_update_run_actions()
{
    const bool testing = _work_mode == WorkMode::test;
    const bool recording = _runs->recording();
    _run_actions.start->setEnabled(testing);
    _run_actions.record->setEnabled(testing && recording);
    _run_actions.end->setEnabled(recording);
    _run_actions.next_flagged->setEnabled(_runs->run() != nullptr);
    _run_actions.next_unrecorded->setEnabled(recording);
}

void TarnisWindow::_show_run_state()
{
    const core::runs::TestRun* run = _runs->run();
    _update_run_actions();
    _run_panel->show_run(run);
    // Without a run an empty set of verdicts is passed, so marks of an earlier run do not stay on
    // the board.
    show_verdict_marks(*_board_window->workspace(), run ? run->verdicts() : core::runs::PointVerdicts{});
    _show_fault_shading();
}

// Sets the share on every marker each time, with 0.0 when shading is off or no shares are
// available, so switching it off also clears the old shading. The shares are asked for only while
// it is on. A marker's number is its index in the shares.
void TarnisWindow::_show_fault_shading()
{
    const bool on = _board_window->fault_shading_action()->isChecked();
    const auto shares = on ? _runs->fault_shares(measurement_plan()) : std::nullopt;
    for (auto* marker : _board_window->workspace()->all_components<boardscene::GraphicsManualPinItem>())
        marker->set_fault_share(shares ? shares->share(static_cast<std::size_t>(marker->number())) : 0.0);
}

// Tolerates calls that come before the controller or the recorder exists. The controller hears of
// the new point before the actions are updated, because they are enabled from its state.
void TarnisWindow::_on_run_point_changed()
{
    // Also called when the work mode changes.
    if (!_runs)
        return;
    _runs->point_changed();
    // The new point records only from a touch made after it became current.
    if (_auto_recorder)
        _auto_recorder->require_lift();
    _update_run_actions();
}

// A chain of conditions, each of which can stop the start. The old run is ended before the new one
// is asked about, so cancelling the start dialog leaves no run being recorded.
void TarnisWindow::_on_start_run()
{
    if (_work_mode != WorkMode::test)
        return;
    if (_runs->recording() && !_end_run_asking())
        return;
    if (!_runs->can_store())
        return;  // told once, nothing asked
    // Suggests the name given last in this window, otherwise the one from the first run listed for
    // this plan. An empty name counts as not given, so the list is consulted again next time.
    QString name = _operator_name;
    if (name.isEmpty()) {
        const auto runs = _runs->list(measurement_plan());
        if (!runs.empty())
            name = QString::fromStdString(runs.front().run.operator_name);
    }
    const auto answer = _ask_run_start(this, name);
    if (!answer)
        return;
    _operator_name = answer->operator_name;
    // Thresholds and settings are taken at this moment and passed along with the run. The settings
    // entry is left out while none are in force.
    core::runs::RunStart start;
    start.serial_number = answer->serial.toStdString();
    start.operator_name = answer->operator_name.toStdString();
    start.thresholds = _cycle->thresholds();
    start.settings = {{tr_t("Программа").toStdString(), "Tarnis " + Version::full()}};
    if (auto settings = _cycle->settings_in_force())
        start.settings.emplace_back(tr_t("Настройки").toStdString(), describe_settings(*settings));
    const std::string file = current_file_path() ? current_file_path()->toStdString() : std::string();
    _runs->start(measurement_plan(), file, start);
}

// Moves on only after the result was recorded; otherwise the current point stays, so it can be
// measured and recorded again. A missing measurement is reported here, whereas _on_auto_record_due
// passes over it silently.
void TarnisWindow::_on_record_result()
{
    if (_work_mode != WorkMode::test || !_runs->recording())
        return;
    if (!_runs->can_record()) {
        _show_info(tr_t("Записать результат"), tr_t("Нет измерения этой точки: дождитесь кривой и повторите"));
        return;
    }
    if (_runs->record(measurement_plan().get_current_index()))
        _on_go_right_pin();
}

// Needs a run, which both callers ensure by checking recording() first. With 3 points unrecorded
// it asks, with 0 it ends at once. False means either that the operator declined or that end()
// failed, and _on_start_run then starts nothing.
bool TarnisWindow::_end_run_asking()
{
    const int unrecorded = _runs->run()->unrecorded_count();
    if (unrecorded > 0 && !_ask_end_run(this, unrecorded))
        return false;
    return _runs->end();
}

void TarnisWindow::_on_end_run()
{
    if (_runs->recording())
        _end_run_asking();
}

// Does nothing without a run or a further flagged point. The jump goes through
// _on_board_pin_selected instead of setting the plan's index here.
void TarnisWindow::_on_next_flagged()
{
    if (const core::runs::TestRun* run = _runs->run())
        if (auto next = run->next_flagged(measurement_plan().get_current_index()))
            _on_board_pin_selected(*next);
}

// The search starts from the current point; when it finds none, that point stays current.
void TarnisWindow::_on_next_unrecorded()
{
    if (const core::runs::TestRun* run = _runs->run())
        if (auto next = run->next_unrecorded(measurement_plan().get_current_index()))
            _on_board_pin_selected(*next);
}

// Refreshed before it is shown, as runs may have been added since the last time; raise brings
// forward a window that is already open but covered.
void TarnisWindow::_on_show_runs()
{
    _runs_window->refresh();
    _runs_window->show();
    _runs_window->raise();
}

}  // namespace tarnis::app
