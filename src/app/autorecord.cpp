#include "app/autorecord.h"

#include <QElapsedTimer>

#include <limits>

#include <memory>

namespace tarnis::app {

namespace {

core::measurementmanager::SteadyCurveDetector::ScoreFn scorer(MeasurementCycle& cycle)
{
    // Successive curves of one point are taken with the same settings: those in force.
    return [&cycle](const core::elements::IVCurve& a, const core::elements::IVCurve& b) {
        const auto& settings = cycle.settings_in_force();
        return settings ? cycle.score(a, b, *settings) : std::numeric_limits<double>::quiet_NaN();
    };
}

}  // namespace

AutoRecorder::AutoRecorder(MeasurementCycle& cycle, QObject* parent)
    : QObject(parent), _cycle(cycle), _detector(scorer(cycle), _rule)
{
    auto timer = std::make_shared<QElapsedTimer>();
    timer->start();
    _clock = [timer] { return static_cast<double>(timer->nsecsElapsed()) * 1e-9; };
    connect(&_cycle, &MeasurementCycle::pair_shown, this, &AutoRecorder::_on_pair);
}

void AutoRecorder::set_rule(const core::measurementmanager::AutoRecordRule& rule)
{
    const bool lift = _detector.lift_required();
    _rule = rule;
    _detector = core::measurementmanager::SteadyCurveDetector(scorer(_cycle), _rule);
    if (lift)
        _detector.require_lift();
}

void AutoRecorder::set_enabled(bool enabled)
{
    _enabled = enabled;
    _detector.reset();
}

void AutoRecorder::_on_pair(const ShownPair& pair)
{
    if (!_enabled || _cycle.work_mode() != core::elements::WorkMode::test)
        return;
    if (!pair.connected) {
        // Nothing is known of the probe while the device is away; a due lift stays due.
        if (_detector.lift_required())
            _detector.require_lift();
        else
            _detector.reset();
        return;
    }
    // A refresh shows the curve already fed again.
    if (_cycle.shown_pairs() <= _fed || !pair.test || !pair.settings)
        return;
    _fed = _cycle.shown_pairs();
    if (_detector.feed(_clock(), *pair.test, *pair.settings))
        emit record_due();
}

}  // namespace tarnis::app
