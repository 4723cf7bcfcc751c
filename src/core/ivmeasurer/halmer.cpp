/*
 * Drives the hardware measurer through the handle _device and translates between
 * MeasurementSettings and the records of the binding. The settings in force live in the device, so
 * reading a curve or changing settings starts by fetching its current record. Device calls run
 * inside _close_on_error, which closes the connection on a device failure; open_device or
 * reconnect then brings it back with the default settings. Curves are read frame by frame, scaled,
 * and processed unless the raw curve was asked for, before the base class caches them.
 */
#include "core/ivmeasurer/halmer.h"

#include "core/common/errors.h"
#include "core/common/numbers.h"
#include "core/ivmeasurer/processing.h"
#include "core/ivmeasurer/safeopen.h"

#include <QString>

#include <algorithm>
#include <cmath>

namespace tarnis::core::ivmeasurer {

using halmer::CurrentSensorMode;
using halmer::MeasurementSettingsRequest;
using halmer::OutputMode;

// Used in both directions: set_settings searches by resistance, get_settings by sensor mode. The
// pairs are made by position, so reordering internal_resistances would silently assign other
// sensor modes.
const std::array<ResistanceRange, elements::internal_resistances.size()>& resistance_ranges()
{
    using elements::internal_resistances;
    static const std::array<ResistanceRange, internal_resistances.size()> ranges = {{
        {internal_resistances[0], CurrentSensorMode::CURRENT_SENSE_MODE_I_HIGH},
        {internal_resistances[1], CurrentSensorMode::CURRENT_SENSE_MODE_I_MID},
        {internal_resistances[2], CurrentSensorMode::CURRENT_SENSE_MODE_I_LOW},
    }};
    return ranges;
}

IVMeasurerHalmer::IVMeasurerHalmer(const std::string& url, const std::string& name, const std::string& config,
                                   bool defer_open)
    : IVMeasurerBase(url, name, defer_open), _url(url), _config(config), _device(url, true)
{
    // The checks open a short-lived handle of their own, dropped (closed) at once.
    open_device_safe(_url, &make_trevo_handle, _config, &binding_log);
    // A virtual call in a constructor runs this class's version, even when a derived class
    // overrides it.
    if (!defer_open)
        open_device();
}

// Runs the operation and passes its result on. Exceptions of types not listed here pass through
// and leave the connection open. Calls may nest, as in open_device: the inner one closes and
// rethrows, and the outer one closes again, which is why close_device must tolerate a repeated
// call.
template <typename F>
auto IVMeasurerHalmer::_close_on_error(F&& operation) -> decltype(operation())
{
    try {
        return operation();
    } catch (const RuntimeError&) {
        close_device();
        throw;
    } catch (const OSError&) {
        close_device();
        throw;
    } catch (const halmer::DeviceResult&) {
        // A refused or unsupported call is the instrument failing, like an unplugged one: the
        // connection is closed and the caller sees a device failure (reconnect).
        close_device();
        throw RuntimeError();
    }
}

void IVMeasurerHalmer::open_device()
{
    _close_on_error([this] {
        _device.open();
        // Opening counts as successful only once the device has taken the default settings; a
        // device failure here closes it again.
        set_settings(_default_settings);
    });
}

// Failures while closing are swallowed, because _close_on_error calls this inside its handlers and
// a new exception would replace the one it is about to rethrow.
void IVMeasurerHalmer::close_device()
{
    try {
        _device.close();
    } catch (const RuntimeError&) {
    } catch (const OSError&) {
    }
}

// Only RuntimeError and OSError turn into false; other exceptions from open_device reach the
// caller.
bool IVMeasurerHalmer::reconnect()
{
    close_device();
    try {
        open_device();
    } catch (const RuntimeError&) {
        return false;
    } catch (const OSError&) {
        return false;
    }
    return true;
}

void IVMeasurerHalmer::set_settings(const MeasurementSettings& settings)
{
    _close_on_error([&] {
        // Starting from the device's own record keeps the fields that are not assigned below as
        // they are.
        MeasurementSettingsRequest record = _device.get_measurement_settings();
        if (settings.sampling_rate < 100 || settings.sampling_rate > 2000000)
            throw ValueError("Invalid value for sampling rate: " + format_number(settings.sampling_rate) +
                             ". Should be in [100, 2000000]");
        record.sampling_rate = static_cast<float>(settings.sampling_rate);
        record.max_voltage = static_cast<float>(settings.max_voltage);
        record.probe_signal_frequency = static_cast<float>(settings.probe_signal_frequency);
        // The limits apply to the truncated frequency: 0.9 becomes 0 and is refused. With a
        // sampling rate of 10000 the limit is 10000 / 5 = 2000.
        const double f = std::trunc(record.probe_signal_frequency);
        if (f < 1 || f > 100000 || f > record.sampling_rate / 5.0)
            throw ValueError("Invalid value for probe signal frequency: " +
                             format_number(static_cast<double>(record.probe_signal_frequency)) +
                             ". Should be in [1, 100000]                             and also should be much less "
                             "than sampling rate.");
        // Truncation lets a value such as 475.9 match the 475 Ohm range.
        const double resistance = std::trunc(settings.internal_resistance);
        const auto& ranges = resistance_ranges();
        const auto range = std::find_if(ranges.begin(), ranges.end(),
                                        [&](const ResistanceRange& r) { return r.internal_resistance == resistance; });
        if (range != ranges.end())
            record.current_sensor_mode = range->sensor_mode;
        else
            throw ValueError(
                "Korvel Trevo measurer has only three internal resistances:                    "
                "475 Ohm, 4750 Ohm and 47500 Ohm. Got internal resistance " +
                format_number(settings.internal_resistance) + " Ohm.");
        // The number of whole samples in one probe period: 10000 / 100 gives 100 points, and 10000
        // / 300 gives 33.
        record.number_points = static_cast<uint32_t>(settings.sampling_rate / settings.probe_signal_frequency);
        // Charge points are truncated to whole samples; negative delays charge nothing.
        const double charge = settings.precharge_delay ? *settings.precharge_delay * settings.sampling_rate : 0.0;
        // The cap is the largest uint32_t; converting a larger double would be undefined
        // behaviour. A delay of 0.5 s at 10000 samples per second gives 5000 points.
        record.number_charge_points = charge > 0 ? static_cast<uint32_t>(std::min(charge, 4294967295.0)) : 0;
        record.output_mode = OutputMode::OUT_MODE_PROBE_SIGNAL_CONTINUOUS;
        // The record is sent last, so a ValueError from the checks above leaves the device's
        // settings unchanged.
        _device.set_measurement_settings(record);
    });
}

MeasurementSettings IVMeasurerHalmer::get_settings()
{
    return _close_on_error([&] {
        const MeasurementSettingsRequest record = _device.get_measurement_settings();
        const auto& ranges = resistance_ranges();
        const auto range = std::find_if(ranges.begin(), ranges.end(), [&](const ResistanceRange& r) {
            return r.sensor_mode == record.current_sensor_mode;
        });
        if (range == ranges.end())
            throw ValueError("Got unexpected current_sensor_mode from Trevo Device: " +
                             format_number(static_cast<long long>(record.current_sensor_mode.value)));
        const double resistance = range->internal_resistance;
        std::optional<double> delay;
        // Avoids dividing by a zero sampling rate; the delay then stays empty.
        if (record.sampling_rate > 0) {
            const double seconds = record.number_charge_points / static_cast<double>(record.sampling_rate);
            if (std::trunc(seconds) != 0)
                delay = seconds;
        }
        return MeasurementSettings(record.sampling_rate, resistance, static_cast<double>(record.max_voltage),
                                   record.probe_signal_frequency, delay);
    });
}

namespace {

// Drops zero bytes wherever they stand instead of stopping at the first: 'A', 0, 'B' gives "AB".
// The array needs no terminator.
std::string decode_text(const uint8_t (&bytes)[16])
{
    std::string text;
    for (uint8_t b : bytes)
        if (b != 0)
            text.push_back(static_cast<char>(b));
    // Invalid UTF-8 sequences become replacement characters.
    return QString::fromUtf8(text.data(), static_cast<int>(text.size())).toStdString();
}

}  // namespace

IVMeasurerIdentityInformation IVMeasurerHalmer::get_identity_information()
{
    return _close_on_error([&] {
        const auto info = _device.get_identity_information();
        const auto rank = _device.get_device_rank();
        IVMeasurerIdentityInformation out;
        out.manufacturer = decode_text(info.manufacturer);
        out.device_class = decode_text(info.product_name);
        out.device_name = decode_text(info.controller_name);
        out.name = out.device_name;
        out.hardware_version = {info.hardware_major, info.hardware_minor, info.hardware_bugfix};
        out.firmware_version = {info.firmware_major, info.firmware_minor, info.firmware_bugfix};
        out.rank = static_cast<int>(rank.rank.value);
        return out;
    });
}

void IVMeasurerHalmer::trigger_measurement()
{
    if (is_freezed())
        return;
    _close_on_error([&] { _device.start_measurement(); });
}

bool IVMeasurerHalmer::measurement_is_ready()
{
    // Answering false without asking the device makes get_last_cached_iv_curve fall back to the
    // cache while frozen.
    if (is_freezed())
        return false;
    return _close_on_error([&] { return _device.check_measurement_status().ready_status.measurement_complete() != 0; });
}

void IVMeasurerHalmer::calibrate()
{
    _close_on_error([&] { _device.start_autocalibration(); });
}

// read_last_iv_curve takes no argument, so the choice travels in _read_raw. Reset clears the flag
// even when the read throws; otherwise a later read through the base class, as in
// measure_iv_curve, would skip the processing. A raw curve is cached like any other.
IVCurve IVMeasurerHalmer::get_last_iv_curve(bool raw)
{
    _read_raw = raw;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{_read_raw};
    return IVMeasurerBase::get_last_iv_curve();
}

IVCurve IVMeasurerHalmer::read_last_iv_curve()
{
    const bool raw = _read_raw;
    return _close_on_error([&] {
        const MeasurementSettingsRequest record = _device.get_measurement_settings();
        const uint32_t n = record.number_points;
        std::vector<double> currents, voltages;
        currents.reserve(n + _FRAME_SIZE);
        voltages.reserve(n + _FRAME_SIZE);
        halmer::GetMeasurementResponse frame;
        // With frames of 25 points, n = 100 reads frames 0 to 3 and n = 101 also reads frame 4.
        // The n > 0 test keeps n - 1 from wrapping around.
        for (uint32_t k = 0; n > 0 && k <= (n - 1) / _FRAME_SIZE; ++k) {
            _device.get_measurement(static_cast<int>(k), &frame);
            currents.insert(currents.end(), std::begin(frame.current), std::end(frame.current));
            voltages.insert(voltages.end(), std::begin(frame.voltage), std::end(frame.voltage));
        }
        // Whole frames were appended, so the surplus is cut off: for n = 101, 125 values shrink to
        // 101.
        currents.resize(std::min<size_t>(n, currents.size()));
        voltages.resize(std::min<size_t>(n, voltages.size()));
        for (double& c : currents)
            c /= 1000.0;
        IVCurve curve(std::move(currents), std::move(voltages));
        if (raw)
            return curve;
        // Above 20 kHz the instrument gives too few points per period: resampled.
        return processed(std::move(curve), record.probe_signal_frequency > 20000);
    });
}

}  // namespace tarnis::core::ivmeasurer
