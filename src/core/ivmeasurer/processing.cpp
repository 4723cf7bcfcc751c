#include "core/ivmeasurer/processing.h"

#include "core/common/errors.h"

#include <algorithm>
#include <string>

namespace tarnis::core::ivmeasurer {

using elements::IVCurve;

namespace {

// Not-a-knot cubic spline over unit knot spacing, as second derivatives M. The end conditions
// (continuous third derivative at the second and the second-to-last knot) give M[1] = d[1] and
// M[n-2] = d[n-2] with d[i] = y[i+1] - 2 y[i] + y[i-1]; the interior rows
// M[i-1] + 4 M[i] + M[i+1] = 6 d[i] then form a tridiagonal system with constant coefficients.
// The lists a spline works in, kept per thread from one curve to the next: the factors depend
// only on the number of knots.
struct SplineBuffers {
    std::vector<double> c;
    std::vector<double> r;
    std::vector<double> work;
    // The resampling grid of interpolate_curve for `grid_knots` knots and `grid_points` points:
    // per point its segment and the weights of the segment's values and moments.
    size_t grid_knots = 0;
    size_t grid_points = 0;
    std::vector<size_t> segment;
    std::vector<double> weights;  // s, t, s^3 - s, t^3 - t per point
};

SplineBuffers& spline_buffers()
{
    thread_local SplineBuffers buffers;
    return buffers;
}

class UnitSpline {
public:
    explicit UnitSpline(size_t n) : _n(n), _c(spline_buffers().c), _r(spline_buffers().r)
    {
        if (n < 4)
            throw ValueError("Cubic spline interpolation needs at least 4 points, got " + std::to_string(n));
        const size_t k = n > 4 ? n - 4 : 0;
        _r.resize(k);
        if (_c.size() == k)
            return;
        // Forward-elimination factors of the Thomas algorithm (diagonal 4, off-diagonals 1).
        _c.resize(k);
        double diag = 4.0;
        for (size_t j = 0; j < _c.size(); ++j) {
            _c[j] = 1.0 / diag;
            diag = 4.0 - _c[j];
        }
    }

    /// Second derivatives of the spline through y (n values) into m (n values).
    void moments(const double* y, double* m)
    {
        const size_t n = _n;
        auto d = [y](size_t i) { return y[i + 1] - 2.0 * y[i] + y[i - 1]; };
        m[1] = d(1);
        m[n - 2] = d(n - 2);
        const size_t k = _c.size();  // unknowns M[2] .. M[n-3]
        if (k > 0) {
            // The first and the last row also carry the known end moments.
            double* r = _r.data();
            const double* c = _c.data();
            double rhs = 6.0 * d(2) - m[1];
            if (k == 1)
                rhs -= m[n - 2];
            r[0] = (rhs - 0.0) * c[0];
            for (size_t j = 1; j + 1 < k; ++j)
                r[j] = (6.0 * d(j + 2) - r[j - 1]) * c[j];
            if (k > 1)
                r[k - 1] = (6.0 * d(k + 1) - m[n - 2] - r[k - 2]) * c[k - 1];
            for (size_t j = k - 1; j-- > 0;)
                r[j] -= c[j] * r[j + 1];
            std::copy(r, r + k, m + 2);
        }
        m[0] = 2.0 * m[1] - m[2];
        m[n - 1] = 2.0 * m[n - 2] - m[n - 3];
    }

    /// Segment index and offset of x, clamped to the knots' range.
    std::pair<size_t, double> locate(double x) const
    {
        long i = static_cast<long>(x);
        if (i < 0)
            i = 0;
        if (i > static_cast<long>(_n) - 2)
            i = static_cast<long>(_n) - 2;
        return {static_cast<size_t>(i), x - static_cast<double>(i)};
    }

    static double value(const double* y, const double* m, size_t i, double t)
    {
        const double s = 1.0 - t;
        return s * y[i] + t * y[i + 1] + ((s * s * s - s) * m[i] + (t * t * t - t) * m[i + 1]) / 6.0;
    }

    /// The same with the weights of `value` given (w: s, t, s^3 - s, t^3 - t).
    static double value(const double* y, const double* m, size_t i, const double* w)
    {
        return w[0] * y[i] + w[1] * y[i + 1] + (w[2] * m[i] + w[3] * m[i + 1]) / 6.0;
    }

private:
    size_t _n;
    std::vector<double>& _c;
    std::vector<double>& _r;
};

}  // namespace

std::vector<double> spline_not_a_knot(const std::vector<double>& y, const std::vector<double>& at)
{
    UnitSpline spline(y.size());
    std::vector<double> m(y.size());
    spline.moments(y.data(), m.data());
    std::vector<double> out;
    out.reserve(at.size());
    for (double x : at) {
        auto [i, t] = spline.locate(x);
        out.push_back(UnitSpline::value(y.data(), m.data(), i, t));
    }
    return out;
}

IVCurve interpolate_curve(const IVCurve& curve, int final_num_points)
{
    if (curve.currents.size() != curve.voltages.size() || curve.voltages.size() < 2)
        curve.validate();  // throws its message
    if (curve.voltages.size() < 5)
        throw ValueError("Curve interpolation needs at least 5 points, got " + std::to_string(curve.voltages.size()));
    if (final_num_points < 2)
        throw ValueError("final_num_points should be at least 2, got " + std::to_string(final_num_points));

    // Both lists share the knots, so one spline set-up serves both.
    const size_t m = curve.voltages.size() - 1;
    std::vector<double>& work = spline_buffers().work;
    work.resize(4 * m);
    double* v = work.data();
    double* c = v + m;
    double* mv = c + m;
    double* mc = mv + m;
    for (size_t i = 0; i < m; ++i) {
        v[i] = static_cast<double>(static_cast<float>(curve.voltages[i + 1]));
        c[i] = static_cast<double>(static_cast<float>(curve.currents[i + 1]));
    }
    UnitSpline spline(m);
    spline.moments(v, mv);
    spline.moments(c, mc);

    const size_t p = static_cast<size_t>(final_num_points);
    SplineBuffers& buffers = spline_buffers();
    if (buffers.grid_knots != m || buffers.grid_points != p) {
        buffers.segment.resize(p);
        buffers.weights.resize(4 * p);
        const double end = static_cast<double>(m - 1);
        const double step = end / static_cast<double>(p - 1);
        for (size_t j = 0; j < p; ++j) {
            const double x = j + 1 == p ? end : static_cast<double>(j) * step;
            auto [i, t] = spline.locate(x);
            const double s = 1.0 - t;
            double* w = &buffers.weights[4 * j];
            w[0] = s;
            w[1] = t;
            w[2] = s * s * s - s;
            w[3] = t * t * t - t;
            buffers.segment[j] = i;
        }
        buffers.grid_knots = m;
        buffers.grid_points = p;
    }
    std::vector<double> out_v(p), out_c(p);
    const size_t* segment = buffers.segment.data();
    const double* w = buffers.weights.data();
    for (size_t j = 0; j < p; ++j, w += 4) {
        out_v[j] = UnitSpline::value(v, mv, segment[j], w);
        out_c[j] = UnitSpline::value(c, mc, segment[j], w);
    }
    return IVCurve(std::move(out_c), std::move(out_v));
}

namespace {

void circular_mean(std::vector<double>& values, int kernel_size)
{
    const size_t n = values.size();
    if (n == 0)
        return;
    const size_t half = static_cast<size_t>(kernel_size - 1) / 2;
    // The list extended circularly by `half` values on each side (kept per thread).
    thread_local std::vector<double> ext;
    ext.resize(n + 2 * half);
    for (size_t j = 0; j < half; ++j) {
        ext[half - 1 - j] = values[(n - 1 - (j % n))];
        ext[n + half + j] = values[j % n];
    }
    std::copy(values.begin(), values.end(), ext.begin() + static_cast<long>(half));
    const double* e = ext.data();
    const double width = kernel_size;
    if (kernel_size == 5) {
        // The width every measurer uses, summed in the same order as below.
        for (size_t i = 0; i < n; ++i, ++e)
            values[i] = ((((0.0 + e[0]) + e[1]) + e[2]) + e[3] + e[4]) / width;
        return;
    }
    for (size_t i = 0; i < n; ++i) {
        double sum = 0.0;
        for (size_t j = 0; j < 2 * half + 1; ++j)
            sum += e[i + j];
        values[i] = sum / width;
    }
}

}  // namespace

IVCurve& smooth_curve(IVCurve& curve, int kernel_size)
{
    if (kernel_size % 2 == 0)
        throw ValueError("kernel_size should be odd");
    if (kernel_size < 1)
        throw ValueError("kernel_size should be positive");
    circular_mean(curve.voltages, kernel_size);
    circular_mean(curve.currents, kernel_size);
    return curve;
}

}  // namespace tarnis::core::ivmeasurer
