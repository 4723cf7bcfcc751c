/*
 * Polls the measurers from a timer, pairs the newest curves, scores them and emits the result for
 * display. Each run either reads a ready pair or, once the error scope has recorded a failure,
 * tries to reconnect, and then schedules the next run. Device work started here passes through
 * device(), whose scope state decides which of the two branches run_once() takes. The remembered
 * curves, the settings in force and the settings last asked for outlive a single run, so a pair
 * can be reported again and the settings restored after a reconnect.
 */
#include "app/measurementcycle.h"

#include "core/common/errors.h"
#include "core/common/logging.h"
#include "core/common/numbers.h"

#include <QPointer>
#include <QTimer>

namespace tarnis::app {

using core::elements::WorkMode;

namespace {

// One precise single-shot timer for all runs (no timer object made per run).
class QtCycleTimer : public CycleTimer {
public:
    explicit QtCycleTimer(QObject* context) : _timer(new QTimer(context))
    {
        _timer->setSingleShot(true);
        _timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(_timer.data(), &QTimer::timeout, _timer.data(), [this] {
            // The run may schedule the next one.
            auto run = std::move(_run);
            // A moved-from std::function has an unspecified value, so it is emptied explicitly.
            // This must happen before the call: clearing afterwards would erase the run that the
            // callback has just scheduled.
            _run = nullptr;
            if (run)
                run();
        });
    }

    // The QPointer is null if the context has already deleted the timer, and deleting null does
    // nothing. Otherwise the timer goes here, and its connection with it, so the lambda cannot
    // fire on a destroyed object.
    ~QtCycleTimer() override { delete _timer.data(); }

    void schedule(int delay_ms, std::function<void()> run) override
    {
        if (!_timer)
            return;
        _run = std::move(run);
        _timer->start(delay_ms);
    }

private:
    QPointer<QTimer> _timer;  // owned by the context
    std::function<void()> _run;
};

}  // namespace

std::unique_ptr<CycleTimer> make_qt_cycle_timer(QObject* context)
{
    return std::make_unique<QtCycleTimer>(context);
}

std::string describe_settings(const core::elements::MeasurementSettings& s)
{
    return "sampling rate " + format_number(s.sampling_rate) + " Hz, probe signal frequency " +
           format_number(s.probe_signal_frequency) + " Hz, max voltage " + format_number(s.max_voltage) +
           " V, internal resistance " + format_number(s.internal_resistance) + " Ohm";
}

MeasurementCycle::MeasurementCycle(std::shared_ptr<MeasurementSystem> msystem, const core::product::Tarnis& product,
                                   std::unique_ptr<CycleTimer> timer, QObject* parent)
    : QObject(parent), _msystem(std::move(msystem)), _product(product), _timer(std::move(timer))
{
    if (!_msystem || _msystem->measurers.empty())
        throw ValueError("The measurement cycle needs at least one measurer");
    if (!_timer)
        _timer = make_qt_cycle_timer(this);
    // Starting values only: score() sets the noise floors anew before each comparison.
    _comparator.set_min_ivc(0.6, 0.002);
    qRegisterMetaType<ShownPair>();
}

MeasurementCycle::~MeasurementCycle() = default;

bool MeasurementCycle::device(const std::function<void()>& calls)
{
    // Here true means only that the calls returned. A device error leaves as an exception through
    // this frame, so the caller's remaining steps are skipped too.
    if (_scope.in_scope()) {
        // Part of a running operation: the outer scope absorbs a failure.
        calls();
        return true;
    }
    // Taken before the run, so that only the change from working to failed counts as a loss, not a
    // further failure while already disconnected.
    const bool was_ok = _scope.all_ok();
    const bool done = _scope.run(calls);
    if (!done && was_ok)
        _lost();
    return done;
}

void MeasurementCycle::_lost()
{
    if (_lost_logged)
        return;
    _lost_logged = true;
    qCWarning(lcDevice) << "Device connection lost; reconnecting";
}

void MeasurementCycle::open_devices()
{
    device([this] {
        for (const auto& measurer : _msystem->measurers)
            measurer->open_device();
    });
}

std::optional<MeasurementCycle::MeasurementSettings> MeasurementCycle::read_settings()
{
    std::optional<MeasurementSettings> settings;
    // A failed read leaves the previous settings in force untouched, although the caller gets
    // none.
    if (device([&] { settings = _msystem->get_settings(); }))
        _in_force = settings;
    return settings;
}

// The refusal is caught inside the device operation, so it does not count as a lost connection. If
// the rollback itself hits a device failure, the outcome is overwritten with device_failed and the
// requested settings are kept for the reconnect. A plain refusal changes neither the wanted
// settings nor those in force.
ApplyResult MeasurementCycle::apply_settings(const MeasurementSettings& settings, bool skip_next)
{
    ApplyResult result;
    const bool done = device([&] {
        try {
            _msystem->set_settings(settings);
        } catch (const ValueError& e) {
            result.outcome = ApplyResult::Outcome::refused;
            result.reason = e.message();
            // A measurer before the one that refused may have taken them: all go back, and
            // measure again (a settings change may drop the running measurement).
            if (_in_force)
                _msystem->set_settings(*_in_force);
            _msystem->trigger_measurements();
            return;
        }
        // An instrument may drop the measurement running when its settings changed; a new one
        // keeps the cycle going (its pair is dropped all the same).
        _msystem->trigger_measurements();
    });
    if (!done) {
        // The reconnect applies what was asked for here.
        _wanted = settings;
        result.outcome = ApplyResult::Outcome::device_failed;
        return result;
    }
    if (result.outcome == ApplyResult::Outcome::refused) {
        qCWarning(lcDevice).noquote() << "Settings refused:" << QString::fromStdString(describe_settings(settings))
                                      << QString::fromStdString(result.reason);
        return result;
    }
    _wanted = settings;
    _in_force = settings;
    // With skip_next, the first completed pair after the change is dropped, and the second is
    // shown carrying the rescale. Later pairs carry none.
    if (skip_next) {
        _skip_next = true;
        _rescale_pending = settings;
    }
    emit settings_changed(settings);
    return result;
}

void MeasurementCycle::start()
{
    _timer->schedule(0, [this] { run_once(); });
}

void MeasurementCycle::run_once()
{
    if (_scope.all_ok())
        device([this] { _read_pair(); });
    else
        _reconnect();
    // The next run starts 10 ms after this one ended.
    _timer->schedule(10, [this] { run_once(); });
}

// Does nothing until the measurement is complete; the next run asks again. Both the dropped and
// the shown path end by triggering a new measurement, without which no further pair would become
// ready.
void MeasurementCycle::_read_pair()
{
    if (!_msystem->measurements_are_ready())
        return;
    std::optional<IVCurve> test = _msystem->measurers[0]->get_last_cached_iv_curve();
    std::optional<IVCurve> ref;
    if (_mode == WorkMode::compare && _msystem->measurers.size() > 1)
        ref = _msystem->measurers[1]->get_last_cached_iv_curve();

    if (_skip_next) {
        // Measured (perhaps) with the settings before the last change: dropped unseen.
        _skip_next = false;
    } else {
        _in_force = _msystem->get_settings();
        _test = std::move(test);
        // Kept beside the curve because the settings in force may change while this curve is still
        // the remembered one.
        _test_settings = _in_force;
        if (ref)
            _ref = std::move(ref);
        ++_shown;
        auto rescale = std::move(_rescale_pending);
        // Moving out of an optional leaves it engaged, so without the reset each later pair would
        // ask for a rescale again.
        _rescale_pending.reset();
        _report(rescale);
    }
    _msystem->trigger_measurements();
}

// Forgets the measured curves and emits an empty, disconnected pair on each attempt, so no stale
// curve stays on show. The point's reference is kept, as it does not come from a device. After a
// successful reconnect the settings are applied again; a new failure on the way sets the scope's
// error once more, and the next run lands here again.
void MeasurementCycle::_reconnect()
{
    _test.reset();
    _test_settings.reset();
    if (_mode == WorkMode::compare)
        _ref.reset();
    ShownPair empty;
    empty.connected = false;
    emit pair_shown(empty);

    if (!_msystem->reconnect())
        return;
    // Must precede the device calls below: the final report takes its connected flag from this
    // state, and run_once() would otherwise keep reconnecting.
    _scope.reset_error();
    _lost_logged = false;
    qCWarning(lcDevice) << "Device connection restored";

    // The settings asked for last; without any, those the devices have after opening.
    std::optional<MeasurementSettings> settings = _wanted ? _wanted : _in_force;
    if (!settings)
        settings = read_settings();
    if (!settings)
        return;
    const ApplyResult result = apply_settings(*settings);
    if (result.outcome == ApplyResult::Outcome::refused) {
        // Refused settings are forgotten so that the next reconnect does not ask for them again.
        // apply_settings() emits settings_changed only on success, hence the separate signal with
        // what the devices really use.
        _wanted.reset();
        if (auto current = read_settings())
            emit settings_changed(*current);
    }
    device([this] { _msystem->trigger_measurements(); });
    _report();
}

void MeasurementCycle::_report(std::optional<MeasurementSettings> rescale)
{
    ShownPair pair;
    pair.test = _test;
    pair.ref = _mode == WorkMode::compare ? _ref : _point_ref;
    pair.settings = _in_force;
    pair.rescale = std::move(rescale);
    pair.connected = _scope.all_ok();
    const core::measurementmanager::PointThresholds used =
        _mode == WorkMode::compare ? core::measurementmanager::PointThresholds{_thresholds} : point_thresholds();
    pair.thresholds = used.thresholds;
    pair.threshold_source = used.source;
    // Without both curves and known settings there is no score and no verdict, and write mode is
    // not scored at all.
    if (pair.test && pair.ref && _mode != WorkMode::write && _in_force) {
        // With fewer than two samples only the reference can be compared, so scored_sample keeps
        // its default 0, the reference's index.
        if (_mode == WorkMode::compare || _point_samples.size() < 2) {
            pair.score = score(*pair.ref, *pair.test, *_in_force);
        } else {
            const MeasurementSettings settings = *_in_force;
            const auto closest = core::measurementmanager::closest_sample(
                *pair.test, _point_samples,
                [&](const IVCurve& live, const IVCurve& sample) { return score(sample, live, settings); });
            pair.score = closest.score;
            pair.scored_sample = closest.index;
        }
        pair.verdict = core::measurementmanager::judge(*pair.score, used.thresholds);
    }
    emit pair_shown(pair);
}

void MeasurementCycle::refresh()
{
    if (_scope.all_ok())
        _report();
}

void MeasurementCycle::set_work_mode(WorkMode mode)
{
    // Entering comparison drops the curve left from an earlier comparison, so it is not paired
    // with a new test curve. Setting the same mode again keeps it.
    if (mode == WorkMode::compare && _mode != WorkMode::compare)
        _ref.reset();
    _mode = mode;
}

void MeasurementCycle::set_point_reference(const std::optional<IVCurve>& reference)
{
    _point_ref = reference;
    _point_samples.clear();
    _point_pairwise.clear();
    if (reference)
        _point_samples.push_back(*reference);
    refresh();
}

// The curves are copied, so later changes to the pin have no effect until this is called again.
// The samples are scored against each other with the settings stored with the reference, not those
// in force, so the learnt thresholds do not depend on the current choice of settings.
void MeasurementCycle::set_point(const core::elements::Pin* pin)
{
    const core::elements::Measurement* reference = pin ? pin->get_reference_measurement() : nullptr;
    _point_ref.reset();
    _point_samples.clear();
    _point_pairwise.clear();
    if (reference) {
        _point_ref = reference->ivc;
        _point_samples = core::measurementmanager::point_samples(*pin);
        const MeasurementSettings settings = reference->settings;
        _point_pairwise = core::measurementmanager::pairwise_scores(
            _point_samples, [&](const IVCurve& a, const IVCurve& b) { return score(a, b, settings); });
    }
    refresh();
}

core::measurementmanager::PointThresholds MeasurementCycle::point_thresholds() const
{
    // The global thresholds may change while the point stays: the rule is cheap, the scores are kept.
    return core::measurementmanager::learn_thresholds(_point_samples.size(), _point_pairwise, _thresholds, _tolerance);
}

void MeasurementCycle::freeze(std::size_t index, bool state)
{
    // An index without a measurer is ignored, for example 1 when only one is present.
    if (index >= _msystem->measurers.size())
        return;
    if (state)
        _msystem->measurers[index]->freeze();
    else
        _msystem->measurers[index]->unfreeze();
}

void MeasurementCycle::calibrate()
{
    device([this] {
        for (const auto& measurer : _msystem->measurers)
            measurer->calibrate();
    });
}

std::optional<core::elements::Measurement> MeasurementCycle::last_measurement()
{
    if (!_scope.all_ok() || !_test || !_test_settings)
        return std::nullopt;
    return core::elements::Measurement(*_test_settings, *_test, std::nullopt, std::nullopt, true);
}

// The noise floors depend on the settings and live in the shared comparator, so they are set on
// each call; a previous call may have used other settings.
double MeasurementCycle::score(const IVCurve& reference, const IVCurve& test, const MeasurementSettings& settings)
{
    const auto [min_var_v, min_var_c] = _product.adjust_noise_amplitude(settings);
    _comparator.set_min_ivc(min_var_v, min_var_c);
    return _comparator.compare_ivc(reference, test);
}

}  // namespace tarnis::app
