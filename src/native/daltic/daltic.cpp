// The score: both curves are scaled per axis by the larger of their common extent on that axis
// and the noise floor, so noise on a nearly flat axis stays small; each loop is resampled to a
// fixed number of points evenly spaced by arc length (so point count and start point do not
// matter); the symmetric mean distance from the points of one loop to the other loop's polygon
// is mapped through d / (d + kHalfScore), which is 0.5 at d = kHalfScore.

#include "daltic.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace {

constexpr int kPoints = 64;           // resampled points per loop
constexpr double kHalfScore = 0.028;  // mean normalised distance that scores 0.5
constexpr double kTiny = 1e-15;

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
    std::array<Point, kPoints> dir;
    std::array<double, kPoints> inv_len2;
    for (int k = 0; k < kPoints; ++k) {
        const Point& p = b[k];
        const Point& q = b[(k + 1) % kPoints];
        dir[k] = Point{q.x - p.x, q.y - p.y};
        const double l2 = dir[k].x * dir[k].x + dir[k].y * dir[k].y;
        inv_len2[k] = l2 > kTiny ? 1.0 / l2 : 0.0;
    }
    double sum = 0.0;
    for (const Point& p : a) {
        double best = std::numeric_limits<double>::infinity();
        for (int k = 0; k < kPoints; ++k) {
            const double dx = p.x - b[k].x, dy = p.y - b[k].y;
            const double t = std::clamp((dx * dir[k].x + dy * dir[k].y) * inv_len2[k], 0.0, 1.0);
            const double ex = dx - t * dir[k].x, ey = dy - t * dir[k].y;
            best = std::min(best, ex * ex + ey * ey);
        }
        sum += std::sqrt(best);
    }
    return sum / kPoints;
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

    const double inf = std::numeric_limits<double>::infinity();
    double v_lo = inf, v_hi = -inf, c_lo = inf, c_hi = -inf;
    extent(voltages_1, count_1, v_lo, v_hi);
    extent(voltages_2, count_2, v_lo, v_hi);
    extent(currents_1, count_1, c_lo, c_hi);
    extent(currents_2, count_2, c_lo, c_hi);
    const double sv = std::max({v_hi - v_lo, g_min_v, kTiny});
    const double sc = std::max({c_hi - c_lo, g_min_c, kTiny});
    if (!std::isfinite(sv) || !std::isfinite(sc))
        return nan;

    Loop a, b;
    resample(voltages_1, currents_1, count_1, sv, sc, a);
    resample(voltages_2, currents_2, count_2, sv, sc, b);
    const double d = 0.5 * (mean_distance(a, b) + mean_distance(b, a));
    return d / (d + kHalfScore);
}

}  // extern "C"
