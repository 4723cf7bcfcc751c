/*
 * Keeps one set of pins in two arrangements: nested in the board's elements, and as a flat series
 * that the current index walks. Both hold the same shared pointers, so structural edits have to
 * change the two together, either in step or by rebuilding the series from the elements. A rebuild
 * puts the index back to 0, and the edits that need another position set it afterwards. A separate
 * deep copy of the elements, taken at construction, feeds the restore.
 */
#include "core/measurementmanager/measurementplan.h"

#include "core/common/errors.h"
#include "core/common/numbers.h"

#include <algorithm>

namespace tarnis::core::measurementmanager {

using elements::Element;
using elements::Measurement;
using elements::PinPtr;

MeasurementPlan::MeasurementPlan(elements::Board board, std::shared_ptr<ivmeasurer::IVMeasurerBase> measurer_)
    : elements::Board(std::move(board.elements), std::move(board.image)), measurer(std::move(measurer_))
{
    // `elements` is the base class member here; the parameter's own vector has already been moved
    // into it.
    _original_elements.reserve(elements.size());
    for (const Element& e : elements)
        _original_elements.push_back(e.deep_copy());
    collect_pins();
}

void MeasurementPlan::collect_pins()
{
    _all_pins.clear();
    for (const Element& e : elements)
        for (const PinPtr& pin : e.pins)
            _all_pins.push_back(pin);
    // Callers that must keep their place save the index before this call or set it after.
    _current_pin_index = 0;
}

PinPtr MeasurementPlan::get_current_pin() const
{
    // An empty series fails here for index 0 as well as for -1.
    if (_current_pin_index < 0 || static_cast<size_t>(_current_pin_index) >= _all_pins.size())
        throw LookupError("Pin index " + format_number(_current_pin_index) + " is out of range");
    return _all_pins[static_cast<size_t>(_current_pin_index)];
}

void MeasurementPlan::append_pin(PinPtr pin)
{
    if (!pin)
        throw ValueError("A pin is required");
    // The series takes a copy of the pointer first, because the element's push_back below moves it
    // away. Adding at the end of the last element keeps the series in element order without a
    // rebuild.
    _all_pins.push_back(pin);
    if (elements.empty())
        elements.emplace_back();
    elements.back().pins.push_back(std::move(pin));
    _current_pin_index = static_cast<int>(_all_pins.size()) - 1;
}

std::pair<std::size_t, std::size_t> MeasurementPlan::locate(const PinPtr& pin) const
{
    // Pins match by pointer identity, so a deep copy of a pin is not found.
    for (std::size_t e = 0; e < elements.size(); ++e)
        for (std::size_t p = 0; p < elements[e].pins.size(); ++p)
            if (elements[e].pins[p] == pin)
                return {e, p};
    throw LookupError("The pin is not in the plan");
}

int MeasurementPlan::index_of(const PinPtr& pin) const
{
    for (std::size_t i = 0; i < _all_pins.size(); ++i)
        if (_all_pins[i] == pin)
            return static_cast<int>(i);
    return -1;
}

void MeasurementPlan::remove_pin_at(std::size_t element, std::size_t position)
{
    if (element >= elements.size() || position >= elements[element].pins.size())
        throw LookupError("No pin " + format_number(static_cast<long long>(position)) + " in element " +
                          format_number(static_cast<long long>(element)));
    // Saved because collect_pins resets it. With three pins and index 2 current, a removal gives
    // min(2, 1) = 1; removing the sole pin gives -1.
    const int current = _current_pin_index;
    auto& pins = elements[element].pins;
    pins.erase(pins.begin() + static_cast<std::ptrdiff_t>(position));
    collect_pins();
    _current_pin_index = std::min(current, static_cast<int>(_all_pins.size()) - 1);
}

void MeasurementPlan::insert_pin_at(std::size_t element, std::size_t position, PinPtr pin)
{
    if (!pin)
        throw ValueError("A pin is required");
    // One place past the last element is accepted, with position 0, and creates a new element
    // there.
    if (element > elements.size() || (element < elements.size() && position > elements[element].pins.size()) ||
        (element == elements.size() && position != 0))
        throw LookupError("No place " + format_number(static_cast<long long>(position)) + " in element " +
                          format_number(static_cast<long long>(element)));
    if (element == elements.size())
        elements.emplace_back();
    // Taken after emplace_back, which may reallocate the elements and would leave an earlier
    // reference dangling.
    auto& pins = elements[element].pins;
    pins.insert(pins.begin() + static_cast<std::ptrdiff_t>(position), pin);
    collect_pins();
    _current_pin_index = index_of(pin);
}

void MeasurementPlan::go_next_pin()
{
    // On an empty series the step to 1 wraps straight back to 0.
    ++_current_pin_index;
    if (_current_pin_index >= static_cast<int>(_all_pins.size()))
        _current_pin_index = 0;
}

void MeasurementPlan::go_prev_pin()
{
    --_current_pin_index;
    if (_current_pin_index < 0)
        _current_pin_index = static_cast<int>(_all_pins.size()) - 1;
}

void MeasurementPlan::go_pin(int pin_number)
{
    if (pin_number < 0 || pin_number >= static_cast<int>(_all_pins.size()))
        throw ValueError("Pin " + format_number(pin_number) + " does not exists");
    _current_pin_index = pin_number;
}

void MeasurementPlan::save_last_measurement_as_reference()
{
    if (!measurer)
        throw ValueError("The measurement plan has no measurer");
    // The pin, curve and settings are fetched before the pin is touched, so an exception from any
    // of them leaves its reference as it was.
    PinPtr pin = get_current_pin();
    elements::IVCurve curve = measurer->get_last_cached_iv_curve();
    elements::MeasurementSettings settings = measurer->get_settings();
    pin->set_reference_measurement(
        Measurement(std::move(settings), std::move(curve), std::nullopt, std::nullopt, true));
}

void MeasurementPlan::restore_original_board()
{
    elements.clear();
    elements.reserve(_original_elements.size());
    // Copies again instead of moving the snapshot out, so later edits cannot reach it and the
    // board can be restored repeatedly.
    for (const Element& e : _original_elements)
        elements.push_back(e.deep_copy());
    collect_pins();
}

std::vector<std::pair<int, PinPtr>> MeasurementPlan::all_pins_iterator() const
{
    std::vector<std::pair<int, PinPtr>> out;
    out.reserve(_all_pins.size());
    for (size_t i = 0; i < _all_pins.size(); ++i)
        out.emplace_back(static_cast<int>(i), _all_pins[i]);
    return out;
}

}  // namespace tarnis::core::measurementmanager
