#pragma once
// A board walked as one series of test points, with a current index and a snapshot to restore.

#include "core/elements/board.h"
#include "core/ivmeasurer/base.h"

#include <memory>
#include <utility>
#include <vector>

namespace tarnis::core::measurementmanager {

/// A Board whose pins form one series (element order, then pin order) with a current index.
/// The series holds the very pins of the elements, so an edit through either is seen by both.
/// Change `elements` only through this class's operations, or the series goes stale.
class MeasurementPlan : public elements::Board {
public:
    /// Takes over the board's elements and image, snapshots the elements (deep copy), collects
    /// the series and makes index 0 current. `measurer` is the source of new references and
    /// may be null (then save_last_measurement_as_reference throws ValueError).
    explicit MeasurementPlan(elements::Board board = {},
                             std::shared_ptr<ivmeasurer::IVMeasurerBase> measurer = nullptr);

    MeasurementPlan(const MeasurementPlan&) = delete;
    MeasurementPlan& operator=(const MeasurementPlan&) = delete;
    MeasurementPlan(MeasurementPlan&&) = default;
    MeasurementPlan& operator=(MeasurementPlan&&) = default;

    /// The current series index (-1 only after go_prev_pin on an empty series).
    int get_current_index() const { return _current_pin_index; }
    /// The pin at the current index; LookupError when the series is empty.
    elements::PinPtr get_current_pin() const;

    /// Appends the pin to the last element (creating one when there is none) and to the series,
    /// and makes it current. ValueError for a null pin.
    void append_pin(elements::PinPtr pin);

    /// Where a pin sits: (element index, position in the element); LookupError when it is not
    /// in the plan.
    std::pair<std::size_t, std::size_t> locate(const elements::PinPtr& pin) const;
    /// Removes the pin at `position` of element `element` from the element and the series; the
    /// current index stays on the same series number (the last one when it was the last).
    /// LookupError when there is no such pin.
    void remove_pin_at(std::size_t element, std::size_t position);
    /// Puts `pin` back at `position` of element `element` and makes it current (undoing
    /// remove_pin_at). LookupError when the place does not exist.
    void insert_pin_at(std::size_t element, std::size_t position, elements::PinPtr pin);
    /// The series index of `pin`, or -1.
    int index_of(const elements::PinPtr& pin) const;

    /// Next index, wrapping to 0.
    void go_next_pin();
    /// Previous index, wrapping to the last.
    void go_prev_pin();
    /// Makes `pin_number` current; ValueError "Pin N does not exists" (index unchanged) when
    /// it is outside the series.
    void go_pin(int pin_number);

    /// Stores the measurer's last cached curve with its current settings as the current pin's
    /// only reference. Errors of the measurer ("Cache is empty", device errors) pass through and
    /// leave the pin unchanged.
    void save_last_measurement_as_reference();

    /// Drops every change since the plan was built: elements from a fresh copy of the snapshot,
    /// the series rebuilt, index 0.
    void restore_original_board();

    /// The series in order.
    const std::vector<elements::PinPtr>& all_pins() const { return _all_pins; }
    /// (series index, pin) pairs in series order.
    std::vector<std::pair<int, elements::PinPtr>> all_pins_iterator() const;

    /// The measurer whose last curve becomes a reference.
    std::shared_ptr<ivmeasurer::IVMeasurerBase> measurer;

private:
    void collect_pins();

    std::vector<elements::Element> _original_elements;
    std::vector<elements::PinPtr> _all_pins;
    int _current_pin_index = 0;
};

}  // namespace tarnis::core::measurementmanager
