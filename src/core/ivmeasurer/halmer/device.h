#pragma once
// One connection to a Trevo device: each operation makes one library call with fixed-layout
// records and turns the result code into an error kind (no text).

#include "core/common/errors.h"
#include "core/ivmeasurer/halmer/library.h"
#include "core/ivmeasurer/halmer/records.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarnis::core::ivmeasurer::halmer {

/// Fills a fixed array from the start and zeroes the rest; ValueError for a longer sequence.
template <typename T, size_t N, typename Seq>
void fill_array(T (&dst)[N], const Seq& values)
{
    if (values.size() > N)
        throw ValueError("Sequence of " + std::to_string(values.size()) + " elements does not fit in " +
                         std::to_string(N));
    size_t i = 0;
    for (const auto& v : values)
        dst[i++] = static_cast<T>(v);
    for (; i < N; ++i)
        dst[i] = T{};
}

/// A device connection, closed (no handle) or open. Not copyable; an open handle is closed
/// when destroyed. Per-device operations on a closed handle raise RuntimeError without calling
/// the library.
class TrevoDeviceHandle {
public:
    /// `uri` is taken as UTF-8 bytes. Unless `defer_open`, opens at once (RuntimeError when no
    /// device answers). `library` replaces the loaded library (tests); null = trevo_library().
    explicit TrevoDeviceHandle(std::string uri, bool defer_open = false, const TrevoLibrary* library = nullptr);
    ~TrevoDeviceHandle();
    TrevoDeviceHandle(const TrevoDeviceHandle&) = delete;
    TrevoDeviceHandle& operator=(const TrevoDeviceHandle&) = delete;

    const std::string& uri() const { return _uri; }
    bool is_open() const { return _handle.has_value(); }
    /// The library's handle value while open.
    std::optional<device_t> handle() const { return _handle; }

    /// False (no call) when already open; RuntimeError when the library returns _DeviceUndefined.
    bool open();
    /// False when closed; otherwise forgets the handle whatever the outcome, RuntimeError on a
    /// non-zero result.
    bool close();
    /// The library's version text ("00.00.00" when it writes nothing); RuntimeError on failure.
    std::string lib_version();

    GetIdentityInformationResponse get_identity_information(GetIdentityInformationResponse* dst_buffer = nullptr);
    GetDeviceRankResponse get_device_rank(GetDeviceRankResponse* dst_buffer = nullptr);
    GetStatusResponse get_status(GetStatusResponse* dst_buffer = nullptr);
    CheckMeasurementStatusResponse check_measurement_status(CheckMeasurementStatusResponse* dst_buffer = nullptr);
    MeasurementSettingsResponse get_measurement_settings(MeasurementSettingsResponse* dst_buffer = nullptr);
    CalibrationSettingsResponse get_calibration_settings(CalibrationSettingsResponse* dst_buffer = nullptr);
    StartAutocalibrationResponse start_autocalibration(StartAutocalibrationResponse* dst_buffer = nullptr);
    void start_measurement();

    /// Frame `frame_number` (25 points: volts and milliamperes).
    GetMeasurementResponse get_measurement(const GetMeasurementRequest& request,
                                           GetMeasurementResponse* dst_buffer = nullptr);
    GetMeasurementResponse get_measurement(int frame_number, GetMeasurementResponse* dst_buffer = nullptr);
    GetMeasurementRawResponse get_measurement_raw(const GetMeasurementRawRequest& request,
                                                  GetMeasurementRawResponse* dst_buffer = nullptr);
    GetMeasurementRawResponse get_measurement_raw(int frame, GetMeasurementRawResponse* dst_buffer = nullptr);

    void set_measurement_settings(const MeasurementSettingsRequest& request);
    /// The 9 fields in record order; byte sequences longer than their arrays raise ValueError
    /// before any library call.
    void set_measurement_settings(double sampling_rate, double probe_signal_frequency, uint32_t number_points,
                                  uint32_t number_charge_points, double max_voltage,
                                  const std::vector<uint8_t>& reserved0, uint32_t current_sensor_mode,
                                  uint8_t output_mode, const std::vector<uint8_t>& reserved1);
    void set_calibration_settings(const CalibrationSettingsRequest& request);
    /// The 10 fields in record order.
    void set_calibration_settings(const std::vector<uint8_t>& reserved0, double adc_mult, double adcv_offset,
                                  double current_sense1_mult, double current_sense1_offset, double current_sense2_mult,
                                  double current_sense2_offset, double current_sense3_mult,
                                  double current_sense3_offset, const std::vector<uint8_t>& reserved1);

    /// The device's profile text (UTF-8).
    std::string get_profile();
    /// Stores a profile (UTF-8 bytes).
    void set_profile(const std::string& profile);

private:
    device_t checked_handle() const;
    const TrevoLibrary& lib() const;

    std::string _uri;
    std::optional<device_t> _handle;
    const TrevoLibrary* _library;
};

}  // namespace tarnis::core::ivmeasurer::halmer
