// Signature benchmark of the comparator: simulated probe curves of common parts, each at the
// setting an operator would pick for it, scored as same-part and faulty-part pairs. Prints the
// separation at the 0.5 threshold, the ROC AUC and the time per comparison.

#include "core/measurementmanager/comparator.h"
#include "core/product/product.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <functional>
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

double uniform(double lo, double hi)
{
    return std::uniform_real_distribution<double>(lo, hi)(rng);
}

enum class Kind { resistor, capacitor, rc, diode, zener, open, shorted };
const char* kind_name(Kind k)
{
    switch (k) {
    case Kind::resistor: return "resistor";
    case Kind::capacitor: return "capacitor";
    case Kind::rc: return "R||C";
    case Kind::diode: return "diode";
    case Kind::zener: return "zener";
    case Kind::open: return "open";
    case Kind::shorted: return "short";
    }
    return "";
}

// A part: its kind and one or two values (ohm, farad, forward or breakdown volts).
struct Part {
    Kind kind;
    double a = 0.0;
    double b = 0.0;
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

// One period of the probe at `points` samples with noise of `noise` x full scale on every sample,
// then the measurers' smoothing.
IVCurve simulate(const Part& part, const Setting& s, int points, double phase, double noise)
{
    std::normal_distribution<double> gauss(0.0, 1.0);
    std::vector<double> v(points), c(points);
    const double w = 2 * kPi * s.frequency;
    for (int k = 0; k < points; ++k) {
        const double t = phase + 2 * kPi * k / points;
        const double vs = s.voltage * std::sin(t);
        double volt = 0, cur = 0;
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
            cur = solve_nonlinear(vs, s.resistance, [&](double x) { return diode_current(x, part.a); }, volt);
            break;
        case Kind::zener:
            cur = solve_nonlinear(vs, s.resistance, [&](double x) { return zener_current(x, part.a, part.b); },
                                  volt);
            break;
        }
        v[k] = volt + noise * s.voltage * gauss(rng);
        c[k] = cur + noise * s.voltage / s.resistance * gauss(rng);
    }
    if (g_measurer_smoothing) {
        moving_average5(v);
        moving_average5(c);
    }
    return IVCurve(c, v);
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
    case Kind::resistor: return {k, std::pow(10.0, uniform(1.7, 5.3)), 0};
    case Kind::capacitor: return {k, 0, std::pow(10.0, uniform(-9.5, -5.0))};
    case Kind::rc: {
        double c = std::pow(10.0, uniform(-9.0, -5.5));
        Part p{k, 0, c};
        Setting s = pick_setting({Kind::capacitor, 0, c});
        p.a = s.resistance * uniform(0.7, 2.0);
        return p;
    }
    case Kind::diode: return {k, uniform(0.3, 0.75), 0};
    case Kind::zener: return {k, uniform(0.55, 0.7), uniform(2.7, 9.1)};
    default: return {k, 0, 0};
    }
}

// A part of kind `k` as it shows at setting `s`: values that give a visible curve there (a small
// capacitor at a low frequency is an open to the probe, a breakdown beyond the swing is a diode).
Part visible_part(Kind k, const Setting& s)
{
    Part p = random_part(k);
    const double c_visible = 1.0 / (2 * kPi * s.frequency * s.resistance * uniform(0.5, 2.0));
    switch (k) {
    case Kind::resistor: p.a = s.resistance * uniform(0.5, 2.0); break;
    case Kind::capacitor: p.b = c_visible; break;
    case Kind::rc:
        p.b = c_visible;
        p.a = s.resistance * uniform(0.7, 2.0);
        break;
    case Kind::zener: p.b = uniform(0.4, 0.85) * s.voltage; break;
    default: break;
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
    rng.seed(20240611);
    g_measurer_smoothing = measurer_smoothing;
    IVCComparator cmp;
    tarnis::core::product::Tarnis product;
    const Kind kinds[] = {Kind::resistor, Kind::capacitor, Kind::rc, Kind::diode, Kind::zener, Kind::open, Kind::shorted};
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
                const bool has_a = k != Kind::capacitor, has_b = k == Kind::capacitor || k == Kind::rc || k == Kind::zener;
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
    std::printf("%-10s %8.1f%% %8.3f %11.1f%% %10s %8s %8s %11s\n", "all", 100.0 * below / all_same.size(),
                *std::max_element(all_same.begin(), all_same.end()), 100.0 * above / all_faulty.size(),
                caught_text(fault_caught[0], fault_total[0]).c_str(), caught_text(fault_caught[1], fault_total[1]).c_str(),
                caught_text(fault_caught[2], fault_total[2]).c_str(), caught_text(fault_caught[3], fault_total[3]).c_str());
    std::printf("pairs: %zu same, %zu faulty; ROC AUC %.4f\n\n", all_same.size(), all_faulty.size(),
                roc_auc(all_same, all_faulty));
}

void BM_Compare(benchmark::State& state)
{
    const int points = static_cast<int>(state.range(0));
    IVCComparator cmp;
    cmp.set_min_ivc(0.6, 0.008);
    const Setting s{5.0, 475, 100};
    const IVCurve a = simulate({Kind::diode, 0.6, 0}, s, points, 0.3, 0.015);
    const IVCurve b = simulate({Kind::diode, 0.65, 0}, s, points, 1.1, 0.015);
    for (auto _ : state)
        benchmark::DoNotOptimize(cmp.compare_ivc(a, b));
}
BENCHMARK(BM_Compare)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    quality_table(100, true);
    quality_table(100, false);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
