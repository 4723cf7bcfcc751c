#pragma once
// The common interface of all measurers, with curve caching, freezing and a blocking measurement.

#include "core/elements/records.h"

#include <optional>
#include <string>

namespace tarnis::core::ivmeasurer {

using elements::IVCurve;
using elements::IVMeasurerIdentityInformation;
using elements::MeasurementSettings;

/// Abstract measurer. Device failures are raised as exactly RuntimeError or OSError;
/// bad arguments as ValueError.
class IVMeasurerBase {
public:
    /// `defer_open` asks the implementation not to open the device during construction.
    explicit IVMeasurerBase(std::string url = {}, std::string name = {}, bool defer_open = false);
    virtual ~IVMeasurerBase();

    IVMeasurerBase(const IVMeasurerBase&) = delete;
    IVMeasurerBase& operator=(const IVMeasurerBase&) = delete;

    /// Opens the device; needed after deferred opening.
    virtual void open_device() = 0;
    /// Closes and reopens the device; true on success, false on a device failure (never throws for it).
    virtual bool reconnect() = 0;
    /// Applies settings; settings the device cannot take raise ValueError.
    virtual void set_settings(const MeasurementSettings& settings) = 0;
    /// The settings in force.
    virtual MeasurementSettings get_settings() = 0;
    virtual IVMeasurerIdentityInformation get_identity_information() = 0;
    /// Starts one measurement; does nothing while frozen.
    virtual void trigger_measurement() = 0;
    /// True when a new measurement is complete; always false while frozen.
    virtual bool measurement_is_ready() = 0;
    /// Runs the instrument's calibration.
    virtual void calibrate() = 0;
    /// Seconds until the triggered measurement is complete, when the measurer knows it (0 when
    /// it is due or frozen); none when it does not, and the caller polls.
    virtual std::optional<double> seconds_to_ready();

    /// Reads the result of the last measurement; every curve returned becomes the cached curve.
    /// When reading throws, the cache keeps its previous curve.
    IVCurve get_last_iv_curve();

    /// The newest curve available without waiting: a fresh one when ready, else the cached
    /// curve itself (valid until the next read). Throws ValueError "Cache is empty".
    const IVCurve& get_last_cached_iv_curve();

    void freeze() { _frozen = true; }
    void unfreeze() { _frozen = false; }
    bool is_freezed() const { return _frozen; }

    /// Blocking: triggers, polls readiness every 0.05 s (no limit) and reads. While frozen,
    /// returns the cached curve.
    IVCurve measure_iv_curve();

    const std::string& name() const { return _name; }
    void set_name(std::string name) { _name = std::move(name); }

    /// The address the measurer was built with (empty for simulated measurers).
    std::string url;

    /// Points of a resampled curve and width of the moving average every measurer uses.
    static constexpr int _NORMAL_NUM_POINTS = 100;
    static constexpr int _SMOOTHING_KERNEL_SIZE = 5;

protected:
    /// The implementation's reading of the last measurement (wrapped by get_last_iv_curve).
    virtual IVCurve read_last_iv_curve() = 0;
    /// The pause between two readiness polls of measure_iv_curve: 0.05 s of real time.
    virtual void poll_pause();
    /// The processing of a measured curve shared by all measurers: resampled to
    /// _NORMAL_NUM_POINTS (when `resample`), then smoothed with _SMOOTHING_KERNEL_SIZE.
    static IVCurve processed(IVCurve&& curve, bool resample);
    /// The same, leaving `curve` as it is (no copy of it when resampled).
    static IVCurve processed(const IVCurve& curve, bool resample);

private:
    std::string _name;
    std::optional<IVCurve> _cached_curve;
    bool _frozen = false;
};

}  // namespace tarnis::core::ivmeasurer
