/*
 * Defines the memory that passes between this program and the device library: request and response
 * structs, the enumerated fields inside them, and the function pointer types that carry them. An
 * enumerated field is a struct with one number in it and has that number's size, so it can sit in
 * a record without shifting its neighbours. Records travel by pointer, so both sides must agree on
 * every byte. The static_asserts pin sizes and offsets, and a change that moves a field stops the
 * build.
 */
#pragma once
// Request and response records of the Trevo device library, in native layout (natural
// alignment, no packing), and the enumerations of their fields. Records start zero-filled.
// This header is plain C++ (no Qt) so the stand-in library can share it.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace tarnis::core::ivmeasurer::halmer {

/// Result codes of the library functions.
enum ResultCode : int32_t {
    _Ok = 0,
    // The same number as _DeviceUndefined, but the two never share a channel: this one is a
    // function's result code, the other takes the place of a handle.
    _Error = -1,
    _NotImplemented = -2,
    _ValueError = -3,
    // _validate_call has no case of its own for this code, so it surfaces as RuntimeError like
    // _Error.
    _NoDevice = -4,
};
/// Handle value with which trevo_open_device reports that no device was opened.
constexpr int32_t _DeviceUndefined = -1;

using device_t = int32_t;

// An enumerated field: the stored number, its constants, and one bit test per constant
// (the value ANDed with the constant).
#define TREVO_ENUM_FIELD_BEGIN(Name, Type)   \
    struct Name {                            \
        using value_type = Type;             \
        Type value = 0;                      \
        constexpr Name() = default;          \
        constexpr Name(Type v) : value(v) {} \
        constexpr operator Type() const { return value; }
// The generated method returns the raw AND, not a comparison. With the value 1, a constant of 3
// gives 1, and a constant of 0 gives 0 whatever the value is. To ask whether a field holds exactly
// one constant, compare it with that constant.
#define TREVO_ENUM_CONSTANT(CONST, lower, number)      \
    static constexpr value_type CONST = number;        \
    constexpr value_type lower() const                 \
    {                                                  \
        return static_cast<value_type>(value & CONST); \
    }
// Closes the struct opened by TREVO_ENUM_FIELD_BEGIN, so the three macros work only in the order
// begin, constants, end.
#define TREVO_ENUM_FIELD_END() \
    }                          \
    ;

// Constants are static and take no room in the object, and the implicit conversions both ways let
// a field be assigned from and read as a plain number. No constructor checks the range, so a field
// can hold a number that has no constant.
TREVO_ENUM_FIELD_BEGIN(FrameNumber, uint16_t)
TREVO_ENUM_CONSTANT(FRAME_SIZE, frame_size, 25)
TREVO_ENUM_FIELD_END()

TREVO_ENUM_FIELD_BEGIN(Result, uint8_t)
TREVO_ENUM_CONSTANT(CALIBRATION_OK, calibration_ok, 0)
TREVO_ENUM_FIELD_END()

TREVO_ENUM_FIELD_BEGIN(Status, uint32_t)
TREVO_ENUM_CONSTANT(STATUS_OK, status_ok, 0)
TREVO_ENUM_FIELD_END()

TREVO_ENUM_FIELD_BEGIN(ReadyStatus, uint8_t)
TREVO_ENUM_CONSTANT(MEASUREMENT_NOT_COMPLETE, measurement_not_complete, 0)
TREVO_ENUM_CONSTANT(MEASUREMENT_COMPLETE, measurement_complete, 1)
TREVO_ENUM_FIELD_END()

TREVO_ENUM_FIELD_BEGIN(Rank, uint32_t)
TREVO_ENUM_CONSTANT(RANKING_NOT_SUPPORTED, ranking_not_supported, 0)
TREVO_ENUM_CONSTANT(RANK_PRIMARY, rank_primary, 1)
TREVO_ENUM_FIELD_END()

TREVO_ENUM_FIELD_BEGIN(NumberPoints, uint32_t)
TREVO_ENUM_CONSTANT(MIN_NUMBER_POINTS, min_number_points, 10)
TREVO_ENUM_CONSTANT(MAX_NUMBER_POINTS, max_number_points, 1000)
TREVO_ENUM_FIELD_END()

TREVO_ENUM_FIELD_BEGIN(CurrentSensorMode, uint32_t)
TREVO_ENUM_CONSTANT(CURRENT_SENSE_MODE_ISOLATED, current_sense_mode_isolated, 0)
TREVO_ENUM_CONSTANT(CURRENT_SENSE_MODE_I_LOW, current_sense_mode_i_low, 1)
TREVO_ENUM_CONSTANT(CURRENT_SENSE_MODE_I_MID, current_sense_mode_i_mid, 2)
TREVO_ENUM_CONSTANT(CURRENT_SENSE_MODE_I_HIGH, current_sense_mode_i_high, 3)
TREVO_ENUM_FIELD_END()

TREVO_ENUM_FIELD_BEGIN(OutputMode, uint8_t)
TREVO_ENUM_CONSTANT(OUT_MODE_PROBE_SIGNAL_CONTINUOUS, out_mode_probe_signal_continuous, 0)
TREVO_ENUM_CONSTANT(OUT_MODE_GROUNDED_CONTINUOUS, out_mode_grounded_continuous, 1)
TREVO_ENUM_CONSTANT(OUT_MODE_PROBE_SIGNAL_WITH_GROUNDING, out_mode_probe_signal_with_grounding, 2)
TREVO_ENUM_FIELD_END()

#undef TREVO_ENUM_FIELD_BEGIN
#undef TREVO_ENUM_CONSTANT
#undef TREVO_ENUM_FIELD_END

/// Points per frame of get_measurement / get_measurement_raw.
constexpr int FRAME_SIZE = FrameNumber::FRAME_SIZE;

struct GetMeasurementRequest {
    // Filled from a plain uint16_t through the converting constructor.
    FrameNumber frame_number;
};

struct GetMeasurementResponse {
    // Points are held as two parallel arrays: voltage[i] and current[i] belong to the same point.
    // Currents are in milliamperes here, so code working in amperes has to divide by 1000.
    float voltage[FRAME_SIZE] = {};  ///< volts
    float current[FRAME_SIZE] = {};  ///< milliamperes
};

struct GetIdentityInformationResponse {
    // Fixed 16-byte fields. The record itself does not promise a terminating zero, so reading one
    // as text needs a limit of 16 bytes.
    uint8_t manufacturer[16] = {};
    uint8_t product_name[16] = {};
    uint8_t controller_name[16] = {};
    // Each version takes 4 bytes, one for major, one for minor and two for bugfix, which keeps the
    // 16-bit parts on even offsets and the serial number on a multiple of 4.
    uint8_t hardware_major = 0;
    uint8_t hardware_minor = 0;
    uint16_t hardware_bugfix = 0;
    uint8_t bootloader_major = 0;
    uint8_t bootloader_minor = 0;
    uint16_t bootloader_bugfix = 0;
    uint8_t firmware_major = 0;
    uint8_t firmware_minor = 0;
    uint16_t firmware_bugfix = 0;
    uint32_t serial_number = 0;
    uint8_t reserved[8] = {};
};

struct StartAutocalibrationResponse {
    // What the device reports about the calibration, separate from the ResultCode the library
    // function returns.
    Result result;
};

struct GetStatusResponse {
    Status status;
    int16_t temp = 0;
    uint8_t reserved[48] = {};
};

struct CheckMeasurementStatusResponse {
    // Polled after a measurement is started; compare it with MEASUREMENT_COMPLETE.
    ReadyStatus ready_status;
    uint8_t reserved[15] = {};
};

struct GetMeasurementRawRequest {
    // A plain number here, while GetMeasurementRequest wraps its frame number in FrameNumber; both
    // occupy 2 bytes.
    uint16_t frame = 0;
};

struct GetMeasurementRawResponse {
    // As in the converted response, the same index in both arrays belongs together.
    uint16_t adc_high_code[FRAME_SIZE] = {};
    uint16_t adc_low_code[FRAME_SIZE] = {};
};

struct GetDeviceRankResponse {
    Rank rank;
    uint8_t reserved0[128] = {};
};

/// Also used as the settings response.
struct MeasurementSettingsRequest {
    // The limits that IVMeasurerHalmer documents for its settings are not enforced by this record;
    // it stores whatever is assigned.
    float sampling_rate = 0;            ///< samples per second
    float probe_signal_frequency = 0;   ///< Hz
    // At 10000 samples per second and a probe of 100 Hz, one period holds 10000 / 100 = 100
    // points. MIN_NUMBER_POINTS and MAX_NUMBER_POINTS are only constants; assigning a number
    // outside them is not refused.
    NumberPoints number_points;         ///< points of one probe period
    uint32_t number_charge_points = 0;  ///< pre-charge samples
    float max_voltage = 0;              ///< V
    // Fills offsets 20 to 23, so the sensor mode starts at 24.
    uint8_t reserved0[4] = {};
    CurrentSensorMode current_sensor_mode;
    OutputMode output_mode;
    // Starts right after the single byte of output_mode and brings the record to 48 bytes;
    // resizing either one means adjusting this array.
    uint8_t reserved1[19] = {};
};
using MeasurementSettingsResponse = MeasurementSettingsRequest;

/// Also used as the calibration response.
struct CalibrationSettingsRequest {
    uint8_t reserved0[8] = {};
    // The multipliers and offsets default to 0 like everything else, so a fresh record is not a
    // neutral calibration: a multiplier that changes nothing would be 1.
    float adc_mult = 0;
    float adcv_offset = 0;
    float current_sense1_mult = 0;
    float current_sense1_offset = 0;
    float current_sense2_mult = 0;
    float current_sense2_offset = 0;
    float current_sense3_mult = 0;
    float current_sense3_offset = 0;
    uint8_t reserved1[72] = {};
};
using CalibrationSettingsResponse = CalibrationSettingsRequest;

/// Byte-wise equality of two records of the same type (records have no padding except the
/// trailing bytes of GetStatusResponse, which value-initialisation zeroes).
template <typename Record>
bool same_record(const Record& a, const Record& b)
{
    // Comparing raw bytes makes sense only for types without hidden state such as owned pointers;
    // this rejects others at compile time.
    static_assert(std::is_trivially_copyable_v<Record>);
    // Floats are compared by their bits, so 0.0 and -0.0 count as different, and a NaN equals a
    // NaN with the same bits.
    return std::memcmp(&a, &b, sizeof(Record)) == 0;
}

// The layout is the contract with the library.
#define TREVO_AT(R, f, off) static_assert(offsetof(R, f) == (off), #R "." #f)
// The library works on raw memory and cannot notice a shifted field, so the mismatch has to be
// caught here, at compile time.
static_assert(sizeof(GetMeasurementRequest) == 2);
TREVO_AT(GetMeasurementRequest, frame_number, 0);
// 25 floats of 4 bytes make 100 bytes per array, so `current` starts at 100 and the record ends at
// 200. Changing FRAME_SIZE breaks these checks.
static_assert(sizeof(GetMeasurementResponse) == 200);
TREVO_AT(GetMeasurementResponse, voltage, 0);
TREVO_AT(GetMeasurementResponse, current, 100);
// Three texts take 3 * 16 = 48 bytes, three versions 12 more, then 4 for the serial number and 8
// reserved: 72.
static_assert(sizeof(GetIdentityInformationResponse) == 72);
TREVO_AT(GetIdentityInformationResponse, manufacturer, 0);
TREVO_AT(GetIdentityInformationResponse, product_name, 16);
TREVO_AT(GetIdentityInformationResponse, controller_name, 32);
TREVO_AT(GetIdentityInformationResponse, hardware_major, 48);
TREVO_AT(GetIdentityInformationResponse, hardware_minor, 49);
TREVO_AT(GetIdentityInformationResponse, hardware_bugfix, 50);
TREVO_AT(GetIdentityInformationResponse, bootloader_major, 52);
TREVO_AT(GetIdentityInformationResponse, bootloader_minor, 53);
TREVO_AT(GetIdentityInformationResponse, bootloader_bugfix, 54);
TREVO_AT(GetIdentityInformationResponse, firmware_major, 56);
TREVO_AT(GetIdentityInformationResponse, firmware_minor, 57);
TREVO_AT(GetIdentityInformationResponse, firmware_bugfix, 58);
TREVO_AT(GetIdentityInformationResponse, serial_number, 60);
TREVO_AT(GetIdentityInformationResponse, reserved, 64);
static_assert(sizeof(StartAutocalibrationResponse) == 1);
TREVO_AT(StartAutocalibrationResponse, result, 0);
// The fields end at 4 + 2 + 48 = 54; the 4-byte alignment of `status` rounds the size up to 56.
static_assert(sizeof(GetStatusResponse) == 56);
TREVO_AT(GetStatusResponse, status, 0);
TREVO_AT(GetStatusResponse, temp, 4);
TREVO_AT(GetStatusResponse, reserved, 6);
static_assert(sizeof(CheckMeasurementStatusResponse) == 16);
TREVO_AT(CheckMeasurementStatusResponse, ready_status, 0);
TREVO_AT(CheckMeasurementStatusResponse, reserved, 1);
static_assert(sizeof(GetMeasurementRawRequest) == 2);
TREVO_AT(GetMeasurementRawRequest, frame, 0);
// 25 codes of 2 bytes make 50 bytes per array, half the size of the converted response.
static_assert(sizeof(GetMeasurementRawResponse) == 100);
TREVO_AT(GetMeasurementRawResponse, adc_high_code, 0);
TREVO_AT(GetMeasurementRawResponse, adc_low_code, 50);
static_assert(sizeof(GetDeviceRankResponse) == 132);
TREVO_AT(GetDeviceRankResponse, rank, 0);
TREVO_AT(GetDeviceRankResponse, reserved0, 4);
// Five 4-byte fields end at 20, the reserved bytes at 24, the sensor mode at 28, and 1 + 19 bytes
// complete 48.
static_assert(sizeof(MeasurementSettingsRequest) == 48);
TREVO_AT(MeasurementSettingsRequest, sampling_rate, 0);
TREVO_AT(MeasurementSettingsRequest, probe_signal_frequency, 4);
TREVO_AT(MeasurementSettingsRequest, number_points, 8);
TREVO_AT(MeasurementSettingsRequest, number_charge_points, 12);
TREVO_AT(MeasurementSettingsRequest, max_voltage, 16);
TREVO_AT(MeasurementSettingsRequest, reserved0, 20);
TREVO_AT(MeasurementSettingsRequest, current_sensor_mode, 24);
TREVO_AT(MeasurementSettingsRequest, output_mode, 28);
TREVO_AT(MeasurementSettingsRequest, reserved1, 29);
// 8 reserved bytes, eight floats (32 bytes) and 72 reserved bytes add up to 112.
static_assert(sizeof(CalibrationSettingsRequest) == 112);
TREVO_AT(CalibrationSettingsRequest, reserved0, 0);
TREVO_AT(CalibrationSettingsRequest, adc_mult, 8);
TREVO_AT(CalibrationSettingsRequest, adcv_offset, 12);
TREVO_AT(CalibrationSettingsRequest, current_sense1_mult, 16);
TREVO_AT(CalibrationSettingsRequest, current_sense1_offset, 20);
TREVO_AT(CalibrationSettingsRequest, current_sense2_mult, 24);
TREVO_AT(CalibrationSettingsRequest, current_sense2_offset, 28);
TREVO_AT(CalibrationSettingsRequest, current_sense3_mult, 32);
TREVO_AT(CalibrationSettingsRequest, current_sense3_offset, 36);
TREVO_AT(CalibrationSettingsRequest, reserved1, 40);
#undef TREVO_AT

/// Logging callback: (level, zero-terminated wide text, user data).
using LoggingCallback = void (*)(int32_t level, const wchar_t* message, void* user_data);
/// Allocation callback of trevo_get_profile: returns writable memory of at least `size` bytes.
using AllocationCallback = void* (*)(size_t size);

// Signatures of the library functions (default calling convention, C linkage).
using fn_open_device = device_t (*)(const char* uri);
using fn_close_device = int32_t (*)(device_t* device);
using fn_libversion = int32_t (*)(char* version9);
using fn_get_identity_information = int32_t (*)(device_t, GetIdentityInformationResponse*);
using fn_get_device_rank = int32_t (*)(device_t, GetDeviceRankResponse*);
using fn_start_measurement = int32_t (*)(device_t);
using fn_check_measurement_status = int32_t (*)(device_t, CheckMeasurementStatusResponse*);
using fn_get_measurement = int32_t (*)(device_t, const GetMeasurementRequest*, GetMeasurementResponse*);
using fn_get_measurement_settings = int32_t (*)(device_t, MeasurementSettingsResponse*);
using fn_set_measurement_settings = int32_t (*)(device_t, const MeasurementSettingsRequest*);
using fn_start_autocalibration = int32_t (*)(device_t, StartAutocalibrationResponse*);
using fn_get_status = int32_t (*)(device_t, GetStatusResponse*);
using fn_get_measurement_raw = int32_t (*)(device_t, const GetMeasurementRawRequest*, GetMeasurementRawResponse*);
using fn_get_calibration_settings = int32_t (*)(device_t, CalibrationSettingsResponse*);
using fn_set_calibration_settings = int32_t (*)(device_t, const CalibrationSettingsRequest*);
using fn_get_profile = int32_t (*)(device_t, char** profile, AllocationCallback allocate);
using fn_set_profile = int32_t (*)(device_t, const char* profile, int length);
using fn_set_logging_callback = int32_t (*)(LoggingCallback callback, void* user_data);
using fn_reset_locks = int32_t (*)();
using fn_fix_usbser_sys = int32_t (*)();

}  // namespace tarnis::core::ivmeasurer::halmer
