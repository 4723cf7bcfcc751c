#pragma once
// The measurer for a Halmer instrument of the Trevo family on a serial port.

#include "core/elements/ranges.h"
#include "core/ivmeasurer/base.h"
#include "core/ivmeasurer/halmer/device.h"

#include <array>
#include <string>

namespace tarnis::core::ivmeasurer {

/// One internal resistance of the instrument and the current sensor mode that selects it.
struct ResistanceRange {
    double internal_resistance;  ///< Ohm
    halmer::CurrentSensorMode sensor_mode;
};

/// The instrument's resistance ranges, the one table of them.
const std::array<ResistanceRange, elements::internal_resistances.size()>& resistance_ranges();

/// Drives one device through the Trevo library. The device's settings record is the only store
/// of the settings. Any RuntimeError or OSError of an operation closes the connection before it
/// leaves; open_device or reconnect opens it again.
class IVMeasurerHalmer : public IVMeasurerBase {
public:
    /// Runs the compatibility checks against `config` (raising their SafeOpenError, or a
    /// RuntimeError from the library) and, unless `defer_open`, opens the device.
    explicit IVMeasurerHalmer(const std::string& url = {}, const std::string& name = {}, const std::string& config = {},
                              bool defer_open = false);

    /// Opens the connection (an open one stays as it is) and applies the default settings.
    void open_device() override;
    /// Closes the connection; device errors of the close are swallowed.
    void close_device();
    /// close_device then open_device; false when the open failed with a device error.
    bool reconnect() override;
    /// ValueError with a fixed message for a sampling rate outside [100, 2000000], a probe
    /// frequency outside [1, 100000] or above a fifth of the sampling rate, and an internal
    /// resistance other than 475, 4750 or 47500 Ohm; nothing is written then.
    void set_settings(const MeasurementSettings& settings) override;
    MeasurementSettings get_settings() override;
    IVMeasurerIdentityInformation get_identity_information() override;
    void trigger_measurement() override;
    bool measurement_is_ready() override;
    void calibrate() override;

    using IVMeasurerBase::get_last_iv_curve;
    /// With `raw`, the device's N points (volts, amperes) without resampling or smoothing; the
    /// curve becomes the cached curve either way.
    IVCurve get_last_iv_curve(bool raw);

    /// Whether the connection is open.
    bool is_open() const { return _device.is_open(); }

    static constexpr int _FRAME_SIZE = 25;

protected:
    IVCurve read_last_iv_curve() override;

private:
    template <typename F>
    auto _close_on_error(F&& operation) -> decltype(operation());

    std::string _url;
    std::string _config;
    halmer::TrevoDeviceHandle _device;
    MeasurementSettings _default_settings{10000, 475, 5, 100, 0.0};
    bool _read_raw = false;
};

}  // namespace tarnis::core::ivmeasurer
