#pragma once
// Automatic recording in the window: the cycle's live curves fed to the steady-curve rule.

#include "app/measurementcycle.h"
#include "core/measurementmanager/autorecord.h"

#include <QObject>

#include <functional>

namespace tarnis::app {

/// Watches the curves the cycle reads in testing mode and says when the probe has rested on a point
/// long enough to record it (SteadyCurveDetector). Off until switched on; only freshly read curves
/// count (a refresh of the same curve is no second look), a lost device breaks the steady run.
class AutoRecorder : public QObject {
    Q_OBJECT
public:
    /// Seconds of a steady clock.
    using Clock = std::function<double()>;

    /// The cycle must outlive the recorder. The clock is a QElapsedTimer's until set_clock.
    explicit AutoRecorder(MeasurementCycle& cycle, QObject* parent = nullptr);

    /// Replaces the clock (tests step it).
    void set_clock(Clock clock) { _clock = std::move(clock); }
    /// The rule from now on; the steady run starts again.
    void set_rule(const core::measurementmanager::AutoRecordRule& rule);
    const core::measurementmanager::AutoRecordRule& rule() const { return _rule; }
    /// Switches automatic recording on or off; either way the steady run and a due lift are forgotten.
    void set_enabled(bool enabled);
    bool enabled() const { return _enabled; }
    /// The current point changed or was recorded by hand: the next point records only after the
    /// probe was lifted.
    void require_lift() { _detector.require_lift(); }
    /// True while a lift is due before the next recording.
    bool lift_required() const { return _detector.lift_required(); }

signals:
    /// The probe rested on the point for the steady time: record it and move on.
    void record_due();

private:
    void _on_pair(const ShownPair& pair);

    MeasurementCycle& _cycle;
    Clock _clock;
    core::measurementmanager::AutoRecordRule _rule;
    core::measurementmanager::SteadyCurveDetector _detector;
    bool _enabled = false;
    long long _fed = 0;  // the cycle's shown pairs at the last curve fed
};

}  // namespace tarnis::app
