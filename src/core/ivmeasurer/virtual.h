#pragma once
// Simulated measurers: a resistor, a capacitor or a diode driven by a sine through the internal
// resistance, or the open circuit of a probe in the air.

#include "core/ivmeasurer/base.h"

#include <cstdint>
#include <memory>
#include <random>

namespace tarnis::core::ivmeasurer {

/// The time a simulated measurer follows: when a triggered measurement is ready, and the pause
/// of a reconnect. Tests hand in a clock they move themselves.
class SimulatedClock {
public:
    virtual ~SimulatedClock() = default;
    /// Seconds since an arbitrary start; never goes back.
    virtual double now() = 0;
    /// Lets `seconds` pass (the system clock blocks for them).
    virtual void pause(double seconds) = 0;
};

/// The system's steady clock, shared by every simulated measurer that is given no other.
std::shared_ptr<SimulatedClock> system_clock();

/// A measurer that computes the curve of a simulated component with noise and becomes ready
/// two probe periods after each trigger.
class IVMeasurerVirtual : public IVMeasurerBase {
public:
    explicit IVMeasurerVirtual(std::string url = {}, std::string name = {}, bool defer_open = false);

    void open_device() override;
    void close_device();
    /// Waits 1 s on its clock (blocking on the system clock), opens again with the default
    /// settings; true.
    bool reconnect() override;
    /// Stores the settings unchecked except that they must give at least 5 points per period
    /// (sampling rate >= 5 x probe frequency, both positive); otherwise ValueError.
    void set_settings(const MeasurementSettings& settings) override;
    MeasurementSettings get_settings() override;
    IVMeasurerIdentityInformation get_identity_information() override;
    /// Computes a new raw curve; NotImplementedError for an unknown `model`.
    void trigger_measurement() override;
    bool measurement_is_ready() override;
    /// The time left of the two probe periods on its clock.
    std::optional<double> seconds_to_ready() override;
    void calibrate() override;

    /// Fixes the random sequence (tests); otherwise seeded from std::random_device.
    void seed(std::uint64_t value) { _rng.seed(value); }
    /// Replaces the clock readiness and the reconnect pause follow (null: the system clock).
    void set_clock(std::shared_ptr<SimulatedClock> clock);

    double phase = 0.0;              ///< start phase of the probe sine, radians
    std::string model = "resistor";  ///< "resistor", "capacitor", "diode" or "open" (the probe in the air)
    double nominal = 100.0;          ///< resistance in ohm, or time-constant factor of R_int
    double noise_factor = 0.05;      ///< noise amplitude as a fraction of full scale

    /// The settings every open applies.
    static MeasurementSettings default_settings();

protected:
    struct NeverOpen {};
    /// Builds the state without opening, so that a derived class can open through its own overrides.
    IVMeasurerVirtual(std::string url, std::string name, NeverOpen);

    IVCurve read_last_iv_curve() override;
    /// 0.05 s on the measurer's clock.
    void poll_pause() override;
    /// Uniform number in [0, 1).
    double uniform();
    void check_open() const;

    bool _open = false;

private:
    // Computes a new raw curve into _last_raw_curve, reusing its lists.
    void compute_raw_curve();
    // The component's curve without noise into _clean, unless it was made for the same inputs.
    void compute_clean_curve();

    // The noiseless curve and what it was computed from.
    struct CleanCurve {
        std::string model;
        double nominal = 0.0;
        double phase = 0.0;
        MeasurementSettings settings;
        bool valid = false;
        std::vector<double> voltages;
        std::vector<double> currents;
    };

    std::shared_ptr<SimulatedClock> _clock;
    MeasurementSettings _settings;
    IVCurve _last_raw_curve;
    std::vector<double> _probe;  // the source voltage of compute_clean_curve
    CleanCurve _clean;
    double _ready_time = 0.0;
    bool _ready = false;
    std::mt19937_64 _rng;
};

/// A virtual measurer that breaks at random (chance per wrapped call) until a successful reconnect.
class IVMeasurerVirtualBad : public IVMeasurerVirtual {
public:
    explicit IVMeasurerVirtualBad(std::string url = {}, std::string name = {}, bool defer_open = false,
                                  double fail_chance = 0.01);

    bool reconnect() override;
    void set_settings(const MeasurementSettings& settings) override;
    MeasurementSettings get_settings() override;
    IVMeasurerIdentityInformation get_identity_information() override;
    void trigger_measurement() override;
    bool measurement_is_ready() override;
    void calibrate() override;

    bool failed() const { return _failed; }

protected:
    IVCurve read_last_iv_curve() override;

private:
    void random_failure();

    double _fail_chance = 0.01;
    bool _failed = false;
};

}  // namespace tarnis::core::ivmeasurer
