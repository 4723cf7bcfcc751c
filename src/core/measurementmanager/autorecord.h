#pragma once
// Automatic recording: when to record a point from the live curves alone.

#include "core/elements/records.h"

#include <functional>
#include <optional>

namespace tarnis::core::measurementmanager {

/// When a live curve counts as steady contact.
struct AutoRecordRule {
    static constexpr double default_steady_seconds = 0.5;
    /// How long the curve must stay steady before it is recorded.
    double steady_seconds = default_steady_seconds;
    /// Successive curves scoring below this against each other are steady (the same part under
    /// the measurers' noise scores up to about 0.15, neighbouring parts near 1).
    double steady_bound = 0.25;
    /// The probe touches when the curve's current swings by more than this share of the full-scale
    /// current (maximum voltage over internal resistance); below it the curve is the open-circuit
    /// line with noise.
    double touch_share = 0.1;
};

/// True when the curve, taken with `settings`, is not the open-circuit line: half its current
/// range exceeds the rule's share of the full-scale current. False for a curve with non-finite
/// values or settings without a full-scale current.
bool probe_touching(const elements::IVCurve& curve, const elements::MeasurementSettings& settings,
                    const AutoRecordRule& rule = {});

/// Decides from successive live curves when to record: the probe touches (the curve is not the
/// open-circuit line) and the curve stays steady for the rule's time. After a recording the probe
/// must be lifted (an open-circuit curve seen) before the next one, so a probe held still never
/// records twice.
class SteadyCurveDetector {
public:
    using ScoreFn = std::function<double(const elements::IVCurve&, const elements::IVCurve&)>;

    explicit SteadyCurveDetector(ScoreFn score, AutoRecordRule rule = {});

    /// Feeds the live curve taken with `settings` at `seconds` (a steady clock); true when it is
    /// to be recorded. A curve that cannot be scored against the previous one breaks the steady run.
    bool feed(double seconds, const elements::IVCurve& curve, const elements::MeasurementSettings& settings);

    /// Forgets the steady run and whether a lift is due (automatic recording switched on).
    void reset();
    /// Forgets the steady run and asks for a lift before the next recording: the walk moved to
    /// another point or a point was recorded by hand, so a probe still resting where it was does not
    /// record the new point.
    void require_lift();

    /// True when the last curve showed the probe on a point.
    bool touching() const { return _touching; }
    /// True while a lift is due before the next recording.
    bool lift_required() const { return _lift_required; }

private:
    ScoreFn _score;
    AutoRecordRule _rule;
    std::optional<elements::IVCurve> _previous;
    std::optional<double> _steady_since;
    bool _touching = false;
    bool _lift_required = false;
};

}  // namespace tarnis::core::measurementmanager
