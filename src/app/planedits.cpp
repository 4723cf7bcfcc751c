/*
 * Each command stores the state before and after its edit, and redo and undo switch between the
 * two. Plan edits work by position, so a stored place is right only while commands are undone and
 * redone in stack order, as QUndoStack does. The plan is held by reference and must outlive the
 * commands.
 */
#include "app/planedits.h"

#include "app/common.h"

namespace tarnis::app {

AddPinEdit::AddPinEdit(MeasurementPlan& plan, PinPtr pin) : _plan(plan), _pin(std::move(pin))
{
    setText(tr_t("Новая точка"));
}

void AddPinEdit::redo()
{
    // QUndoStack calls redo() on push, so the first call appends and records the place. Later
    // calls put the point back at that same place.
    if (_place) {
        _plan.insert_pin_at(_place->first, _place->second, _pin);
        return;
    }
    _plan.append_pin(_pin);
    _place = _plan.locate(_pin);
}

void AddPinEdit::undo()
{
    _plan.remove_pin_at(_place->first, _place->second);
}

// The place is looked up at construction, so the point must already be in the plan. It is found
// through _pin, which is declared first and therefore already initialised.
RemovePinEdit::RemovePinEdit(MeasurementPlan& plan, PinPtr pin)
    : _plan(plan), _pin(std::move(pin)), _place(plan.locate(_pin))
{
    setText(tr_t("Удалить точку"));
}

void RemovePinEdit::redo()
{
    _plan.remove_pin_at(_place.first, _place.second);
}

void RemovePinEdit::undo()
{
    _plan.insert_pin_at(_place.first, _place.second, _pin);
}

MovePinEdit::MovePinEdit(PinPtr pin, double x, double y) : _pin(std::move(pin)), _from(_pin->x, _pin->y), _to(x, y)
{
    setText(tr_t("Перемещение точки"));
}

void MovePinEdit::redo()
{
    _pin->x = _to.first;
    _pin->y = _to.second;
}

void MovePinEdit::undo()
{
    _pin->x = _from.first;
    _pin->y = _from.second;
}

bool MovePinEdit::mergeWith(const QUndoCommand* other)
{
    auto move = dynamic_cast<const MovePinEdit*>(other);
    if (!move || move->_pin != _pin)
        return false;
    // Only the target moves on; _from stays. Moves (0,0) to (5,5) and (5,5) to (9,9) become one
    // step that undoes to (0,0).
    _to = move->_to;
    return true;
}

MeasurementsEdit::MeasurementsEdit(PinPtr pin, std::vector<core::elements::Measurement> measurements)
    : _pin(std::move(pin)), _before(_pin->measurements), _after(std::move(measurements))
{
    setText(tr_t("Сохранить точку"));
}

void MeasurementsEdit::redo()
{
    _pin->measurements = _after;
}

void MeasurementsEdit::undo()
{
    _pin->measurements = _before;
}

CommentEdit::CommentEdit(PinPtr pin, std::optional<std::string> comment)
    : _pin(std::move(pin)), _before(_pin->comment), _after(std::move(comment))
{
    setText(tr_t("Комментарий"));
}

void CommentEdit::redo()
{
    _pin->comment = _after;
}

void CommentEdit::undo()
{
    _pin->comment = _before;
}

}  // namespace tarnis::app
