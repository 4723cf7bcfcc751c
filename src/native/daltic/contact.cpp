// Lost contact: the second curve is shifted in time to the first by the phase of their
// fundamentals, and each point of one is set beside the other curve at the same time. Both lie on
// the load line of the same drive, so a sample taken without contact moves along it to the
// open-circuit point (no current, the voltage raised by the internal resistance times the
// current), by the whole way there; noise moves a point either way, values within tolerance a
// small share of the way. The log-likelihood that a point lies on the way to the open-circuit
// point rather than at the other curve, summed over the points, is the evidence of each curve
// against the other, and the difference of the two is the distance: a curve compared with itself
// has none, and the same part's curves have alike evidence both ways.

#include "contact.h"
#include "harmonics.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <vector>

namespace daltic {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kMinPoints = 40;        // fewer points: no evidence
constexpr int kEdge = 2;              // points left out at each end of curves from few samples
constexpr int kFewestSamples = 8;     // samples per period searched on curves from few samples,
constexpr int kMostSamples = 40;      // from this to that
constexpr int kReach = 1;             // points either way where a point is set beside the other curve,
constexpr int kSpreadReach = 2;       // and on curves from few samples
constexpr double kValueShare = 0.04;  // share of the current that values within tolerance move
constexpr double kCoherence = 0.1;    // share of the fourth differences' energy in phase with the samples
constexpr double kVisible = 0.2;      // fundamental of the current, in the scaled units, that shows lost samples
constexpr double kGauge = 4.0;        // weight of the smaller evidence in the noise of the difference
constexpr double kFloor = 0.004;      // noise assumed on noise-free curves
constexpr double kTiny = 1e-300;

using Complex = std::complex<double>;
using Series = const double*;  // one coordinate of one curve, scaled, kept beyond both ends

// Least-squares fit of a constant and the fundamental at `w` radians per point to each of the
// four series over points first .. last - 1: the fundamentals as s(j) ~ c + Re(A exp(i w j)).
void fit_fundamentals(const Series* s, int first, int last, double w, Complex* amplitude)
{
    double s1 = 0, sc = 0, ss = 0, scc = 0, scs = 0;
    double p0[4] = {}, pc[4] = {}, ps[4] = {};
    double c = std::cos(w * first), sn = std::sin(w * first);
    const double cw = std::cos(w), sw = std::sin(w);
    for (int j = first; j < last; ++j) {
        s1 += 1;
        sc += c;
        ss += sn;
        scc += c * c;
        scs += c * sn;
        for (int q = 0; q < 4; ++q) {
            p0[q] += s[q][j];
            pc[q] += s[q][j] * c;
            ps[q] += s[q][j] * sn;
        }
        const double next = c * cw - sn * sw;
        sn = sn * cw + c * sw;
        c = next;
    }
    const double sss = s1 - scc;
    // inverse of the symmetric matrix [[s1, sc, ss], [sc, scc, scs], [ss, scs, sss]] times det
    const double a01 = ss * scs - sc * sss, a02 = sc * scs - ss * scc;
    const double a11 = s1 * sss - ss * ss, a12 = sc * ss - s1 * scs, a22 = s1 * scc - sc * sc;
    const double det = s1 * (scc * sss - scs * scs) + sc * a01 + ss * a02;
    for (int q = 0; q < 4; ++q) {
        const double x = p0[q], y = pc[q], z = ps[q];
        amplitude[q] = std::fabs(det) > kTiny
                           ? Complex((a01 * x + a11 * y + a12 * z) / det, -(a02 * x + a12 * y + a22 * z) / det)
                           : Complex(0.0);
    }
}

// The period of curves a measurer interpolated from fewer samples, in radians per point: its
// spline puts m samples of one period at both ends of the n points and evenly between, so the
// period is m (n - 1) / (m - 1) points, and its cubic pieces meet every (n - 1) / (m - 1) points,
// where the fourth differences of the points stand out (a fit of the fundamental alone finds a
// wrong period on a curve far from a sine). The sample count at whose spacing the most of their
// energy lies in phase with the samples, where that is at least kCoherence of it; 0 elsewhere.
double spread_frequency(const Series* s, const double* weight, int n)
{
    std::vector<double> energy(static_cast<size_t>(n), 0.0);
    double total = 0.0;
    for (int j = kEdge + 2; j < n - kEdge - 2; ++j) {
        for (int q = 0; q < 4; ++q) {
            const double d = s[q][j - 2] - 4 * s[q][j - 1] + 6 * s[q][j] - 4 * s[q][j + 1] + s[q][j + 2];
            energy[j] += weight[q] * d * d;
        }
        total += energy[j];
    }
    if (!(total > kTiny))
        return 0.0;
    double best = 0.0, best_m = 0.0;
    for (int m = kFewestSamples; m <= kMostSamples; ++m) {
        const double w = 2 * kPi * (m - 1) / (n - 1);  // radians per point of the sample spacing
        double sum = 0.0, c = std::cos(w * (kEdge + 2)), sn = std::sin(w * (kEdge + 2));
        const double cw = std::cos(w), sw = std::sin(w);
        for (int j = kEdge + 2; j < n - kEdge - 2; ++j) {
            sum += energy[j] * c;
            const double next = c * cw - sn * sw;
            sn = sn * cw + c * sw;
            c = next;
        }
        if (sum > best) {
            best = sum;
            best_m = m;
        }
    }
    if (!(best > kCoherence * total))
        return 0.0;
    return 2 * kPi * (best_m - 1) / (best_m * (n - 1));
}

// The Catmull-Rom cubic through a series at a position between its points: the point before it
// and the weights of the four points around it.
struct Place {
    int first;
    double weight[4];
};

// The places of a run of positions. Positions at one shift from whole points share their fraction
// over long runs (the sum rounds alike within a binade), so the weights are worked out again only
// where the fraction changes.
class Placer {
public:
    Place operator()(double p)
    {
        const int i = p >= 0.0 ? static_cast<int>(p) : static_cast<int>(std::floor(p));
        const double t = p - i;
        if (!(t == t_)) {
            const double t2 = t * t, t3 = t2 * t;
            t_ = t;
            weight_[0] = 0.5 * (-t3 + 2 * t2 - t);
            weight_[1] = 0.5 * (3 * t3 - 5 * t2 + 2);
            weight_[2] = 0.5 * (-3 * t3 + 4 * t2 + t);
            weight_[3] = 0.5 * (t3 - t2);
        }
        return {i - 1, {weight_[0], weight_[1], weight_[2], weight_[3]}};
    }

private:
    double t_ = std::numeric_limits<double>::quiet_NaN();
    double weight_[4] = {};
};

// The cubic through series `s` at `at` moved by `offset` points (within the points kept beyond
// its ends: those of the other end of a whole period).
double value(Series s, const Place& at, int offset)
{
    const double* x = s + at.first + offset;
    double sum = 0.0;
    for (int k = 0; k < 4; ++k)
        sum += at.weight[k] * x[k];
    return sum;
}

// Weights of the voltage and the current (over their noise variance), and the internal resistance
// in the scaled units.
struct Weights {
    double v, i, load;
    double way;  // weighted square of the way to the open-circuit point per unit of the current
};

// A point `own` of one curve beside the point `other` of the other curve at the same time: the
// weighted products of their difference with the way to the open-circuit point from `other` (no
// current, the voltage raised by the current times the internal resistance, `load` in the scaled
// units) and of that way with itself.
struct Way {
    double along, length;
};

Way way_to_open(double own_v, double own_i, double other_v, double other_i, const Weights& w)
{
    const double dv = own_v - other_v, di = own_i - other_i;
    return {(w.v * dv * w.load - w.i * di) * other_i, w.way * other_i * other_i};
}

// Log-likelihood ratio that a point was taken without contact rather than at the other curve,
// where it is the more likely: the spline through a lost sample passes near the open-circuit
// point there, where values within tolerance and the bend of a knee move it a share of the way.
double taken_open(const Way& w)
{
    return std::max(0.0, w.along - 0.5 * w.length);
}

// Log-likelihood that a point lies partly on the way to the open-circuit point rather than at the
// other curve, the share of the way fitted between 0 and 1, beyond what values within tolerance
// move: on curves of as many samples as points, where the measurers' moving average spreads a
// lost sample over its neighbours.
double taken_partly_open(const Way& w)
{
    if (!(w.length > 0.0))
        return 0.0;
    const double share = w.along / w.length - kValueShare;
    if (!(share > 0.0))
        return 0.0;
    return w.length * (share < 1.0 ? share * share : 2 * share - 1.0);
}

// The points compared: first .. last - 1 of a curve of `period` points; `spread`: its ends not
// joined. `reach`: points either way of the same time where a curve is set beside the other.
struct Reach {
    int first, last;
    double period;
    bool spread;
    int reach;
};

// Position p of the other curve brought into its period; false where it falls out of the points.
bool inside(double& p, const Reach& r)
{
    const double from_first = p - r.first;
    if (!(from_first >= 0.0 && from_first < r.period))  // else within the period already
        p -= r.period * std::floor(from_first / r.period);
    return !r.spread || (p >= r.first + 1 + r.reach && p < r.last - 2 - r.reach);
}

// The other curve beside each point j of a curve, at j + `shift`: whether that lies within the
// points compared, the cubic there, and its voltage and current on it.
struct Beside {
    bool inside;
    Place at;
    double v, i;
};

void place_beside(const Series* other, double shift, const Reach& r, std::vector<Beside>& out)
{
    out.resize(static_cast<size_t>(r.last));
    Placer place;
    for (int j = r.first; j < r.last; ++j) {
        Beside& b = out[static_cast<size_t>(j)];
        double p = j + shift;
        b.inside = inside(p, r);
        if (!b.inside)
            continue;
        b.at = place(p);
        b.v = value(other[0], b.at, 0);
        b.i = value(other[1], b.at, 0);
    }
}

// Evidence of lost contact at each point of `own` (voltages, currents) beside `other` (as
// place_beside found it), within the reach where it comes nearest (a knee that the samples of the
// two curves place a little apart is no lost sample).
double lost_points(const Series* own, const Series* other, const std::vector<Beside>& beside, const Reach& r,
                   const Weights& w, int& count)
{
    auto taken = [&r](const Way& way) { return r.spread ? taken_open(way) : taken_partly_open(way); };
    double evidence = 0.0;
    for (int j = r.first; j < r.last; ++j) {
        const Beside& b = beside[static_cast<size_t>(j)];
        if (!b.inside)
            continue;
        // none at the same time (most points): none within the reach
        double gain = taken(way_to_open(own[0][j], own[1][j], b.v, b.i, w));
        for (int k = -r.reach; k <= r.reach && gain > 0.0; ++k)
            if (k != 0)
                gain = std::min(gain, taken(way_to_open(own[0][j], own[1][j], value(other[0], b.at, k),
                                                        value(other[1], b.at, k), w)));
        evidence += gain;
        ++count;
    }
    return evidence;
}

}  // namespace

double contact_difference(const Scaled& scaled, const double* noise, bool spread)
{
    const int n = scaled.n;
    if (n < kMinPoints)
        return -1.0;
    const Series s[4] = {scaled[0], scaled[1], scaled[2], scaled[3]};  // v1, c1, v2, c2
    const int first = spread ? kEdge : 0, last = spread ? n - kEdge : n;
    // each axis weighted by its noise (an axis of noise alone would set the period and the phase)
    double weight[4];
    for (int axis = 0; axis < 2; ++axis)
        weight[axis] = weight[axis + 2] =
            1.0 / (noise[axis] * noise[axis] + noise[axis + 2] * noise[axis + 2] + kFloor * kFloor);
    const double w = spread ? spread_frequency(s, weight, n) : 2 * kPi / n;
    if (!(w > 0.0))
        return -1.0;
    Complex amplitude[4];
    fit_fundamentals(s, first, last, w, amplitude);
    // the second curve at point j is the first at j + shift
    const Complex z =
        weight[0] * amplitude[2] * std::conj(amplitude[0]) + weight[1] * amplitude[3] * std::conj(amplitude[1]);
    if (!(std::abs(z) > kTiny))
        return -1.0;
    // A current that hardly shows at the floors (the part is near the open circuit already) shows
    // no lost samples, only its noise.
    if (std::min(std::abs(amplitude[1]), std::abs(amplitude[3])) < kVisible)
        return -1.0;
    const double period = 2 * kPi / w, shift = std::arg(z) / w;
    const Reach r{first, last, period, spread, spread ? kSpreadReach : kReach};
    // Both curves lie on the load line of the same drive, so at the same time their difference
    // does too: the voltage rises by the internal resistance times the fall of the current.
    thread_local std::vector<Beside> beside_2, beside_1;  // kept between calls: no allocation per call
    place_beside(s, shift, r, beside_2);
    double dvdi = 0.0, didi = 0.0;
    for (int j = first; j < last; ++j) {
        const Beside& b = beside_2[static_cast<size_t>(j)];
        if (!b.inside)
            continue;
        const double dv = s[2][j] - b.v, di = s[3][j] - b.i;
        dvdi += dv * di;
        didi += di * di;
    }
    const double load = didi > kTiny ? std::max(0.0, -dvdi / didi) : 0.0;
    const Weights weights{weight[0], weight[1], load, weight[0] * load * load + weight[1]};
    int count = 0, count_1 = 0;
    place_beside(s + 2, -shift, r, beside_1);
    const double evidence_2 = lost_points(s + 2, s, beside_2, r, weights, count);
    const double evidence_1 = lost_points(s, s + 2, beside_1, r, weights, count_1);
    count = std::min(count, count_1);
    if (2 * count < n)
        return -1.0;
    // The smaller evidence gauges how far the curves differ beyond their noise where neither lost
    // contact (a period or phase found a little off), and widens the noise of the difference.
    return std::fabs(evidence_2 - evidence_1) / std::sqrt(count + kGauge * std::min(evidence_1, evidence_2));
}

}  // namespace daltic
