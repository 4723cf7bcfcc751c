#pragma once
// The measurement cycle: the one owner of the measurement system. Every device call of the
// program goes through it, inside its device-error scope; it reads, scores and reports curve
// pairs, applies settings as one operation, and reconnects after a device failure.

#include "app/deviceerrors.h"
#include "core/elements/board.h"
#include "core/elements/records.h"
#include "core/elements/workmode.h"
#include "core/measurementmanager/comparator.h"
#include "core/measurementmanager/measurementsystem.h"
#include "core/measurementmanager/tolerance.h"
#include "core/measurementmanager/verdict.h"
#include "core/product/product.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tarnis::app {

/// Schedules the cycle's next run. The program uses Qt single-shot timers; tests fire by hand.
class CycleTimer {
public:
    virtual ~CycleTimer() = default;
    /// Runs `run` once, `delay_ms` after the event loop is back (replaces a pending run).
    virtual void schedule(int delay_ms, std::function<void()> run) = 0;
};

/// A precise Qt single-shot timer in the context of `context` (no run after it is destroyed).
std::unique_ptr<CycleTimer> make_qt_cycle_timer(QObject* context);

/// What the cycle shows: the remembered curves, the settings in force and the score.
struct ShownPair {
    std::optional<core::elements::IVCurve> test;
    std::optional<core::elements::IVCurve> ref;
    /// The settings in force (none before they were first read).
    std::optional<core::elements::MeasurementSettings> settings;
    /// Comparator score of reference against test; none when there is nothing to score.
    std::optional<double> score;
    /// The thresholds the score is judged against, and its verdict.
    core::measurementmanager::Thresholds thresholds;
    /// Whether `thresholds` are the point's learnt ones or the global ones.
    core::measurementmanager::ThresholdSource threshold_source = core::measurementmanager::ThresholdSource::global;
    std::optional<core::measurementmanager::Verdict> verdict;
    /// The point's good sample the score is taken against (MeasurementCycle::point_samples; 0 is
    /// the reference, also in comparison mode).
    std::size_t scored_sample = 0;
    /// Settings whose plot scale takes effect with this pair (first pair after a change).
    std::optional<core::elements::MeasurementSettings> rescale;
    /// False while the devices are lost (the plot shows "НЕТ ПОДКЛЮЧЕНИЯ").
    bool connected = true;
};

/// Outcome of applying settings.
struct ApplyResult {
    enum class Outcome {
        applied,        ///< in force now; the next completed pair is dropped
        refused,        ///< a measurer refused them (`reason`); the settings in force stay
        device_failed,  ///< the devices failed; the reconnect applies these settings
    };
    Outcome outcome = Outcome::applied;
    std::string reason;
    bool applied() const { return outcome == Outcome::applied; }
};

class MeasurementCycle : public QObject {
    Q_OBJECT
public:
    using MeasurementSystem = core::measurementmanager::MeasurementSystem;
    using MeasurementSettings = core::elements::MeasurementSettings;
    using IVCurve = core::elements::IVCurve;
    using WorkMode = core::elements::WorkMode;

    /// `timer` null: Qt timers. The comparator (its library) is loaded here.
    MeasurementCycle(std::shared_ptr<MeasurementSystem> msystem, const core::product::Tarnis& product,
                     std::unique_ptr<CycleTimer> timer = nullptr, QObject* parent = nullptr);
    ~MeasurementCycle() override;

    MeasurementSystem& msystem() const { return *_msystem; }
    std::size_t measurer_count() const { return _msystem->measurers.size(); }

    /// Runs `calls` inside the device-error scope (joining it when already inside); false after
    /// a device failure, which switches the cycle to reconnecting. Other errors pass on.
    bool device(const std::function<void()>& calls);
    bool all_ok() const { return _scope.all_ok(); }
    const DeviceErrorsHandler& scope() const { return _scope; }

    /// Opens every measurer (the first failure skips the rest and leads to reconnecting).
    void open_devices();
    /// Reads the system's common settings as the settings in force (none after a device failure).
    std::optional<MeasurementSettings> read_settings();
    /// Applies settings to every measurer as one operation. With `skip_next`, the next
    /// completed pair is dropped and the plot rescales with the pair after it; without, the
    /// settings take effect at once (start-up).
    ApplyResult apply_settings(const MeasurementSettings& settings, bool skip_next = true);
    /// The settings in force, or none before they were known.
    const std::optional<MeasurementSettings>& settings_in_force() const { return _in_force; }
    /// The settings last asked for (what a reconnect applies), else those in force.
    std::optional<MeasurementSettings> chosen_settings() const { return _wanted ? _wanted : _in_force; }

    /// Starts the timer-driven cycle: the first run as soon as the event loop runs.
    void start();
    /// One run: read and show a ready pair, or one reconnect attempt; then re-arms 10 ms later.
    void run_once();

    /// Comparison mode takes the reference from measurer 1; the other modes from the point.
    void set_work_mode(WorkMode mode);
    WorkMode work_mode() const { return _mode; }
    /// The reference of the current point (writing and testing mode); reports the pair at once.
    void set_point_reference(const std::optional<IVCurve>& reference);
    /// The current point (writing and testing mode): its reference, the good samples the live
    /// curve is scored against (the closest counts) and its learnt thresholds, worked out here
    /// once; reports the pair at once. Null or no reference: no reference.
    void set_point(const core::elements::Pin* pin);
    /// The thresholds the current point is judged with (learnt or global).
    core::measurementmanager::PointThresholds point_thresholds() const;
    /// The current point's good samples: its reference first, then the others (empty without one).
    const std::vector<IVCurve>& point_samples() const { return _point_samples; }
    /// How points' own thresholds are learnt from their samples (takes effect with the next pair).
    void set_tolerance_rule(const core::measurementmanager::ToleranceRule& rule) { _tolerance = rule; }
    const core::measurementmanager::ToleranceRule& tolerance_rule() const { return _tolerance; }
    /// Reports the remembered pair again (scored against the settings in force).
    void refresh();

    void freeze(std::size_t index, bool state);
    void calibrate();
    /// Measurer 0's last shown curve with the settings it was measured with: a point's new reference. None after a
    /// device failure or before any curve was measured.
    std::optional<core::elements::Measurement> last_measurement();

    const std::optional<IVCurve>& test_curve() const { return _test; }
    /// The reference in use: measurer 1's curve in comparison mode, else the point's.
    const std::optional<IVCurve>& ref_curve() const { return _mode == WorkMode::compare ? _ref : _point_ref; }
    /// Number of pairs read and shown (dropped pairs are not counted).
    long long shown_pairs() const { return _shown; }

    /// The thresholds scores are judged against (the operator's score threshold is `fail`).
    const core::measurementmanager::Thresholds& thresholds() const { return _thresholds; }
    void set_thresholds(const core::measurementmanager::Thresholds& thresholds) { _thresholds = thresholds; }

    /// Comparator score of `reference` against `test` with the product's noise floors.
    double score(const IVCurve& reference, const IVCurve& test, const MeasurementSettings& settings);

signals:
    /// Every pair to show: read pairs, refreshes, and the empty pair of each reconnect attempt.
    void pair_shown(const tarnis::app::ShownPair& pair);
    /// New settings took effect (also after a reconnect); the option buttons follow them.
    void settings_changed(const core::elements::MeasurementSettings& settings);

private:
    void _read_pair();
    void _reconnect();
    void _report(std::optional<MeasurementSettings> rescale = std::nullopt);
    void _lost();

    std::shared_ptr<MeasurementSystem> _msystem;
    const core::product::Tarnis& _product;
    std::unique_ptr<CycleTimer> _timer;
    core::measurementmanager::IVCComparator _comparator;
    DeviceErrorsHandler _scope;
    core::measurementmanager::Thresholds _thresholds;
    core::measurementmanager::ToleranceRule _tolerance;
    WorkMode _mode = WorkMode::compare;
    std::optional<IVCurve> _test;
    std::optional<IVCurve> _ref;
    std::optional<IVCurve> _point_ref;
    std::vector<IVCurve> _point_samples;                // the reference first, then the other good samples
    std::vector<double> _point_pairwise;                // the samples' scores against each other
    std::optional<MeasurementSettings> _test_settings;  // those _test was measured with
    std::optional<MeasurementSettings> _in_force;
    std::optional<MeasurementSettings> _wanted;
    std::optional<MeasurementSettings> _rescale_pending;
    bool _skip_next = false;
    bool _lost_logged = false;
    long long _shown = 0;
};

/// "sampling rate 1000 Hz, probe signal frequency 1000 Hz, max voltage 5 V, internal resistance
/// 475 Ohm": settings named in messages.
std::string describe_settings(const core::elements::MeasurementSettings& settings);

}  // namespace tarnis::app

Q_DECLARE_METATYPE(tarnis::app::ShownPair)
