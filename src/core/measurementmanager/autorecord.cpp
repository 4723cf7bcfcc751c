#include "core/measurementmanager/autorecord.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace tarnis::core::measurementmanager {

bool probe_touching(const elements::IVCurve& curve, const elements::MeasurementSettings& settings,
                    const AutoRecordRule& rule)
{
    const double full_scale = settings.max_voltage / settings.internal_resistance;
    if (curve.currents.empty() || !std::isfinite(full_scale) || !(full_scale > 0.0))
        return false;
    const auto [lo, hi] = std::minmax_element(curve.currents.begin(), curve.currents.end());
    const double swing = 0.5 * (*hi - *lo);
    return std::isfinite(swing) && swing > rule.touch_share * full_scale;
}

SteadyCurveDetector::SteadyCurveDetector(ScoreFn score, AutoRecordRule rule) : _score(std::move(score)), _rule(rule) {}

void SteadyCurveDetector::reset()
{
    _previous.reset();
    _steady_since.reset();
    _touching = false;
    _lift_required = false;
}

void SteadyCurveDetector::require_lift()
{
    _previous.reset();
    _steady_since.reset();
    _lift_required = true;
}

bool SteadyCurveDetector::feed(double seconds, const elements::IVCurve& curve,
                               const elements::MeasurementSettings& settings)
{
    _touching = probe_touching(curve, settings, _rule);
    if (!_touching) {
        _lift_required = false;
        _previous.reset();
        _steady_since.reset();
        return false;
    }
    const bool steady = _previous && _score(curve, *_previous) < _rule.steady_bound;
    _previous = curve;
    if (!steady || !_steady_since)
        _steady_since = seconds;
    if (_lift_required || seconds - *_steady_since < _rule.steady_seconds)
        return false;
    _lift_required = true;
    _steady_since.reset();
    return true;
}

}  // namespace tarnis::core::measurementmanager
