/*
 * Fans each operation out to the measurers in list order and folds their answers into one. Frozen
 * measurers are left out of the readiness questions, so they do not hold up a blocking
 * measurement, yet their last curve is still read with the others. Exceptions from a measurer are
 * not caught here, so the measurers after it are not reached.
 */
#include "core/measurementmanager/measurementsystem.h"

#include "core/common/errors.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace tarnis::core::measurementmanager {

using elements::MeasurementSettings;
using elements::settings_close;

namespace {

// Unnamed measurers are left out; when two share a name, the later one takes the entry.
std::map<std::string, std::shared_ptr<IVMeasurerBase>> name_map(
    const std::vector<std::shared_ptr<IVMeasurerBase>>& measurers)
{
    std::map<std::string, std::shared_ptr<IVMeasurerBase>> map;
    for (const auto& m : measurers)
        if (!m->name().empty())
            map[m->name()] = m;
    return map;
}

}  // namespace

// The map is built from the member, not the moved-from parameter. This relies on `measurers` being
// declared before `measurers_map`, since members are initialised in declaration order.
MeasurementSystem::MeasurementSystem(std::vector<std::shared_ptr<IVMeasurerBase>> measurers_)
    : measurers(std::move(measurers_)), measurers_map(name_map(measurers))
{
}

void MeasurementSystem::trigger_measurements()
{
    for (const auto& m : measurers)
        m->trigger_measurement();
}

bool MeasurementSystem::measurements_are_ready()
{
    // No early return, so a measurer that is not ready does not keep the later ones from being
    // asked. An empty list counts as ready.
    bool all = true;
    for (const auto& m : measurers)
        if (!m->is_freezed() && !m->measurement_is_ready())
            all = false;
    return all;
}

std::optional<double> MeasurementSystem::seconds_to_ready()
{
    double longest = 0.0;
    for (const auto& m : measurers) {
        if (m->is_freezed())
            continue;
        const std::optional<double> left = m->seconds_to_ready();
        if (!left)
            return std::nullopt;
        // The slowest measurer decides: 0.2 s and 0.5 s left give 0.5.
        longest = std::max(longest, *left);
    }
    return longest;
}

std::vector<elements::IVCurve> MeasurementSystem::measure_iv_curves()
{
    trigger_measurements();
    while (!measurements_are_ready())
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::vector<elements::IVCurve> curves;
    // Curves come out in measurer order, so index 0 is the test curve.
    for (const auto& m : measurers)
        curves.push_back(m->get_last_iv_curve());
    return curves;
}

void MeasurementSystem::set_settings(const MeasurementSettings& settings)
{
    for (const auto& m : measurers)
        m->set_settings(settings);
}

MeasurementSettings MeasurementSystem::get_settings()
{
    std::vector<MeasurementSettings> all;
    for (const auto& m : measurers)
        all.push_back(m->get_settings());
    if (all.empty())
        throw ValueError("No ivc measurers");
    const MeasurementSettings& first = all.front();
    // Comparing with the first is enough to cover the list. Resistance and voltage go through
    // settings_close, while sampling rate and frequency must match exactly.
    for (const auto& s : all) {
        if (!settings_close(s.internal_resistance, first.internal_resistance) ||
            !settings_close(s.max_voltage, first.max_voltage) || s.sampling_rate != first.sampling_rate ||
            s.probe_signal_frequency != first.probe_signal_frequency)
            throw ValueError("Settings are different for measurers");
    }
    return first;
}

void MeasurementSystem::unfreeze()
{
    for (const auto& m : measurers)
        m->unfreeze();
}

void MeasurementSystem::calibrate()
{
    for (const auto& m : measurers)
        m->calibrate();
}

bool MeasurementSystem::reconnect()
{
    bool all = true;
    // Failure is recorded and the walk goes on, so one lost device does not keep the next from
    // reconnecting.
    for (const auto& m : measurers)
        if (!m->reconnect())
            all = false;
    return all;
}

}  // namespace tarnis::core::measurementmanager
