// Work modes, the current test point, navigation, the board window's signals, new points,
// references and comments of the main window.

#include "app/mainwindow.h"

#include "app/boardwindow.h"
#include "app/common.h"
#include "app/player.h"
#include "app/runcontroller.h"
#include "boardscene/boardview.h"
#include "boardscene/pinitem.h"
#include "core/common/errors.h"
#include "core/measurementmanager/tolerance.h"
#include "core/runs/statistics.h"

#include <QAction>
#include <QCoreApplication>
#include <QCursor>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QPointF>
#include <QPushButton>
#include <QRadioButton>

namespace tarnis::app {

using core::elements::Pin;
using core::elements::WorkMode;

// Connects the form's actions through a table of member functions, creates the action for adding a
// sample, and ties each mode action to its work mode.
void TarnisWindow::_connect_modes_and_boards()
{
    const std::pair<QAction*, void (TarnisWindow::*)()> triggered[] = {
        {_form.last_point_action, &TarnisWindow::_on_go_left_pin},
        {_form.next_point_action, &TarnisWindow::_on_go_right_pin},
        {_form.new_point_action, &TarnisWindow::_on_new_pin},
        {_form.search_optimal_action, &TarnisWindow::_on_search_optimal},
        {_form.save_point_action, &TarnisWindow::_on_save_pin},
        {_form.open_file_action, &TarnisWindow::_on_load_board},
        {_form.new_file_action, &TarnisWindow::_on_new_board},
        {_form.save_file_action, &TarnisWindow::_on_save_board},
        {_form.save_as_file_action, &TarnisWindow::_on_save_board_as},
        {_form.add_board_image_action, &TarnisWindow::_on_load_board_image},
        {_form.open_window_board_action, &TarnisWindow::_on_open_board_image},
        {_form.settings_mode_action, &TarnisWindow::_show_settings_window},
    };
    for (const auto& [action, handler] : triggered)
        connect(action, &QAction::triggered, this, handler);
    _add_sample_action = new QAction(tr_t("Добавить образец"), this);
    _add_sample_action->setObjectName(QStringLiteral("add_sample_action"));
    _add_sample_action->setToolTip(tr_t("Сохранить текущую кривую как ещё один образец точки с исправной платы"));
    _add_sample_action->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Return));
    // The application-wide context lets the shortcut work while another window, such as the board
    // window, has the focus.
    _add_sample_action->setShortcutContext(Qt::ApplicationShortcut);
    // Starts disabled; _on_work_mode_switch() enables it in writing mode.
    _add_sample_action->setEnabled(false);
    // A shortcut works only for an action that belongs to a widget, and this one is put in no menu
    // here.
    addAction(_add_sample_action);
    connect(_add_sample_action, &QAction::triggered, this, &TarnisWindow::_on_add_sample);
    connect(_form.save_comment_push_button, &QPushButton::clicked, this, &TarnisWindow::_on_save_comment);
    connect(_form.line_comment_pin, &QLineEdit::returnPressed, this, &TarnisWindow::_on_save_comment);

    const std::pair<QAction*, WorkMode> modes[] = {
        {_form.comparing_mode_action, WorkMode::compare},
        {_form.writing_mode_action, WorkMode::write},
        {_form.testing_mode_action, WorkMode::test},
    };
    // The mode is copied into the lambda by an explicit initialiser, because a structured binding
    // cannot be captured plainly in C++17.
    for (const auto& [action, mode] : modes)
        connect(action, &QAction::triggered, this, [this, mode = mode] { _on_work_mode_switch(mode); });
}

// Sets the check marks and the actions allowed in the mode, then hands over to
// _change_work_mode(). Point navigation needs a mode other than comparison; creating, saving and
// deleting points need writing mode.
void TarnisWindow::_on_work_mode_switch(WorkMode mode)
{
    // All three marks are set each time, so clicking the mode already in use cannot leave it
    // unchecked.
    _form.comparing_mode_action->setChecked(mode == WorkMode::compare);
    _form.writing_mode_action->setChecked(mode == WorkMode::write);
    _form.testing_mode_action->setChecked(mode == WorkMode::test);
    const bool points = mode != WorkMode::compare;
    _form.next_point_action->setEnabled(points);
    _form.last_point_action->setEnabled(points);
    num_point_line_edit->setEnabled(points);
    const bool writing = mode == WorkMode::write;
    for (QAction* action :
         {_form.new_point_action, _form.save_point_action, _form.add_board_image_action, _form.delete_point_action})
        action->setEnabled(writing);
    _add_sample_action->setEnabled(writing);
    _change_work_mode(mode);
}

void TarnisWindow::_change_work_mode(WorkMode mode)
{
    // The player is told even when the mode is the same; the rest runs only on a real change.
    _player->set_work_mode(mode);
    if (_work_mode == mode)
        return;
    // The comment field and its button belong to a point: not in comparison mode.
    _form.line_comment_pin->setEnabled(mode != WorkMode::compare);
    _form.save_comment_push_button->setEnabled(mode != WorkMode::compare);
    _cycle->set_work_mode(mode);
    _board_window->workspace()->allow_drag(mode == WorkMode::write);
    // In testing mode the operator cannot change the options by hand: the settings come from the
    // reference of the current point.
    for (const auto& [parameter, buttons] : _option_buttons)
        for (const auto& [name, button] : buttons)
            button->setEnabled(mode != WorkMode::test);
    // Stored before the point is updated, because _update_current_pin() reads it to decide whether
    // to load the point's comment and reference.
    _work_mode = mode;
    _update_current_pin();
}

// Brings the whole window in line with the plan's current point: number field, selected marker,
// comment, options, device settings and the cycle's reference. Call it after anything that changes
// the current point or its data.
void TarnisWindow::_update_current_pin()
{
    const int index = _session->plan().get_current_index();
    _on_run_point_changed();
    num_point_line_edit->setText(QString::number(index));
    _board_window->workspace()->select_point(index);
    _show_learnt_rings();
    // Comparison mode works without points, so no comment, settings or reference are loaded from
    // the plan.
    if (_work_mode == WorkMode::compare)
        return;

    // Holding the pin here lets pin.get() be passed on below after the settings have been applied.
    const auto pin = _session->plan().get_current_pin();
    const core::elements::Measurement* reference = pin->get_reference_measurement();
    _form.line_comment_pin->setText(pin->comment ? QString::fromStdString(*pin->comment) : QString());
    if (reference) {
        // A copy: a message box about refused settings runs the cycle, which may see a pin edit.
        const core::elements::Measurement measurement = *reference;
        // The point's settings, also when the devices fail now: the reconnect applies them.
        _options_to_ui(_product->settings_to_options(measurement.settings));
        // Settings are applied before the cycle gets the point, so the comparison starts with the
        // settings its reference was measured with.
        _set_msystem_settings(measurement.settings);
        _cycle->set_point(pin.get());
    } else {
        // A point without a reference clears the previous one, so that the cycle does not go on
        // using another point's reference.
        _cycle->set_point(nullptr);
    }
}

// Moves the plan by one step, -1 or 1, along the walk that puts faulty points first. It returns
// false when that walk is off, the mode is not testing, or there is no point to step to; the
// caller then goes to the plain neighbour.
bool TarnisWindow::_walk_faulty_first(int step)
{
    if (!_faulty_first_action || !_faulty_first_action->isChecked() || _work_mode != WorkMode::test)
        return false;
    auto& plan = _session->plan();
    const auto to = core::runs::walk_step(_runs->faulty_first_walk(plan), plan.get_current_index(), step);
    if (!to)
        return false;
    plan.go_pin(*to);
    return true;
}

// The typed comment is stored before the move, since afterwards the current point is another one
// and would receive it. _on_go_right_pin() keeps the same order.
void TarnisWindow::_on_go_left_pin()
{
    _keep_typed_comment();
    if (!_walk_faulty_first(-1))
        _session->plan().go_prev_pin();
    _update_current_pin();
    _open_board_window_if_needed();
}

void TarnisWindow::_on_go_right_pin()
{
    _keep_typed_comment();
    if (!_walk_faulty_first(1))
        _session->plan().go_next_pin();
    _update_current_pin();
    _open_board_window_if_needed();
}

void TarnisWindow::_on_go_selected_pin()
{
    const QString text = num_point_line_edit->text();
    bool ok = false;
    // Spaces around the number are accepted, so " 12 " gives 12, while an empty field or "1.5"
    // ends in the format error.
    const int number = text.trimmed().toInt(&ok);
    if (!ok) {
        _show_error(tr_t("Ошибка открытия точки"),
                    tr_t("Неверный формат номера точки. Номер точки может принимать только целочисленное "
                         "значение!"),
                    QStringLiteral("ValueError: invalid literal for a whole number: '%1'").arg(text));
        return;
    }
    _keep_typed_comment();
    // An unknown number arrives as a ValueError. The current point is then not refreshed, but its
    // typed comment has already been stored.
    try {
        _session->plan().go_pin(number);
    } catch (const ValueError& e) {
        _show_error(tr_t("Ошибка открытия точки"), tr_t("Точка с таким номером не найдена на данной плате."),
                    error_detail(e));
        return;
    }
    _update_current_pin();
    _open_board_window_if_needed();
}

void TarnisWindow::_keep_typed_comment()
{
    // A comment typed and not yet stored belongs to the point it was typed for.
    if (_work_mode && *_work_mode != WorkMode::compare)
        _session->set_comment(_session->plan().get_current_pin(), _form.line_comment_pin->text());
}

// A click in the board window takes the same path as the navigation buttons: store the comment,
// move, refresh.
void TarnisWindow::_on_board_pin_selected(int number)
{
    _keep_typed_comment();
    _session->plan().go_pin(number);
    _update_current_pin();
}

void TarnisWindow::_on_board_pin_moved(int number, const QPointF& point)
{
    _keep_typed_comment();
    // The moved marker's point becomes the current one first, because the next step moves the
    // current pin.
    _session->plan().go_pin(number);
    // A click on a marker reports it where it was: no change.
    _session->move_pin(_session->plan().get_current_pin(), point.x(), point.y());
}

// Adds a point where the board was clicked, in writing mode only. The index for the new marker is
// read after add_pin(), when the plan already counts the new point.
void TarnisWindow::_on_board_right_click(const QPointF& point)
{
    if (_work_mode != WorkMode::write)
        return;
    _keep_typed_comment();
    auto pin = std::make_shared<Pin>(point.x(), point.y());
    _session->add_pin(pin);
    _board_window->add_point(pin->x, pin->y, _session->plan().get_current_index());
    _update_current_pin();
}

void TarnisWindow::_on_board_pin_menu(int number)
{
    // The menu's actions act on the current point: the marker clicked becomes it.
    if (_work_mode != WorkMode::write)
        return;
    // Selecting through the common handler also stores the comment typed for the previous point.
    // popup() returns at once, so the menu's actions run later, on the point chosen here.
    _on_board_pin_selected(number);
    _board_window->point_menu()->popup(QCursor::pos());
}

// Adds a point without a click on the board: at the centre of the visible part of the image, or at
// (0, 0) when the board has none.
void TarnisWindow::_on_new_pin()
{
    QPointF position(0.0, 0.0);
    if (_session->plan().has_image()) {
        auto view = _board_window->workspace();
        // Maps the middle of the widget to scene coordinates, so zoom and scrolling are taken into
        // account. A view 801 wide uses column 400.
        position = view->mapToScene(view->width() / 2, view->height() / 2);
    }
    _keep_typed_comment();
    auto pin = std::make_shared<Pin>(position.x(), position.y());
    _session->add_pin(pin);
    _board_window->add_point(pin->x, pin->y, _session->plan().get_current_index());
    // Emptied here as well, because _update_current_pin() returns before the comment field in
    // comparison mode.
    _form.line_comment_pin->setText(QString());
    _update_current_pin();
}

// Stores the last measured curve as the reference of the current point, then its comment, and
// reloads the point so that the cycle compares with the new reference.
void TarnisWindow::_on_save_pin()
{
    // The curve shown last, with the settings it was measured with; none while the devices are lost.
    if (auto measurement = _cycle->last_measurement()) {
        _session->set_reference(_session->plan().get_current_pin(), std::move(*measurement));
    } else if (_cycle->all_ok()) {
        _show_error(tr_t("Ошибка"), tr_t("Нет измеренной кривой для сохранения в точке"),
                    QStringLiteral("Cache is empty"));
    }
    // The typed comment is stored in every case.
    _set_comment();
    _update_current_pin();
}

void TarnisWindow::_on_add_sample()
{
    // The mode is checked here too, so the handler does not depend on the action being disabled.
    if (_work_mode != WorkMode::write)
        return;
    auto measurement = _cycle->last_measurement();
    if (!measurement) {
        if (_cycle->all_ok())
            _show_error(tr_t("Ошибка"), tr_t("Нет измеренной кривой для сохранения в точке"),
                        QStringLiteral("Cache is empty"));
        return;
    }
    // The session returns false when the point has no reference yet, since samples are added to an
    // existing one.
    if (!_session->add_sample(_session->plan().get_current_pin(), std::move(*measurement)))
        _show_error(tr_t("Ошибка"), tr_t("Сначала сохраните эталон точки"));
    _update_current_pin();
}

// Stores the field's text for the current point without reloading the point, so its settings are
// not applied again.
void TarnisWindow::_on_save_comment()
{
    _session->set_comment(_session->plan().get_current_pin(), _form.line_comment_pin->text());
}

void TarnisWindow::_on_delete_pin()
{
    // The mode is tested first, so remove_pin() is not even called outside writing mode. If the
    // session removes nothing, the views stay as they are.
    if (_work_mode != WorkMode::write || !_session->remove_pin(_session->plan().get_current_pin()))
        return;
    // The board is rebuilt from the plan, so that the remaining markers match its points before
    // the new current one is selected.
    _board_window->set_board(_session->plan());
    _update_current_pin();
}

void TarnisWindow::_on_undo_redo()
{
    // Steps taken from the menu: the views show the plan as it is now.
    if (_session->pushing())
        return;
    _board_window->set_board(_session->plan());
    _update_current_pin();
}

// Stores the typed text and then reads it back, so the field shows what the plan really holds.
void TarnisWindow::_set_comment()
{
    _on_save_comment();
    const auto pin = _session->plan().get_current_pin();
    _form.line_comment_pin->setText(pin->comment ? QString::fromStdString(*pin->comment) : QString());
}

}  // namespace tarnis::app
