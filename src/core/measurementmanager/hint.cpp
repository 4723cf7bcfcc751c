#include "core/measurementmanager/hint.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

namespace tarnis::core::measurementmanager {

namespace {

using elements::IVCurve;
using elements::MeasurementSettings;
using Complex = std::complex<double>;

constexpr int kMinPoints = 8;
// Longer curves are first averaged down to this many points: the fits need no more, and the hint
// then costs no more than a comparison (the comparator resamples to about 100 points too).
constexpr int kAnalysisPoints = 100;
// Relative drive levels (|s| / amplitude) that bound the bands of the static fits.
constexpr double kBandStart = 0.08, kNearEnd = 0.3, kLowEnd = 0.5, kPeakStart = 0.9;
// Noise gain of the 4th difference after the measurers' 5-point moving average, and the median
// of |x| over the standard deviation of a normal variable.
constexpr double kDiff4Gain = 1.265, kMedianAbs = 0.6745;

// Least-squares voltage fraction u = a * s over one band of points.
struct Fit {
    double us = 0.0, ss = 0.0;
    void add(double u, double s)
    {
        us += u * s;
        ss += s * s;
    }
    double fraction(double fallback) const { return ss > 0.0 ? us / ss : fallback; }
};

// A curve on the probe's load line, in full-scale units: u = v / V, w = i * R / V, and the drive
// s = u + w (the source voltage behind the internal resistance).
struct Shape {
    bool valid = false;          // a drive with an amplitude and a quadrature
    double amplitude = 0.0;      // drive amplitude S
    Complex h;                   // voltage fraction at the fundamental (lagging for a capacitor)
    double fraction[2]{};        // static voltage fraction of the positive [0] and negative [1] drive
    double near[2]{};            // the same near the origin (below the knee of a junction)
    double low[2]{}, high[2]{};  // below and above half the drive
    double peak[2]{};            // |u| / |s| at the drive peaks (1 blocks, less clamps)
    double noise = 0.0;          // standard deviation of a sample, from the 4th differences (median)
    double scatter = 0.0;        // the same from their RMS: grows with erratic jumps
    double coherent = 0.0;       // standard deviation of h and of the static fractions

    // How far the curve is from a straight line through the origin: asymmetry of the two drive
    // halves plus the bend within the halves.
    double junction() const
    {
        return std::fabs(fraction[0] - fraction[1]) +
               std::max(std::fabs(low[0] - high[0]), std::fabs(low[1] - high[1]));
    }
};

bool finite_curve(const IVCurve& c)
{
    if (c.voltages.size() != c.currents.size() || static_cast<int>(c.voltages.size()) < kMinPoints)
        return false;
    for (std::size_t k = 0; k < c.voltages.size(); ++k)
        if (!std::isfinite(c.voltages[k]) || !std::isfinite(c.currents[k]))
            return false;
    return true;
}

// Means of kAnalysisPoints consecutive runs of points (a curve up to twice as long is kept).
IVCurve averaged_down(const IVCurve& curve)
{
    const std::size_t n = curve.voltages.size(), m = kAnalysisPoints;
    if (n <= 2 * m)
        return curve;
    std::vector<double> v(m, 0.0), c(m, 0.0);
    for (std::size_t j = 0; j < m; ++j) {
        const std::size_t begin = j * n / m, end = (j + 1) * n / m;
        for (std::size_t k = begin; k < end; ++k) {
            v[j] += curve.voltages[k];
            c[j] += curve.currents[k];
        }
        v[j] /= static_cast<double>(end - begin);
        c[j] /= static_cast<double>(end - begin);
    }
    return IVCurve(c, v);
}

double diff4(const std::vector<double>& x, int k)
{
    return x[k - 2] - 4 * x[k - 1] + 6 * x[k] - 4 * x[k + 1] + x[k + 2];
}

Shape shape_of(const IVCurve& curve, const MeasurementSettings& settings)
{
    Shape sh;
    const int n = static_cast<int>(curve.voltages.size());
    const double volt = settings.max_voltage, r = settings.internal_resistance;
    std::vector<double> u(n), w(n), s(n);
    double ss = 0.0, us = 0.0;
    for (int k = 0; k < n; ++k) {
        u[k] = curve.voltages[k] / volt;
        w[k] = curve.currents[k] * r / volt;
        s[k] = u[k] + w[k];
        ss += s[k] * s[k];
        us += u[k] * s[k];
    }
    sh.amplitude = std::sqrt(2.0 * ss / n);
    if (!(sh.amplitude > 0.0))
        return sh;
    // u = a s + b q with q the drive's quadrature (sign of the branch times sqrt(S^2 - s^2)):
    // h = a + jb is the voltage fraction at the fundamental, negative b for a capacitor.
    std::vector<double> q(n);
    double sq = 0.0, qq = 0.0, uq = 0.0;
    for (int k = 0; k < n; ++k) {
        const double rise = s[(k + 1) % n] - s[(k + n - 1) % n];
        q[k] = std::copysign(std::sqrt(std::max(0.0, sh.amplitude * sh.amplitude - s[k] * s[k])), rise);
        sq += s[k] * q[k];
        qq += q[k] * q[k];
        uq += u[k] * q[k];
    }
    const double det = ss * qq - sq * sq;
    if (!(det > 0.0))
        return sh;
    const double a = (us * qq - uq * sq) / det, b = (uq * ss - us * sq) / det;
    sh.h = Complex(a, b);

    // Static fits of the voltage without its quadrature part, per drive half and band.
    Fit all[2], near[2], low[2], high[2];
    double peak_u[2] = {0, 0}, peak_s[2] = {0, 0};
    for (int k = 0; k < n; ++k) {
        const double level = std::fabs(s[k]) / sh.amplitude;
        if (level <= kBandStart)
            continue;
        const int half = s[k] > 0 ? 0 : 1;
        const double v = u[k] - b * q[k];
        all[half].add(v, s[k]);
        (level <= kLowEnd ? low : high)[half].add(v, s[k]);
        if (level <= kNearEnd)
            near[half].add(v, s[k]);
        if (level > kPeakStart) {
            peak_u[half] += std::fabs(v);
            peak_s[half] += std::fabs(s[k]);
        }
    }
    for (int half = 0; half < 2; ++half) {
        sh.fraction[half] = all[half].fraction(0.0);
        sh.near[half] = near[half].fraction(sh.fraction[half]);
        sh.low[half] = low[half].fraction(sh.fraction[half]);
        sh.high[half] = high[half].fraction(sh.fraction[half]);
        sh.peak[half] = peak_s[half] > 0.0 ? peak_u[half] / peak_s[half] : sh.fraction[half];
    }

    if (n >= 5) {
        std::vector<double> d;
        d.reserve(2 * (n - 4));
        double squares = 0.0;
        for (int k = 2; k + 2 < n; ++k) {
            const double du = diff4(u, k), dw = diff4(w, k);
            d.push_back(std::fabs(du));
            d.push_back(std::fabs(dw));
            squares += du * du + dw * dw;
        }
        auto mid = d.begin() + static_cast<std::ptrdiff_t>(d.size() / 2);
        std::nth_element(d.begin(), mid, d.end());
        sh.noise = *mid / (kMedianAbs * kDiff4Gain);
        sh.scatter = std::sqrt(squares / static_cast<double>(d.size())) / kDiff4Gain;
    }
    // A least-squares fraction over n points averages the noise of the samples.
    sh.coherent = sh.noise * std::sqrt(2.0 / n) / sh.amplitude;
    sh.valid = true;
    return sh;
}

// 0 at or below lo, 1 at or above hi, linear between.
double ramp(double x, double lo, double hi)
{
    if (!(x > lo))
        return 0.0;
    if (x >= hi)
        return 1.0;
    return (x - lo) / (hi - lo);
}

Hint guess(HintKind kind, double confidence, HintQuantity quantity = HintQuantity::none)
{
    return Hint{kind, quantity, std::clamp(confidence, 0.0, 1.0)};
}

// A main value moved by the factor exp(log_ratio), given the relative error of the estimates.
Hint value_change(double log_ratio, double error, HintQuantity quantity)
{
    if (!std::isfinite(log_ratio))
        return guess(HintKind::unsure, 0.0);
    const double edge = std::log(1.1) + 2.0 * error;
    const double confidence = ramp(std::fabs(log_ratio), edge, edge + std::log(1.2));
    return guess(log_ratio > 0 ? HintKind::higher_value : HintKind::lower_value, confidence, quantity);
}

double safe_log_ratio(double a, double b)
{
    const double tiny = 1e-9;
    return std::log(std::max(a, tiny) / std::max(b, tiny));
}

// Admittance G + jB of a linear part in units of 1 / R, from the voltage fraction h, with the
// absolute error of both parts.
struct Admittance {
    double g = 0.0, b = 0.0, size = 0.0, error = 0.0;

    Admittance(Complex h, double noise)
    {
        const Complex y = (1.0 - h) / h;
        g = std::max(y.real(), 0.0);
        b = std::fabs(y.imag());  // either direction of travel round the loop
        size = std::hypot(g, b);
        error = noise / std::norm(h);  // dy = dh / h^2
    }
    double resistive() const { return g / size; }
    double reactive() const { return b / size; }
    // Share below which a part counts as absent, and above which as clearly present.
    double plain() const { return 0.12 + 2.0 * error / size; }
    double mixed() const { return 0.3 + 2.0 * error / size; }
};

// Relative error of the ratio of two values, each with its absolute error.
double ratio_error(double a, double error_a, double b, double error_b)
{
    const double tiny = 1e-9;
    return std::min(error_a / std::max(a, tiny) + error_b / std::max(b, tiny), 10.0);
}

// Both curves straight lines or ellipses: compare the admittances.
Hint linear_difference(const Shape& ref, const Shape& test, double noise)
{
    const Admittance r(ref.h, noise), t(test.h, noise);
    if (!(r.size > 0.0) || !(t.size > 0.0))
        return guess(HintKind::unsure, 0.0);
    const double error_g = ratio_error(r.g, r.error, t.g, t.error);
    const double error_b = ratio_error(r.b, r.error, t.b, t.error);
    if (r.reactive() < r.plain()) {  // a resistor
        if (t.reactive() > t.mixed())
            return guess(HintKind::other_part, ramp(t.reactive(), t.mixed(), t.mixed() + 0.2));
        Hint h = value_change(safe_log_ratio(r.g, t.g), error_g, HintQuantity::resistance);
        if (t.reactive() >= t.plain())
            h.confidence *= 0.5;
        return h;
    }
    if (r.resistive() < r.plain()) {  // a capacitor
        if (t.resistive() > t.mixed())
            return guess(HintKind::other_part, ramp(t.resistive(), t.mixed(), t.mixed() + 0.2));
        Hint h = value_change(safe_log_ratio(t.b, r.b), error_b, HintQuantity::capacitance);
        if (t.resistive() >= t.plain())
            h.confidence *= 0.5;
        return h;
    }
    // A resistor with a capacitor across it: which of the two moved? A value too uncertain to
    // tell counts as steady, with a lower confidence.
    const double lg = safe_log_ratio(t.g, r.g), lb = safe_log_ratio(t.b, r.b);
    auto steady = [](double l, double e) { return std::fabs(l) < std::log(1.1) + 2.0 * e; };
    auto moved = [](double l, double e) { return std::fabs(l) >= std::log(1.2) + 2.0 * e; };
    // One of the two gone (a share of next to nothing, and not just outweighed by the other's
    // growth): a part of another kind when the other moved too. When the other stays, the pair's
    // resistor or capacitor may have failed, or a lone part of the same value sits there: unsure.
    const double unknown = 0.3;
    const bool g_gone = t.resistive() <= t.reactive();
    const double gone = std::min(t.resistive(), t.reactive()) + 2.0 * t.error / t.size;
    const bool outweighed =
        g_gone ? steady(lg, error_g) && error_g < unknown : steady(lb, error_b) && error_b < unknown;
    if (gone < 0.06 && !outweighed) {
        if (g_gone ? steady(lb, error_b) : steady(lg, error_g))
            return guess(HintKind::unsure, 0.5);
        return guess(HintKind::other_part, ramp(0.06 - gone, 0.0, 0.02));
    }
    const bool g_moved = moved(lg, error_g), b_moved = moved(lb, error_b);
    if (g_moved && (steady(lb, error_b) || error_b > unknown)) {
        Hint h = value_change(-lg, error_g, HintQuantity::resistance);
        if (error_b > unknown)
            h.confidence = std::min(h.confidence, 0.75);
        return h;
    }
    if (b_moved && (steady(lg, error_g) || error_g > unknown)) {
        Hint h = value_change(lb, error_b, HintQuantity::capacitance);
        if (error_g > unknown)
            h.confidence = std::min(h.confidence, 0.75);
        return h;
    }
    if (g_moved && b_moved)
        return guess(HintKind::other_part, ramp(std::min(std::fabs(lg), std::fabs(lb)), 0.3, 0.7));
    return guess(HintKind::unsure, 0.0);
}

// Both curves bent like a junction: leak, breakdown voltage, or another junction.
Hint junction_difference(const Shape& ref, const Shape& test, double noise)
{
    const int rev = ref.fraction[1] >= ref.fraction[0] ? 1 : 0, fwd = 1 - rev;
    const double polarity = test.fraction[fwd] - test.fraction[rev];
    if (polarity > 0.1)
        return guess(HintKind::other_part, ramp(polarity, 0.1, 0.3));
    // Conduction below the knee of the blocking direction.
    const double band_noise = 4.0 * noise;
    const double leak = ref.near[rev] - test.near[rev];
    const double leak_edge = 0.08 + band_noise;
    if (leak > leak_edge)
        return guess(HintKind::leaky, ramp(leak, leak_edge, leak_edge + 0.1));
    const double blocks = 0.9;
    const double l_ref = ref.peak[rev], l_test = test.peak[rev];
    const bool ref_blocks = l_ref > blocks, test_blocks = l_test > blocks;
    if (ref_blocks && test_blocks)
        return guess(HintKind::unsure, 0.0);
    if (ref_blocks)  // a breakdown where the reference has none
        return guess(HintKind::other_part, ramp(l_ref - l_test, 0.08 + band_noise, 0.2 + band_noise));
    if (test_blocks)  // the breakdown moved beyond the probe's swing, or a part without one
        return guess(HintKind::other_part, ramp(0.75 - l_ref, 0.0, 0.15));
    return value_change(safe_log_ratio(l_test, l_ref), noise / std::min(l_ref, l_test),
                        HintQuantity::breakdown_voltage);
}

// In order: erratic contact, open and short, a change of kind between a line and a junction,
// then the differences within a kind.
Hint best_guess(const Shape& ref, const Shape& test)
{
    const double noise = std::max(ref.coherent, test.coherent);

    // Erratic scatter of the test curve, beyond the reference's own.
    const double scatter_ref = std::max(ref.scatter, 0.004);
    const double jumps = test.scatter / scatter_ref;
    if (jumps > 2.5 && test.scatter > 0.015)
        return guess(HintKind::noisy_contact, ramp(jumps, 2.5, 4.0) * ramp(test.scatter, 0.015, 0.03));

    const double edge = std::max(0.012, 4.0 * noise);
    const double current_ref = std::abs(1.0 - ref.h), current_test = std::abs(1.0 - test.h);
    const double voltage_ref = std::abs(ref.h), voltage_test = std::abs(test.h);
    if (current_test < edge && current_ref >= edge)
        return guess(HintKind::open, ramp(current_ref, 2.0 * edge, 4.0 * edge));
    if (voltage_test < edge && voltage_ref >= edge)
        return guess(HintKind::short_circuit, ramp(voltage_ref, 2.0 * edge, 4.0 * edge));
    if (current_ref < edge)
        return guess(HintKind::other_part, current_test < edge ? 0.0 : ramp(current_test, 2.0 * edge, 4.0 * edge));
    if (voltage_ref < edge)
        return guess(HintKind::other_part, voltage_test < edge ? 0.0 : ramp(voltage_test, 2.0 * edge, 4.0 * edge));

    const double bend_edge = 0.06 + 6.0 * noise;
    const double bend_ref = ref.junction(), bend_test = test.junction();
    const bool junction_ref = bend_ref > 1.5 * bend_edge, junction_test = bend_test > 1.5 * bend_edge;
    const bool line_ref = bend_ref < bend_edge, line_test = bend_test < bend_edge;
    if ((line_ref && junction_test) || (junction_ref && line_test))
        return guess(HintKind::other_part, ramp(std::fabs(bend_test - bend_ref), 1.5 * bend_edge, 3.0 * bend_edge));
    if (line_ref && line_test)
        return linear_difference(ref, test, noise);
    if (junction_ref && junction_test)
        return junction_difference(ref, test, noise);
    return guess(HintKind::unsure, 0.0);
}

}  // namespace

Hint fault_hint(const IVCurve& reference, const MeasurementSettings& reference_settings, const IVCurve& test,
                const MeasurementSettings& test_settings)
{
    const MeasurementSettings& s = reference_settings;
    const bool comparable = elements::settings_close(test_settings.max_voltage, s.max_voltage) &&
                            elements::settings_close(test_settings.internal_resistance, s.internal_resistance) &&
                            test_settings.probe_signal_frequency == s.probe_signal_frequency;
    if (!comparable || !(s.max_voltage > 0.0) || !(s.internal_resistance > 0.0) || !std::isfinite(s.max_voltage) ||
        !std::isfinite(s.internal_resistance) || !finite_curve(reference) || !finite_curve(test))
        return Hint{};
    const Shape ref = shape_of(averaged_down(reference), reference_settings);
    const Shape tst = shape_of(averaged_down(test), test_settings);
    if (!ref.valid || !tst.valid)
        return Hint{};
    Hint h = best_guess(ref, tst);
    if (h.confidence < kMinHintConfidence) {
        h.kind = HintKind::unsure;
        h.quantity = HintQuantity::none;
    }
    return h;
}

namespace {

struct KeyOf {
    HintKind kind;
    const char* key;
};
constexpr KeyOf kKeys[] = {
    {HintKind::open, "open"},
    {HintKind::short_circuit, "short"},
    {HintKind::higher_value, "higher_value"},
    {HintKind::lower_value, "lower_value"},
    {HintKind::leaky, "leaky"},
    {HintKind::other_part, "other_part"},
    {HintKind::noisy_contact, "noisy_contact"},
    {HintKind::unsure, "unsure"},
};

}  // namespace

const char* hint_key(HintKind kind)
{
    for (const KeyOf& k : kKeys)
        if (k.kind == kind)
            return k.key;
    return "unsure";
}

std::optional<HintKind> hint_from_key(const std::string& key)
{
    for (const KeyOf& k : kKeys)
        if (key == k.key)
            return k.kind;
    return std::nullopt;
}

const char* hint_source_text(const Hint& hint)
{
    const bool higher = hint.kind == HintKind::higher_value;
    switch (hint.kind) {
        case HintKind::open:
            return QT_TRANSLATE_NOOP("t", "похоже на обрыв");
        case HintKind::short_circuit:
            return QT_TRANSLATE_NOOP("t", "похоже на короткое замыкание");
        case HintKind::higher_value:
        case HintKind::lower_value:
            switch (hint.quantity) {
                case HintQuantity::resistance:
                    return higher ? QT_TRANSLATE_NOOP("t", "сопротивление больше эталона")
                                  : QT_TRANSLATE_NOOP("t", "сопротивление меньше эталона");
                case HintQuantity::capacitance:
                    return higher ? QT_TRANSLATE_NOOP("t", "ёмкость больше эталона")
                                  : QT_TRANSLATE_NOOP("t", "ёмкость меньше эталона");
                case HintQuantity::breakdown_voltage:
                    return higher ? QT_TRANSLATE_NOOP("t", "напряжение пробоя выше эталона")
                                  : QT_TRANSLATE_NOOP("t", "напряжение пробоя ниже эталона");
                case HintQuantity::none:
                    break;
            }
            return higher ? QT_TRANSLATE_NOOP("t", "номинал больше эталона")
                          : QT_TRANSLATE_NOOP("t", "номинал меньше эталона");
        case HintKind::leaky:
            return QT_TRANSLATE_NOOP("t", "похоже на утечку перехода");
        case HintKind::other_part:
            return QT_TRANSLATE_NOOP("t", "похоже на деталь другого типа");
        case HintKind::noisy_contact:
            return QT_TRANSLATE_NOOP("t", "похоже на плохой контакт щупа");
        case HintKind::unsure:
            break;
    }
    return QT_TRANSLATE_NOOP("t", "причина не ясна");
}

QString hint_text(const Hint& hint)
{
    return QCoreApplication::translate("t", hint_source_text(hint));
}

}  // namespace tarnis::core::measurementmanager
