// Signature benchmark of the comparator: simulated probe curves of common parts, each at the
// setting an operator would pick for it, scored as same-part and faulty-part pairs. Prints the
// separation at the 0.5 threshold, the ROC AUC, the same-part score distribution at every
// voltage and sensitivity of the shipped profile under the virtual measurers' noise and under
// Gaussian noise (with the red flashes per hour it implies on a good part), the caught share per
// fault kind, and the time per comparison beside a naive closest-point comparison.
//
// Options: --same-pairs=N pairs per setting in the same-part table (default 10000); --seed=N
// draws other parts and noise than the published tables (N added to every seed: a held-out set);
// --library=PATH scores with that comparator library instead of the shipped one; --misses lists
// the faults scored below 0.5 and the same-part pairs scored highest; --same-kinds=open,resistor,...
// and --same-voltages=12,... print the same-part table of these parts and voltages alone (both noise
// models, --same-pairs=N pairs per setting) and nothing else; --against=PATH only scores
// pairs of every kind with both libraries and tells how far their scores differ and how their
// times compare; and the Google Benchmark options (--benchmark_filter=NONE skips the timing loops).

#include "core/ivmeasurer/processing.h"
#include "core/measurementmanager/comparator.h"
#include "core/product/product.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using tarnis::core::elements::IVCurve;
using tarnis::core::elements::MeasurementSettings;
using tarnis::core::measurementmanager::IVCComparator;

constexpr double kPi = 3.14159265358979323846;
constexpr double kThermal = 0.026 * 1.8;  // n * kT/q of a silicon diode

std::mt19937_64 rng(20240611);
unsigned g_seed_offset = 0;  // --seed
std::string g_library;       // --library
bool g_misses = false;       // --misses

void seed(unsigned base)
{
    rng.seed(base + g_seed_offset);
}

IVCComparator make_comparator()
{
    return g_library.empty() ? IVCComparator() : IVCComparator(g_library);
}

double uniform(double lo, double hi)
{
    return std::uniform_real_distribution<double>(lo, hi)(rng);
}

enum class Kind { resistor, capacitor, rc, diode, zener, open, shorted };
const char* kind_name(Kind k)
{
    switch (k) {
        case Kind::resistor:
            return "resistor";
        case Kind::capacitor:
            return "capacitor";
        case Kind::rc:
            return "R||C";
        case Kind::diode:
            return "diode";
        case Kind::zener:
            return "zener";
        case Kind::open:
            return "open";
        case Kind::shorted:
            return "short";
    }
    return "";
}

// A part: its kind and one or two values (ohm, farad, forward or breakdown volts).
struct Part {
    Kind kind;
    double a = 0.0;
    double b = 0.0;
    double contact_loss = 0.0;  // share of the samples taken without contact (the open-circuit point)
};

struct Setting {
    double voltage;
    double resistance;
    double frequency;
};

const double kVoltages[] = {1.2, 3.3, 5.0, 12.0};
const double kResistances[] = {475.0, 4750.0, 47500.0};
const double kFrequencies[] = {1, 10, 100, 1000, 10000, 100000};

// Current through a nonlinear part for a source voltage: solves vs = v + i * r by bisection on v.
double solve_nonlinear(double vs, double r, const std::function<double(double)>& current, double& v_out)
{
    double lo = std::min(0.0, vs), hi = std::max(0.0, vs);
    for (int it = 0; it < 80; ++it) {
        double mid = 0.5 * (lo + hi);
        double f = mid + current(mid) * r - vs;  // increasing in mid
        (f > 0 ? hi : lo) = mid;
    }
    v_out = 0.5 * (lo + hi);
    return (vs - v_out) / r;
}

double diode_current(double v, double vf)
{
    const double is = 1e-3 / std::exp(vf / kThermal);  // 1 mA at the forward voltage
    return is * (std::exp(std::min(v / kThermal, 200.0)) - 1.0);
}

double zener_current(double v, double vf, double vz)
{
    double i = diode_current(v, vf);
    if (v < 0)
        i -= 1e-3 * std::exp(std::min((-v - vz) / (kThermal * 0.5), 200.0));
    return i;
}

// The measurers hand out curves smoothed by a 5-point circular moving average.
bool g_measurer_smoothing = true;

void moving_average5(std::vector<double>& a)
{
    const int n = static_cast<int>(a.size());
    if (n < 5)
        return;
    std::vector<double> copy = a;
    for (int k = 0; k < n; ++k) {
        double sum = 0;
        for (int j = -2; j <= 2; ++j)
            sum += copy[(k + j + n) % n];
        a[k] = sum / 5.0;
    }
}

// The part's voltage and current at probe angle t (steady state of the sine drive).
void ideal_point(const Part& part, const Setting& s, double t, double& volt, double& cur)
{
    const double w = 2 * kPi * s.frequency;
    const double vs = s.voltage * std::sin(t);
    volt = 0;
    cur = 0;
    switch (part.kind) {
        case Kind::resistor:
            cur = vs / (part.a + s.resistance);
            volt = cur * part.a;
            break;
        case Kind::open:
            volt = vs;
            break;
        case Kind::shorted:
            cur = vs / (s.resistance + 0.05);
            volt = cur * 0.05;
            break;
        case Kind::capacitor:
        case Kind::rc: {
            std::complex<double> z = 1.0 / std::complex<double>(0.0, w * part.b);
            if (part.kind == Kind::rc)
                z = 1.0 / (1.0 / part.a + std::complex<double>(0.0, w * part.b));
            const std::complex<double> i = s.voltage / (s.resistance + z);
            const std::complex<double> e = std::polar(1.0, t);
            cur = (i * e).imag();
            volt = (i * z * e).imag();
            break;
        }
        case Kind::diode:
            cur = solve_nonlinear(
                vs, s.resistance, [&](double x) { return diode_current(x, part.a); }, volt);
            break;
        case Kind::zener:
            cur = solve_nonlinear(
                vs, s.resistance, [&](double x) { return zener_current(x, part.a, part.b); }, volt);
            break;
    }
}

// A sample taken without contact shows the open-circuit point: the drive voltage, no current.
void lose_contact(const Part& part, const Setting& s, double t, double& volt, double& cur)
{
    if (part.contact_loss > 0 && uniform(0, 1) < part.contact_loss) {
        volt = s.voltage * std::sin(t);
        cur = 0;
    }
}

// One period of the probe at `points` samples with noise of `noise` x full scale on every sample,
// then the measurers' smoothing.
IVCurve simulate(const Part& part, const Setting& s, int points, double phase, double noise)
{
    std::normal_distribution<double> gauss(0.0, 1.0);
    std::vector<double> v(points), c(points);
    for (int k = 0; k < points; ++k) {
        double volt, cur;
        ideal_point(part, s, phase + 2 * kPi * k / points, volt, cur);
        lose_contact(part, s, phase + 2 * kPi * k / points, volt, cur);
        v[k] = volt + noise * s.voltage * gauss(rng);
        c[k] = cur + noise * s.voltage / s.resistance * gauss(rng);
    }
    if (g_measurer_smoothing) {
        moving_average5(v);
        moving_average5(c);
    }
    return IVCurve(c, v);
}

// How a measurer hands the curve out: the virtual measurers' uniform noise (5 % of the maximum
// voltage, and of it over the internal resistance plus 100 Ohm), or Gaussian noise with a
// standard deviation of 1.5 % of full scale (maximum voltage, and it over the internal
// resistance); then, as every measurer does, interpolation to 100 points and 5-point smoothing.
enum class Noise { virtual_measurer, gaussian };

const char* noise_name(Noise n)
{
    return n == Noise::virtual_measurer ? "virtual measurers' noise (uniform, noise_factor 0.05)"
                                        : "Gaussian noise, 1.5 % of full scale";
}

IVCurve measure(const Part& part, const Setting& s, int raw_points, double phase, Noise noise)
{
    std::normal_distribution<double> gauss(0.0, 1.0);
    std::vector<double> v(raw_points), c(raw_points);
    for (int k = 0; k < raw_points; ++k) {
        ideal_point(part, s, phase + 2 * kPi * k / (raw_points - 1), v[k], c[k]);
        lose_contact(part, s, phase + 2 * kPi * k / (raw_points - 1), v[k], c[k]);
    }
    if (noise == Noise::virtual_measurer) {
        const double a_v = 0.05 * s.voltage, a_i = 0.05 * s.voltage / (s.resistance + 100.0);
        for (double& x : v)
            x += a_v * uniform(-1.0, 1.0);
        for (double& x : c)
            x += a_i * uniform(-1.0, 1.0);
    } else {
        for (int k = 0; k < raw_points; ++k) {
            v[k] += 0.015 * s.voltage * gauss(rng);
            c[k] += 0.015 * s.voltage / s.resistance * gauss(rng);
        }
    }
    IVCurve curve = tarnis::core::ivmeasurer::interpolate_curve(IVCurve(c, v), 100);
    return tarnis::core::ivmeasurer::smooth_curve(curve, 5);
}

// The setting an operator picks: the curve should use much of the screen.
Setting pick_setting(const Part& p)
{
    auto nearest_r = [](double r) {
        double best = kResistances[0];
        for (double x : kResistances)
            if (std::fabs(std::log(x / r)) < std::fabs(std::log(best / r)))
                best = x;
        return best;
    };
    switch (p.kind) {
        case Kind::resistor:
            return {5.0, nearest_r(p.a), 100};
        case Kind::capacitor:
        case Kind::rc: {
            // frequency and resistance so that |Zc| is near the internal resistance: there the
            // capacitor shows (at a low frequency an R||C looks like its resistor alone)
            Setting best{5.0, 475, 100};
            double score = 1e300;
            for (double r : kResistances)
                for (double f : kFrequencies) {
                    double zc = 1.0 / (2 * kPi * f * p.b);
                    double q = std::fabs(std::log(zc / r));
                    if (q < score) {
                        score = q;
                        best = {5.0, r, f};
                    }
                }
            return best;
        }
        case Kind::diode:
            return {3.3, 475, 100};
        case Kind::zener:
            return {p.b < 4.5 ? 5.0 : 12.0, 475, 100};
        case Kind::open:
        case Kind::shorted:
            return {5.0, 475, 100};
    }
    return {5.0, 475, 100};
}

Part random_part(Kind k)
{
    switch (k) {
        case Kind::resistor:
            return {k, std::pow(10.0, uniform(1.7, 5.3)), 0};
        case Kind::capacitor:
            return {k, 0, std::pow(10.0, uniform(-9.5, -5.0))};
        case Kind::rc: {
            double c = std::pow(10.0, uniform(-9.0, -5.5));
            Part p{k, 0, c};
            Setting s = pick_setting({Kind::capacitor, 0, c});
            p.a = s.resistance * uniform(0.7, 2.0);
            return p;
        }
        case Kind::diode:
            return {k, uniform(0.3, 0.75), 0};
        case Kind::zener:
            return {k, uniform(0.55, 0.7), uniform(2.7, 9.1)};
        default:
            return {k, 0, 0};
    }
}

// A part of kind `k` as it shows at setting `s`: values that give a visible curve there (a small
// capacitor at a low frequency is an open to the probe, a breakdown beyond the swing is a diode).
Part visible_part(Kind k, const Setting& s)
{
    Part p = random_part(k);
    const double c_visible = 1.0 / (2 * kPi * s.frequency * s.resistance * uniform(0.5, 2.0));
    switch (k) {
        case Kind::resistor:
            p.a = s.resistance * uniform(0.5, 2.0);
            break;
        case Kind::capacitor:
            p.b = c_visible;
            break;
        case Kind::rc:
            p.b = c_visible;
            p.a = s.resistance * uniform(0.7, 2.0);
            break;
        case Kind::zener:
            p.b = uniform(0.4, 0.85) * s.voltage;
            break;
        default:
            break;
    }
    return p;
}

Part vary(const Part& p, double factor_a, double factor_b)
{
    Part q = p;
    q.a *= factor_a;
    q.b *= factor_b;
    return q;
}

double off_factor()
{
    double f = uniform(1.3, 2.5);
    return uniform(0, 1) < 0.5 ? f : 1.0 / f;
}

struct Pair {
    IVCurve a, b;
    Setting s;
};

double score(IVCComparator& cmp, const tarnis::core::product::Tarnis& product, const Pair& p)
{
    MeasurementSettings ms;
    ms.max_voltage = p.s.voltage;
    ms.internal_resistance = p.s.resistance;
    auto [fv, fc] = product.adjust_noise_amplitude(ms);
    cmp.set_min_ivc(fv, fc);
    return cmp.compare_ivc(p.a, p.b);
}

double roc_auc(const std::vector<double>& same, const std::vector<double>& faulty)
{
    double wins = 0;
    for (double s : same)
        for (double f : faulty)
            wins += f > s ? 1.0 : (f == s ? 0.5 : 0.0);
    return wins / (double(same.size()) * double(faulty.size()));
}

// Share of the caught (score >= 0.5) among the scores of one fault type, as text ("-" if none).
std::string caught_text(int caught, int total)
{
    if (total == 0)
        return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f%%", 100.0 * caught / total);
    return text;
}

void quality_table(int points, bool measurer_smoothing)
{
    seed(20240611);
    g_measurer_smoothing = measurer_smoothing;
    IVCComparator cmp = make_comparator();
    tarnis::core::product::Tarnis product;
    const Kind kinds[] = {Kind::resistor, Kind::capacitor, Kind::rc,     Kind::diode,
                          Kind::zener,    Kind::open,      Kind::shorted};
    const char* fault_names[] = {"value off", "open", "short", "other part"};
    const int per_kind = 300;
    std::vector<double> all_same, all_faulty;
    int fault_total[4] = {0, 0, 0, 0}, fault_caught[4] = {0, 0, 0, 0};
    std::printf("%d-point curves, %s\n", points,
                measurer_smoothing ? "as the measurers hand them out (5-point moving average)"
                                   : "unsmoothed samples (noisier than any measurer hands out)");
    std::printf("%-10s %9s %8s %12s %10s %8s %8s %11s\n", "part", "same<0.5", "worst", "faulty>=0.5", fault_names[0],
                fault_names[1], fault_names[2], fault_names[3]);
    for (Kind k : kinds) {
        std::vector<double> same, faulty;
        int total[4] = {0, 0, 0, 0}, caught[4] = {0, 0, 0, 0};
        for (int n = 0; n < per_kind; ++n) {
            const Part p = random_part(k);
            const Setting s = pick_setting(p);
            auto noise = [] { return uniform(0.01, 0.02); };
            auto curve = [&](const Part& q) { return simulate(q, s, points, uniform(0, 2 * kPi), noise()); };
            const IVCurve ref = curve(p);
            same.push_back(score(cmp, product, {ref, curve(vary(p, uniform(0.98, 1.02), uniform(0.98, 1.02))), s}));
            // faulty: value off, open, short, another kind
            std::vector<std::pair<int, Part>> faults;  // fault type, part
            if (k != Kind::open && k != Kind::shorted) {
                // the values the part has: resistance/forward voltage (a), capacitance/breakdown (b)
                const bool has_a = k != Kind::capacitor,
                           has_b = k == Kind::capacitor || k == Kind::rc || k == Kind::zener;
                const int which = has_a && has_b ? n % 3 : (has_a ? 0 : 1);
                faults.push_back({0, vary(p, which != 1 ? off_factor() : 1.0, which != 0 ? off_factor() : 1.0)});
            }
            if (k != Kind::open)
                faults.push_back({1, {Kind::open, 0, 0}});
            if (k != Kind::shorted)
                faults.push_back({2, {Kind::shorted, 0, 0}});
            Kind other = kinds[(static_cast<int>(k) + 1 + n % 4) % 5];
            if (other != k)
                faults.push_back({3, visible_part(other, s)});
            for (const auto& [type, f] : faults) {
                const double x = score(cmp, product, {ref, curve(f), s});
                faulty.push_back(x);
                ++total[type];
                caught[type] += x >= 0.5;
            }
        }
        auto below = std::count_if(same.begin(), same.end(), [](double x) { return x < 0.5; });
        auto above = std::count_if(faulty.begin(), faulty.end(), [](double x) { return x >= 0.5; });
        std::printf("%-10s %8.1f%% %8.3f %11.1f%% %10s %8s %8s %11s\n", kind_name(k), 100.0 * below / same.size(),
                    *std::max_element(same.begin(), same.end()), 100.0 * above / faulty.size(),
                    caught_text(caught[0], total[0]).c_str(), caught_text(caught[1], total[1]).c_str(),
                    caught_text(caught[2], total[2]).c_str(), caught_text(caught[3], total[3]).c_str());
        for (int t = 0; t < 4; ++t) {
            fault_total[t] += total[t];
            fault_caught[t] += caught[t];
        }
        all_same.insert(all_same.end(), same.begin(), same.end());
        all_faulty.insert(all_faulty.end(), faulty.begin(), faulty.end());
    }
    auto below = std::count_if(all_same.begin(), all_same.end(), [](double x) { return x < 0.5; });
    auto above = std::count_if(all_faulty.begin(), all_faulty.end(), [](double x) { return x >= 0.5; });
    std::printf(
        "%-10s %8.1f%% %8.3f %11.1f%% %10s %8s %8s %11s\n", "all", 100.0 * below / all_same.size(),
        *std::max_element(all_same.begin(), all_same.end()), 100.0 * above / all_faulty.size(),
        caught_text(fault_caught[0], fault_total[0]).c_str(), caught_text(fault_caught[1], fault_total[1]).c_str(),
        caught_text(fault_caught[2], fault_total[2]).c_str(), caught_text(fault_caught[3], fault_total[3]).c_str());
    std::printf("pairs: %zu same, %zu faulty; ROC AUC %.4f\n\n", all_same.size(), all_faulty.size(),
                roc_auc(all_same, all_faulty));
}

// ---- same part at every setting of the shipped profile ------------------------------------------

// Raw samples per period of the shipped frequency options (sampling rate / frequency).
const std::pair<double, int> kShippedFrequencies[] = {{1, 100},    {10, 100},    {100, 100},
                                                      {1000, 100}, {10000, 100}, {100000, 20}};

int raw_points(double frequency)
{
    for (const auto& [f, n] : kShippedFrequencies)
        if (f == frequency)
            return n;
    return 100;
}

double log_uniform(double lo, double hi)
{
    return std::exp(uniform(std::log(lo), std::log(hi)));
}

// A part of kind `k` for the same-part table at voltage and sensitivity `s` with a random
// frequency option: resistors 10 Ohm to 10 MOhm, capacitors whose reactance lies within a decade
// of the internal resistance (the range the setting shows), diodes, Zeners and the probe in the air.
Part same_table_part(Kind k, Setting& s)
{
    s.frequency = kShippedFrequencies[std::uniform_int_distribution<int>(0, 5)(rng)].first;
    switch (k) {
        case Kind::resistor:
            return {k, log_uniform(10.0, 1e7), 0};
        case Kind::capacitor: {
            const double zc = s.resistance * log_uniform(0.1, 10.0);
            return {k, 0, 1.0 / (2 * kPi * s.frequency * zc)};
        }
        case Kind::diode:
            return {k, uniform(0.3, 0.75), 0};
        case Kind::zener:
            return {k, uniform(0.55, 0.7), uniform(2.7, 9.1)};
        default:
            return {k, 0, 0};
    }
}

struct Spread {
    double median, p99, p999, max;
    long above;
};

// The spread of the scores of a row; all NaN for a row of no pairs (a small --same-pairs leaves
// some kinds and frequency options without one).
Spread spread(std::vector<double> x)
{
    if (x.empty()) {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        return {nan, nan, nan, nan, 0};
    }
    std::sort(x.begin(), x.end());
    auto at = [&](double q) { return x[std::min(x.size() - 1, static_cast<size_t>(q * double(x.size())))]; };
    const long above = std::count_if(x.begin(), x.end(), [](double y) { return y >= 0.5; });
    return {at(0.5), at(0.99), at(0.999), x.back(), above};
}

// One pair for --misses: the parts, the setting and the score.
void print_pair(const char* what, const char* name, const Part& p, const Part& q, const Setting& s, double x)
{
    std::printf("  %s %-13s %s %.4g / %.4g -> %s %.4g / %.4g (contact loss %.2f) at %.1f V / %.0f Ohm / %g Hz: %.3f\n",
                what, name, kind_name(p.kind), p.a, p.b, kind_name(q.kind), q.a, q.b, q.contact_loss, s.voltage,
                s.resistance, s.frequency, x);
}

constexpr double kPairsPerHour = 50.0 * 3600.0;  // live view at 50 pairs a second

void print_spread(const char* name, const Spread& r, size_t count)
{
    if (count == 0) {
        std::printf("%-16s no pairs\n", name);
        return;
    }
    std::printf("%-16s %7.3f %7.3f %7.3f %7.3f %7ld %10.1f\n", name, r.median, r.p99, r.p999, r.max, r.above,
                kPairsPerHour * double(r.above) / double(count));
}

// --same-kinds=K[,K...] and --same-voltages=V[,V...]: the same-part table of these parts and
// voltages alone (empty: all), and nothing else of the benchmark.
std::vector<Kind> g_same_kinds;
std::vector<double> g_same_voltages;

// Reads a comma-separated list of part names or voltages; false on a name or number it does not know.
bool parse_same_option(const char* arg)
{
    const bool kinds = std::strncmp(arg, "--same-kinds=", 13) == 0;
    if (!kinds && std::strncmp(arg, "--same-voltages=", 16) != 0)
        return false;
    std::string list = arg + (kinds ? 13 : 16);
    for (size_t start = 0; start <= list.size();) {
        const size_t end = std::min(list.find(',', start), list.size());
        const std::string item = list.substr(start, end - start);
        start = end + 1;
        if (kinds) {
            const Kind known[] = {Kind::resistor, Kind::capacitor, Kind::diode, Kind::zener, Kind::open};
            const auto k =
                std::find_if(std::begin(known), std::end(known), [&](Kind x) { return item == kind_name(x); });
            if (k == std::end(known))
                return false;
            g_same_kinds.push_back(*k);
        } else {
            char* rest = nullptr;
            const double v = std::strtod(item.c_str(), &rest);
            if (item.empty() || *rest ||
                std::find(std::begin(kVoltages), std::end(kVoltages), v) == std::end(kVoltages))
                return false;
            g_same_voltages.push_back(v);
        }
    }
    return true;
}

void same_part_table(Noise noise, int pairs)
{
    seed(20261221);
    IVCComparator cmp = make_comparator();
    tarnis::core::product::Tarnis product;
    std::vector<Kind> kinds = {Kind::resistor, Kind::capacitor, Kind::diode, Kind::zener, Kind::open};
    if (!g_same_kinds.empty())
        kinds = g_same_kinds;
    std::printf("Same part, %s, %d pairs per setting\n", noise_name(noise), pairs);
    std::printf("%-16s %7s %7s %7s %7s %7s %10s\n", "setting", "median", "p99", "p99.9", "max", ">=0.5", "flashes/h");
    std::vector<double> all, per_frequency[std::size(kShippedFrequencies)];
    std::vector<std::vector<double>> per_kind(kinds.size());
    for (double v : kVoltages)
        for (double r : {475.0, 4750.0, 47500.0}) {
            if (!g_same_voltages.empty() &&
                std::find(g_same_voltages.begin(), g_same_voltages.end(), v) == g_same_voltages.end())
                continue;
            std::vector<double> scores;
            for (int n = 0; n < pairs; ++n) {
                const int kind = n % static_cast<int>(kinds.size());
                Setting s{v, r, 100};
                const Part p = same_table_part(kinds[kind], s);
                const int points = raw_points(s.frequency);
                const IVCurve a = measure(p, s, points, uniform(0, 2 * kPi), noise);
                const Part q = vary(p, uniform(0.98, 1.02), uniform(0.98, 1.02));
                const IVCurve b = measure(q, s, points, uniform(0, 2 * kPi), noise);
                const double x = score(cmp, product, {a, b, s});
                if (g_misses && x >= 0.4)
                    print_pair("same part", kind_name(p.kind), p, q, s, x);
                scores.push_back(x);
                per_kind[kind].push_back(x);
                for (size_t f = 0; f < std::size(kShippedFrequencies); ++f)
                    if (kShippedFrequencies[f].first == s.frequency)
                        per_frequency[f].push_back(x);
            }
            char name[32];
            std::snprintf(name, sizeof name, "%.1f V / %.0f", v, r);
            print_spread(name, spread(scores), scores.size());
            all.insert(all.end(), scores.begin(), scores.end());
        }
    for (size_t k = 0; k < kinds.size(); ++k)
        print_spread(kind_name(kinds[k]), spread(per_kind[k]), per_kind[k].size());
    for (size_t f = 0; f < std::size(kShippedFrequencies); ++f) {
        if (per_frequency[f].empty())
            continue;
        char name[32];
        std::snprintf(name, sizeof name, "%g Hz (%d raw)", kShippedFrequencies[f].first, kShippedFrequencies[f].second);
        print_spread(name, spread(per_frequency[f]), per_frequency[f].size());
    }
    const Spread total = spread(all);
    print_spread("all", total, all.size());
    // with none at or above the threshold, the rate that 0 of N would still allow (95 %)
    std::printf("pairs: %zu; red flashes per hour on a good part at 50 pairs/s: %.1f", all.size(),
                kPairsPerHour * double(total.above) / double(all.size()));
    if (total.above == 0)
        std::printf(" (none seen; below %.1f at 95 %% confidence)", kPairsPerHour * 3.0 / double(all.size()));
    std::printf("\n\n");
}

// ---- caught share per fault kind ------------------------------------------------------------------

double roc_auc_ranked(std::vector<double> same, std::vector<double> faulty)
{
    std::sort(same.begin(), same.end());
    double wins = 0;
    for (double f : faulty) {
        const auto lo = std::lower_bound(same.begin(), same.end(), f);
        const auto hi = std::upper_bound(lo, same.end(), f);
        wins += double(lo - same.begin()) + 0.5 * double(hi - lo);
    }
    return wins / (double(same.size()) * double(faulty.size()));
}

using CurveMaker = std::function<IVCurve(const Part&, const Setting&, double)>;

// `factor` or its inverse, at random.
double either_way(double factor)
{
    return uniform(0, 1) < 0.5 ? factor : 1.0 / factor;
}

// The bound of any comparator on a linear part: an oracle that knows the part is linear and the
// sample times of the curves (`step` radians of the drive per point) fits the fundamentals of
// voltage and current by least squares over all points but two at each end and takes their
// ratio, the part's impedance. Two curves differ by the log of the ratio of their impedances.
std::complex<double> fitted_impedance(const IVCurve& c, double step)
{
    const int n = static_cast<int>(c.voltages.size());
    double g[3][3] = {}, pv[3] = {}, pc[3] = {};
    for (int j = 2; j < n - 2; ++j) {
        const double b[3] = {1.0, std::cos(step * j), std::sin(step * j)};
        for (int r = 0; r < 3; ++r) {
            pv[r] += b[r] * c.voltages[j];
            pc[r] += b[r] * c.currents[j];
            for (int q = 0; q < 3; ++q)
                g[r][q] += b[r] * b[q];
        }
    }
    // Gaussian elimination of both right-hand sides
    for (int r = 0; r < 3; ++r)
        for (int q = r + 1; q < 3; ++q) {
            const double f = g[q][r] / g[r][r];
            for (int k = r; k < 3; ++k)
                g[q][k] -= f * g[r][k];
            pv[q] -= f * pv[r];
            pc[q] -= f * pc[r];
        }
    for (int r = 2; r >= 0; --r) {
        for (int k = r + 1; k < 3; ++k) {
            pv[r] -= g[r][k] * pv[k];
            pc[r] -= g[r][k] * pc[k];
        }
        pv[r] /= g[r][r];
        pc[r] /= g[r][r];
    }
    return std::complex<double>(pv[1], -pv[2]) / std::complex<double>(pc[1], -pc[2]);
}

double impedance_distance(const IVCurve& a, const IVCurve& b, double step)
{
    return std::abs(std::log(fitted_impedance(a, step) / fitted_impedance(b, step)));
}

using StepOf = std::function<double(const Setting&)>;

// ---- the bound on the nonlinear faults ------------------------------------------------------------

// u + r * 1e-3 * exp(u / n) = x solved for u and tabulated: a junction of slope n (1 mA at u = 0)
// behind the internal resistance r. The diode and Zener oracles fit their curves with it, since
// solving every sample by bisection would make each fit hundreds of times slower.
class JunctionTable {
public:
    JunctionTable(double r, double n) : u_(kCount)
    {
        for (int k = 0; k < kCount; ++k) {
            const double x = kLow + kStep * k;
            double lo = std::min(x, 0.0) - 1.0, hi = x;
            for (int it = 0; it < 60; ++it) {
                const double mid = 0.5 * (lo + hi);
                (mid + r * 1e-3 * std::exp(std::min(mid / n, 200.0)) - x > 0 ? hi : lo) = mid;
            }
            u_[k] = 0.5 * (lo + hi);
        }
    }
    double operator()(double x) const
    {
        if (x <= kLow)
            return x;  // no current
        const double at = std::min((x - kLow) / kStep, double(kCount - 1) - 1e-9);
        const int k = static_cast<int>(at);
        return u_[k] + (at - k) * (u_[k + 1] - u_[k]);
    }

private:
    static constexpr double kLow = -40.0, kStep = 5e-4;
    static constexpr int kCount = 160001;
    std::vector<double> u_;
};

const JunctionTable& junction_table(double r, double n)
{
    static std::vector<std::pair<std::pair<double, double>, JunctionTable>> tables;
    for (const auto& [key, table] : tables)
        if (key.first == r && key.second == n)
            return table;
    tables.emplace_back(std::make_pair(r, n), JunctionTable(r, n));
    return tables.back().second;
}

// ideal_point, with the diode and Zener taken from the tables (within a millivolt of the bisection).
void model_point(const Part& part, const Setting& s, double t, double& volt, double& cur)
{
    if (part.kind != Kind::diode && part.kind != Kind::zener) {
        ideal_point(part, s, t, volt, cur);
        return;
    }
    const double vs = s.voltage * std::sin(t);
    const double leak = s.resistance * 1e-3 * std::exp(-part.a / kThermal);  // r * saturation current
    if (vs >= 0 || part.kind == Kind::diode)
        volt = part.a + junction_table(s.resistance, kThermal)(vs - part.a + leak);
    else
        volt = -part.b - junction_table(s.resistance, kThermal * 0.5)(-vs - part.b - leak);
    cur = (vs - volt) / s.resistance;
}

// A curve maker's noiseless curve: its sample times and processing, no noise, no random numbers.
struct Model {
    std::function<IVCurve(const Part&, const Setting&, double)> clean;
    double current_ohms;  // the current's noise times this is the voltage's: the residuals' weight
};

// Weighted squared residual of curve `c` from the model curve `m`.
double misfit(const IVCurve& c, const IVCurve& m, double weight_current)
{
    double sum = 0;
    for (size_t k = 0; k < c.voltages.size(); ++k) {
        const double dv = c.voltages[k] - m.voltages[k], di = (c.currents[k] - m.currents[k]) * weight_current;
        sum += dv * dv + di * di;
    }
    return sum;
}

// Least 1-D misfit over [lo, hi]: a grid of `grid` points, then golden sections around the best.
double minimise(const std::function<double(double)>& f, double lo, double hi, int grid)
{
    double best = lo, best_f = std::numeric_limits<double>::infinity();
    const double h = (hi - lo) / (grid - 1);
    for (int k = 0; k < grid; ++k) {
        const double x = lo + h * k, y = f(x);
        if (y < best_f) {
            best_f = y;
            best = x;
        }
    }
    double a = best - h, b = best + h;
    const double g = 0.5 * (std::sqrt(5.0) - 1.0);
    double x1 = b - g * (b - a), x2 = a + g * (b - a), f1 = f(x1), f2 = f(x2);
    for (int it = 0; it < 30; ++it) {
        if (f1 < f2) {
            b = x2;
            x2 = x1;
            f2 = f1;
            x1 = b - g * (b - a);
            f1 = f(x1);
        } else {
            a = x1;
            x1 = x2;
            f1 = f2;
            x2 = a + g * (b - a);
            f2 = f(x2);
        }
    }
    return 0.5 * (a + b);
}

// The start phase of a curve from its drive, voltage plus current times the internal resistance,
// which is the sine of the probe on every sample whatever the part and the contact.
double drive_phase(const IVCurve& c, const Setting& s, const Model& model)
{
    const Part open{Kind::open, 0, 0};
    IVCurve drive = c;
    for (size_t k = 0; k < drive.voltages.size(); ++k)
        drive.voltages[k] += c.currents[k] * s.resistance;
    return minimise([&](double phase) { return misfit(drive, model.clean(open, s, phase), 0.0); }, 0.0, 2 * kPi, 64);
}

// The oracle of a junction: knows the part is a diode (forward voltage a) or a Zener (forward
// voltage a, breakdown b), the setting and the measurers' processing, and fits the start phase,
// a and b to the curve by least squares over all its points (Levenberg-Marquardt from the phase
// of the drive and a grid of the values). Returns the fitted part.
Part fit_junction(Kind kind, const IVCurve& c, const Setting& s, const Model& model)
{
    const double w = (s.resistance + model.current_ohms);
    const bool zener = kind == Kind::zener;
    const int np = zener ? 3 : 2;
    auto part_of = [&](const double* x) {
        return Part{kind, std::clamp(x[1], 0.05, 5.0), zener ? std::clamp(x[2], 0.3, 40.0) : 0.0};
    };
    auto cost = [&](const double* x) { return misfit(c, model.clean(part_of(x), s, x[0]), w); };
    double x[3] = {drive_phase(c, s, model), 0.62, zener ? 0.6 * s.voltage : 0.0};
    if (zener)
        x[2] = minimise(
            [&](double vz) {
                double y[3] = {x[0], x[1], vz};
                return cost(y);
            },
            0.5, 1.5 * s.voltage, 40);
    x[1] = minimise(
        [&](double vf) {
            double y[3] = {x[0], vf, x[2]};
            return cost(y);
        },
        0.1, 2.0, 39);
    double lambda = 1e-3, f = cost(x);
    const IVCurve& cref = c;
    for (int it = 0; it < 12; ++it) {
        const IVCurve m = model.clean(part_of(x), s, x[0]);
        const size_t n = cref.voltages.size();
        std::vector<double> r(2 * n), jac(2 * n * np);
        for (size_t k = 0; k < n; ++k) {
            r[2 * k] = cref.voltages[k] - m.voltages[k];
            r[2 * k + 1] = (cref.currents[k] - m.currents[k]) * w;
        }
        for (int p = 0; p < np; ++p) {
            double y[3] = {x[0], x[1], x[2]};
            const double h = 1e-5 * std::max(1.0, std::fabs(y[p]));
            y[p] += h;
            const IVCurve mp = model.clean(part_of(y), s, y[0]);
            for (size_t k = 0; k < n; ++k) {
                jac[(2 * k) * np + p] = (mp.voltages[k] - m.voltages[k]) / h;
                jac[(2 * k + 1) * np + p] = (mp.currents[k] - m.currents[k]) * w / h;
            }
        }
        double a[3][3] = {}, g[3] = {};
        for (size_t row = 0; row < 2 * n; ++row)
            for (int p = 0; p < np; ++p) {
                g[p] += jac[row * np + p] * r[row];
                for (int q = 0; q < np; ++q)
                    a[p][q] += jac[row * np + p] * jac[row * np + q];
            }
        bool better = false;
        for (int tries = 0; tries < 8 && !better; ++tries) {
            double m2[3][3], d[3];
            for (int p = 0; p < np; ++p) {
                for (int q = 0; q < np; ++q)
                    m2[p][q] = a[p][q] + (p == q ? lambda * (a[p][p] + 1e-12) : 0.0);
                d[p] = g[p];
            }
            for (int p = 0; p < np; ++p)
                for (int q = p + 1; q < np; ++q) {
                    const double k = m2[q][p] / m2[p][p];
                    for (int e = p; e < np; ++e)
                        m2[q][e] -= k * m2[p][e];
                    d[q] -= k * d[p];
                }
            for (int p = np - 1; p >= 0; --p) {
                for (int e = p + 1; e < np; ++e)
                    d[p] -= m2[p][e] * d[e];
                d[p] /= m2[p][p];
            }
            double y[3] = {x[0], x[1], x[2]};
            for (int p = 0; p < np; ++p)
                y[p] += d[p];
            const double fy = cost(y);
            if (fy < f) {
                std::copy(y, y + 3, x);
                f = fy;
                lambda = std::max(1e-7, lambda / 3);
                better = true;
            } else {
                lambda *= 4;
            }
        }
        if (!better)
            break;
    }
    return part_of(x);
}

// The oracle of a lost contact: knows the part and its values, and the phase from the drive;
// the log-likelihood that each point lies partly on the open-circuit curve (the share a fitted
// per point, between 0 and 1) rather than on the part's, summed over the points.
double contact_evidence(const IVCurve& c, const Part& part, const Setting& s, const Model& model)
{
    const double w = s.resistance + model.current_ohms;
    const double phase = drive_phase(c, s, model);
    const IVCurve m = model.clean(part, s, phase), o = model.clean({Kind::open, 0, 0}, s, phase);
    double sum = 0;
    for (size_t k = 0; k < c.voltages.size(); ++k) {
        const double rv = c.voltages[k] - m.voltages[k], ri = (c.currents[k] - m.currents[k]) * w;
        const double dv = o.voltages[k] - m.voltages[k], di = (o.currents[k] - m.currents[k]) * w;
        const double rd = rv * dv + ri * di, dd = dv * dv + di * di;
        if (dd <= 0)
            continue;
        const double share = std::clamp(rd / dd, 0.0, 1.0);
        sum += 2 * share * rd - share * share * dd;
    }
    return sum;
}

void fault_table(const char* title, const CurveMaker& curve, const Model& model, const StepOf& step, int per_fault,
                 int oracle_pairs)
{
    seed(20261222);
    IVCComparator cmp = make_comparator();
    tarnis::core::product::Tarnis product;
    struct Fault {
        const char* name;
        Kind kind;
        std::function<Part(const Part&, const Setting&, int)> make;
    };
    auto other_kind = [](Kind k, int n) {
        const Kind others[] = {Kind::resistor, Kind::capacitor, Kind::rc, Kind::diode, Kind::zener};
        Kind o = others[n % 5];
        return o == k ? others[(n + 1) % 5] : o;
    };
    auto rc_off = [](double f) {
        return [f](const Part& p, const Setting&, int n) {
            return vary(p, n % 3 != 1 ? either_way(f) : 1.0, n % 3 != 0 ? either_way(f) : 1.0);
        };
    };
    const Fault faults[] = {
        {"R x1.4", Kind::resistor, [](const Part& p, const Setting&, int) { return vary(p, either_way(1.4), 1); }},
        {"R x2", Kind::resistor, [](const Part& p, const Setting&, int) { return vary(p, either_way(2.0), 1); }},
        {"C x1.4", Kind::capacitor, [](const Part& p, const Setting&, int) { return vary(p, 1, either_way(1.4)); }},
        {"C x2", Kind::capacitor, [](const Part& p, const Setting&, int) { return vary(p, 1, either_way(2.0)); }},
        {"RC x1.4", Kind::rc, rc_off(1.4)},
        {"RC x2", Kind::rc, rc_off(2.0)},
        {"RC other kind", Kind::rc,
         [&](const Part&, const Setting& s, int n) { return visible_part(other_kind(Kind::rc, n), s); }},
        {"diode Vf off", Kind::diode, [](const Part& p, const Setting&, int) { return vary(p, off_factor(), 1); }},
        {"zener Vz x1.3", Kind::zener, [](const Part& p, const Setting&, int) { return vary(p, 1, either_way(1.3)); }},
        {"zener Vz off", Kind::zener, [](const Part& p, const Setting&, int) { return vary(p, 1, off_factor()); }},
        {"zener Vf off", Kind::zener, [](const Part& p, const Setting&, int) { return vary(p, off_factor(), 1); }},
        {"zener other", Kind::zener,
         [&](const Part&, const Setting& s, int n) { return visible_part(other_kind(Kind::zener, n), s); }},
        {"diode other", Kind::diode,
         [&](const Part&, const Setting& s, int n) { return visible_part(other_kind(Kind::diode, n), s); }},
        {"R other kind", Kind::resistor,
         [&](const Part&, const Setting& s, int n) { return visible_part(other_kind(Kind::resistor, n), s); }},
        {"C other kind", Kind::capacitor,
         [&](const Part&, const Setting& s, int n) { return visible_part(other_kind(Kind::capacitor, n), s); }},
        {"bad contact", Kind::open,
         [](const Part& p, const Setting&, int) {
             Part q = p;
             q.contact_loss = uniform(0.1, 0.3);
             return q;
         }},
        {"any -> open", Kind::open,
         [](const Part&, const Setting&, int) {
             return Part{Kind::open, 0, 0};
         }},
        {"any -> short", Kind::shorted,
         [](const Part&, const Setting&, int) {
             return Part{Kind::shorted, 0, 0};
         }},
    };
    std::printf("Caught share per fault kind (score >= 0.5), %s, %d pairs each\n", title, per_fault);
    std::printf("%-15s %8s %8s %8s\n", "fault", "caught", "median", "lowest");
    std::vector<double> same, faulty;
    // The oracle that bounds a row: the impedance of a linear part (per kind), a junction's fitted
    // forward voltage or breakdown, the evidence of samples on the open-circuit curve.
    enum Oracle { impedance_r, impedance_c, impedance_rc, diode_vf, zener_vf, zener_vz, contact, none };
    auto oracle_of = [](const Fault& f) {
        const std::string name = f.name;
        if (name.find("other") != std::string::npos || name.find("any") != std::string::npos)
            return none;
        if (f.kind == Kind::resistor)
            return impedance_r;
        if (f.kind == Kind::capacitor)
            return impedance_c;
        if (f.kind == Kind::rc)
            return impedance_rc;
        if (name == "diode Vf off")
            return diode_vf;
        if (name == "zener Vf off")
            return zener_vf;
        if (name.rfind("zener Vz", 0) == 0)
            return zener_vz;
        return name == "bad contact" ? contact : none;
    };
    const char* oracle_names[] = {"impedance",       "impedance", "impedance",           "forward voltage",
                                  "forward voltage", "breakdown", "open-circuit samples"};
    auto junction_distance = [&](Oracle o, const IVCurve& a, const IVCurve& b, const Setting& s) {
        const Kind k = o == diode_vf ? Kind::diode : Kind::zener;
        const Part fa = fit_junction(k, a, s, model), fb = fit_junction(k, b, s, model);
        return o == zener_vz ? std::fabs(std::log(fa.b / fb.b)) : std::fabs(std::log(fa.a / fb.a));
    };
    struct Row {
        const Fault* fault;
        Oracle oracle;
        std::vector<double> scores, distances;
    };
    std::vector<Row> rows;
    for (const Fault& fault : faults) {
        rows.push_back({&fault, oracle_of(fault), {}, {}});
        Row& row = rows.back();
        std::vector<double>& scores = row.scores;
        for (int n = 0; n < per_fault; ++n) {
            Kind base = fault.kind;
            if (base == Kind::open || base == Kind::shorted) {
                const Kind parts[] = {Kind::resistor, Kind::capacitor, Kind::rc, Kind::diode, Kind::zener};
                base = parts[n % 5];
            }
            const Part p = random_part(base);
            const Setting s = pick_setting(p);
            const IVCurve ref = curve(p, s, uniform(0, 2 * kPi));
            const IVCurve again = curve(vary(p, uniform(0.98, 1.02), uniform(0.98, 1.02)), s, uniform(0, 2 * kPi));
            same.push_back(score(cmp, product, {ref, again, s}));
            const Part f = fault.make(p, s, n);
            const IVCurve test = curve(f, s, uniform(0, 2 * kPi));
            scores.push_back(score(cmp, product, {ref, test, s}));
            if (row.oracle <= impedance_rc)
                row.distances.push_back(impedance_distance(ref, test, step(s)));
            else if (row.oracle == contact)
                row.distances.push_back(contact_evidence(test, p, s, model));
            else if (row.oracle != none)
                row.distances.push_back(junction_distance(row.oracle, ref, test, s));
            if (g_misses && scores.back() < 0.5)
                print_pair("missed", fault.name, p, f, s, scores.back());
        }
        faulty.insert(faulty.end(), scores.begin(), scores.end());
        std::vector<double> sorted = scores;
        std::sort(sorted.begin(), sorted.end());
        const long caught = std::count_if(sorted.begin(), sorted.end(), [](double x) { return x >= 0.5; });
        std::printf("%-15s %7.1f%% %8.3f %8.3f\n", fault.name, 100.0 * caught / per_fault, sorted[sorted.size() / 2],
                    sorted.front());
    }
    const long caught = std::count_if(faulty.begin(), faulty.end(), [](double x) { return x >= 0.5; });
    const long passed = std::count_if(same.begin(), same.end(), [](double x) { return x < 0.5; });
    std::printf("all faults: %.2f%% caught; same part below 0.5: %.2f%% (worst %.3f); ROC AUC %.5f\n",
                100.0 * caught / faulty.size(), 100.0 * passed / same.size(),
                *std::max_element(same.begin(), same.end()), roc_auc_ranked(same, faulty));
    // The rows are of equal size, so the ROC AUC of all faults is the mean of the rows' own: a
    // row's loss (1 - its AUC) over the row count is what it takes off the whole.
    std::printf("ROC AUC per row (against all same-part pairs), and what the row takes off the whole:\n");
    for (const Row& r : rows) {
        const double auc = roc_auc_ranked(same, r.scores);
        std::printf("  %-15s %.5f %9.5f\n", r.fault->name, auc, (1.0 - auc) / double(rows.size()));
    }
    // The oracles' same-part distances, `oracle_pairs` pairs of each kind (drawn after the table, so
    // its pairs stay as they were); the threshold is the distance that one of them exceeds.
    std::vector<double> same_distances[none];
    const Kind linear[] = {Kind::resistor, Kind::capacitor, Kind::rc};
    for (int k = 0; k < 3; ++k)
        for (int n = 0; n < oracle_pairs; ++n) {
            const Part p = random_part(linear[k]);
            const Setting s = pick_setting(p);
            const IVCurve a = curve(p, s, uniform(0, 2 * kPi));
            const IVCurve b = curve(vary(p, uniform(0.98, 1.02), uniform(0.98, 1.02)), s, uniform(0, 2 * kPi));
            same_distances[k].push_back(impedance_distance(a, b, step(s)));
        }
    for (Kind k : {Kind::diode, Kind::zener})
        for (int n = 0; n < oracle_pairs; ++n) {
            const Part p = random_part(k);
            const Setting s = pick_setting(p);
            const IVCurve a = curve(p, s, uniform(0, 2 * kPi));
            const IVCurve b = curve(vary(p, uniform(0.98, 1.02), uniform(0.98, 1.02)), s, uniform(0, 2 * kPi));
            const Part fa = fit_junction(k, a, s, model), fb = fit_junction(k, b, s, model);
            same_distances[k == Kind::diode ? diode_vf : zener_vf].push_back(std::fabs(std::log(fa.a / fb.a)));
            if (k == Kind::zener)
                same_distances[zener_vz].push_back(std::fabs(std::log(fa.b / fb.b)));
        }
    for (int n = 0; n < oracle_pairs; ++n) {
        const Kind parts[] = {Kind::resistor, Kind::capacitor, Kind::rc, Kind::diode, Kind::zener};
        const Part p = random_part(parts[n % 5]);
        const Setting s = pick_setting(p);
        const Part q = vary(p, uniform(0.98, 1.02), uniform(0.98, 1.02));
        same_distances[contact].push_back(contact_evidence(curve(q, s, uniform(0, 2 * kPi)), q, s, model));
    }
    std::printf("oracles (the part's model known), threshold at 1 in %d same-part pairs of the part:\n", oracle_pairs);
    std::printf("%-15s %8s %10s %10s  %s\n", "fault", "oracle", "comparator", "threshold", "oracle of");
    // the bound: every row with an oracle at it, the others all caught (AUC 1)
    double bound_caught = 0, bound_auc = 0;
    for (const Row& r : rows) {
        const long by_cmp = std::count_if(r.scores.begin(), r.scores.end(), [](double x) { return x >= 0.5; });
        if (r.oracle == none) {
            bound_caught += 1.0;
            bound_auc += 1.0;
            continue;
        }
        std::vector<double> d = same_distances[r.oracle];
        std::sort(d.begin(), d.end());
        const double threshold = d[d.size() - 2];
        const long by_oracle =
            std::count_if(r.distances.begin(), r.distances.end(), [&](double x) { return x > threshold; });
        std::printf("%-15s %7.1f%% %9.1f%% %10.4g  %s\n", r.fault->name, 100.0 * by_oracle / per_fault,
                    100.0 * by_cmp / per_fault, threshold, oracle_names[r.oracle]);
        bound_caught += double(by_oracle) / per_fault;
        bound_auc += roc_auc_ranked(d, r.distances);
    }
    std::printf("bound (each row at its oracle, the rows without one all caught): %.2f%% caught, ROC AUC %.5f\n\n",
                100.0 * bound_caught / double(rows.size()), bound_auc / double(rows.size()));
}

// ---- time beside a naive closest-point comparison ------------------------------------------------

// The yardstick: axes scaled by the common extent, every point of each curve measured against
// every segment of the other, root mean square of the closest distances both ways.
double naive_closest(const IVCurve& a, const IVCurve& b)
{
    const double inf = std::numeric_limits<double>::infinity();
    double vlo = inf, vhi = -inf, clo = inf, chi = -inf;
    for (const IVCurve* c : {&a, &b})
        for (size_t k = 0; k < c->voltages.size(); ++k) {
            vlo = std::min(vlo, c->voltages[k]);
            vhi = std::max(vhi, c->voltages[k]);
            clo = std::min(clo, c->currents[k]);
            chi = std::max(chi, c->currents[k]);
        }
    const double fx = 1.0 / std::max(vhi - vlo, 1e-15), fy = 1.0 / std::max(chi - clo, 1e-15);
    auto one_way = [&](const IVCurve& p, const IVCurve& q) {
        const size_t m = q.voltages.size();
        double sum = 0;
        for (size_t i = 0; i < p.voltages.size(); ++i) {
            const double px = p.voltages[i] * fx, py = p.currents[i] * fy;
            double best = inf;
            for (size_t j = 0; j < m; ++j) {
                const size_t k = j + 1 == m ? 0 : j + 1;
                const double ax = q.voltages[j] * fx, ay = q.currents[j] * fy;
                const double dx = q.voltages[k] * fx - ax, dy = q.currents[k] * fy - ay;
                const double l2 = dx * dx + dy * dy;
                const double t = l2 > 0 ? std::clamp(((px - ax) * dx + (py - ay) * dy) / l2, 0.0, 1.0) : 0.0;
                const double ex = px - ax - t * dx, ey = py - ay - t * dy;
                best = std::min(best, ex * ex + ey * ey);
            }
            sum += best;
        }
        return sum / double(p.voltages.size());
    };
    return std::sqrt(0.5 * (one_way(a, b) + one_way(b, a)));
}

// Seconds per call of `f`, run for at least 30 ms.
double seconds_per_call(const std::function<double()>& f)
{
    using clock = std::chrono::steady_clock;
    long calls = 0;
    double sink = 0;
    const auto start = clock::now();
    double elapsed = 0;
    do {
        for (int k = 0; k < 16; ++k)
            sink += f();
        calls += 16;
        elapsed = std::chrono::duration<double>(clock::now() - start).count();
    } while (elapsed < 0.03);
    benchmark::DoNotOptimize(sink);
    return elapsed / double(calls);
}

// `reps` interleaved timings of `f` and `g`; prints their medians and minima in microseconds and
// those of the ratio f / g, one row for `points` (`width` wide time columns).
void print_interleaved(int points, int reps, int width, const std::function<double()>& f,
                       const std::function<double()>& g)
{
    std::vector<double> tf, tg, ratio;
    for (int rep = 0; rep < reps; ++rep) {
        tf.push_back(seconds_per_call(f));
        tg.push_back(seconds_per_call(g));
        ratio.push_back(tf.back() / tg.back());
    }
    auto median = [](std::vector<double> x) {
        std::sort(x.begin(), x.end());
        return x[x.size() / 2];
    };
    auto least = [](const std::vector<double>& x) { return *std::min_element(x.begin(), x.end()); };
    std::printf("%7d %*.2f us %*.2f us %*.2f us %*.2f us %11.4f %11.4f\n", points, width, 1e6 * median(tf), width,
                1e6 * least(tf), width, 1e6 * median(tg), width, 1e6 * least(tg), median(ratio), least(ratio));
}

void time_against_naive()
{
    seed(20261223);
    IVCComparator cmp = make_comparator();
    cmp.set_min_ivc(0.6, 0.008);
    const Setting s{5.0, 475, 100};
    std::printf("Time per comparison beside a naive O(n^2) closest-point comparison, 9 interleaved runs\n");
    std::printf("%7s %12s %12s %12s %12s %11s %11s\n", "points", "daltic med", "daltic min", "naive med", "naive min",
                "ratio med", "ratio min");
    for (int points : {100, 1000}) {
        const IVCurve a = simulate({Kind::diode, 0.6, 0}, s, points, 0.3, 0.015);
        const IVCurve b = simulate({Kind::diode, 0.65, 0}, s, points, 1.1, 0.015);
        print_interleaved(
            points, 9, 9, [&] { return cmp.compare_ivc(a, b); }, [&] { return naive_closest(a, b); });
    }
    std::printf("\n");
}

// ---- the same scores from another build of the library -------------------------------------------

// Scores pairs of every kind of the tables (same part, value off, lost contact; 100 points with and
// without the measurers' smoothing, 1000 points, and measured curves under both noise models at
// every frequency option) with the library in use and with the one at `other`, and prints how
// many scores differ and by how much, then the time per comparison of both (15 interleaved
// repetitions, median and minimum). Returns 1 where any score differs by more than `tolerance`.
int compare_libraries(const std::string& other, double tolerance)
{
    seed(20261224);
    IVCComparator mine = make_comparator(), theirs(other);
    tarnis::core::product::Tarnis product;
    long pairs = 0, unequal = 0, beyond = 0;
    double largest = 0.0;
    auto both = [&](const Pair& p) {
        const double x = score(mine, product, p), y = score(theirs, product, p);
        ++pairs;
        if (std::isnan(x) && std::isnan(y))
            return;
        const double d = std::isnan(x) != std::isnan(y) ? std::numeric_limits<double>::infinity() : std::fabs(x - y);
        unequal += x != y;
        beyond += d > tolerance;
        largest = std::max(largest, d);
    };
    const Kind kinds[] = {Kind::resistor, Kind::capacitor, Kind::rc,     Kind::diode,
                          Kind::zener,    Kind::open,      Kind::shorted};
    for (int round = 0; round < 60; ++round)
        for (Kind k : kinds) {
            const Part p = random_part(k);
            const Setting s = pick_setting(p);
            const Part same = vary(p, uniform(0.98, 1.02), uniform(0.98, 1.02));
            Part off = vary(p, off_factor(), off_factor());
            Part lost = p;
            lost.contact_loss = uniform(0.1, 0.3);
            for (const Part& q : {same, off, lost}) {
                for (int points : {100, 1000})
                    for (bool smoothing : {true, false}) {
                        g_measurer_smoothing = smoothing;
                        const double noise = uniform(0.01, 0.02);
                        both({simulate(p, s, points, uniform(0, 2 * kPi), noise),
                              simulate(q, s, points, uniform(0, 2 * kPi), noise), s});
                    }
                for (const auto& [frequency, raw] : kShippedFrequencies)
                    for (Noise noise : {Noise::virtual_measurer, Noise::gaussian}) {
                        Setting f = s;
                        f.frequency = frequency;
                        both({measure(p, f, raw, uniform(0, 2 * kPi), noise),
                              measure(q, f, raw, uniform(0, 2 * kPi), noise), f});
                    }
            }
        }
    g_measurer_smoothing = true;
    std::printf("Scores beside %s: %ld pairs, %ld not equal to the last bit, largest difference %.3g, %ld above %.3g\n",
                other.c_str(), pairs, unequal, largest, beyond, tolerance);
    // time per comparison of both on the pair of the timing loops, interleaved in this run
    std::printf("%7s %14s %14s %14s %14s %11s %11s\n", "points", "this med", "this min", "other med", "other min",
                "ratio med", "ratio min");
    const Setting s{5.0, 475, 100};
    mine.set_min_ivc(0.6, 0.008);
    theirs.set_min_ivc(0.6, 0.008);
    for (int points : {100, 1000}) {
        seed(20261223);
        const IVCurve a = simulate({Kind::diode, 0.6, 0}, s, points, 0.3, 0.015);
        const IVCurve b = simulate({Kind::diode, 0.65, 0}, s, points, 1.1, 0.015);
        print_interleaved(
            points, 15, 11, [&] { return mine.compare_ivc(a, b); }, [&] { return theirs.compare_ivc(a, b); });
    }
    return beyond > 0 ? 1 : 0;
}

void BM_Compare(benchmark::State& state)
{
    const int points = static_cast<int>(state.range(0));
    IVCComparator cmp = make_comparator();
    cmp.set_min_ivc(0.6, 0.008);
    const Setting s{5.0, 475, 100};
    const IVCurve a = simulate({Kind::diode, 0.6, 0}, s, points, 0.3, 0.015);
    const IVCurve b = simulate({Kind::diode, 0.65, 0}, s, points, 1.1, 0.015);
    for (auto _ : state)
        benchmark::DoNotOptimize(cmp.compare_ivc(a, b));
}
BENCHMARK(BM_Compare)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

int run(int argc, char** argv)
{
    int same_pairs = 10000;
    int kept = 1;
    std::string against;  // --against=PATH
    for (int k = 1; k < argc; ++k) {
        if (std::strncmp(argv[k], "--same-pairs=", 13) == 0)
            same_pairs = std::max(4, std::atoi(argv[k] + 13));
        else if (std::strncmp(argv[k], "--seed=", 7) == 0)
            g_seed_offset = static_cast<unsigned>(std::strtoul(argv[k] + 7, nullptr, 10));
        else if (std::strncmp(argv[k], "--library=", 10) == 0)
            g_library = argv[k] + 10;
        else if (std::strcmp(argv[k], "--misses") == 0)
            g_misses = true;
        else if (std::strncmp(argv[k], "--against=", 10) == 0)
            against = argv[k] + 10;
        else if (std::strncmp(argv[k], "--same-", 7) == 0 && std::strncmp(argv[k], "--same-pairs=", 13) != 0) {
            if (!parse_same_option(argv[k])) {
                std::fprintf(stderr, "unknown parts or voltages: %s\n", argv[k]);
                return 2;
            }
        } else
            argv[kept++] = argv[k];
    }
    argc = kept;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (!against.empty())
        return compare_libraries(against, 1e-12);
    if (!g_same_kinds.empty() || !g_same_voltages.empty()) {
        for (Noise noise : {Noise::virtual_measurer, Noise::gaussian})
            same_part_table(noise, same_pairs);
        return 0;
    }
    quality_table(100, true);
    quality_table(100, false);
    for (Noise noise : {Noise::virtual_measurer, Noise::gaussian})
        same_part_table(noise, same_pairs);
    const int per_fault = std::max(100, same_pairs / 10);
    g_measurer_smoothing = true;
    const int oracle_pairs = std::max(1000, same_pairs);
    const Model simulated{[](const Part& p, const Setting& s, double phase) {
                              std::vector<double> v(100), c(100);
                              for (int k = 0; k < 100; ++k)
                                  model_point(p, s, phase + 2 * kPi * k / 100, v[k], c[k]);
                              moving_average5(v);
                              moving_average5(c);
                              return IVCurve(c, v);
                          },
                          0.0};
    fault_table(
        "Gaussian noise of 1-2 % on every sample, 5-point smoothing",
        [](const Part& p, const Setting& s, double phase) { return simulate(p, s, 100, phase, uniform(0.01, 0.02)); },
        simulated, [](const Setting&) { return 2 * kPi / 100; }, per_fault, oracle_pairs);
    // the measurers interpolate the samples after the first (raw - 1 of a period) to 100 points
    const StepOf interpolated = [](const Setting& s) {
        const int raw = raw_points(s.frequency);
        return 2 * kPi * (raw - 2) / (99.0 * (raw - 1));
    };
    auto measured = [](const Part& p, const Setting& s, double phase) {
        const int raw = raw_points(s.frequency);
        std::vector<double> v(raw), c(raw);
        for (int k = 0; k < raw; ++k)
            model_point(p, s, phase + 2 * kPi * k / (raw - 1), v[k], c[k]);
        IVCurve curve = tarnis::core::ivmeasurer::interpolate_curve(IVCurve(c, v), 100);
        return tarnis::core::ivmeasurer::smooth_curve(curve, 5);
    };
    for (Noise noise : {Noise::virtual_measurer, Noise::gaussian})
        fault_table(
            noise_name(noise),
            [noise](const Part& p, const Setting& s, double phase) {
                return measure(p, s, raw_points(s.frequency), phase, noise);
            },
            Model{measured, noise == Noise::virtual_measurer ? 100.0 : 0.0}, interpolated, per_fault, oracle_pairs);
    time_against_naive();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    // a library that cannot be loaded (--library=, --against=) is said, not thrown at the runtime
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_signatures: %s\n", e.what());
        return 2;
    }
}
