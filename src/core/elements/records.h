#pragma once
// The measurement records every part of the program passes around.

#include "core/elements/jsonconvertible.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace tarnis::core::elements {

/// How a curve is measured. Any values form a valid record; the constructor only cuts the
/// sampling rate and the probe frequency to whole numbers (toward zero).
struct MeasurementSettings : JsonConvertible {
    int sampling_rate = 0;                  ///< samples per second
    double internal_resistance = 0.0;       ///< ohm; the sensitivity of the user interface
    double max_voltage = 0.0;               ///< volt, amplitude of the probe signal
    int probe_signal_frequency = 0;         ///< hertz
    std::optional<double> precharge_delay;  ///< second, absent unless given

    MeasurementSettings() = default;
    /// Throws ValueError when a whole-number field is not finite or out of range.
    MeasurementSettings(double sampling_rate, double internal_resistance, double max_voltage,
                        double probe_signal_frequency, std::optional<double> precharge_delay = std::nullopt);

    using JsonConvertible::to_json;
    /// {"sampling_rate", "internal_resistance", "max_voltage", "probe_signal_frequency"
    /// [, "precharge_delay"]}.
    rapidjson::Value to_json(JsonAllocator& allocator) const override;
    /// Reads the object above; the two frequencies are cut to whole numbers. KeyError names a
    /// missing member, ValueError a member of the wrong type.
    static MeasurementSettings create_from_json(const rapidjson::Value& object);

    bool operator==(const MeasurementSettings& o) const
    {
        return sampling_rate == o.sampling_rate && internal_resistance == o.internal_resistance &&
               max_voltage == o.max_voltage && probe_signal_frequency == o.probe_signal_frequency &&
               precharge_delay == o.precharge_delay;
    }
    bool operator!=(const MeasurementSettings& o) const { return !(*this == o); }
};

/// The rule for measurement settings from outside (board files, settings files, auto-saved
/// options): values a measurer can take. The probe frequency and the sampling rate are
/// positive and the sampling rate at least kMinSamplesPerPeriod times the probe frequency (a
/// curve needs that many points); the internal resistance and the maximum voltage are finite
/// and not negative (0 stays allowed: Zeph boards give it for unknown sensor flags); a
/// pre-charge delay is finite. ValueError naming the member in operator words, e.g.
/// "measurement settings: \"sampling_rate\" must be positive, got 0".
void check_measurement_settings(const MeasurementSettings& settings);
/// The parts of the rule, for records that hold only some of the members.
void check_frequencies(double probe_signal_frequency, double sampling_rate);
void check_internal_resistance(double internal_resistance);
void check_max_voltage(double max_voltage);

/// Fewest samples per probe period that a measurer builds a curve from.
constexpr int kMinSamplesPerPeriod = 5;

/// A measured curve: point i is (voltages[i] V, currents[i] A). At least two points, equal lengths.
struct IVCurve : JsonConvertible {
    std::vector<double> currents{0.0, 0.0};
    std::vector<double> voltages{0.0, 0.0};

    IVCurve() = default;
    /// Throws ValueError on unequal lengths or fewer than 2 points.
    IVCurve(std::vector<double> currents, std::vector<double> voltages);

    /// Checks the invariants of the current contents; throws ValueError.
    void validate() const;

    using JsonConvertible::to_json;
    /// {"currents": [...], "voltages": [...]}.
    rapidjson::Value to_json(JsonAllocator& allocator) const override;
    /// Reads the object above with the checks of the constructor.
    static IVCurve create_from_json(const rapidjson::Value& object);

    bool operator==(const IVCurve& o) const { return currents == o.currents && voltages == o.voltages; }
    bool operator!=(const IVCurve& o) const { return !(*this == o); }
};

/// An instrument's description, the same for all measurers.
struct IVMeasurerIdentityInformation {
    std::string manufacturer;
    std::string device_class;
    std::string device_name;
    std::array<int, 3> hardware_version{0, 0, 0};  ///< major, minor, bugfix
    std::array<int, 3> firmware_version{0, 0, 0};  ///< major, minor, bugfix
    std::string name;
    int rank = 0;

    bool operator==(const IVMeasurerIdentityInformation& o) const
    {
        return manufacturer == o.manufacturer && device_class == o.device_class && device_name == o.device_name &&
               hardware_version == o.hardware_version && firmware_version == o.firmware_version && name == o.name &&
               rank == o.rank;
    }
    bool operator!=(const IVMeasurerIdentityInformation& o) const { return !(*this == o); }
};

/// Setting match: |a - b| <= 0.01 + 1e-5 * |b|.
bool settings_close(double a, double b);

}  // namespace tarnis::core::elements
