// The main window's hands-free walk: the record-and-next and point keys chosen in the settings
// dialog, working wherever the focus is; automatic recording on a steady curve; the options of the
// rule that learns points' own thresholds, and the board's rings of the points that have them.

#include "app/mainwindow.h"

#include "app/autorecord.h"
#include "app/autosave.h"
#include "app/boardwindow.h"
#include "app/common.h"
#include "app/player.h"
#include "app/runcontroller.h"
#include "boardscene/boardview.h"
#include "boardscene/pinitem.h"
#include "core/common/errors.h"
#include "core/measurementmanager/tolerance.h"
#include "settings/settingswindow.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QTextEdit>

#include <algorithm>
#include <functional>

namespace tarnis::app {

using core::elements::WorkMode;
using tarnis::settings::WalkOptions;
using tarnis::settings::WalkProblem;

namespace {

/// Keeps the walk keys away from the text fields of the main and the board window (a field takes
/// Space as text), except the field being typed in as a comment: a foot switch records and moves on
/// wherever the focus is.
class WalkKeyGuard : public QObject {
public:
    WalkKeyGuard(std::vector<const QWidget*> windows, const QWidget* comment,
                 std::function<std::vector<QKeySequence>()> keys, QObject* parent)
        : QObject(parent), _windows(std::move(windows)), _comment(comment), _keys(std::move(keys))
    {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::ShortcutOverride || !watched->isWidgetType() || watched == _comment)
            return false;
        auto widget = static_cast<QWidget*>(watched);
        if (!qobject_cast<QLineEdit*>(widget) && !qobject_cast<QAbstractSpinBox*>(widget) &&
            !qobject_cast<QTextEdit*>(widget) && !qobject_cast<QPlainTextEdit*>(widget))
            return false;
        if (std::find(_windows.begin(), _windows.end(), widget->window()) == _windows.end())
            return false;
        auto key = static_cast<QKeyEvent*>(event);
        const QKeySequence pressed(key->key() | static_cast<int>(key->modifiers() & ~Qt::KeypadModifier));
        const std::vector<QKeySequence> keys = _keys();
        if (std::find(keys.begin(), keys.end(), pressed) == keys.end())
            return false;
        // Not taken by the field: the shortcut map gets the key.
        event->ignore();
        return true;
    }

private:
    std::vector<const QWidget*> _windows;
    const QWidget* _comment;
    std::function<std::vector<QKeySequence>()> _keys;
};

QString problem_text(const WalkProblem& problem)
{
    using Kind = WalkProblem::Kind;
    using Limits = tarnis::settings::WalkLimits;
    switch (problem.kind) {
        case Kind::no_key:
            return tr_t("Для каждой команды обхода нужна клавиша");
        case Kind::not_one_key:
            return tr_t("Нужна одна клавиша, а не несколько подряд: %1").arg(problem.key);
        case Kind::same_key:
            return tr_t("Клавиша %1 выбрана для двух команд обхода").arg(problem.key);
        case Kind::key_taken:
            return tr_t("Клавиша %1 уже занята другой командой").arg(problem.key);
        case Kind::steady_time:
            return tr_t("Время устойчивой кривой должно быть от %1 до %2 с")
                .arg(Limits::min_steady_seconds)
                .arg(Limits::max_steady_seconds);
        case Kind::margin:
            return tr_t("Запас к разбросу образцов должен быть от %1 до %2")
                .arg(Limits::min_margin)
                .arg(Limits::max_margin);
        case Kind::floor:
            return tr_t("Нижняя граница порога точки должна быть от 0 до 100 %");
    }
    return {};
}

}  // namespace

void TarnisWindow::_create_walk()
{
    _auto_recorder = std::make_unique<AutoRecorder>(*_cycle);
    // After the cycle's run: recording moves to the next point, which reports pairs of its own.
    connect(_auto_recorder.get(), &AutoRecorder::record_due, this, &TarnisWindow::_on_auto_record_due,
            Qt::QueuedConnection);
    connect(_auto_record_action, &QAction::toggled, this, &TarnisWindow::_on_auto_record_toggled);
    connect(_settings_window, &tarnis::settings::SettingsWindow::apply_settings_requested, this,
            &TarnisWindow::_on_walk_options_applied);
    // A sample added, removed or undone changes whether its point has thresholds of its own.
    connect(_session.get(), &BoardSession::edited, this, &TarnisWindow::_show_learnt_rings);
    new WalkKeyGuard(
        {this, _board_window.get()}, _form.line_comment_pin,
        [this] {
            return std::vector<QKeySequence>{_walk.record_key, _walk.next_key, _walk.previous_key};
        },
        this);
    _use_walk_options(read_walk_options(auto_save_file()));
}

void TarnisWindow::_use_walk_options(const WalkOptions& options)
{
    _walk = options;
    _run_actions.record->setShortcut(options.record_key);
    _form.next_point_action->setShortcut(options.next_key);
    _form.last_point_action->setShortcut(options.previous_key);
    _auto_recorder->set_rule(options.auto_record_rule());
    if (_auto_recorder->enabled() != options.auto_record)
        _auto_recorder->set_enabled(options.auto_record);
    {
        const QSignalBlocker quiet(_auto_record_action);
        _auto_record_action->setChecked(options.auto_record);
    }
    _cycle->set_tolerance_rule(options.tolerance);
    _cycle->refresh();
    _settings_window->set_walk_options(options);
}

void TarnisWindow::_on_walk_options_applied()
{
    const WalkOptions options = _settings_window->walk_options();
    if (options == _walk)
        return;
    // The walk keys may not repeat another command's shortcut: neither would work.
    const QList<QAction*> walk_actions{_run_actions.record, _form.next_point_action, _form.last_point_action};
    std::vector<QKeySequence> taken;
    QList<QAction*> actions = findChildren<QAction*>();
    actions += _board_window->actions();
    for (QAction* a : actions)
        if (!walk_actions.contains(a))
            for (const QKeySequence& key : a->shortcuts())
                taken.push_back(key);
    if (const auto problem = tarnis::settings::walk_options_problem(options, taken)) {
        _settings_window->set_walk_options(_walk);
        _show_error(tr_t("Ошибка"), problem_text(*problem));
        return;
    }
    _use_walk_options(options);
    try {
        save_walk_options(_walk, auto_save_file());
    } catch (const Error& e) {
        _show_error(tr_t("Ошибка"), tr_t("Не удалось сохранить выбранные настройки"), error_detail(e));
    }
}

void TarnisWindow::_on_auto_record_toggled(bool on)
{
    WalkOptions options = _walk;
    options.auto_record = on;
    _use_walk_options(options);
    try {
        save_walk_options(_walk, auto_save_file());
    } catch (const Error& e) {
        _show_error(tr_t("Ошибка"), tr_t("Не удалось сохранить выбранные настройки"), error_detail(e));
    }
}

void TarnisWindow::_on_auto_record_due()
{
    // Checked again: the point or the mode may have changed since the curve was read.
    if (_work_mode != WorkMode::test || !_runs->recording() || !_runs->can_record())
        return;
    if (!_runs->record(measurement_plan().get_current_index()))
        return;
    _player->play_recorded();
    _on_go_right_pin();
}

void TarnisWindow::_show_learnt_rings()
{
    const auto& pins = _session->plan().all_pins();
    const core::measurementmanager::ToleranceRule& rule = _cycle->tolerance_rule();
    for (auto* marker : _board_window->workspace()->all_components<boardscene::GraphicsManualPinItem>()) {
        const auto n = static_cast<std::size_t>(marker->number());
        marker->set_learnt(n < pins.size() && pins[n] &&
                           core::measurementmanager::has_learnt_tolerance(*pins[n], rule));
    }
}

}  // namespace tarnis::app
