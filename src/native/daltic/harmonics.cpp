// Harmonics of a curve: the measurers sample one period, evenly in time, from a random start
// phase, so the curve is a sum of harmonics of the drive in point order. The period is the point
// count, except on curves a measurer interpolated from fewer samples, which leave a gap between
// their last point and their first: there it is sought from the fundamental. A constant, the
// fundamental and the harmonics are then fitted by least squares, on both axes of both curves at
// once (they share the sample times and so the normal equations).

#include "harmonics.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

namespace daltic {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kHarmonics = 9;               // harmonics fitted and compared
constexpr int kSpreadHarmonics = 2;         // on curves interpolated from fewer samples
constexpr int kBasis = 2 * kHarmonics + 1;  // a constant, a cosine and a sine per harmonic
constexpr int kEdge = 2;                    // points left out at each end (the measurers' circular
                                            // smoothing joins the ends across the gap)
constexpr double kJoin = 2.0;               // join of the ends beyond this many of the largest step: open
constexpr int kMinPoints = 4 * kBasis;      // fewer points: no harmonics compared
constexpr double kShortest = 0.95;          // period searched, in points of the curve
constexpr double kLongest = 1.35;
constexpr int kGrid = 9;             // periods tried before the refinement
constexpr int kRefine = 6;           // steps of the parabolic refinement
constexpr double kSineShare = 0.97;  // share of an axis's variance in its fundamental for the search
// Noise of a coefficient over the variance of the fit's residual per point: the 5-point average of
// the measurers keeps the noise at the low harmonics and leaves little of it to the residual. For
// curves of as many samples as points (kHarmonics fitted) and for curves interpolated from a
// fifth of that (kSpreadHarmonics fitted).
constexpr double kPlainNoise = 16.3;
constexpr double kSpreadNoise = 10.5;
constexpr double kAloneNoise = 5.9;         // least noise of a coefficient per unit of the square of the
                                            // noise of an axis of noise alone (0.6 of the median of the two)
constexpr double kFloor = 0.004;            // coefficient noise assumed on noise-free curves
constexpr double kValueShare = 0.03;        // share of a higher harmonic that values within tolerance move
constexpr double kFundamentalShare = 0.04;  // change of the fundamentals that values within tolerance make
constexpr double kClearSignal = 5.0;        // fundamental over its noise that shows the change of an axis
constexpr double kJunctionOffset = 0.03;    // constant of both curves on an axis that shows a junction
constexpr double kConducting = 0.3;         // share of a branch's peak current that counts fully
constexpr double kKeptNoise = 0.5;          // share of an axis's noise kept where the misfit is taken off
constexpr double kMisfitMargin = 0.1;       // covariance the noises may make, share of the noise of v + rho c
constexpr double kTiny = 1e-300;

using Series = const double*;  // one coordinate of one curve, scaled, in point order

// Energy of the least-squares fit of a constant and the fundamental at `w` radians per point,
// summed over the series (points kEdge .. n - kEdge - 1 of each).
double fundamental_energy(const Series* s, int count, int n, double w)
{
    double sc = 0, ss = 0, scc = 0, scs = 0, s1 = 0;
    double p0[4] = {0, 0, 0, 0}, pc[4] = {0, 0, 0, 0}, ps[4] = {0, 0, 0, 0};
    double c = std::cos(w * kEdge), sn = std::sin(w * kEdge);
    const double cw = std::cos(w), sw = std::sin(w);
    for (int j = kEdge; j < n - kEdge; ++j) {
        s1 += 1;
        sc += c;
        ss += sn;
        scc += c * c;
        scs += c * sn;
        for (int q = 0; q < count; ++q) {
            const double x = s[q][j];
            p0[q] += x;
            pc[q] += x * c;
            ps[q] += x * sn;
        }
        const double next = c * cw - sn * sw;
        sn = sn * cw + c * sw;
        c = next;
    }
    const double sss = s1 - scc;
    // inverse of the symmetric 3 x 3 matrix [[s1, sc, ss], [sc, scc, scs], [ss, scs, sss]]
    const double a00 = scc * sss - scs * scs, a01 = ss * scs - sc * sss, a02 = sc * scs - ss * scc;
    const double a11 = s1 * sss - ss * ss, a12 = sc * ss - s1 * scs, a22 = s1 * scc - sc * sc;
    const double det = s1 * a00 + sc * a01 + ss * a02;
    if (!(std::fabs(det) > kTiny))
        return 0.0;
    double energy = 0.0;
    for (int q = 0; q < count; ++q) {
        const double x = p0[q], y = pc[q], z = ps[q];
        energy += (a00 * x * x + a11 * y * y + a22 * z * z + 2 * (a01 * x * y + a02 * x * z + a12 * y * z)) / det;
    }
    return energy;
}

// The frequency (radians per point) of the strongest fundamental in the searched range, or 0 where
// the strongest lies at an end of it (no period of the curves there).
double find_frequency(const Series* s, int count, int n)
{
    const double lo = 2 * kPi / (kLongest * n), hi = 2 * kPi / (kShortest * n);
    double w[kGrid], e[kGrid];
    int best = 0;
    for (int k = 0; k < kGrid; ++k) {
        w[k] = lo + (hi - lo) * k / (kGrid - 1);
        e[k] = fundamental_energy(s, count, n, w[k]);
        if (e[k] > e[best])
            best = k;
    }
    if (best == 0 || best == kGrid - 1)
        return 0.0;
    double a = w[best - 1], b = w[best], c = w[best + 1];
    double fa = e[best - 1], fb = e[best], fc = e[best + 1];
    for (int step = 0; step < kRefine; ++step) {
        const double p = (b - a) * (fb - fc), q = (b - c) * (fb - fa);
        const double den = 2 * (p - q);
        double x = std::fabs(den) > kTiny ? b - ((b - a) * p - (b - c) * q) / den : 0.0;
        if (!(x > a && x < c) || x == b)
            x = b - a > c - b ? 0.5 * (a + b) : 0.5 * (b + c);
        const double fx = fundamental_energy(s, count, n, x);
        if (fx > fb) {
            (x < b ? c : a) = b;
            (x < b ? fc : fa) = fb;
            b = x;
            fb = fx;
        } else {
            (x < b ? a : c) = x;
            (x < b ? fa : fc) = fx;
        }
    }
    return b;
}

struct Fit {
    double coef[4][kBasis];
    double residual[4];       // variance of the residual of each series
    double variance[kBasis];  // diagonal of the inverse normal matrix
};

// The basis of the fit at the points of a curve, row by row: 1, then the cosine and the sine of
// each harmonic, stepped from one point to the next by rotation (one table of them serves every
// curve of the same point count, so every fit at that count sees the same values).
class BasisRows {
public:
    BasisRows(double w, int harmonics, int first) : harmonics_(harmonics)
    {
        for (int k = 1; k <= harmonics; ++k) {
            cm_[k] = std::cos(k * w * first);
            sm_[k] = std::sin(k * w * first);
            step_c_[k] = std::cos(k * w);
            step_s_[k] = std::sin(k * w);
        }
    }

    // the next `count` rows of 2 * harmonics + 1 values each into `rows`
    void fill(double* rows, int count)
    {
        const int basis = 2 * harmonics_ + 1;
        for (int j = 0; j < count; ++j) {
            double* row = rows + j * basis;
            row[0] = 1.0;
            for (int k = 1; k <= harmonics_; ++k) {
                row[2 * k - 1] = cm_[k];
                row[2 * k] = sm_[k];
            }
            for (int k = 1; k <= harmonics_; ++k) {
                const double next = cm_[k] * step_c_[k] - sm_[k] * step_s_[k];
                sm_[k] = sm_[k] * step_c_[k] + cm_[k] * step_s_[k];
                cm_[k] = next;
            }
        }
    }

private:
    int harmonics_;
    double cm_[kHarmonics + 1], sm_[kHarmonics + 1], step_c_[kHarmonics + 1], step_s_[kHarmonics + 1];
};

// Adds the projections of `count` points of each series (from `first` on) on the basis rows to
// `proj`, and their squares to `square`, point by point in order.
template <int basis>
void project(const Series* s, int series, int first, int count, const double* rows, double (*proj)[kBasis],
             double* square)
{
    for (int q = 0; q < series; ++q) {
        const double* x = s[q] + first;
        double sum[basis], sq = square[q];
        std::copy(proj[q], proj[q] + basis, sum);
        for (int j = 0; j < count; ++j) {
            const double xj = x[j];
            const double* row = rows + j * basis;
            sq += xj * xj;
            for (int i = 0; i < basis; ++i)
                sum[i] += xj * row[i];
        }
        std::copy(sum, sum + basis, proj[q]);
        square[q] = sq;
    }
}

constexpr int kTablePoints = 4096;  // longest curve whose basis table is kept between calls
constexpr int kBlockRows = 256;     // rows made at a time for longer curves and other periods

// Least-squares fit of the constant and the first `harmonics` harmonics at `w` to each series,
// over all points where they are one period (`whole`, w = 2 pi / n: the basis is orthogonal
// there), else over all but kEdge at each end. False where the normal equations are singular.
bool fit_harmonics(const Series* s, int count, int n, double w, int harmonics, bool whole, Fit& fit)
{
    const int basis = 2 * harmonics + 1, m_max = 2 * harmonics;
    const int first = whole ? 0 : kEdge, points = whole ? n : n - 2 * kEdge;
    double proj[4][kBasis] = {}, square[4] = {};
    auto add = [&](int from, int rows_count, const double* rows) {
        if (basis == kBasis)
            project<kBasis>(s, count, first + from, rows_count, rows, proj, square);
        else
            project<2 * kSpreadHarmonics + 1>(s, count, first + from, rows_count, rows, proj, square);
    };
    // The table of one period of n points, kept for the next curves of as many points.
    struct Table {
        int n = 0, harmonics = 0;
        double w = 0.0;
        std::vector<double> rows;
    };
    thread_local Table table;
    if (whole && n <= kTablePoints) {
        if (table.n != n || table.harmonics != harmonics || table.w != w) {
            table.rows.resize(static_cast<size_t>(n) * basis);
            BasisRows(w, harmonics, first).fill(table.rows.data(), n);
            table.n = n;
            table.harmonics = harmonics;
            table.w = w;
        }
        add(0, points, table.rows.data());
    } else {
        thread_local std::vector<double> block(static_cast<size_t>(kBlockRows) * kBasis);
        BasisRows rows(w, harmonics, first);
        for (int from = 0; from < points; from += kBlockRows) {
            const int rows_count = std::min(kBlockRows, points - from);
            rows.fill(block.data(), rows_count);
            add(from, rows_count, block.data());
        }
    }
    if (whole) {
        for (int q = 0; q < count; ++q) {
            double explained = 0.0;
            for (int i = 0; i < basis; ++i) {
                fit.coef[q][i] = proj[q][i] * (i == 0 ? 1.0 : 2.0) / n;
                explained += fit.coef[q][i] * proj[q][i];
            }
            fit.residual[q] = std::max(0.0, square[q] - explained) / (n - basis);
        }
        for (int i = 0; i < basis; ++i)
            fit.variance[i] = (i == 0 ? 1.0 : 2.0) / n;
        return true;
    }
    // sums of cos(m w j) and sin(m w j) over the points, as geometric series
    double csum[2 * kHarmonics + 1], ssum[2 * kHarmonics + 1];
    for (int m = 0; m <= m_max; ++m) {
        using Complex = std::complex<double>;
        const Complex z = std::polar(1.0, m * w);
        const Complex sum = std::abs(1.0 - z) > 1e-9
                                ? std::polar(1.0, m * w * first) * (1.0 - std::polar(1.0, m * w * points)) / (1.0 - z)
                                : Complex(points * std::cos(m * w * first), points * std::sin(m * w * first));
        csum[m] = sum.real();
        ssum[m] = sum.imag();
    }
    // normal matrix from the sums of cos(m w j) and sin(m w j)
    auto sin_sum = [&](int m) { return m < 0 ? -ssum[-m] : ssum[m]; };
    double g[kBasis][kBasis];
    g[0][0] = csum[0];
    for (int k = 1; k <= harmonics; ++k) {
        g[0][2 * k - 1] = g[2 * k - 1][0] = csum[k];
        g[0][2 * k] = g[2 * k][0] = ssum[k];
        for (int l = 1; l <= harmonics; ++l) {
            const double cd = csum[std::abs(k - l)], cs = csum[k + l];
            g[2 * k - 1][2 * l - 1] = 0.5 * (cd + cs);
            g[2 * k][2 * l] = 0.5 * (cd - cs);
            g[2 * k - 1][2 * l] = g[2 * l][2 * k - 1] = 0.5 * (ssum[k + l] - sin_sum(k - l));
        }
    }
    // Cholesky factor, lower triangle
    double l[kBasis][kBasis] = {};
    for (int i = 0; i < basis; ++i)
        for (int j = 0; j <= i; ++j) {
            double sum = g[i][j];
            for (int k = 0; k < j; ++k)
                sum -= l[i][k] * l[j][k];
            if (i == j) {
                if (!(sum > 1e-9 * csum[0]))
                    return false;
                l[i][i] = std::sqrt(sum);
            } else {
                l[i][j] = sum / l[j][j];
            }
        }
    for (int q = 0; q < count; ++q) {
        double y[kBasis];
        for (int i = 0; i < basis; ++i) {
            double sum = proj[q][i];
            for (int k = 0; k < i; ++k)
                sum -= l[i][k] * y[k];
            y[i] = sum / l[i][i];
        }
        for (int i = basis - 1; i >= 0; --i) {
            double sum = y[i];
            for (int k = i + 1; k < basis; ++k)
                sum -= l[k][i] * fit.coef[q][k];
            fit.coef[q][i] = sum / l[i][i];
        }
        double explained = 0.0;
        for (int i = 0; i < basis; ++i)
            explained += fit.coef[q][i] * proj[q][i];
        fit.residual[q] = std::max(0.0, square[q] - explained) / std::max(1.0, csum[0] - basis);
    }
    // diagonal of the inverse: column sums of the squared inverse factor
    double inv[kBasis][kBasis] = {};
    for (int c = 0; c < basis; ++c)
        for (int i = c; i < basis; ++i) {
            double sum = i == c ? 1.0 : 0.0;
            for (int k = c; k < i; ++k)
                sum -= l[i][k] * inv[k][c];
            inv[i][c] = sum / l[i][i];
        }
    for (int c = 0; c < basis; ++c) {
        double sum = 0.0;
        for (int i = c; i < basis; ++i)
            sum += inv[i][c] * inv[i][c];
        fit.variance[c] = sum;
    }
    return true;
}

// Whether every series joins its end to its start as closely as its other points follow each
// other (one period of samples). The circular smoothing of the measurers spreads a jump at the
// join over the points next to it, so the step across them is set against the largest step
// elsewhere over as many points.
bool closed(const Series* s, int count, int n)
{
    constexpr int span = 2 * kEdge + 1;
    for (int q = 0; q < count; ++q) {
        double step = 0.0;
        for (int j = kEdge + span; j < n - kEdge; ++j)
            step = std::max(step, std::fabs(s[q][j] - s[q][j - span]));
        if (std::fabs(s[q][kEdge] - s[q][n - 1 - kEdge]) > kJoin * step)
            return false;
    }
    return true;
}

// The part of a difference `d` beyond the share of the sizes `a` and `b` that values within
// tolerance move.
double beyond_share(double d, double a, double b)
{
    const double allowed = kValueShare * 0.5 * (std::fabs(a) + std::fabs(b));
    return std::fabs(d) > allowed ? std::fabs(d) - allowed : 0.0;
}

constexpr int kTemplate = 72;  // times per period at which a branch's weight is set

// cos and sin of 2 pi m / kTemplate, m = 0 .. kTemplate - 1
struct Circle {
    double cos[kTemplate], sin[kTemplate];
};
const Circle& template_circle()
{
    static const Circle circle = [] {
        Circle c;
        for (int m = 0; m < kTemplate; ++m) {
            c.cos[m] = std::cos(2 * kPi * m / kTemplate);
            c.sin[m] = std::sin(2 * kPi * m / kTemplate);
        }
        return c;
    }();
    return circle;
}

// Distance of the levels of a junction's two branches on the curves' fitted harmonics, the larger
// of the two. A branch is weighted by how far into conduction the mean current of both curves
// (the second shifted to the first) is on its side of the period that the current's fundamental
// splits it into: where the junction does not conduct, v follows the drive whatever its values.
// Both curves hold v + R i to the drive, a sine, at every sample: the constant and the higher
// harmonics of v + rho c vanish, which gives rho (R on the scaled axes) from the fits, and any
// difference between two parts at the same drive lies along the load line (1, -1 / rho). The two
// axes' differences of a level are taken together as one shift along it, each weighted by its
// noise; what lies across the load line is noise alone.
double branch_distance(const Fit& fit, int harmonics, double phase, const double* noise, double cross)
{
    // the coefficients as complex amplitudes a + i b of e^(ikt), the second curve's shifted to the first
    double re[4][kHarmonics + 1], im[4][kHarmonics + 1];
    for (int q = 0; q < 4; ++q)
        for (int k = 1; k <= harmonics; ++k) {
            const double c = fit.coef[q][2 * k - 1], s = -fit.coef[q][2 * k];
            const double turn = q < 2 ? 0.0 : k * phase, ct = std::cos(turn), st = std::sin(turn);
            re[q][k] = c * ct - s * st;
            im[q][k] = c * st + s * ct;
        }
    double num = 0.0, den = 0.0;
    for (int q : {0, 2}) {
        num += fit.coef[q][0] * fit.coef[q + 1][0];
        den += fit.coef[q + 1][0] * fit.coef[q + 1][0];
        for (int k = 2; k <= harmonics; ++k) {
            num += 0.5 * (re[q][k] * re[q + 1][k] + im[q][k] * im[q + 1][k]);
            den += 0.5 * (re[q + 1][k] * re[q + 1][k] + im[q + 1][k] * im[q + 1][k]);
        }
    }
    const double rho = den > kTiny ? -num / den : 0.0;
    // v + rho c is the drive, a sine: the shape the harmonics leave in the residual of v is that of
    // rho c with the sign turned, so it shows as a negative covariance of the two residuals, while
    // their noises are independent. That shape is no noise: taken off both axes' noise, as far as
    // it stands beyond what the noises' own covariance makes of it.
    double noise_v = noise[0], noise_c = noise[1];
    if (rho > 0.0) {
        const double pure = std::max(0.0, noise_v + rho * rho * noise_c + 2.0 * rho * cross);  // of v + rho c
        const double misfit = std::max(0.0, -rho * cross - kMisfitMargin * pure);
        noise_v = std::max(kKeptNoise * noise_v, noise_v - misfit);
        noise_c = std::max(kKeptNoise * noise_c, noise_c - misfit / (rho * rho));
    }
    const Circle& circle = template_circle();
    const double peak = -std::atan2(im[1][1] + im[3][1], re[1][1] + re[3][1]);
    double current[kTemplate], top[2] = {0.0, 0.0};
    for (int m = 0; m < kTemplate; ++m) {
        double x = 0.5 * (fit.coef[1][0] + fit.coef[3][0]);
        // j = k m modulo kTemplate, stepped
        for (int k = 1, j = m; k <= harmonics; ++k, j = j + m < kTemplate ? j + m : j + m - kTemplate) {
            x += 0.5 * ((re[1][k] + re[3][k]) * circle.cos[j] - (im[1][k] + im[3][k]) * circle.sin[j]);
        }
        current[m] = x;
        top[0] = std::max(top[0], x);
        top[1] = std::max(top[1], -x);
    }
    double best = 0.0;
    for (int side = 0; side < 2; ++side) {
        if (!(top[side] > kTiny))
            continue;
        // the weight's coefficients: its mean of w(t) e^(-ikt), as wr - i wi
        double wr[kHarmonics + 1] = {}, wi[kHarmonics + 1] = {};
        const double centre = peak + side * kPi, cc = std::cos(centre), sn = std::sin(centre);
        const double sign = side == 0 ? 1.0 : -1.0;
        for (int m = 0; m < kTemplate; ++m) {
            if (!(circle.cos[m] * cc + circle.sin[m] * sn > 0.0))
                continue;
            const double weight = std::clamp(sign * current[m] / (kConducting * top[side]), 0.0, 1.0);
            for (int k = 0, j = 0; k <= harmonics; ++k, j = j + m < kTemplate ? j + m : j + m - kTemplate) {
                wr[k] += weight * circle.cos[j];
                wi[k] += weight * circle.sin[j];
            }
        }
        const double w0 = wr[0];
        if (!(w0 > kTiny))
            continue;
        // weighted mean of each series, and its variance per unit of the coefficient noise
        double level[4], spread = fit.variance[0] * w0 * w0;
        for (int k = 1; k <= harmonics; ++k)
            spread += (wr[k] * wr[k] + wi[k] * wi[k]) * 0.5 * (fit.variance[2 * k - 1] + fit.variance[2 * k]);
        spread /= w0 * w0;
        for (int q = 0; q < 4; ++q) {
            double sum = fit.coef[q][0] * w0;
            for (int k = 1; k <= harmonics; ++k)
                sum += re[q][k] * wr[k] - im[q][k] * wi[k];
            level[q] = sum / w0;
        }
        const double sv = noise_v * spread + kFloor * kFloor, sc = noise_c * spread + kFloor * kFloor;
        if (!(rho > 0.0)) {
            // no load line: the axes on their own
            for (int axis = 0; axis < 2; ++axis) {
                const double d = beyond_share(level[axis] - level[axis + 2], level[axis], level[axis + 2]);
                best = std::max(best, d * d / (axis == 0 ? sv : sc));
            }
            continue;
        }
        const double info = 1.0 / sv + 1.0 / (rho * rho * sc);
        const double shift = ((level[0] - level[2]) / sv - (level[1] - level[3]) / (rho * sc)) / info;
        const double d = beyond_share(shift, level[0], level[2]);
        best = std::max(best, d * d * info);
    }
    return best;
}

}  // namespace

void scale_curves(const double* v1, const double* c1, const double* v2, const double* c2, int n, double scale_v,
                  double scale_c, Scaled& out)
{
    constexpr int wrap = Scaled::kWrap;
    out.n = n;
    for (int q = 0; q < 4; ++q)
        out.data[q].resize(static_cast<size_t>(n + 2 * wrap));
    double* s[4] = {out.data[0].data() + wrap, out.data[1].data() + wrap, out.data[2].data() + wrap,
                    out.data[3].data() + wrap};
    for (int j = 0; j < n; ++j) {
        s[0][j] = v1[j] * scale_v;
        s[1][j] = c1[j] * scale_c;
        s[2][j] = v2[j] * scale_v;
        s[3][j] = c2[j] * scale_c;
    }
    for (int q = 0; q < 4 && n > 0; ++q)
        for (int k = 1; k <= wrap; ++k) {
            s[q][-k] = s[q][((-k) % n + n) % n];
            s[q][n - 1 + k] = s[q][(k - 1) % n];
        }
}

Harmonics compare_harmonics(const Scaled& scaled, bool spread, const double* alone)
{
    Harmonics out;
    const int n = scaled.n;
    if (n < kMinPoints)
        return out;
    const Series s[4] = {scaled[0], scaled[1], scaled[2], scaled[3]};  // v1, c1, v2, c2
    // A curve of as many samples as points is one period of them. A curve interpolated from fewer
    // samples leaves out the part of the period after its last sample: its period is sought on the
    // axis on which both curves are the nearer to a sine, and where neither is near enough (the
    // fit of one sine to a clipped wave is better at a wrong period), no harmonics are compared.
    double w = 2 * kPi / n;
    if (!spread && !closed(s, 4, n))
        return out;
    if (spread) {
        double sine_share[4];
        for (int q = 0; q < 4; ++q) {
            double mean = 0.0, square = 0.0;
            for (int j = kEdge; j < n - kEdge; ++j) {
                mean += s[q][j];
                square += s[q][j] * s[q][j];
            }
            mean *= mean / (n - 2 * kEdge);
            sine_share[q] = square - mean > kTiny ? (fundamental_energy(&s[q], 1, n, w) - mean) / (square - mean) : 0.0;
        }
        const int axis = std::min(sine_share[0], sine_share[2]) >= std::min(sine_share[1], sine_share[3]) ? 0 : 1;
        if (!(std::min(sine_share[axis], sine_share[axis + 2]) >= kSineShare))
            return out;
        const Series pair[2] = {s[axis], s[axis + 2]};
        w = find_frequency(pair, 2, n);
    }
    // The harmonics of a curve interpolated from few samples beyond the lowest hold the wiggles of
    // the interpolation, which move with the start phase: only its fundamental is compared.
    const int harmonics = spread ? kSpreadHarmonics : kHarmonics;
    Fit fit;
    if (!(w > 0.0) || !fit_harmonics(s, 4, n, w, harmonics, !spread, fit))
        return out;
    using Complex = std::complex<double>;
    // per axis: the coefficient of harmonic k as a complex amplitude, and the noise of a
    // coefficient per unit of the inverse normal matrix, from the residuals of both curves (they
    // come from the same measurer at the same settings)
    auto amplitude = [&](int q, int k) { return Complex(fit.coef[q][2 * k - 1], -fit.coef[q][2 * k]); };
    const double factor = spread ? kSpreadNoise : kPlainNoise;
    const double noise[2] = {factor * (fit.residual[0] + fit.residual[2]),
                             factor * (fit.residual[1] + fit.residual[3])};
    // The residual holds little of the noise, on few independent values, so on an axis of noise
    // alone the noise it measures often comes out low, and the many higher harmonics of two lines
    // of noise then add up to a difference: for them the noise measured on all points (`alone`)
    // sets the least noise counted.
    double higher_noise[2] = {noise[0], noise[1]};
    for (int axis = 0; axis < 2; ++axis)
        if (!spread && alone && alone[axis] > 0.0)
            higher_noise[axis] = std::max(noise[axis], kAloneNoise * alone[axis] * alone[axis]);
    double weight[2][kHarmonics + 1];
    for (int axis = 0; axis < 2; ++axis)
        for (int k = 1; k <= harmonics; ++k)
            weight[axis][k] =
                1.0 / (noise[axis] * 0.5 * (fit.variance[2 * k - 1] + fit.variance[2 * k]) + kFloor * kFloor);
    // Values within their tolerance move every coefficient by up to a share of its size: that
    // share of the difference is allowed for.
    auto beyond = [](Complex d, Complex a, Complex b) {
        const double allowed = kValueShare * 0.5 * (std::abs(a) + std::abs(b));
        const double size = std::abs(d);
        return size > allowed ? (size - allowed) * (size - allowed) : 0.0;
    };
    // The time shift of the second curve to the first: from the phase of the fundamentals, then
    // refined to the phase that brings all compared harmonics nearest.
    const int compared = spread ? 1 : harmonics;
    Complex z = 0.0;
    for (int axis = 0; axis < 2; ++axis)
        z += weight[axis][1] * amplitude(axis, 1) * std::conj(amplitude(axis + 2, 1));
    double phase = std::arg(z);
    // the products of the coefficients of both curves, and the turn of each harmonic by the phase
    // (the same for both axes)
    Complex product[2][kHarmonics + 1], turn[kHarmonics + 1];
    for (int axis = 0; axis < 2; ++axis)
        for (int k = 1; k <= compared; ++k)
            product[axis][k] = amplitude(axis, k) * std::conj(amplitude(axis + 2, k));
    for (int step = 0; step < 3 && compared > 1; ++step) {
        double d1 = 0.0, d2 = 0.0;
        for (int k = 1; k <= compared; ++k)
            turn[k] = std::polar(1.0, -k * phase);
        for (int axis = 0; axis < 2; ++axis)
            for (int k = 1; k <= compared; ++k) {
                const Complex p = product[axis][k] * turn[k];
                d1 += weight[axis][k] * k * p.imag();
                d2 -= weight[axis][k] * k * k * p.real();
            }
        if (!(d2 < 0.0))
            break;
        phase -= d1 / d2;
    }
    for (int k = 2; k <= compared; ++k)
        turn[k] = std::polar(1.0, k * phase);
    for (int axis = 0; axis < 2; ++axis) {
        if (compared > 1) {
            const double dc_1 = fit.coef[axis][0], dc_2 = fit.coef[axis + 2][0];
            out.higher += beyond(dc_1 - dc_2, dc_1, dc_2) / (higher_noise[axis] * fit.variance[0] + kFloor * kFloor);
        }
        for (int k = 2; k <= compared; ++k) {
            const Complex a = amplitude(axis, k), b = amplitude(axis + 2, k) * turn[k];
            out.higher +=
                beyond(a - b, a, b) /
                (higher_noise[axis] * 0.5 * (fit.variance[2 * k - 1] + fit.variance[2 * k]) + kFloor * kFloor);
        }
    }
    // The level of either half of the period that the current's fundamental splits it into (a
    // junction's forward and reverse branches): a forward voltage moves one level alone, where
    // the constant holds both, and the allowance for values within tolerance is then that of the
    // level that moves. Only on curves whose constant shows a junction, clear of its noise: a
    // linear part has none (an axis of noise alone has one of the noise), and its levels would
    // only add noise.
    auto junction = [&](int axis) {
        const double offset = std::min(std::fabs(fit.coef[axis][0]), std::fabs(fit.coef[axis + 2][0]));
        return offset > kJunctionOffset && offset > kClearSignal * std::sqrt(noise[axis] * fit.variance[0]);
    };
    if (compared > 1 && (junction(0) || junction(1))) {
        // covariance of the residuals of voltage and current, summed over both curves and scaled as
        // the noise (the fit is over one whole period, where its basis is orthogonal)
        double cross = 0.0;
        for (int q : {0, 2}) {
            double sum = 0.0;
            for (int j = 0; j < n; ++j)
                sum += s[q][j] * s[q + 1][j];
            for (int i = 0; i < 2 * compared + 1; ++i)
                sum -= fit.coef[q][i] * fit.coef[q + 1][i] * n / (i == 0 ? 1.0 : 2.0);
            cross += sum / (n - 2 * compared - 1);
        }
        out.branch = branch_distance(fit, compared, phase, noise, factor * cross);
    }
    // A value within tolerance changes the fundamental of the voltage and of the current by shares
    // that add up to about the change of the value (the larger on the voltage where the part's
    // impedance is the lower, and the other way round): the shares of the two axes together,
    // where the signal stands clear of the noise, are taken as the change and shortened by that.
    Complex d[2];
    double change = 0.0;
    for (int axis = 0; axis < 2; ++axis) {
        const Complex a = amplitude(axis, 1), b = amplitude(axis + 2, 1) * std::polar(1.0, phase);
        d[axis] = a - b;
        const double size = 0.5 * (std::abs(a) + std::abs(b));
        if (size * size * weight[axis][1] > kClearSignal * kClearSignal)
            change += std::abs(d[axis]) / size;
    }
    const double kept = change > kFundamentalShare ? 1.0 - kFundamentalShare / change : (change > 0.0 ? 0.0 : 1.0);
    for (int axis = 0; axis < 2; ++axis)
        out.fundamental += std::norm(d[axis]) * kept * kept * weight[axis][1];
    out.valid = true;
    return out;
}

}  // namespace daltic
