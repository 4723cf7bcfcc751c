/*
 * Declares the C functions through which a program drives a simulated instrument, and checks at
 * compile time that each has the type its caller loads. A session opens a URI to get a handle,
 * sets the measurement settings, starts a measurement, polls its status until complete, reads the
 * points frame by frame and closes the handle. Results come back as int32_t codes, with data
 * written through pointers the caller provides. The record types and function types both come from
 * records.h, so the library and its binding share one definition of each.
 */
#pragma once
// C interface of the stand-in instrument library (the calls of the Trevo device library).

#include "core/ivmeasurer/halmer/records.h"

#if defined _WIN32
#define TREVO_EXPORT __declspec(dllexport)
#else
// Keeps the functions visible to a dynamic loader even when the library is built with hidden
// visibility as the default.
#define TREVO_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {
using tarnis::core::ivmeasurer::halmer::device_t;
namespace trevo_records = tarnis::core::ivmeasurer::halmer;

// Returns _DeviceUndefined on any failure. A valid handle must be given to trevo_close_device to
// drop its connection.
TREVO_EXPORT device_t trevo_open_device(const char* uri);
// Takes a pointer because it also sets the caller's handle to _DeviceUndefined.
TREVO_EXPORT int32_t trevo_close_device(device_t* device);
// The buffer must hold at least nine bytes, and may be left unwritten.
TREVO_EXPORT int32_t trevo_libversion(char* version);
TREVO_EXPORT int32_t trevo_get_identity_information(device_t, trevo_records::GetIdentityInformationResponse*);
TREVO_EXPORT int32_t trevo_get_device_rank(device_t, trevo_records::GetDeviceRankResponse*);
TREVO_EXPORT int32_t trevo_start_measurement(device_t);
TREVO_EXPORT int32_t trevo_check_measurement_status(device_t, trevo_records::CheckMeasurementStatusResponse*);
// Frames count from 0; a number past the last frame gives _ValueError.
TREVO_EXPORT int32_t trevo_get_measurement(device_t, const trevo_records::GetMeasurementRequest*,
                                           trevo_records::GetMeasurementResponse*);
TREVO_EXPORT int32_t trevo_get_measurement_settings(device_t, trevo_records::MeasurementSettingsResponse*);
TREVO_EXPORT int32_t trevo_set_measurement_settings(device_t, const trevo_records::MeasurementSettingsRequest*);
TREVO_EXPORT int32_t trevo_start_autocalibration(device_t, trevo_records::StartAutocalibrationResponse*);
TREVO_EXPORT int32_t trevo_get_status(device_t, trevo_records::GetStatusResponse*);
TREVO_EXPORT int32_t trevo_get_measurement_raw(device_t, const trevo_records::GetMeasurementRawRequest*,
                                               trevo_records::GetMeasurementRawResponse*);
TREVO_EXPORT int32_t trevo_get_calibration_settings(device_t, trevo_records::CalibrationSettingsResponse*);
TREVO_EXPORT int32_t trevo_set_calibration_settings(device_t, const trevo_records::CalibrationSettingsRequest*);
// The text is placed in memory from `allocate`, without a terminating zero.
TREVO_EXPORT int32_t trevo_get_profile(device_t, char** profile, trevo_records::AllocationCallback allocate);
TREVO_EXPORT int32_t trevo_set_profile(device_t, const char* profile, int length);
// The callback is called while the library holds its lock, so it must not call these functions.
TREVO_EXPORT int32_t trevo_set_logging_callback(trevo_records::LoggingCallback callback, void* user_data);
TREVO_EXPORT int32_t trevo_reset_locks();
TREVO_EXPORT int32_t trevo_fix_usbser_sys();
}

// The exports have exactly the signatures the binding loads.
static_assert(std::is_same_v<decltype(&trevo_open_device), trevo_records::fn_open_device>);
// A changed parameter or return type on either side stops the build here, where a function looked
// up by name at run time would be called with the wrong arguments unnoticed. A new export needs
// its own line.
static_assert(std::is_same_v<decltype(&trevo_close_device), trevo_records::fn_close_device>);
static_assert(std::is_same_v<decltype(&trevo_libversion), trevo_records::fn_libversion>);
static_assert(std::is_same_v<decltype(&trevo_get_identity_information), trevo_records::fn_get_identity_information>);
static_assert(std::is_same_v<decltype(&trevo_get_device_rank), trevo_records::fn_get_device_rank>);
static_assert(std::is_same_v<decltype(&trevo_start_measurement), trevo_records::fn_start_measurement>);
static_assert(std::is_same_v<decltype(&trevo_check_measurement_status), trevo_records::fn_check_measurement_status>);
static_assert(std::is_same_v<decltype(&trevo_get_measurement), trevo_records::fn_get_measurement>);
static_assert(std::is_same_v<decltype(&trevo_get_measurement_settings), trevo_records::fn_get_measurement_settings>);
static_assert(std::is_same_v<decltype(&trevo_set_measurement_settings), trevo_records::fn_set_measurement_settings>);
static_assert(std::is_same_v<decltype(&trevo_start_autocalibration), trevo_records::fn_start_autocalibration>);
static_assert(std::is_same_v<decltype(&trevo_get_status), trevo_records::fn_get_status>);
static_assert(std::is_same_v<decltype(&trevo_get_measurement_raw), trevo_records::fn_get_measurement_raw>);
static_assert(std::is_same_v<decltype(&trevo_get_calibration_settings), trevo_records::fn_get_calibration_settings>);
static_assert(std::is_same_v<decltype(&trevo_set_calibration_settings), trevo_records::fn_set_calibration_settings>);
static_assert(std::is_same_v<decltype(&trevo_get_profile), trevo_records::fn_get_profile>);
static_assert(std::is_same_v<decltype(&trevo_set_profile), trevo_records::fn_set_profile>);
static_assert(std::is_same_v<decltype(&trevo_set_logging_callback), trevo_records::fn_set_logging_callback>);
static_assert(std::is_same_v<decltype(&trevo_reset_locks), trevo_records::fn_reset_locks>);
static_assert(std::is_same_v<decltype(&trevo_fix_usbser_sys), trevo_records::fn_fix_usbser_sys>);
