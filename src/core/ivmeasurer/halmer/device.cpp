/*
 * Holds one device handle and turns operations on it into calls through the library's function
 * table. A device operation first passes checked_handle, so a closed connection fails before any
 * device function runs; the result code then goes to _validate_call, which throws for anything but
 * _Ok. Opening, closing and the version query check their own results and report failure as
 * RuntimeError. The overloads that take separate values only build a request record and pass it to
 * the overload that makes the call.
 */
#include "core/ivmeasurer/halmer/device.h"

#include "core/common/errors.h"

#include <cstring>
#include <memory>

namespace tarnis::core::ivmeasurer::halmer {

// The library table is borrowed, so a table passed in must outlive this object. If open throws
// here, the destructor does not run, but no handle has been stored that would need closing.
TrevoDeviceHandle::TrevoDeviceHandle(std::string uri, bool defer_open, const TrevoLibrary* library)
    : _uri(std::move(uri)), _library(library)
{
    if (!defer_open)
        open();
}

TrevoDeviceHandle::~TrevoDeviceHandle()
{
    // close throws when the library reports a failure, and an exception leaving a destructor would
    // terminate the program.
    try {
        close();
    } catch (const std::exception&) {
        // The handle is forgotten either way; a destructor has nobody to report to.
    }
}

const TrevoLibrary& TrevoDeviceHandle::lib() const
{
    // The shared table is looked up at use, not at construction, so a deferred handle does not
    // load the library until its first operation. That operation may therefore raise the loading
    // errors of trevo_library.
    return _library ? *_library : trevo_library();
}

device_t TrevoDeviceHandle::checked_handle() const
{
    if (!_handle)
        throw RuntimeError();
    return *_handle;
}

bool TrevoDeviceHandle::open()
{
    if (_handle)
        return false;
    const device_t h = lib().open_device(_uri.c_str());
    // _handle is still empty at this point, so a failed open leaves the object closed and open can
    // be called again.
    if (h == _DeviceUndefined)
        throw RuntimeError();
    _handle = h;
    return true;
}

bool TrevoDeviceHandle::close()
{
    if (!_handle)
        return false;
    // The library takes a pointer to the handle, so it gets a local copy. The member is cleared
    // before the call: a failing close still leaves the object closed, and the destructor does not
    // close the same handle twice.
    device_t h = *_handle;
    _handle.reset();
    if (lib().close_device(&h) != _Ok)
        throw RuntimeError();
    return true;
}

// Needs no open device, since the library function takes only the text buffer.
std::string TrevoDeviceHandle::lib_version()
{
    // Eight characters plus the terminator fill the 9 bytes exactly.
    char buffer[9] = "00.00.00";
    if (lib().libversion(buffer) != _Ok)
        throw RuntimeError();
    // The terminator is set again in case the library used the whole buffer; a shorter text ends
    // at its own zero byte.
    buffer[8] = '\0';
    return std::string(buffer, ::strnlen(buffer, sizeof buffer));
}

namespace {

// Calls fn(handle, record) into `dst` or a fresh zeroed record, and returns the record.
template <typename Record, typename Fn>
Record query(device_t handle, Fn fn, Record* dst)
{
    // With a caller's buffer the library writes straight into it and the return value is a copy;
    // otherwise the zeroed local record is used.
    Record fresh{};
    Record* out = dst ? dst : &fresh;
    // On failure this throws after the library has had the buffer, so the contents of a caller's
    // record are not to be relied on then.
    _validate_call(fn(handle, out));
    return *out;
}

}  // namespace

GetIdentityInformationResponse TrevoDeviceHandle::get_identity_information(GetIdentityInformationResponse* dst)
{
    return query(checked_handle(), lib().get_identity_information, dst);
}

GetDeviceRankResponse TrevoDeviceHandle::get_device_rank(GetDeviceRankResponse* dst)
{
    return query(checked_handle(), lib().get_device_rank, dst);
}

GetStatusResponse TrevoDeviceHandle::get_status(GetStatusResponse* dst)
{
    return query(checked_handle(), lib().get_status, dst);
}

CheckMeasurementStatusResponse TrevoDeviceHandle::check_measurement_status(CheckMeasurementStatusResponse* dst)
{
    return query(checked_handle(), lib().check_measurement_status, dst);
}

MeasurementSettingsResponse TrevoDeviceHandle::get_measurement_settings(MeasurementSettingsResponse* dst)
{
    return query(checked_handle(), lib().get_measurement_settings, dst);
}

CalibrationSettingsResponse TrevoDeviceHandle::get_calibration_settings(CalibrationSettingsResponse* dst)
{
    return query(checked_handle(), lib().get_calibration_settings, dst);
}

// The record carries its own result byte besides the function's result code. Only the code is
// checked here; the byte is left to the caller.
StartAutocalibrationResponse TrevoDeviceHandle::start_autocalibration(StartAutocalibrationResponse* dst)
{
    return query(checked_handle(), lib().start_autocalibration, dst);
}

void TrevoDeviceHandle::start_measurement()
{
    const device_t h = checked_handle();
    _validate_call(lib().start_measurement(h));
}

GetMeasurementResponse TrevoDeviceHandle::get_measurement(const GetMeasurementRequest& request,
                                                          GetMeasurementResponse* dst)
{
    // The library function takes a request as well as a response, which query has no place for, so
    // the same steps are written out here.
    const device_t h = checked_handle();
    GetMeasurementResponse fresh{};
    GetMeasurementResponse* out = dst ? dst : &fresh;
    _validate_call(lib().get_measurement(h, &request, out));
    return *out;
}

GetMeasurementResponse TrevoDeviceHandle::get_measurement(int frame_number, GetMeasurementResponse* dst)
{
    GetMeasurementRequest request{};
    // The record holds 16 bits, so the frame number must lie in 0 to 65535. The cast reduces other
    // values modulo 65536: 65537 would ask for frame 1.
    request.frame_number = static_cast<uint16_t>(frame_number);
    return get_measurement(request, dst);
}

GetMeasurementRawResponse TrevoDeviceHandle::get_measurement_raw(const GetMeasurementRawRequest& request,
                                                                 GetMeasurementRawResponse* dst)
{
    const device_t h = checked_handle();
    GetMeasurementRawResponse fresh{};
    GetMeasurementRawResponse* out = dst ? dst : &fresh;
    _validate_call(lib().get_measurement_raw(h, &request, out));
    return *out;
}

GetMeasurementRawResponse TrevoDeviceHandle::get_measurement_raw(int frame, GetMeasurementRawResponse* dst)
{
    GetMeasurementRawRequest request{};
    request.frame = static_cast<uint16_t>(frame);
    return get_measurement_raw(request, dst);
}

void TrevoDeviceHandle::set_measurement_settings(const MeasurementSettingsRequest& request)
{
    const device_t h = checked_handle();
    _validate_call(lib().set_measurement_settings(h, &request));
}

void TrevoDeviceHandle::set_measurement_settings(double sampling_rate, double probe_signal_frequency,
                                                 uint32_t number_points, uint32_t number_charge_points,
                                                 double max_voltage, const std::vector<uint8_t>& reserved0,
                                                 uint32_t current_sensor_mode, uint8_t output_mode,
                                                 const std::vector<uint8_t>& reserved1)
{
    // The record stores single precision, so values read back from the device may differ slightly
    // from the doubles given here.
    MeasurementSettingsRequest r{};
    r.sampling_rate = static_cast<float>(sampling_rate);
    r.probe_signal_frequency = static_cast<float>(probe_signal_frequency);
    r.number_points = number_points;
    r.number_charge_points = number_charge_points;
    r.max_voltage = static_cast<float>(max_voltage);
    // Two bytes {1, 2} become 1, 2, 0, 0 in this 4-byte array, while five bytes throw. That
    // happens before the handle is checked, so an overlong sequence gives ValueError even on a
    // closed connection.
    fill_array(r.reserved0, reserved0);
    r.current_sensor_mode = current_sensor_mode;
    r.output_mode = output_mode;
    fill_array(r.reserved1, reserved1);
    set_measurement_settings(r);
}

void TrevoDeviceHandle::set_calibration_settings(const CalibrationSettingsRequest& request)
{
    const device_t h = checked_handle();
    _validate_call(lib().set_calibration_settings(h, &request));
}

void TrevoDeviceHandle::set_calibration_settings(const std::vector<uint8_t>& reserved0, double adc_mult,
                                                 double adcv_offset, double current_sense1_mult,
                                                 double current_sense1_offset, double current_sense2_mult,
                                                 double current_sense2_offset, double current_sense3_mult,
                                                 double current_sense3_offset, const std::vector<uint8_t>& reserved1)
{
    CalibrationSettingsRequest r{};
    fill_array(r.reserved0, reserved0);
    r.adc_mult = static_cast<float>(adc_mult);
    r.adcv_offset = static_cast<float>(adcv_offset);
    r.current_sense1_mult = static_cast<float>(current_sense1_mult);
    r.current_sense1_offset = static_cast<float>(current_sense1_offset);
    r.current_sense2_mult = static_cast<float>(current_sense2_mult);
    r.current_sense2_offset = static_cast<float>(current_sense2_offset);
    r.current_sense3_mult = static_cast<float>(current_sense3_mult);
    r.current_sense3_offset = static_cast<float>(current_sense3_offset);
    fill_array(r.reserved1, reserved1);
    set_calibration_settings(r);
}

namespace {

// Buffers handed out by the allocation callback during one trevo_get_profile call (the
// callback carries no user data, and calls come from one thread).
thread_local std::vector<std::unique_ptr<char[]>>* profile_buffers = nullptr;

void* allocate_profile(size_t size)
{
    // Without a get_profile call running on this thread there is no owner for the memory, so the
    // request is refused with null.
    if (!profile_buffers)
        return nullptr;
    // The extra zero byte ends the text even if the library fills all `size` bytes without a
    // terminator. Growing the vector moves only the pointers, so blocks already handed out stay
    // where they are.
    profile_buffers->push_back(std::make_unique<char[]>(size + 1));  // zero-filled
    return profile_buffers->back().get();
}

}  // namespace

std::string TrevoDeviceHandle::get_profile()
{
    const device_t h = checked_handle();
    // Owns the blocks the library asks for and frees them when this function leaves, by return or
    // by exception.
    std::vector<std::unique_ptr<char[]>> buffers;
    profile_buffers = &buffers;
    char* text = nullptr;
    int32_t result = _Ok;
    try {
        result = lib().get_profile(h, &text, &allocate_profile);
    } catch (...) {
        // The thread's pointer must not outlive the local vector it refers to, so it is cleared on
        // this path as well as on the normal one, before the result check can throw.
        profile_buffers = nullptr;
        throw;
    }
    profile_buffers = nullptr;
    _validate_call(result);
    // The text is copied while `buffers` still holds its memory; a null pointer gives an empty
    // profile.
    return text ? std::string(text) : std::string();
}

void TrevoDeviceHandle::set_profile(const std::string& profile)
{
    const device_t h = checked_handle();
    // The length counts bytes without the terminator, so a two-byte UTF-8 letter counts as 2.
    _validate_call(lib().set_profile(h, profile.data(), static_cast<int>(profile.size())));
}

}  // namespace tarnis::core::ivmeasurer::halmer
