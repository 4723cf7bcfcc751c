// The score. Both loops are scaled per axis by the larger of their common extent and the noise
// floor, resampled to a fixed number of points evenly spaced by arc length (cubic interpolation,
// so point count and start point do not matter) and lightly smoothed along the loop. For every
// second point of one loop the offset from the closest point of the other loop (on the cubic
// through its points) is taken; the offsets are averaged along the loop, so noise cancels and a
// steady shift of a branch stays, and their root mean square, both ways, is the distance d; the
// largest offset averaged over a short stretch, either way, is the local distance, with a
// tolerance of its own (a knee, a breakdown or a lost sample moves a small part of the loop). The
// noise of each curve is measured on its own samples in point order (counted more where
// interpolation spread it over several points, since it averages out less): up to a share of the
// floor on each axis it widens the tolerance, beyond that it is erratic contact, and a difference
// in it between the curves adds to d.
// Beside them the harmonics of the two curves, fitted over all their samples, are compared
// (harmonics.h): the fundamentals, the constant with the higher harmonics, and a junction's
// branch levels; and the points of each curve beside the other's at the same times, for samples
// taken without contact (contact.h).
// Score: r^2 / (1 + r^2) with r the largest of the distances over their tolerances, 0.5 where a
// distance equals its tolerance.

#include "daltic.h"

#include "contact.h"
#include "harmonics.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

constexpr int kDense = 96;  // points of each resampled loop
constexpr double kTiny = 1e-15;

constexpr int kSmoothHalf = 2;              // half width of the moving average over each loop
constexpr int kOffsetHalf = 16;             // half width of the average of the offsets along a loop
constexpr int kLocalHalf = 2;               // half width of the short average for local shifts
constexpr int kQueryStep = 2;               // every second point of a loop is measured against the other
constexpr double kTolerance = 0.01;         // distance that scores 0.5 on noise-free loops
constexpr double kNoiseWeight = 0.6;        // tolerance added per unit of noise
constexpr double kWhole = 1.09;             // noise per unit of the unexplained spread of a curve,
constexpr double kSpreadWhole = 1.8;        // and of one interpolated from fewer samples
constexpr double kFlatNoise = 1.2;          // weight of the noise on an axis of noise alone,
constexpr double kAloneShare = 1.6;         // whose spread is at most this times what a linear part leaves,
constexpr double kSpreadAloneShare = 2.2;   // and on curves interpolated from fewer samples
constexpr double kNoiseCap = 1.5;           // noise allowed for on an axis, share of its floor
constexpr double kSpreadShare = 0.05;       // residual at lag 1 below this share of the noise: spread
constexpr double kSpreadNoise = 2.5;        // weight of noise spread over several points
constexpr double kUnequalShare = 2.0;       // noise of one curve above 1 + this times the other's:
constexpr double kUnequalWeight = 1.5;      // erratic, counted with this weight
constexpr double kOutlierShare = 1.0;       // scatter of one curve above 1 + this times the other's:
constexpr double kOutlierWeight = 0.5;      // samples off the curve, counted with this weight
constexpr double kSteepness = 2.0;          // power of the distance ratio in the score
constexpr double kLocalTolerance = 0.05;    // local shift that scores 0.5 on noise-free loops
constexpr double kLocalNoiseWeight = 3.0;   // local tolerance added per unit of noise
constexpr double kFundamentalLimit = 25.0;  // distance of the fundamentals that scores 0.5,
constexpr double kSpreadLimit = 36.0;       // and on curves interpolated from fewer samples
constexpr double kHigherLimit = 70.0;       // distance of the other harmonics that scores 0.5
constexpr double kBranchLimit = 13.0;       // distance of a junction's branch levels that scores 0.5
constexpr double kHarmonicPower = 2.0;      // power of their ratios (but the branch levels'),
constexpr double kBranchPower = 0.75;       // power of the branch levels' ratio: a square of a shift
                                            // over its noise, so that one near the noise still ranks
                                            // above the same part's pairs
constexpr double kHarmonicCap = 1.9;        // and their largest (a score of 0.78)

constexpr double kContactLimit = 11.0;   // evidence of lost contact that scores 0.5 (power and cap
constexpr double kSpreadContact = 14.0;  // as the harmonics'), and on curves from fewer samples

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

double catmull_rom(double p0, double p1, double p2, double p3, double t)
{
    return p1 + 0.5 * t * (p2 - p0 + t * (2 * p0 - 5 * p1 + 4 * p2 - p3 + t * (3 * (p1 - p2) + p3 - p0)));
}

// The Catmull-Rom cubic of one coordinate through p1 and p2, and its value and first and second
// derivatives at t.
struct Cubic {
    double p1, a, b, c;

    Cubic(double p0, double p1_, double p2, double p3)
        : p1(p1_), a(0.5 * (p2 - p0)), b(p0 - 2.5 * p1_ + 2 * p2 - 0.5 * p3), c(1.5 * (p1_ - p2) + 0.5 * (p3 - p0))
    {
    }
    double value(double t) const { return p1 + t * (a + t * (b + t * c)); }
    double d1(double t) const { return a + t * (2 * b + 3 * t * c); }
    double d2(double t) const { return 2 * b + 6 * t * c; }
};

// kDense points evenly spaced along the closed loop (v/sv, c/sc), interpolated by Catmull-Rom
// splines through the given points.
void resample(const double* v, const double* c, int n, double sv, double sc, Loop& out)
{
    auto wrap = [n](int k) { return k < 0 ? k + n : (k >= n ? k - n : k); };  // |k| < 2 n
    const double fx = 1.0 / sv, fy = 1.0 / sc;
    auto x = [&](int k) { return v[wrap(k)] * fx; };
    auto y = [&](int k) { return c[wrap(k)] * fy; };
    thread_local std::vector<double> lengths;  // kept between calls: no allocation per call
    lengths.resize(static_cast<size_t>(n));
    double* length = lengths.data();
    auto segment = [v, c, fx, fy](int k, int j) {
        const double dx = (v[j] - v[k]) * fx, dy = (c[j] - c[k]) * fy;
        return std::sqrt(dx * dx + dy * dy);
    };
    for (int k = 0; k + 1 < n; ++k)  // two segments at a time
        length[k] = segment(k, k + 1);
    length[n - 1] = segment(n - 1, 0);
    double total = 0.0;
    for (int k = 0; k < n; ++k)
        total += length[k];
    if (!(total > kTiny)) {
        std::fill(out.x, out.x + kDense, x(0));
        std::fill(out.y, out.y + kDense, y(0));
        return;
    }
    const double step = total / kDense;
    int seg = 0;
    double seg_start = 0.0;  // arc length at the start of segment `seg`
    double seg_len = lengths[0];
    for (int m = 0; m < kDense; ++m) {
        const double s = m * step;
        while (seg_start + seg_len < s && seg < n - 1) {
            seg_start += seg_len;
            ++seg;
            seg_len = lengths[seg];
        }
        const double t = seg_len > kTiny ? std::clamp((s - seg_start) / seg_len, 0.0, 1.0) : 0.0;
        if (seg >= 1 && seg + 2 < n) {
            const double* pv = v + seg - 1;
            const double* pc = c + seg - 1;
            out.x[m] = catmull_rom(pv[0] * fx, pv[1] * fx, pv[2] * fx, pv[3] * fx, t);
            out.y[m] = catmull_rom(pc[0] * fy, pc[1] * fy, pc[2] * fy, pc[3] * fy, t);
        } else {
            out.x[m] = catmull_rom(x(seg - 1), x(seg), x(seg + 1), x(seg + 2), t);
            out.y[m] = catmull_rom(y(seg - 1), y(seg), y(seg + 1), y(seg + 2), t);
        }
    }
}

// Circular moving average of width 2 * half + 1 over `count` values (count <= kDense).
void smooth(double* a, int count, int half)
{
    const int width = 2 * half + 1;
    // the values from point -half on, around the loop and on for another window (half < count)
    double copy[3 * kDense];
    std::copy(a + count - half, a + count, copy);
    std::copy(a, a + count, copy + half);
    std::copy(a, a + half + 1, copy + half + count);
    double sum = 0.0;
    for (int k = 0; k < width; ++k)
        sum += copy[k];
    for (int k = 0; k < count; ++k) {
        a[k] = sum / width;
        sum += copy[k + width] - copy[k];
    }
}

constexpr int kCells = 16;  // cells of the search grid along the longer side of a loop's box

// The vertices of a loop sorted into square cells over their bounding box (kCells along its
// longer side), each cell's vertices in the order of the loop.
struct Grid {
    double x0, y0, inv;  // the box's lower corner; cells per unit (0: one cell)
    int columns, rows;
    int start[kCells * kCells + 1];  // of each cell in `vertex`
    int vertex[kDense];

    // Cell of a position along an axis, (position - corner) * inv; monotonic, so that every
    // vertex between two positions lies in the cells between theirs (0 for NaN, on one cell).
    static int cell(double t, int count) { return static_cast<int>(std::min(std::max(0.0, t), count - 1.0)); }
    int column(double x) const { return cell((x - x0) * inv, columns); }
    int row(double y) const { return cell((y - y0) * inv, rows); }
};

void sort_into_cells(const Loop& b, Grid& g)
{
    const auto [x_lo, x_hi] = std::minmax_element(b.x, b.x + kDense);
    const auto [y_lo, y_hi] = std::minmax_element(b.y, b.y + kDense);
    g.x0 = *x_lo;
    g.y0 = *y_lo;
    const double side = std::max(*x_hi - *x_lo, *y_hi - *y_lo), inv = kCells / side;
    g.inv = side > 0.0 && std::isfinite(inv) ? inv : 0.0;
    auto count = [&g](double extent) {
        return g.inv > 0.0 ? std::min(kCells, static_cast<int>(extent * g.inv) + 1) : 1;
    };
    g.columns = count(*x_hi - *x_lo);
    g.rows = count(*y_hi - *y_lo);
    const int cells = g.columns * g.rows;
    int of[kDense];
    std::fill(g.start, g.start + cells + 1, 0);
    for (int k = 0; k < kDense; ++k) {
        of[k] = g.row(b.y[k]) * g.columns + g.column(b.x[k]);
        ++g.start[of[k] + 1];
    }
    for (int c = 0; c < cells; ++c)
        g.start[c + 1] += g.start[c];
    int next[kCells * kCells];
    std::copy(g.start, g.start + cells, next);
    for (int k = 0; k < kDense; ++k)
        g.vertex[next[of[k]]++] = k;
}

// Offset (ox, oy) from the closest point of the closed polygon `b` to (px, py). The nearest vertex
// lies no farther than the vertices at `near` (the nearest to the previous point: the points
// follow a loop, so they are close): it is sought in the cells of the grid that that reach
// covers on each axis (widened beyond rounding, so that no vertex as near is left out), of
// equally near vertices the first of the loop; `near` becomes the nearest vertex. The two
// segments at it are then measured exactly (the vertices are evenly spaced, so the closest point
// lies on one of them).
void offset(double px, double py, const Loop& b, const Grid& grid, int& near, double& ox, double& oy)
{
    auto d2 = [px, py](double x, double y) { return (px - x) * (px - x) + (py - y) * (py - y); };
    double reach2 = d2(b.x[near], b.y[near]);
    for (int side = 1; side <= kQueryStep; ++side) {
        const int before = near - side < 0 ? near - side + kDense : near - side;
        const int after = near + side >= kDense ? near + side - kDense : near + side;
        reach2 = std::min({reach2, d2(b.x[before], b.y[before]), d2(b.x[after], b.y[after])});
    }
    const double reach = std::sqrt(reach2) * (1.0 + 1e-9) + 1e-150;  // beyond a square that underflows
    const double rx = reach + 1e-15 * std::fabs(px), ry = reach + 1e-15 * std::fabs(py);
    const int c_lo = grid.column(px - rx), c_hi = grid.column(px + rx);
    const int r_lo = grid.row(py - ry), r_hi = grid.row(py + ry);
    int nearest = 0;
    double best = std::numeric_limits<double>::infinity();
    for (int r = r_lo; r <= r_hi; ++r) {
        const int* first = grid.vertex + grid.start[r * grid.columns + c_lo];
        const int* last = grid.vertex + grid.start[r * grid.columns + c_hi + 1];
        for (const int* v = first; v < last; ++v) {
            const double e = d2(b.x[*v], b.y[*v]);
            if (e < best || (e == best && *v < nearest)) {
                best = e;
                nearest = *v;
            }
        }
    }
    near = nearest;
    // the nearer of the two segments at the nearest vertex, as segment `seg` and position t
    int seg = nearest;
    double t = 0.0;
    double closest = best;
    for (int side : {kDense - 1, 1}) {
        const int j = nearest + side >= kDense ? nearest + side - kDense : nearest + side;
        const double dx = b.x[j] - b.x[nearest], dy = b.y[j] - b.y[nearest];
        const double l2 = dx * dx + dy * dy;
        if (!(l2 > kTiny))
            continue;
        const double ex0 = px - b.x[nearest], ey0 = py - b.y[nearest];
        const double u = std::clamp((ex0 * dx + ey0 * dy) / l2, 0.0, 1.0);
        const double ex = ex0 - u * dx, ey = ey0 - u * dy;
        if (ex * ex + ey * ey < closest) {
            closest = ex * ex + ey * ey;
            seg = side == 1 ? nearest : j;
            t = side == 1 ? u : 1.0 - u;
        }
    }
    // refined on the cubic through the vertices, which a chord cuts short on a bend
    const int i0 = seg == 0 ? kDense - 1 : seg - 1, i1 = seg, i2 = seg + 1 >= kDense ? seg + 1 - kDense : seg + 1,
              i3 = seg + 2 >= kDense ? seg + 2 - kDense : seg + 2;
    const Cubic cx(b.x[i0], b.x[i1], b.x[i2], b.x[i3]), cy(b.y[i0], b.y[i1], b.y[i2], b.y[i3]);
    for (int step = 0; step < 2; ++step) {
        const double x = cx.value(t), dx = cx.d1(t), ddx = cx.d2(t);
        const double y = cy.value(t), dy = cy.d1(t), ddy = cy.d2(t);
        const double f = (x - px) * dx + (y - py) * dy;
        const double df = dx * dx + dy * dy + (x - px) * ddx + (y - py) * ddy;
        if (!(df > kTiny))
            break;
        t = std::clamp(t - f / df, 0.0, 1.0);
    }
    const double x = cx.value(t), y = cy.value(t);
    ox = px - x;
    oy = py - y;
}

// Distance of loop `a` from loop `b`. `mean`: the offsets of a's points from b, averaged along a
// over about a third of the loop (noise cancels, a steady shift stays), as the root mean square of
// their lengths. `local`: the largest of the offsets averaged over a short stretch (a shift that a
// knee, a breakdown or a lost sample makes on a small part of the loop, which the long average
// thins out).
struct Distance {
    double mean, local;
};

Distance distance(const Loop& a, const Loop& b)
{
    constexpr int queries = kDense / kQueryStep;
    double ox[queries], oy[queries];
    Grid grid;
    sort_into_cells(b, grid);
    int near = 0;
    for (int m = 0; m < queries; ++m)
        offset(a.x[m * kQueryStep], a.y[m * kQueryStep], b, grid, near, ox[m], oy[m]);
    double lx[queries], ly[queries];
    std::copy(ox, ox + queries, lx);
    std::copy(oy, oy + queries, ly);
    smooth(lx, queries, kLocalHalf / kQueryStep);
    smooth(ly, queries, kLocalHalf / kQueryStep);
    smooth(ox, queries, kOffsetHalf / kQueryStep);
    smooth(oy, queries, kOffsetHalf / kQueryStep);
    double sum = 0.0, local = 0.0;
    for (int m = 0; m < queries; ++m) {
        sum += ox[m] * ox[m] + oy[m] * oy[m];
        local = std::max(local, lx[m] * lx[m] + ly[m] * ly[m]);
    }
    return {std::sqrt(sum / queries), std::sqrt(local)};
}

// Residual of each point of one coordinate of a curve from the cubic through its neighbours at
// 1 and 2 times `lag` in point order, the 25th percentile of its size in units of `scale`, as the
// standard deviation of noise that would leave it: a smooth probe response follows the cubic
// closely, noise correlated over fewer than `lag` points leaves it at 1.39 times its deviation,
// and the low quantile keeps the bends of knees from counting as noise. `high`: the same from the
// 90th percentile, the scatter, which samples taken off the curve (lost contact) raise.
double residual_sigma(const double* a, int n, int lag, double scale, std::vector<double>& r, double* high = nullptr)
{
    auto residual = [a, lag](int k, auto at) {
        return std::fabs(a[k] - (4.0 * (at(k - lag) + at(k + lag)) - (at(k - 2 * lag) + at(k + 2 * lag))) / 6.0);
    };
    auto wrapped = [a, n](int k) { return a[k < 0 ? k + n : (k >= n ? k - n : k)]; };  // 4 * lag < n
    auto inside = [a](int k) { return a[k]; };
    const int lo = std::min(2 * lag, n), hi = std::max(lo, n - 2 * lag);  // the points of no wrapping
    for (int k = 0; k < lo; ++k)
        r[k] = residual(k, wrapped);
    for (int k = lo; k < hi; ++k)
        r[k] = residual(k, inside);
    for (int k = hi; k < n; ++k)
        r[k] = residual(k, wrapped);
    const auto end = r.begin() + n;
    const auto q = r.begin() + n / 4;
    std::nth_element(r.begin(), q, end);
    const double low = *q;
    if (high) {
        const auto h = r.begin() + (9 * n) / 10;
        std::nth_element(q, h, end);
        *high = *h / (1.645 * 1.394 * scale);  // the 90th percentile of |N(0, s)| is 1.645 s
    }
    return low / (0.3186 * 1.394 * scale);  // the 25th percentile of |N(0, s)| is 0.3186 s
}

// Noise of one coordinate of a curve in units of `scale`, measured at a lag of 1/20 of its points.
// `spread` tells a curve interpolated from fewer samples: it follows its own piecewise cubic at
// lag 1 (the residual there vanishes), and its noise, spread over several points, averages out
// less along the loop and counts kSpreadNoise times.
double noise_sigma(const double* a, int n, double scale, std::vector<double>& r, bool& spread, double& scatter)
{
    spread = false;
    scatter = 0.0;
    if (n < 9)
        return 0.0;
    const double sigma = residual_sigma(a, n, std::max(1, std::min(n / 20, (n - 1) / 4)), scale, r, &scatter);
    // The 25th percentile at lag 1 lies below the limit where more than n / 4 residuals do: they
    // are counted instead of selected, the scale applied to each as to the percentile. All of them
    // are counted (a count past n / 4, or short of it by more than the points left, stays so), the
    // points inside the curve in a loop without branches.
    const double limit = kSpreadShare * sigma, unit = 0.3186 * 1.394 * scale;
    auto below = [a, unit, limit](int k, double x) { return std::fabs(a[k] - x) / unit < limit; };
    double count = 0.0;  // whole numbers, exact; a double lets the loop run two points at a time
    for (int k = 2; k + 2 < n; ++k)
        count += below(k, (4.0 * (a[k - 1] + a[k + 1]) - (a[k - 2] + a[k + 2])) / 6.0) ? 1.0 : 0.0;
    for (int k : {0, 1, n - 2, n - 1}) {
        const int p1 = k == 0 ? n - 1 : k - 1, p2 = k <= 1 ? k + n - 2 : k - 2;
        const int n1 = k + 1 == n ? 0 : k + 1, n2 = k + 2 >= n ? k + 2 - n : k + 2;
        count += below(k, (4.0 * (a[p1] + a[n1]) - (a[p2] + a[n2])) / 6.0) ? 1.0 : 0.0;
    }
    spread = count > n / 4;
    return sigma;
}

// Spread of one coordinate of a curve about its mean (`total`) and about what a linear part's
// response explains (`rest`): the least-squares fit of a constant, the other coordinate and its
// change along the curve (in phase and in quadrature with the drive); root mean squares in units of
// `scale`, over the inner points.
struct Unexplained {
    double total, rest;
};

Unexplained unexplained_rms(const double* a, const double* other, int n, double scale)
{
    if (n < 8)
        return {0.0, 0.0};
    // normal equations of a ~ p0 + p1 * other[k] + p2 * (other[k + 1] - other[k - 1]), inner points
    double m[3][3] = {}, r[3] = {}, aa = 0.0;
    for (int k = 1; k + 1 < n; ++k) {
        const double f[3] = {1.0, other[k], other[k + 1] - other[k - 1]};
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j)
                m[i][j] += f[i] * f[j];
            r[i] += f[i] * a[k];
        }
        aa += a[k] * a[k];
    }
    // Cholesky solution; a degenerate fit (the other coordinate constant) keeps the terms it can
    double l[3][3] = {}, y[3] = {}, fit = 0.0;
    for (int i = 0; i < 3; ++i) {
        double d = m[i][i];
        for (int k = 0; k < i; ++k)
            d -= l[i][k] * l[i][k];
        if (!(d > 1e-12 * (m[i][i] + kTiny))) {
            for (int j = i; j < 3; ++j)
                l[j][i] = 0.0;
            continue;
        }
        l[i][i] = std::sqrt(d);
        for (int j = i + 1; j < 3; ++j) {
            double e = m[j][i];
            for (int k = 0; k < i; ++k)
                e -= l[j][k] * l[i][k];
            l[j][i] = e / l[i][i];
        }
        double e = r[i];
        for (int k = 0; k < i; ++k)
            e -= l[i][k] * y[k];
        y[i] = e / l[i][i];
        fit += y[i] * y[i];
    }
    const int inner = n - 2;
    const double mean_part = r[0] * r[0] / m[0][0];
    return {std::sqrt(std::max(0.0, aa - mean_part) / (inner - 1)) / scale,
            std::sqrt(std::max(0.0, aa - fit) / (inner - 3)) / scale};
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
    smooth(a.x, kDense, kSmoothHalf);
    smooth(a.y, kDense, kSmoothHalf);
    smooth(b.x, kDense, kSmoothHalf);
    smooth(b.y, kDense, kSmoothHalf);
    const double fx = 1.0 / axis_scale(a.x, b.x, g_min_v / sv);
    const double fy = 1.0 / axis_scale(a.y, b.y, g_min_c / sc);
    for (int k = 0; k < kDense; ++k) {
        a.x[k] *= fx;
        b.x[k] *= fx;
        a.y[k] *= fy;
        b.y[k] *= fy;
    }
    const Distance ab = distance(a, b), ba = distance(b, a);
    // noise of each curve on each axis, in the units of the scaled loops
    std::vector<double> r(static_cast<size_t>(std::max(count_1, count_2)));
    bool sxa, sxb, sya, syb;
    double hxa, hxb, hya, hyb;
    const double xa = noise_sigma(voltages_1, count_1, sv, r, sxa, hxa) * fx;
    const double xb = noise_sigma(voltages_2, count_2, sv, r, sxb, hxb) * fx;
    const double ya = noise_sigma(currents_1, count_1, sc, r, sya, hya) * fy;
    const double yb = noise_sigma(currents_2, count_2, sc, r, syb, hyb) * fy;
    auto spread = [](bool s) { return s ? kSpreadNoise : 1.0; };
    // An axis on which both curves stay within the floor and on which a linear part's response
    // explains little of either carries noise alone (the current of the probe in the air, the
    // voltage of a short). There the quantile above, from a few independent residuals, often
    // measures the noise low: it is measured also on all the points, after that response is taken
    // off, the smaller of the two curves' (the same measurer gives both the same noise), and the
    // larger counts. The offsets of two lines of noise are noise in full, on every point:
    // kFlatNoise times the noise that the tolerance allows.
    auto noise_alone = [&](bool flat, const double* a1, const double* o1, const double* a2, const double* o2,
                           double scale, double f, bool spread_1, bool spread_2) {
        if (!flat)
            return 0.0;
        const Unexplained u1 = unexplained_rms(a1, o1, count_1, scale), u2 = unexplained_rms(a2, o2, count_2, scale);
        if (u1.total > (spread_1 ? kSpreadAloneShare : kAloneShare) * u1.rest ||
            u2.total > (spread_2 ? kSpreadAloneShare : kAloneShare) * u2.rest)
            return 0.0;
        return f * std::min(u1.rest * (spread_1 ? kSpreadWhole : kWhole), u2.rest * (spread_2 ? kSpreadWhole : kWhole));
    };
    const double whole_x =
        noise_alone(g_min_v / sv * fx >= 1.0 - 1e-9, voltages_1, currents_1, voltages_2, currents_2, sv, fx, sxa, sxb);
    const double whole_y =
        noise_alone(g_min_c / sc * fy >= 1.0 - 1e-9, currents_1, voltages_1, currents_2, voltages_2, sc, fy, sya, syb);
    auto counted = [&](double sigma, bool spread_noise, double whole_axis) {
        const double s = sigma * spread(spread_noise);
        return whole_axis > 0.0 ? kFlatNoise * std::max(s, whole_axis) : s;
    };
    const double nxa = counted(xa, sxa, whole_x), nxb = counted(xb, sxb, whole_x);
    const double nya = counted(ya, sya, whole_y), nyb = counted(yb, syb, whole_y);
    // Noise up to a share of the floor on each axis widens the tolerance. Beyond that share, and
    // where one curve is much noisier than the other (both come from the same measurer at the
    // same settings, so a much noisier one has lost contact on part of its samples), it is
    // erratic contact and a difference; a curve compared with itself thus scores 0 whatever the
    // floors.
    const double cap_x = kNoiseCap * g_min_v / sv * fx, cap_y = kNoiseCap * g_min_c / sc * fy;
    auto allowed = [](double s, double cap) { return std::min(s, cap) * std::min(s, cap); };
    auto erratic = [](double a, double b, double cap) {
        const double beyond = std::fabs(std::max(0.0, a - cap) - std::max(0.0, b - cap));
        const double unequal = kUnequalWeight * (std::fabs(a - b) - kUnequalShare * std::min(a, b));
        return std::max({beyond, unequal, 0.0});
    };
    const double noise =
        std::sqrt(allowed(nxa, cap_x) + allowed(nxb, cap_x) + allowed(nya, cap_y) + allowed(nyb, cap_y));
    // Where one curve scatters much more than the other (the knees of both are the same), samples
    // of it were taken off the curve.
    auto outliers = [](double a, double b) {
        return kOutlierWeight * std::max(0.0, std::fabs(a - b) - kOutlierShare * std::min(a, b));
    };
    const double excess =
        std::sqrt(std::pow(erratic(xa, xb, cap_x), 2) + std::pow(erratic(ya, yb, cap_y), 2) +
                  std::pow(outliers(hxa * fx, hxb * fx), 2) + std::pow(outliers(hya * fy, hyb * fy), 2));
    const double mean_ratio = (0.5 * (ab.mean + ba.mean) + excess) / (kTolerance + kNoiseWeight * noise);
    const double local_ratio = (std::max(ab.local, ba.local) + excess) / (kLocalTolerance + kLocalNoiseWeight * noise);
    double ratio = std::max(mean_ratio, local_ratio);
    if (count_1 == count_2) {
        const double alone_noise[2] = {whole_x, whole_y};
        const bool spread_any = sxa || sya || sxb || syb;
        thread_local daltic::Scaled scaled;  // kept between calls: no allocation per call
        daltic::scale_curves(voltages_1, currents_1, voltages_2, currents_2, count_1, fx / sv, fy / sc, scaled);
        const daltic::Harmonics h = daltic::compare_harmonics(scaled, spread_any, alone_noise);
        // The harmonics lift a difference near the noise to a clear fail; the size and order of
        // gross differences (which of several samples is the closest) stay the loop distance's.
        if (h.valid)
            ratio = std::max(
                ratio,
                std::min(
                    kHarmonicCap,
                    std::max({std::pow(h.fundamental / (spread_any ? kSpreadLimit : kFundamentalLimit), kHarmonicPower),
                              std::pow(h.higher / kHigherLimit, kHarmonicPower),
                              std::pow(h.branch / kBranchLimit, kBranchPower)})));
        // samples of one curve taken without contact, beside the other curve; left out where the
        // harmonics are on curves of as many samples as points (not one period of them), while on
        // curves from fewer samples the period is sought again (lost samples take the curves far
        // from a sine), and where the score already stands beyond what it can add
        const double noise_of[4] = {xa, ya, xb, yb};
        const double lost = (h.valid || spread_any) && ratio < kHarmonicCap
                                ? daltic::contact_difference(scaled, noise_of, spread_any)
                                : -1.0;
        if (lost > 0.0)
            ratio = std::max(
                ratio,
                std::min(kHarmonicCap, std::pow(lost / (spread_any ? kSpreadContact : kContactLimit), kHarmonicPower)));
    }
    const double x = std::pow(ratio, kSteepness);
    return x / (1.0 + x);
}

}  // extern "C"
