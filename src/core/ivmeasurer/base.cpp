/*
 * Holds the control flow that measurers share, built on the virtual calls each device implements:
 * trigger, wait until ready, read, remember. Successful reads pass through get_last_iv_curve,
 * which fills _cached_curve, and a frozen measurer is answered from that cache.
 */
#include "core/ivmeasurer/base.h"

#include "core/common/errors.h"
#include "core/common/logging.h"
#include "core/ivmeasurer/processing.h"

#include <chrono>
#include <thread>

namespace tarnis::core::ivmeasurer {

IVMeasurerBase::IVMeasurerBase(std::string url_, std::string name, bool /*defer_open*/)
    : url(std::move(url_)), _name(std::move(name))
{
    qCDebug(lcMeasurer) << "IVMeasurerBase created";
}

IVMeasurerBase::~IVMeasurerBase() = default;

IVCurve IVMeasurerBase::get_last_iv_curve()
{
    IVCurve curve = read_last_iv_curve();
    _cached_curve = curve;
    return curve;
}

const IVCurve& IVMeasurerBase::get_last_cached_iv_curve()
{
    if (measurement_is_ready()) {
        get_last_iv_curve();
        return *_cached_curve;
    }
    if (!_cached_curve)
        throw ValueError("Cache is empty");
    return *_cached_curve;
}

IVCurve IVMeasurerBase::measure_iv_curve()
{
    // This has to come before the polling loop: readiness stays false while frozen, so the loop
    // would never end.
    if (is_freezed())
        return get_last_cached_iv_curve();
    trigger_measurement();
    while (!measurement_is_ready())
        poll_pause();
    return get_last_iv_curve();
}

std::optional<double> IVMeasurerBase::seconds_to_ready()
{
    return std::nullopt;
}

void IVMeasurerBase::poll_pause()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

IVCurve IVMeasurerBase::processed(IVCurve&& curve, bool resample)
{
    if (resample)
        curve = interpolate_curve(curve, _NORMAL_NUM_POINTS);
    smooth_curve(curve, _SMOOTHING_KERNEL_SIZE);
    return std::move(curve);
}

IVCurve IVMeasurerBase::processed(const IVCurve& curve, bool resample)
{
    // Interpolation already yields a new curve, so only the other branch needs an explicit copy.
    // Both then go to the rvalue overload, which just smooths.
    return resample ? processed(interpolate_curve(curve, _NORMAL_NUM_POINTS), false) : processed(IVCurve(curve), false);
}

}  // namespace tarnis::core::ivmeasurer
