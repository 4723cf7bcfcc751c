// Fault hint benchmark: simulated probe curves of common parts and of labelled faults on them,
// with measurer noise and the virtual measurers' processing (spline resampling to 100 points,
// 5-point circular smoothing). Prints the confusion table of true fault against hint, the share
// of right and of confident wrong hints, and the time of one hint beside one comparison.

#include "core/ivmeasurer/processing.h"
#include "core/measurementmanager/comparator.h"
#include "core/measurementmanager/hint.h"
#include "core/measurementmanager/verdict.h"
#include "core/product/product.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdio>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

namespace mm = tarnis::core::measurementmanager;
using mm::HintKind;
using mm::HintQuantity;
using tarnis::core::elements::IVCurve;
using tarnis::core::elements::MeasurementSettings;

constexpr double kPi = 3.14159265358979323846;
// This comes to 0.0468 V, so a junction needs about 0.108 V more (0.0468 * ln 10) for ten times
// the current.
constexpr double kThermal = 0.026 * 1.8;  // n * kT/q of a silicon diode

// One generator serves parts, noise, phases and contact loss, so adding or dropping a single draw
// changes every later part and curve up to the next reseeding.
std::mt19937_64 rng(20261221);

double uniform(double lo, double hi)
{
    return std::uniform_real_distribution<double>(lo, hi)(rng);
}

// Equal ratios are equally likely: between 0.7 and 5.0 half of the draws lie below sqrt(0.7 * 5.0)
// = 1.87. Both limits must be above zero for the logarithm.
double log_uniform(double lo, double hi)
{
    return std::exp(uniform(std::log(lo), std::log(hi)));
}

// The order matters: faults_of counts on the first five kinds standing as in kPartKinds, and
// confusion_table uses the value as the column index that kReferenceNames labels.
enum class Kind { resistor, capacitor, rc, diode, zener, open, shorted };
// Parts of the other-kind faults, and the references (also an open and a shorted point).
const Kind kPartKinds[] = {Kind::resistor, Kind::capacitor, Kind::rc, Kind::diode, Kind::zener};
const Kind kReferenceKinds[] = {Kind::resistor, Kind::capacitor, Kind::rc,     Kind::diode,
                                Kind::zener,    Kind::open,      Kind::shorted};
constexpr int kReferences = 7;
const char* kReferenceNames[kReferences] = {"resistor", "capacitor", "R||C", "diode", "zener", "open", "short"};

// Measurer noise: Gaussian with a standard deviation of 1-2 % of full scale on every sample, or
// the virtual measurer's uniform noise of +-5 % of full scale.
enum class Noise { gaussian, virtual_uniform };
// Set by confusion_table and read by measure; timing sets nothing itself and measures under the
// model the last table left.
Noise g_noise = Noise::gaussian;

// A part: resistance (ohm), capacitance (farad), forward and breakdown voltage (V), and a leak
// resistance across a junction (ohm, 0 for none).
struct Part {
    Kind kind;
    // The initialisers below are positional, so a new field belongs at the end: {Kind::diode, 0,
    // 0, 0.6} means vf = 0.6 only because r and c come first.
    double r = 0, c = 0, vf = 0, vz = 0, leak = 0;
};

// The voltage is the peak of the sine drive and the resistance is the one in series with the part,
// so a dead short draws at most voltage / resistance.
struct Setting {
    double voltage, resistance;
    int frequency;
};

const double kResistances[] = {475.0, 4750.0, 47500.0};
const int kFrequencies[] = {1, 10, 100, 1000, 10000, 100000};

// The saturation current is chosen so that v = vf gives 1 mA: for vf = 0.6 it is 1e-3 / exp(12.8),
// about 2.7e-9 A. The cap of 200 on the exponent, reached at 9.36 V, keeps the exponential finite
// whatever voltage the bisection tries.
double diode_current(double v, double vf)
{
    const double is = 1e-3 / std::exp(vf / kThermal);  // 1 mA at the forward voltage
    return is * (std::exp(std::min(v / kThermal, 200.0)) - 1.0);
}

double junction_current(const Part& p, double v)
{
    double i = diode_current(v, p.vf);
    // Breakdown passes 1 mA at v = -vz and rises twice as steeply as the forward branch, tenfold
    // in about 0.054 V.
    if (p.kind == Kind::zener && v < 0)
        i -= 1e-3 * std::exp(std::min((-v - p.vz) / (kThermal * 0.5), 200.0));
    // A leak of 0 means no leak path, so the test also keeps the division away from zero. The leak
    // conducts in both directions, unlike the junction.
    if (p.leak > 0)
        i += v / p.leak;
    return i;
}

// Part voltage for a source voltage behind r: solves vs = v + i(v) * r by bisection.
double solve_junction(const Part& p, double vs, double r)
{
    // The part's current has the sign of its voltage and grows with it, so the root lies between 0
    // and vs for either sign of the drive, and the bracket needs no search.
    double lo = std::min(0.0, vs), hi = std::max(0.0, vs);
    // Sixty halvings narrow a 12 V bracket to about 1e-17 V, so the loop needs no test for
    // convergence.
    for (int it = 0; it < 60; ++it) {
        const double mid = 0.5 * (lo + hi);
        (mid + junction_current(p, mid) * r - vs > 0 ? hi : lo) = mid;
    }
    return 0.5 * (lo + hi);
}

// One probe period as a measurer samples it (101 points, the last repeating the first), Gaussian
// noise of `noise` x full scale on both axes, and contact lost on a share `contact_loss` of the
// samples; then the measurers' processing.
IVCurve measure(const Part& part, const Setting& s, double noise, double contact_loss = 0.0, int points = 100)
{
    const int n = points + 1;
    // Reference and test start at unrelated angles of the period, so sample k of one does not
    // correspond to sample k of the other.
    const double phase = uniform(0, 2 * kPi);
    std::normal_distribution<double> gauss(0.0, 1.0);
    std::vector<double> v(n), c(n);
    const double w = 2 * kPi * s.frequency;
    for (int k = 0; k < n; ++k) {
        const double t = phase + 2 * kPi * k / (n - 1);
        const double vs = s.voltage * std::sin(t);
        double volt = 0, cur = 0;
        switch (part.kind) {
            case Kind::resistor:
            case Kind::shorted:
                // Voltage divider: 475 ohm behind 475 ohm at 5 V peaks at 5.26 mA and 2.5 V. A
                // short takes the same path with its 0.05 ohm.
                cur = vs / (part.r + s.resistance);
                volt = cur * part.r;
                break;
            case Kind::open:
                volt = vs;
                break;
            case Kind::capacitor:
            case Kind::rc: {
                // The capacitance must be above zero here. For an R||C the admittances 1/r and jwc
                // add, so r must not be zero either.
                std::complex<double> z = 1.0 / std::complex<double>(0.0, w * part.c);
                if (part.kind == Kind::rc)
                    z = 1.0 / (1.0 / part.r + std::complex<double>(0.0, w * part.c));
                // Phasor of the current. The drive sin(t) is the imaginary part of e^(jt), hence
                // the imaginary parts taken below for current and voltage.
                const std::complex<double> i = s.voltage / (s.resistance + z);
                const std::complex<double> e = std::polar(1.0, t);
                cur = (i * e).imag();
                volt = (i * z * e).imag();
                break;
            }
            case Kind::diode:
            case Kind::zener:
                volt = solve_junction(part, vs, s.resistance);
                // Taking the current from the drop over the series resistance keeps volt + cur *
                // resistance equal to vs, whatever small error the bisection leaves.
                cur = (vs - volt) / s.resistance;
                break;
        }
        // Each sample loses contact independently and then shows the open-circuit point. With a
        // loss of 0 the test stops before uniform, so healthy curves use no random number here.
        if (contact_loss > 0 && uniform(0, 1) < contact_loss) {
            volt = vs;
            cur = 0;
        }
        if (g_noise == Noise::gaussian) {
            // Full scale is the peak voltage for one axis and the short-circuit current for the
            // other: at 5 V, 475 ohm and 0.015 the deviations are 75 mV and 0.158 mA.
            v[k] = volt + noise * s.voltage * gauss(rng);
            c[k] = cur + noise * s.voltage / s.resistance * gauss(rng);
        } else {
            // This model has a fixed amplitude and ignores the `noise` argument. At 5 V and 475
            // ohm it gives up to 0.25 V and, with the extra 100 ohm, up to 0.435 mA.
            v[k] = volt + 0.05 * s.voltage * uniform(-1, 1);
            c[k] = cur + 0.05 * s.voltage / (s.resistance + 100) * uniform(-1, 1);
        }
    }
    // The last angle is one full period after the first, but its noise and contact were drawn
    // separately; copying the first sample closes the loop exactly before the resampling.
    v[n - 1] = v[0];
    c[n - 1] = c[0];
    // IVCurve takes the currents first. Smoothing comes after resampling, so its five points span
    // 5 % of the period on a 100-point curve but only 0.5 % on a 1000-point one.
    IVCurve curve = tarnis::core::ivmeasurer::interpolate_curve(IVCurve(c, v), points);
    return tarnis::core::ivmeasurer::smooth_curve(curve, 5);
}

// Nearness is judged by ratio: 2000 ohm goes to 4750 (factor 2.4) rather than 475 (factor 4.2),
// although 475 is closer in ohms. Needs r above zero.
double nearest_resistance(double r)
{
    double best = kResistances[0];
    for (double x : kResistances)
        if (std::fabs(std::log(x / r)) < std::fabs(std::log(best / r)))
            best = x;
    return best;
}

// The setting an operator picks: the curve should use much of the screen.
Setting pick_setting(const Part& p)
{
    switch (p.kind) {
        case Kind::resistor:
            return {5.0, nearest_resistance(p.r), 100};
        case Kind::capacitor:
        case Kind::rc: {
            Setting best{5.0, 475, 100};
            double score = 1e300;
            for (double r : kResistances)
                for (int f : kFrequencies) {
                    // Distance in log scale between the capacitor's reactance and the internal
                    // resistance. With 1 uF and 475 ohm, 1 kHz gives 159 ohm and a score of 1.09,
                    // which beats 100 Hz with 1592 ohm and 1.21.
                    const double q = std::fabs(std::log(1.0 / (2 * kPi * f * p.c) / r));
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
            // The drive has to exceed the breakdown for the knee to show: below 4.5 V a 5 V drive
            // does, and 12 V covers the rest of the range up to 9.1 V.
            return {p.vz < 4.5 ? 5.0 : 12.0, 475, 100};
        default:
            return {5.0, 475, 100};
    }
}

Part random_part(Kind k)
{
    switch (k) {
        case Kind::resistor:
            // Drawn evenly over the decades, from about 50 ohm to 200 kohm.
            return {k, std::pow(10.0, uniform(1.7, 5.3))};
        case Kind::capacitor:
            return {k, 0, std::pow(10.0, uniform(-9.5, -5.0))};
        case Kind::rc: {
            Part p{k, 0, std::pow(10.0, uniform(-9.0, -5.5))};
            // pick_setting looks only at the capacitance of an R||C, so a bare capacitor of the
            // same value yields the setting the finished part will get. The resistor is then
            // matched to that internal resistance, which keeps both branches visible.
            p.r = pick_setting({Kind::capacitor, 0, p.c}).resistance * uniform(0.7, 2.0);
            return p;
        }
        case Kind::diode:
            return {k, 0, 0, uniform(0.3, 0.75)};
        case Kind::zener:
            return {k, 0, 0, uniform(0.55, 0.7), uniform(2.7, 9.1)};
        case Kind::shorted:
            return {k, 0.05};
        default:
            return {k};
    }
}

// A part of kind `k` with values that show at setting `s`.
Part visible_part(Kind k, const Setting& s)
{
    Part p = random_part(k);
    // Gives a reactance of 0.5 to 2 times the internal resistance: at 100 Hz and 475 ohm a factor
    // of 1 means 3.35 uF. It is drawn for every kind, also where it goes unused.
    const double c_visible = 1.0 / (2 * kPi * s.frequency * s.resistance * uniform(0.5, 2.0));
    switch (k) {
        case Kind::resistor:
            p.r = s.resistance * uniform(0.5, 2.0);
            break;
        case Kind::capacitor:
            p.c = c_visible;
            break;
        case Kind::rc:
            p.c = c_visible;
            p.r = s.resistance * uniform(0.7, 2.0);
            break;
        case Kind::zener:
            // Keeps the breakdown inside the swing, for example 2.0 to 4.25 V at a 5 V drive.
            p.vz = uniform(0.4, 0.85) * s.voltage;
            break;
        default:
            break;
    }
    return p;
}

// The labelled faults and the hint each should give.
enum Fault {
    f_open,
    f_short,
    f_other,
    // These six must stay consecutive and in the order of kValueFactors, since faults_of computes
    // the fault as f_x01 + i.
    f_x01,
    f_x05,
    f_x07,
    f_x14,
    f_x2,
    f_x10,
    f_leaky,
    f_burnt,
    f_zener_low,
    f_zener_high,
    f_contact,
    f_same,
    // Sizes the result rows and the name table, so it must stay last.
    kFaults
};
const char* kFaultNames[kFaults] = {"open",        "short",      "other kind", "value x0.1",  "value x0.5",
                                    "value x0.7",  "value x1.4", "value x2",   "value x10",   "leaky diode",
                                    "burnt diode", "zener -30%", "zener +30%", "bad contact", "same part"};
const double kValueFactors[] = {0.1, 0.5, 0.7, 1.4, 2.0, 10.0};
// Column order of the table; kColumnNames labels the same positions and must change with it.
const HintKind kColumns[] = {HintKind::open,  HintKind::short_circuit, HintKind::higher_value,  HintKind::lower_value,
                             HintKind::leaky, HintKind::other_part,    HintKind::noisy_contact, HintKind::unsure};
const char* kColumnNames[] = {"open", "short", "higher", "lower", "leaky", "other", "contact", "unsure"};

struct Expected {
    HintKind kind;
    // With none, the hint's quantity is not checked and the kind alone decides.
    HintQuantity quantity = HintQuantity::none;
};

struct Case {
    Fault fault;
    Part part;
    Expected expected;
    double contact_loss = 0.0;
};

// Faults on a reference part: open, short, another kind, value changes, junction faults.
std::vector<Case> faults_of(const Part& p, const Setting& s, int n)
{
    std::vector<Case> cases;
    if (p.kind != Kind::open)
        cases.push_back({f_open, {Kind::open}, {HintKind::open}});
    if (p.kind != Kind::shorted)
        cases.push_back({f_short, {Kind::shorted, 0.05}, {HintKind::short_circuit}});
    // The offset runs from 1 to 4 modulo 5, so a part never gets its own kind: a resistor (0) is
    // replaced in turn by a capacitor, R||C, diode and zener as n grows.
    Kind other = kPartKinds[(static_cast<int>(p.kind) + 1 + n % 4) % 5];
    if (other == p.kind)
        other = kPartKinds[n % 5];
    cases.push_back({f_other, visible_part(other, s), {HintKind::other_part}});
    if (p.kind == Kind::resistor || p.kind == Kind::capacitor || p.kind == Kind::rc) {
        // An R||C has two values that can be off; even n changes the resistor and odd n the
        // capacitor, so each is tested on half of the pairs.
        const bool on_r = p.kind == Kind::resistor || (p.kind == Kind::rc && n % 2 == 0);
        for (int i = 0; i < 6; ++i) {
            const double f = kValueFactors[i];
            Part q = p;
            (on_r ? q.r : q.c) *= f;
            cases.push_back({static_cast<Fault>(f_x01 + i),
                             q,
                             {f > 1 ? HintKind::higher_value : HintKind::lower_value,
                              on_r ? HintQuantity::resistance : HintQuantity::capacitance}});
        }
    }
    if (p.kind == Kind::diode) {
        Part leaky = p;
        // The leak is tied to the internal resistance so that it bends the curve visibly: 332 to
        // 2375 ohm at 475 ohm.
        leaky.leak = s.resistance * log_uniform(0.7, 5.0);
        cases.push_back({f_leaky, leaky, {HintKind::leaky}});
        // A burnt junction is fused to a few ohms or blown open.
        if (n % 2 == 0)
            cases.push_back({f_burnt, {Kind::resistor, log_uniform(0.5, 5.0)}, {HintKind::short_circuit}});
        else
            cases.push_back({f_burnt, {Kind::open}, {HintKind::open}});
    }
    if (p.kind == Kind::zener) {
        Part low = p, high = p;
        low.vz *= 0.7;
        high.vz *= 1.3;
        cases.push_back({f_zener_low, low, {HintKind::lower_value, HintQuantity::breakdown_voltage}});
        cases.push_back({f_zener_high, high, {HintKind::higher_value, HintQuantity::breakdown_voltage}});
    }
    if (p.kind != Kind::open)  // an open point shows no contact
        cases.push_back({f_contact, p, {HintKind::noisy_contact}, uniform(0.1, 0.3)});
    // Not a fault: the same part within 2 %; the hint is shown only for flagged points, but
    // should stay unsure here.
    Part same = p;
    // Values the kind does not have are zero and stay zero under the factor, so one code path
    // serves all kinds. The forward voltage is left as it is.
    same.r *= uniform(0.98, 1.02);
    same.c *= uniform(0.98, 1.02);
    same.vz *= uniform(0.98, 1.02);
    cases.push_back({f_same, same, {HintKind::unsure}});
    return cases;
}

MeasurementSettings settings_of(const Setting& s)
{
    // The first argument is 100 times the probe frequency whatever number of points the curves
    // have.
    return MeasurementSettings(100.0 * s.frequency, s.resistance, s.voltage, s.frequency);
}

// A wrong hint that is unsure counts in neither right nor confident_wrong, so the two need not add
// up to total.
struct Row {
    int total = 0, right = 0, confident_wrong = 0, flagged = 0, flagged_right = 0;
    std::map<HintKind, int> hints;
};

std::string percent(int part, int total)
{
    if (total == 0)
        return "-";
    char text[16];
    std::snprintf(text, sizeof text, "%.1f", 100.0 * part / total);
    return text;
}

void confusion_table(Noise noise_model, bool full, int points = 100)
{
    // Reseeding makes a table repeatable whatever ran before it.
    rng.seed(20261221);
    g_noise = noise_model;
    mm::IVCComparator cmp;
    tarnis::core::product::Tarnis product;
    const mm::Thresholds thresholds;
    // Divisible by 4 and by 2, so the rotations over n in faults_of come out even. The seven
    // references give 54 cases per n, 16200 pairs in a table.
    const int per_kind = 300;
    Row rows[kFaults];
    Row by_part[kReferences][kFaults];
    for (Kind k : kReferenceKinds)
        for (int n = 0; n < per_kind; ++n) {
            const Part p = random_part(k);
            // Chosen for the healthy part and kept for all its faults, as an operator would not
            // change it before seeing the fault. The one reference curve is likewise shared by
            // them.
            const Setting s = pick_setting(p);
            const MeasurementSettings ms = settings_of(s);
            auto noise = [] { return uniform(0.01, 0.02); };
            const IVCurve ref = measure(p, s, noise(), 0.0, points);
            const auto [fv, fc] = product.adjust_noise_amplitude(ms);
            for (const Case& c : faults_of(p, s, n)) {
                const IVCurve test = measure(c.part, s, noise(), c.contact_loss, points);
                const mm::Hint h = mm::fault_hint(ref, ms, test, ms);
                // The comparator keeps these noise amplitudes as state, and they depend on the
                // setting, so they must be in place before compare_ivc.
                cmp.set_min_ivc(fv, fc);
                const auto verdict = mm::judge(cmp.compare_ivc(ref, test), thresholds);
                const bool flagged = verdict != mm::Verdict::pass;
                const bool right = h.kind == c.expected.kind &&
                                   (c.expected.quantity == HintQuantity::none || h.quantity == c.expected.quantity);
                // Each pair is booked twice, in the overall row and in the row of its reference
                // part.
                for (Row* row : {&rows[c.fault], &by_part[static_cast<int>(k)][c.fault]}) {
                    ++row->total;
                    ++row->hints[h.kind];
                    row->right += right;
                    row->confident_wrong += !right && h.kind != HintKind::unsure;
                    row->flagged += flagged;
                    row->flagged_right += flagged && right;
                }
            }
        }

    std::printf("%d-point curves; %s\n", points,
                noise_model == Noise::gaussian
                    ? "measurer noise: Gaussian, standard deviation 1-2 % of full scale on every sample"
                    : "measurer noise: the virtual measurer's, uniform +-5 % of full scale on every sample");
    if (full) {
        std::printf(
            "Confusion table: true fault (rows) against hint (columns), %% of the row; 'right' counts a\n"
            "value hint only with the right quantity (resistance, capacitance, breakdown voltage);\n"
            "'wrong!' = a wrong hint that is not unsure; 'flagged' = the score says suspect or fail.\n");
        std::printf("%-12s %6s", "fault", "pairs");
        for (const char* name : kColumnNames)
            std::printf(" %7s", name);
        std::printf(" %7s %7s %8s\n", "right", "wrong!", "flagged");
    }
    // Pools of pairs, not means of rows, so faults with more pairs weigh more: clear holds 9300
    // pairs, near 1800 and all 14100, which makes a 3 % goal 423 hints.
    Row clear, near, all;
    auto add = [](Row& sum, const Row& r) {
        sum.total += r.total;
        sum.right += r.right;
        sum.confident_wrong += r.confident_wrong;
        sum.flagged += r.flagged;
        sum.flagged_right += r.flagged_right;
    };
    for (int f = 0; f < kFaults; ++f) {
        const Row& r = rows[f];
        if (full) {
            std::printf("%-12s %6d", kFaultNames[f], r.total);
            for (HintKind kind : kColumns) {
                // A kind that was not hinted for this fault has no entry in the map and counts as
                // 0.
                auto it = r.hints.find(kind);
                std::printf(" %7s", percent(it == r.hints.end() ? 0 : it->second, r.total).c_str());
            }
            std::printf(" %7s %7s %8s\n", percent(r.right, r.total).c_str(),
                        percent(r.confident_wrong, r.total).c_str(), percent(r.flagged, r.total).c_str());
        }
        if (f == f_open || f == f_short || f == f_other || f == f_x01 || f == f_x05 || f == f_x2 || f == f_x10)
            add(clear, r);
        if (f == f_x07 || f == f_x14)
            add(near, r);
        // The unchanged part is not a fault, so a confident hint on it shows in its own row but
        // not in the summary.
        if (f != f_same)
            add(all, r);
    }
    if (full) {
        std::printf("\nright / wrong! hints by reference part, %% of its faults of each kind:\n%-12s", "fault");
        for (const char* name : kReferenceNames)
            std::printf(" %11s", name);
        std::printf("\n");
    }
    for (int f = 0; f < kFaults && full; ++f) {
        std::printf("%-12s", kFaultNames[f]);
        for (int k = 0; k < kReferences; ++k) {
            const Row& r = by_part[k][f];
            // Faults that do not apply to a reference, such as a leaky diode on a resistor, have
            // no pairs and print a dash.
            const std::string cell =
                r.total ? percent(r.right, r.total) + " / " + percent(r.confident_wrong, r.total) : "-";
            std::printf(" %11s", cell.c_str());
        }
        std::printf("\n");
    }
    std::printf("%sright hint, clear faults (open, short, other kind, value x0.5 or beyond): %s %% (goal >= 90)\n",
                full ? "\n" : "", percent(clear.right, clear.total).c_str());
    std::printf("right hint, value x0.7 / x1.4: %s %% (goal >= 75)\n", percent(near.right, near.total).c_str());
    std::printf("confident wrong hints, all faults: %s %% (goal <= 3)\n",
                percent(all.confident_wrong, all.total).c_str());
    // The divisor here is the flagged pairs alone, which tells how good the hints are where an
    // operator would see them.
    std::printf("among the faults the score flags (suspect or fail at 35 %% / 50 %%): clear %s %%, x0.7/x1.4 %s %%\n\n",
                percent(clear.flagged_right, clear.flagged).c_str(), percent(near.flagged_right, near.flagged).c_str());
}

// Takes a copy, so the caller's order survives the sort. The vector must not be empty; an even
// count yields the upper of the two middle values.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Time of one hint beside one comparison: interleaved repetitions of the same pairs.
void timing(int points)
{
    mm::IVCComparator cmp;
    cmp.set_min_ivc(0.3, 0.008);
    const Setting s{3.3, 475, 100};
    const MeasurementSettings ms = settings_of(s);
    const Part diode{Kind::diode, 0, 0, 0.6};
    Part leaky = diode;
    // About twice the internal resistance, so the pair differs clearly and both functions work on
    // a real fault.
    leaky.leak = 1000;
    std::vector<std::pair<IVCurve, IVCurve>> pairs;
    for (int i = 0; i < 16; ++i)
        pairs.emplace_back(measure(diode, s, 0.015, 0.0, points), measure(leaky, s, 0.015, 0.0, points));
    // Keeps the work per repetition similar: 2000 calls at 100 points, 200 at 1000.
    const int calls = 200000 / points;
    std::vector<double> compare_us, hint_us, ratio;
    // The volatile sum keeps the compiler from dropping calls whose results are otherwise unused.
    volatile double sink = 0;
    for (int rep = 0; rep < 9; ++rep) {
        auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < calls; ++i) {
            const auto& p = pairs[i % pairs.size()];
            sink = sink + cmp.compare_ivc(p.first, p.second);
        }
        auto t1 = std::chrono::steady_clock::now();
        for (int i = 0; i < calls; ++i) {
            const auto& p = pairs[i % pairs.size()];
            sink = sink + mm::fault_hint(p.first, ms, p.second, ms).confidence;
        }
        auto t2 = std::chrono::steady_clock::now();
        compare_us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count() / calls);
        hint_us.push_back(std::chrono::duration<double, std::micro>(t2 - t1).count() / calls);
        // Taken within one repetition, so a slowdown of the machine that covers both loops largely
        // cancels. The printed median ratio is therefore not the quotient of the two median times.
        ratio.push_back(hint_us.back() / compare_us.back());
    }
    std::printf("time per call, %d-point curves, 9 interleaved repetitions of %d calls (median / minimum):\n", points,
                calls);
    std::printf("  comparison %.2f / %.2f us, hint %.2f / %.2f us, hint / comparison %.3f / %.3f (goal <= 1)\n",
                median(compare_us), *std::min_element(compare_us.begin(), compare_us.end()), median(hint_us),
                *std::min_element(hint_us.begin(), hint_us.end()), median(ratio),
                *std::min_element(ratio.begin(), ratio.end()));
}

}  // namespace

int main()
{
    confusion_table(Noise::gaussian, true);
    confusion_table(Noise::virtual_uniform, false);
    // Leaves the noise model at Gaussian, which the timing curves below then use.
    confusion_table(Noise::gaussian, false, 1000);
    timing(100);
    timing(1000);
    return 0;
}
