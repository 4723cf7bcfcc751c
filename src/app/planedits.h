#pragma once
// The edits of a plan as undoable commands: new point, moved point, stored reference, comment,
// deleted point.

#include "core/elements/board.h"
#include "core/measurementmanager/measurementplan.h"

#include <QUndoCommand>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarnis::app {

using core::elements::PinPtr;
using core::measurementmanager::MeasurementPlan;

/// A new point appended to the plan (undo removes it).
class AddPinEdit : public QUndoCommand {
public:
    AddPinEdit(MeasurementPlan& plan, PinPtr pin);
    void redo() override;
    void undo() override;

private:
    MeasurementPlan& _plan;
    PinPtr _pin;
    std::optional<std::pair<std::size_t, std::size_t>> _place;
};

/// A point removed from the plan (undo puts it back where it was).
class RemovePinEdit : public QUndoCommand {
public:
    RemovePinEdit(MeasurementPlan& plan, PinPtr pin);
    void redo() override;
    void undo() override;

private:
    MeasurementPlan& _plan;
    PinPtr _pin;
    std::pair<std::size_t, std::size_t> _place;
};

/// A point moved; consecutive moves of one point merge into one step.
class MovePinEdit : public QUndoCommand {
public:
    MovePinEdit(PinPtr pin, double x, double y);
    void redo() override;
    void undo() override;
    int id() const override { return 1; }
    bool mergeWith(const QUndoCommand* other) override;

private:
    PinPtr _pin;
    std::pair<double, double> _from;
    std::pair<double, double> _to;
};

/// A point's measurements replaced (a stored reference).
class MeasurementsEdit : public QUndoCommand {
public:
    MeasurementsEdit(PinPtr pin, std::vector<core::elements::Measurement> measurements);
    void redo() override;
    void undo() override;

private:
    PinPtr _pin;
    std::vector<core::elements::Measurement> _before;
    std::vector<core::elements::Measurement> _after;
};

/// A point's comment replaced.
class CommentEdit : public QUndoCommand {
public:
    CommentEdit(PinPtr pin, std::optional<std::string> comment);
    void redo() override;
    void undo() override;

private:
    PinPtr _pin;
    std::optional<std::string> _before;
    std::optional<std::string> _after;
};

}  // namespace tarnis::app
