// The measurement cycle without a window: fake measurers that are ready at once and fail on
// request, and a timer fired by hand, so nothing waits.

#include "app/measurementcycle.h"
#include "core/common/errors.h"
#include "core/ivmeasurer/base.h"
#include "core/ivmeasurer/virtual.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace tarnis::app {
namespace {

using core::elements::IVCurve;
using core::elements::MeasurementSettings;
using core::elements::WorkMode;
using core::measurementmanager::MeasurementSystem;

/// Ready right after each trigger; fails with RuntimeError while `unplugged`, refuses settings
/// whose frequency is above `max_frequency` with ValueError.
class FakeMeasurer : public core::ivmeasurer::IVMeasurerBase {
public:
    // While set, check() throws in the calls that reach the device; reconnect() returns false
    // instead.
    bool unplugged = false;
    double max_frequency = 1e9;
    int reads = 0;
    int reconnects = 0;
    MeasurementSettings settings{10000, 475, 5, 100};

    void open_device() override { check(); }
    // Reports only whether the plug is back in. Settings and _ready stay as they were, so settings
    // that differ after a reconnect must have been written by the cycle.
    bool reconnect() override
    {
        ++reconnects;
        return !unplugged;
    }
    void set_settings(const MeasurementSettings& s) override
    {
        check();
        if (s.probe_signal_frequency > max_frequency)
            throw ValueError("Invalid value for probe signal frequency");
        settings = s;
    }
    MeasurementSettings get_settings() override
    {
        check();
        return settings;
    }
    core::elements::IVMeasurerIdentityInformation get_identity_information() override { return {}; }
    void trigger_measurement() override
    {
        check();
        _ready = true;
    }
    bool measurement_is_ready() override
    {
        check();
        return !is_freezed() && _ready;
    }
    void calibrate() override { check(); }

protected:
    IVCurve read_last_iv_curve() override
    {
        check();
        // One trigger allows one read: readiness is cleared here and returns only with the next
        // trigger_measurement().
        _ready = false;
        ++reads;
        const double v = settings.max_voltage;
        // The last current grows by 1e-6 with each read, so successive curves differ: at 5 V the
        // first read ends at 0.005 + 0.000001 = 0.005001.
        return IVCurve{{-v, 0.0, v}, {-v / 1000, 0.0, v / 1000 + reads * 1e-6}};
    }

private:
    void check() const
    {
        if (unplugged)
            throw RuntimeError();
    }
    bool _ready = false;
};

/// Keeps the scheduled run; fire() runs it.
class ManualTimer : public CycleTimer {
public:
    void schedule(int delay_ms, std::function<void()> run) override
    {
        last_delay = delay_ms;
        _run = std::move(run);
    }
    void fire()
    {
        // The callback is taken out before it runs because it may call schedule() again; clearing
        // _run afterwards would throw away the new run. A moved-from std::function has unspecified
        // content, hence the explicit null, which lets the assertion catch a fire() with nothing
        // scheduled.
        auto run = std::move(_run);
        _run = nullptr;
        ASSERT_TRUE(run) << "nothing scheduled";
        run();
    }
    int last_delay = -1;

private:
    std::function<void()> _run;
};

struct CycleFixture : ::testing::Test {
    // Brings up a cycle of count fakes with one measurement already triggered, so the first fire()
    // finds a pair ready. The signal is connected before start() so that no pair is missed. A test
    // may call it again, but measurers and pairs keep their old entries unless it clears them.
    void build(int count)
    {
        std::vector<std::shared_ptr<core::ivmeasurer::IVMeasurerBase>> list;
        for (int i = 0; i < count; ++i) {
            measurers.push_back(std::make_shared<FakeMeasurer>());
            list.push_back(measurers.back());
        }
        auto timer_owned = std::make_unique<ManualTimer>();
        // Ownership moves into the cycle below; this raw pointer is valid only as long as that
        // cycle lives.
        timer = timer_owned.get();
        cycle = std::make_unique<MeasurementCycle>(std::make_shared<MeasurementSystem>(list), product,
                                                   std::move(timer_owned));
        QObject::connect(cycle.get(), &MeasurementCycle::pair_shown,
                         [this](const ShownPair& p) { pairs.push_back(p); });
        cycle->open_devices();
        cycle->read_settings();
        cycle->device([this] { cycle->msystem().trigger_measurements(); });
        cycle->start();
    }
    void unplug(bool state)
    {
        for (auto& m : measurers)
            m->unplugged = state;
    }

    core::product::Tarnis product;
    std::vector<std::shared_ptr<FakeMeasurer>> measurers;
    ManualTimer* timer = nullptr;
    std::unique_ptr<MeasurementCycle> cycle;
    std::vector<ShownPair> pairs;
};

TEST_F(CycleFixture, ShowsReadyPairsAndRearmsTenMillisecondsAfterEachRun)
{
    build(2);
    EXPECT_EQ(timer->last_delay, 0);
    timer->fire();
    EXPECT_EQ(timer->last_delay, 10);
    ASSERT_EQ(pairs.size(), 1u);
    EXPECT_TRUE(pairs[0].test && pairs[0].ref && pairs[0].score && pairs[0].connected);
    EXPECT_EQ(cycle->shown_pairs(), 1);

    // One measurer: no reference in comparison mode, hence no score.
    pairs.clear();
    measurers.clear();
    build(1);
    timer->fire();
    ASSERT_EQ(pairs.size(), 1u);
    EXPECT_FALSE(pairs[0].ref);
    EXPECT_FALSE(pairs[0].score);
}

TEST_F(CycleFixture, NewSettingsDropOnePairAndRescaleWithTheNext)
{
    build(1);
    timer->fire();
    pairs.clear();
    const MeasurementSettings twelve{10000, 475, 12, 100};
    ASSERT_TRUE(cycle->apply_settings(twelve).applied());
    EXPECT_EQ(measurers[0]->settings, twelve);
    // Both runs below read the device: the dropped pair is measured and then discarded, hence
    // reads + 2.
    const int reads = measurers[0]->reads;
    timer->fire();
    EXPECT_TRUE(pairs.empty()) << "the pair after the change is dropped";
    timer->fire();
    ASSERT_EQ(pairs.size(), 1u);
    EXPECT_EQ(pairs[0].rescale, twelve);
    EXPECT_EQ(measurers[0]->reads, reads + 2);
    timer->fire();
    EXPECT_FALSE(pairs.back().rescale) << "only the first pair rescales";
}

TEST_F(CycleFixture, RefusedSettingsAreReportedAndThoseInForceStay)
{
    build(2);
    timer->fire();
    const MeasurementSettings before = *cycle->settings_in_force();
    // The limit of 500 rejects the new 1000 but still admits the 100 in force, so going back can
    // succeed on this measurer too.
    measurers[1]->max_frequency = 500;  // the second measurer refuses after the first took them
    const ApplyResult result = cycle->apply_settings(MeasurementSettings{1000, 475, 5, 1000});
    EXPECT_EQ(result.outcome, ApplyResult::Outcome::refused);
    EXPECT_EQ(result.reason, "Invalid value for probe signal frequency");
    EXPECT_TRUE(cycle->all_ok());
    EXPECT_EQ(cycle->settings_in_force(), before);
    EXPECT_EQ(measurers[0]->settings, before) << "the measurer that took them goes back";
    EXPECT_EQ(measurers[1]->settings, before);
    const auto shown = cycle->shown_pairs();
    timer->fire();
    EXPECT_EQ(cycle->shown_pairs(), shown + 1) << "no pair dropped: nothing changed";
}

TEST_F(CycleFixture, SettingsAskedForDuringAFailureAreTheOnesTheReconnectApplies)
{
    build(1);
    timer->fire();
    // With the plug out, set_settings() throws before it stores anything, so the fake keeps its 5
    // V settings. Finding the 3 V point in it later shows that the reconnect wrote it.
    unplug(true);
    const MeasurementSettings point{10000, 4750, 3, 100};
    EXPECT_EQ(cycle->apply_settings(point).outcome, ApplyResult::Outcome::device_failed);
    EXPECT_FALSE(cycle->all_ok());
    EXPECT_EQ(cycle->chosen_settings(), point);

    pairs.clear();
    timer->fire();  // reconnect attempt fails
    ASSERT_FALSE(pairs.empty());
    EXPECT_FALSE(pairs[0].connected);
    EXPECT_FALSE(pairs[0].test || pairs[0].ref || pairs[0].score);
    unplug(false);
    timer->fire();
    EXPECT_TRUE(cycle->all_ok());
    EXPECT_EQ(measurers[0]->settings, point);
    EXPECT_EQ(cycle->settings_in_force(), point);
    EXPECT_TRUE(pairs.back().connected);
}

TEST_F(CycleFixture, PointReferenceIsScoredAtOnceAndKeptThroughAReconnect)
{
    build(2);
    cycle->set_work_mode(WorkMode::test);
    timer->fire();
    ASSERT_FALSE(pairs.back().ref) << "measurer 1 is not the reference outside comparison mode";
    const IVCurve reference{{-5.0, 0.0, 5.0}, {-0.005, 0.0, 0.005}};
    pairs.clear();
    // No timer run lies between clear() and the check, so the one pair comes straight from this
    // call, scored against a curve already measured.
    cycle->set_point_reference(reference);
    ASSERT_EQ(pairs.size(), 1u);
    EXPECT_EQ(pairs[0].ref, reference);
    EXPECT_TRUE(pairs[0].score);

    unplug(true);
    timer->fire();
    timer->fire();
    unplug(false);
    timer->fire();  // reconnected
    timer->fire();  // dropped
    timer->fire();
    EXPECT_EQ(pairs.back().ref, reference);
    EXPECT_TRUE(pairs.back().score);

    cycle->set_work_mode(WorkMode::write);
    cycle->refresh();
    EXPECT_FALSE(pairs.back().score) << "writing mode never scores";
}

// qInstallMessageHandler() takes a plain function pointer, which cannot capture, so the target
// list is reached through this global. While it is null, lines are discarded.
std::vector<QString>* log_lines = nullptr;

void keep_line(QtMsgType, const QMessageLogContext&, const QString& text)
{
    if (log_lines)
        log_lines->push_back(text);
}

TEST_F(CycleFixture, LossAndReturnAreLoggedOnce)
{
    build(1);
    std::vector<QString> lines;
    log_lines = &lines;
    const auto previous = qInstallMessageHandler(keep_line);
    timer->fire();
    unplug(true);
    // Fifty runs in the lost state must log one line between them. If the first is spent on
    // finding the loss, 49 remain for reconnect attempts, which is the lower bound checked at the
    // end.
    for (int i = 0; i < 50; ++i)
        timer->fire();
    unplug(false);
    for (int i = 0; i < 5; ++i)
        timer->fire();
    // Handler and pointer are reset before lines goes out of scope; a later message would
    // otherwise be written to a dead vector.
    qInstallMessageHandler(previous);
    log_lines = nullptr;
    int lost = 0, restored = 0;
    for (const auto& line : lines) {
        lost += line.contains(QStringLiteral("lost"));
        restored += line.contains(QStringLiteral("restored"));
    }
    EXPECT_EQ(lost, 1);
    EXPECT_EQ(restored, 1);
    EXPECT_GE(measurers[0]->reconnects, 49);
}

TEST_F(CycleFixture, DeviceCallsJoinARunningScopeAndOtherErrorsPassOn)
{
    build(1);
    bool inner = false;
    EXPECT_TRUE(cycle->device([&] { cycle->device([&] { inner = true; }); }));
    EXPECT_TRUE(inner);
    // An inner RuntimeError must fail the outer scope too, so the outermost result tells whether
    // the whole sequence worked.
    EXPECT_FALSE(cycle->device([&] { cycle->device([] { throw RuntimeError(); }); }));
    EXPECT_FALSE(cycle->all_ok());
    // The callable still runs although all_ok() is already false, and its LookupError reaches the
    // caller instead of becoming a false result.
    EXPECT_THROW(cycle->device([] { throw LookupError("x"); }), LookupError);
    EXPECT_FALSE(cycle->last_measurement()) << "no reference while the devices are lost";
}

/// A clock that moves only when told to.
class HandClock : public core::ivmeasurer::SimulatedClock {
public:
    double now() override { return seconds; }
    void pause(double s) override { seconds += s; }
    double seconds = 100.0;
};

// Simulated measurers that are ready two probe periods after each trigger, on a clock moved by the
// delays the cycle asks for (plus a little time per run): no run finds nothing ready when the
// measurement is due within the longest pause, none comes sooner than 10 ms after the last, and
// no pair is lost.
TEST(CycleScheduling, RunsComeWhenTheMeasurementIsDueAndFindItReady)
{
    struct Case {
        int frequency;
        bool freeze_ref;
        int first_delay_ms;  // after a run that triggered
    };
    // Two periods at 100 Hz last 20 ms, and the expected pause is one more, 21. At 1000 Hz they
    // last 2 ms, raised to the 10 ms minimum; at 10 Hz they last 200 ms, cut to the 50 ms maximum.
    // Freezing comes after the first pair, so it does not alter the first delay.
    for (const Case c : {Case{100, false, 21}, Case{1000, false, 10}, Case{100, true, 21}, Case{10, false, 50}}) {
        SCOPED_TRACE(testing::Message() << c.frequency << " Hz" << (c.freeze_ref ? ", reference frozen" : ""));
        auto clock = std::make_shared<HandClock>();
        std::vector<std::shared_ptr<core::ivmeasurer::IVMeasurerBase>> list;
        for (int i = 0; i < 2; ++i) {
            auto m = std::make_shared<core::ivmeasurer::IVMeasurerVirtual>();
            m->set_clock(clock);
            list.push_back(m);
        }
        auto timer_owned = std::make_unique<ManualTimer>();
        ManualTimer* timer = timer_owned.get();
        core::product::Tarnis product;
        MeasurementCycle cycle(std::make_shared<MeasurementSystem>(list), product, std::move(timer_owned));
        cycle.open_devices();
        ASSERT_TRUE(cycle.apply_settings(MeasurementSettings{c.frequency * 100.0, 475, 5, double(c.frequency)}, false)
                        .applied());
        cycle.start();
        timer->fire();  // the start run: the measurement is due in two periods
        EXPECT_EQ(timer->last_delay, c.first_delay_ms);
        // At 10 Hz the 50 ms pause is shorter than the 200 ms measurement, so the clock is pushed
        // on by two periods; the next run then finds the first pair ready, as in the other cases.
        if (c.frequency < 100)
            clock->seconds += 2.0 / c.frequency;
        clock->seconds += timer->last_delay / 1000.0;
        timer->fire();
        ASSERT_EQ(cycle.shown_pairs(), 1);
        cycle.freeze(1, c.freeze_ref);

        const double run_seconds = 0.0005;
        int runs = 0;
        const double start = clock->seconds;
        const long long shown = cycle.shown_pairs();
        while (clock->seconds - start < 2.0) {
            EXPECT_GE(timer->last_delay, MeasurementCycle::min_run_pause_ms);
            EXPECT_LE(timer->last_delay, MeasurementCycle::max_run_pause_ms);
            clock->seconds += timer->last_delay / 1000.0 + run_seconds;
            timer->fire();
            ++runs;
        }
        const long long pairs = cycle.shown_pairs() - shown;
        const double measurement = 2.0 / c.frequency;
        // Up to the longest pause, one wait can cover the whole measurement, so each run must
        // yield exactly one pair. At 10 Hz several polls fall within one measurement, so pairs and
        // runs differ and a lower bound is used: 2.0 / 0.251 gives 7.
        if (measurement <= MeasurementCycle::max_run_pause_ms / 1000.0) {
            EXPECT_EQ(pairs, runs) << "a run that found nothing ready";
        } else {
            // Longer measurements: polled at the longest pause, each read within one pause of its end.
            EXPECT_GE(pairs, static_cast<long long>(2.0 / (measurement + 0.051)));
        }
        // Allows the measurement or 10 ms, whichever is longer, plus 2 ms of slack per pair: 2.0 /
        // 0.022 gives at least 90 pairs at 100 Hz, 2.0 / 0.012 gives 166 at 1000 Hz and 2.0 /
        // 0.202 gives 9 at 10 Hz.
        EXPECT_GE(pairs, static_cast<long long>(2.0 / (std::max(measurement, 0.010) + 0.002)))
            << "pairs lost against the measurers' own pace";
    }
}

}  // namespace
}  // namespace tarnis::app
