// The score: each loop is resampled to a fixed number of points evenly spaced by arc length (so
// point count and start point do not matter) and smoothed along its length (a circular moving
// average over a fixed share of it); both are scaled per axis by the larger of their common
// extent on that axis and the noise floor, so noise on a nearly flat axis stays small; the symmetric mean distance from the points of one loop to the other loop's polygon
// is mapped through d / (d + kHalfScore), which is 0.5 at d = kHalfScore.

#include "daltic.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr int kDense = 96;            // points of each resampled loop
constexpr int kQueryStep = 4;         // every 4th point is measured against the other loop
constexpr double kHalfScore = 0.03;  // mean normalised distance that scores 0.5
constexpr double kSmoothShare = 0.3;  // width of the moving average, share of the loop length
constexpr double kTiny = 1e-15;

double g_min_v = 0.0;
double g_min_c = 0.0;

struct Loop {
    double x[kDense];
    double y[kDense];
};

bool finite_all(const double* a, int n)
{
    for (int k = 0; k < n; ++k)
        if (!std::isfinite(a[k]))
            return false;
    return true;
}

void extent(const double* a, int n, double& lo, double& hi)
{
    for (int k = 0; k < n; ++k) {
        lo = std::min(lo, a[k]);
        hi = std::max(hi, a[k]);
    }
}

// kDense points evenly spaced along the closed polygon (v/sv, c/sc).
void resample(const double* v, const double* c, int n, double sv, double sc, Loop& out)
{
    double total = 0.0;
    for (int k = 0; k < n; ++k) {
        int j = (k + 1) % n;
        total += std::hypot((v[j] - v[k]) / sv, (c[j] - c[k]) / sc);
    }
    if (!(total > kTiny)) {
        std::fill(out.x, out.x + kDense, v[0] / sv);
        std::fill(out.y, out.y + kDense, c[0] / sc);
        return;
    }
    const double step = total / kDense;
    int seg = 0;
    double seg_start = 0.0;  // arc length at the start of segment `seg`
    double seg_len = std::hypot((v[1 % n] - v[0]) / sv, (c[1 % n] - c[0]) / sc);
    for (int m = 0; m < kDense; ++m) {
        const double s = m * step;
        while (seg_start + seg_len < s && seg < n - 1) {
            seg_start += seg_len;
            ++seg;
            int j = (seg + 1) % n;
            seg_len = std::hypot((v[j] - v[seg]) / sv, (c[j] - c[seg]) / sc);
        }
        const int j = (seg + 1) % n;
        const double t = seg_len > kTiny ? std::clamp((s - seg_start) / seg_len, 0.0, 1.0) : 0.0;
        out.x[m] = (v[seg] + t * (v[j] - v[seg])) / sv;
        out.y[m] = (c[seg] + t * (c[j] - c[seg])) / sc;
    }
}

// Circular moving average over a fixed share of the loop length: noise counts less than shape,
// the same way for any point count and start point.
void smooth(double* a)
{
    constexpr int half = static_cast<int>(kDense * kSmoothShare / 2.0);
    constexpr int width = 2 * half + 1;
    double copy[kDense];
    std::copy(a, a + kDense, copy);
    double sum = 0.0;
    for (int k = -half; k <= half; ++k)
        sum += copy[(k + kDense) % kDense];
    for (int k = 0; k < kDense; ++k) {
        a[k] = sum / width;
        sum += copy[(k + half + 1) % kDense] - copy[(k - half + kDense) % kDense];
    }
}

// Mean distance from every kQueryStep-th point of `a` to the closed polygon `b`.
double mean_distance(const Loop& a, const Loop& b)
{
    alignas(32) double dx[kDense], dy[kDense], inv[kDense];
    for (int k = 0; k < kDense; ++k) {
        const int j = (k + 1) % kDense;
        dx[k] = b.x[j] - b.x[k];
        dy[k] = b.y[j] - b.y[k];
        const double l2 = dx[k] * dx[k] + dy[k] * dy[k];
        inv[k] = l2 > kTiny ? 1.0 / l2 : 0.0;
    }
    double sum = 0.0;
    for (int m = 0; m < kDense; m += kQueryStep) {
        const double px = a.x[m], py = a.y[m];
        double best = std::numeric_limits<double>::infinity();
        for (int k = 0; k < kDense; ++k) {
            const double ex0 = px - b.x[k], ey0 = py - b.y[k];
            double t = (ex0 * dx[k] + ey0 * dy[k]) * inv[k];
            t = t < 0.0 ? 0.0 : (t > 1.0 ? 1.0 : t);
            const double ex = ex0 - t * dx[k], ey = ey0 - t * dy[k];
            const double d2 = ex * ex + ey * ey;
            best = d2 < best ? d2 : best;
        }
        sum += std::sqrt(best);
    }
    return sum / (kDense / kQueryStep);
}

double sanitize_floor(double f)
{
    return std::isfinite(f) && f > 0.0 ? f : 0.0;
}

// Larger of the loops' common extent on one axis (in the units the loops are in) and the floor.
double axis_scale(const double* a, const double* b, double floor)
{
    const double inf = std::numeric_limits<double>::infinity();
    double lo = inf, hi = -inf;
    extent(a, kDense, lo, hi);
    extent(b, kDense, lo, hi);
    return std::max({hi - lo, floor, kTiny});
}

}  // namespace

extern "C" {

void SetMinVC(double min_var_v, double min_var_c)
{
    g_min_v = sanitize_floor(min_var_v);
    g_min_c = sanitize_floor(min_var_c);
}

double CompareIVC(double* voltages_1, double* currents_1, int count_1, double* voltages_2, double* currents_2,
                  int count_2)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    if (!voltages_1 || !currents_1 || !voltages_2 || !currents_2 || count_1 < 2 || count_2 < 2)
        return nan;
    if (!finite_all(voltages_1, count_1) || !finite_all(currents_1, count_1) || !finite_all(voltages_2, count_2) ||
        !finite_all(currents_2, count_2))
        return nan;

    const double inf = std::numeric_limits<double>::infinity();
    double v_lo = inf, v_hi = -inf, c_lo = inf, c_hi = -inf;
    extent(voltages_1, count_1, v_lo, v_hi);
    extent(voltages_2, count_2, v_lo, v_hi);
    extent(currents_1, count_1, c_lo, c_hi);
    extent(currents_2, count_2, c_lo, c_hi);
    // Raw extents set the arc length of the resampling; after smoothing, the loops are scaled
    // again by their smoothed extents, which noise does not inflate.
    const double sv = std::max({v_hi - v_lo, g_min_v, kTiny});
    const double sc = std::max({c_hi - c_lo, g_min_c, kTiny});
    if (!std::isfinite(sv) || !std::isfinite(sc))
        return nan;

    Loop a, b;
    resample(voltages_1, currents_1, count_1, sv, sc, a);
    resample(voltages_2, currents_2, count_2, sv, sc, b);
    smooth(a.x);
    smooth(a.y);
    smooth(b.x);
    smooth(b.y);
    const double fx = 1.0 / axis_scale(a.x, b.x, g_min_v / sv);
    const double fy = 1.0 / axis_scale(a.y, b.y, g_min_c / sc);
    for (int k = 0; k < kDense; ++k) {
        a.x[k] *= fx;
        b.x[k] *= fx;
        a.y[k] *= fy;
        b.y[k] *= fy;
    }
    const double d = 0.5 * (mean_distance(a, b) + mean_distance(b, a));
    return d / (d + kHalfScore);
}

}  // extern "C"
