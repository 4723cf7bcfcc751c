#pragma once
// Loading of the Trevo device library, its logging callback and the result-code check.

#include "core/common/errors.h"
#include "core/ivmeasurer/halmer/records.h"

#include <string>

namespace tarnis::core::ivmeasurer::halmer {

/// The library's functions, resolved once.
struct TrevoLibrary {
    fn_open_device open_device = nullptr;
    fn_close_device close_device = nullptr;
    fn_libversion libversion = nullptr;
    fn_get_identity_information get_identity_information = nullptr;
    fn_get_device_rank get_device_rank = nullptr;
    fn_start_measurement start_measurement = nullptr;
    fn_check_measurement_status check_measurement_status = nullptr;
    fn_get_measurement get_measurement = nullptr;
    fn_get_measurement_settings get_measurement_settings = nullptr;
    fn_set_measurement_settings set_measurement_settings = nullptr;
    fn_start_autocalibration start_autocalibration = nullptr;
    fn_get_status get_status = nullptr;
    fn_get_measurement_raw get_measurement_raw = nullptr;
    fn_get_calibration_settings get_calibration_settings = nullptr;
    fn_set_calibration_settings set_calibration_settings = nullptr;
    fn_get_profile get_profile = nullptr;
    fn_set_profile set_profile = nullptr;
    fn_set_logging_callback set_logging_callback = nullptr;
    fn_reset_locks reset_locks = nullptr;
    fn_fix_usbser_sys fix_usbser_sys = nullptr;
};

/// The library file, relative to the binding's folder, for an operating system (its lower-case
/// name), a machine name and a pointer width in bits. NotImplementedError "Unsupported platform
/// <system>" for other systems.
std::string _get_dll(const std::string& system, const std::string& machine, int pointer_bits);

/// The binding's folder in the runtime tree (core/ivmeasurer/halmer beside the executable).
std::string binding_dir();

/// Loads the library chosen for this computer on the first call and registers the logging
/// callback (and, at process exit, the null callback); later calls return the same table.
/// OSError with the loader's text when the file cannot be loaded or lacks a function,
/// NotImplementedError for an unsupported system. A failed load is tried again on the next call.
const TrevoLibrary& trevo_library();

/// Forwards a library message into the log: 1 error, 2 warning, 3 information, 4 debug;
/// other levels are dropped, and so is a message equal to the one forwarded last.
void _logging_callback(int32_t level, const wchar_t* message, void* user_data);

/// Marks an error raised for a result code of the library: whatever kind the code names, the
/// instrument failed the call (the measurer treats it as a device failure).
class DeviceResult {
public:
    explicit DeviceResult(int32_t code) : _code(code) {}
    virtual ~DeviceResult() = default;
    int32_t code() const { return _code; }

private:
    int32_t _code;
};

/// Result code -3: the kind ValueError, marked as a device result.
class DeviceValueError : public ValueError, public DeviceResult {
public:
    DeviceValueError() : DeviceResult(_ValueError) {}
};

/// Result code -2: the kind NotImplementedError, marked as a device result.
class DeviceNotImplementedError : public NotImplementedError, public DeviceResult {
public:
    DeviceNotImplementedError() : DeviceResult(_NotImplemented) {}
};

/// True for an error raised for a result code of the library.
inline bool is_device_result(const std::exception& e) noexcept
{
    return dynamic_cast<const DeviceResult*>(&e) != nullptr;
}

/// Raises the error kind of a non-zero result code (no text): -2 NotImplementedError,
/// -3 ValueError (both marked as DeviceResult), anything else RuntimeError.
void _validate_call(int32_t result);

/// Library-wide repairs; result codes checked.
void reset_locks();
void fix_usbser_sys();

}  // namespace tarnis::core::ivmeasurer::halmer
