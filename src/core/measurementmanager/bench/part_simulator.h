#pragma once
// Probe curves of simulated parts for the benchmarks: resistors, capacitors, diodes, opens and
// shorts at a probe setting, with the virtual measurers' noise and the measurers' processing.

#include "core/elements/records.h"
#include "core/ivmeasurer/processing.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <random>
#include <vector>

namespace tarnis::bench {

constexpr double kPi = 3.14159265358979323846;
constexpr double kThermal = 0.026 * 1.8;  // n * kT/q of a silicon diode

enum class Kind { resistor, capacitor, diode, open, shorted };

inline const char* kind_name(Kind k)
{
    switch (k) {
        case Kind::resistor:
            return "resistor";
        case Kind::capacitor:
            return "capacitor";
        case Kind::diode:
            return "diode";
        case Kind::open:
            return "open";
        case Kind::shorted:
            return "short";
    }
    return "";
}

/// A part: its kind and value (ohm, farad or forward volts at 1 mA).
struct Part {
    Kind kind;
    double value = 0.0;
};

/// A probe setting: amplitude (V), internal resistance (Ohm), frequency (Hz).
struct Setting {
    double voltage;
    double resistance;
    double frequency;
};

inline double diode_current(double v, double vf)
{
    const double is = 1e-3 / std::exp(vf / kThermal);  // 1 mA at the forward voltage
    return is * (std::exp(std::min(v / kThermal, 200.0)) - 1.0);
}

/// The part's voltage and current at probe angle t (steady state of the sine drive).
inline void ideal_point(const Part& part, const Setting& s, double t, double& volt, double& cur)
{
    const double vs = s.voltage * std::sin(t);
    volt = 0;
    cur = 0;
    switch (part.kind) {
        case Kind::resistor:
            cur = vs / (part.value + s.resistance);
            volt = cur * part.value;
            break;
        case Kind::open:
            volt = vs;
            break;
        case Kind::shorted:
            cur = vs / (s.resistance + 0.05);
            volt = cur * 0.05;
            break;
        case Kind::capacitor: {
            const std::complex<double> z = 1.0 / std::complex<double>(0.0, 2 * kPi * s.frequency * part.value);
            const std::complex<double> i = s.voltage / (s.resistance + z);
            const std::complex<double> e = std::polar(1.0, t);
            cur = (i * e).imag();
            volt = (i * z * e).imag();
            break;
        }
        case Kind::diode: {
            // vs = v + i(v) * r, increasing in v: bisection
            double lo = std::min(0.0, vs), hi = std::max(0.0, vs);
            for (int it = 0; it < 80; ++it) {
                const double mid = 0.5 * (lo + hi);
                (mid + diode_current(mid, part.value) * s.resistance - vs > 0 ? hi : lo) = mid;
            }
            volt = 0.5 * (lo + hi);
            cur = (vs - volt) / s.resistance;
            break;
        }
    }
}

/// One probe period as a measurer hands it out: the virtual measurers' uniform noise (5 % of the
/// amplitude, and of it over the internal resistance plus 100 Ohm), interpolation to 100 points
/// and 5-point smoothing.
inline core::elements::IVCurve measure(const Part& part, const Setting& s, std::mt19937_64& rng, int raw_points = 100)
{
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    const double phase = std::uniform_real_distribution<double>(0.0, 2 * kPi)(rng);
    std::vector<double> v(raw_points), c(raw_points);
    const double a_v = 0.05 * s.voltage, a_i = 0.05 * s.voltage / (s.resistance + 100.0);
    for (int k = 0; k < raw_points; ++k) {
        ideal_point(part, s, phase + 2 * kPi * k / (raw_points - 1), v[k], c[k]);
        v[k] += a_v * unit(rng);
        c[k] += a_i * unit(rng);
    }
    core::elements::IVCurve curve = core::ivmeasurer::interpolate_curve(core::elements::IVCurve(c, v), 100);
    return core::ivmeasurer::smooth_curve(curve, 5);
}

/// The setting an operator picks for a part: the curve uses much of the screen.
inline Setting pick_setting(const Part& p)
{
    static const double resistances[] = {475.0, 4750.0, 47500.0};
    static const double frequencies[] = {1, 10, 100, 1000, 10000, 100000};
    switch (p.kind) {
        case Kind::resistor: {
            double best = resistances[0];
            for (double r : resistances)
                if (std::fabs(std::log(r / p.value)) < std::fabs(std::log(best / p.value)))
                    best = r;
            return {5.0, best, 100};
        }
        case Kind::capacitor: {
            // |Zc| near the internal resistance: there the capacitor shows
            Setting best{5.0, 475, 100};
            double distance = 1e300;
            for (double r : resistances)
                for (double f : frequencies) {
                    const double q = std::fabs(std::log(1.0 / (2 * kPi * f * p.value) / r));
                    if (q < distance) {
                        distance = q;
                        best = {5.0, r, f};
                    }
                }
            return best;
        }
        case Kind::diode:
            return {3.3, 475, 100};
        default:
            return {5.0, 475, 100};
    }
}

}  // namespace tarnis::bench
