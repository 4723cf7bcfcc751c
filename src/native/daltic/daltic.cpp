// The score: both curves are smoothed along the loop (a circular moving average over a fixed
// share of it), then scaled per axis by the larger of their common extent on that axis
// and the noise floor, so noise on a nearly flat axis stays small; each loop is resampled to a
// fixed number of points evenly spaced by arc length (so point count and start point do not
// matter); the symmetric mean distance from the points of one loop to the other loop's polygon
// is mapped through d / (d + kHalfScore), which is 0.5 at d = kHalfScore.

#include "daltic.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

namespace {

constexpr int kPoints = 48;           // resampled points per loop
constexpr double kHalfScore = 0.025;  // mean normalised distance that scores 0.5
constexpr double kTiny = 1e-15;
constexpr double kSmoothShare = 0.3;  // width of the moving average, share of the loop

double g_min_v = 0.0;
double g_min_c = 0.0;

struct Point {
    double x;
    double y;
};
using Loop = std::array<Point, kPoints>;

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

// kPoints points evenly spaced along the closed polygon (v/sv, c/sc).
void resample(const double* v, const double* c, int n, double sv, double sc, Loop& out)
{
    double total = 0.0;
    for (int k = 0; k < n; ++k) {
        int j = (k + 1) % n;
        total += std::hypot((v[j] - v[k]) / sv, (c[j] - c[k]) / sc);
    }
    if (!(total > kTiny)) {
        out.fill(Point{v[0] / sv, c[0] / sc});
        return;
    }
    const double step = total / kPoints;
    int seg = 0;
    double seg_start = 0.0;  // arc length at the start of segment `seg`
    double seg_len = std::hypot((v[1 % n] - v[0]) / sv, (c[1 % n] - c[0]) / sc);
    for (int m = 0; m < kPoints; ++m) {
        const double s = m * step;
        while (seg_start + seg_len < s && seg < n - 1) {
            seg_start += seg_len;
            ++seg;
            int j = (seg + 1) % n;
            seg_len = std::hypot((v[j] - v[seg]) / sv, (c[j] - c[seg]) / sc);
        }
        const int j = (seg + 1) % n;
        const double t = seg_len > kTiny ? std::clamp((s - seg_start) / seg_len, 0.0, 1.0) : 0.0;
        out[m] = Point{(v[seg] + t * (v[j] - v[seg])) / sv, (c[seg] + t * (c[j] - c[seg])) / sc};
    }
}

// Mean distance from the points of `a` to the closed polygon `b`.
double mean_distance(const Loop& a, const Loop& b)
{
    alignas(32) double bx[kPoints], by[kPoints], dx[kPoints], dy[kPoints], inv[kPoints];
    for (int k = 0; k < kPoints; ++k) {
        const Point& p = b[k];
        const Point& q = b[(k + 1) % kPoints];
        bx[k] = p.x;
        by[k] = p.y;
        dx[k] = q.x - p.x;
        dy[k] = q.y - p.y;
        const double l2 = dx[k] * dx[k] + dy[k] * dy[k];
        inv[k] = l2 > kTiny ? 1.0 / l2 : 0.0;
    }
    double sum = 0.0;
    for (const Point& p : a) {
        double best = std::numeric_limits<double>::infinity();
        for (int k = 0; k < kPoints; ++k) {
            const double ex0 = p.x - bx[k], ey0 = p.y - by[k];
            double t = (ex0 * dx[k] + ey0 * dy[k]) * inv[k];
            t = t < 0.0 ? 0.0 : (t > 1.0 ? 1.0 : t);
            const double ex = ex0 - t * dx[k], ey = ey0 - t * dy[k];
            const double d2 = ex * ex + ey * ey;
            best = d2 < best ? d2 : best;
        }
        sum += std::sqrt(best);
    }
    return sum / kPoints;
}

// Circular moving average over a fixed share of the loop, so that noise counts less than shape
// whatever the point count.
std::vector<double> smooth(const double* a, int n)
{
    int half = static_cast<int>(std::lround(n * kSmoothShare / 2.0));
    std::vector<double> out(a, a + n);
    if (half < 1 || n < 3)
        return out;
    half = std::min(half, (n - 1) / 2);
    const int width = 2 * half + 1;
    double sum = 0.0;
    for (int k = -half; k <= half; ++k)
        sum += a[(k % n + n) % n];
    for (int k = 0; k < n; ++k) {
        out[k] = sum / width;
        sum += a[(k + half + 1) % n] - a[((k - half) % n + n) % n];
    }
    return out;
}

double sanitize_floor(double f)
{
    return std::isfinite(f) && f > 0.0 ? f : 0.0;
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

    const std::vector<double> v1 = smooth(voltages_1, count_1), c1 = smooth(currents_1, count_1);
    const std::vector<double> v2 = smooth(voltages_2, count_2), c2 = smooth(currents_2, count_2);
    const double inf = std::numeric_limits<double>::infinity();
    double v_lo = inf, v_hi = -inf, c_lo = inf, c_hi = -inf;
    extent(v1.data(), count_1, v_lo, v_hi);
    extent(v2.data(), count_2, v_lo, v_hi);
    extent(c1.data(), count_1, c_lo, c_hi);
    extent(c2.data(), count_2, c_lo, c_hi);
    const double sv = std::max({v_hi - v_lo, g_min_v, kTiny});
    const double sc = std::max({c_hi - c_lo, g_min_c, kTiny});
    if (!std::isfinite(sv) || !std::isfinite(sc))
        return nan;

    Loop a, b;
    resample(v1.data(), c1.data(), count_1, sv, sc, a);
    resample(v2.data(), c2.data(), count_2, sv, sc, b);
    const double d = 0.5 * (mean_distance(a, b) + mean_distance(b, a));
    return d / (d + kHalfScore);
}

}  // extern "C"
