#include "core/ivmeasurer/processing.h"

#include "core/common/errors.h"

#include <string>

namespace tarnis::core::ivmeasurer {

using elements::IVCurve;

std::vector<double> spline_not_a_knot(const std::vector<double>& y, const std::vector<double>& at)
{
    const size_t n = y.size();
    if (n < 4)
        throw ValueError("Cubic spline interpolation needs at least 4 points, got " + std::to_string(n));

    // Second derivatives M over unit knot spacing. Not-a-knot (continuous third derivative at
    // the second and the second-to-last knot) gives M[1] = d[1] and M[n-2] = d[n-2] on a uniform
    // grid; the interior rows M[i-1] + 4 M[i] + M[i+1] = 6 d[i] are then a tridiagonal system.
    std::vector<double> d(n, 0.0);
    for (size_t i = 1; i + 1 < n; ++i)
        d[i] = y[i + 1] - 2.0 * y[i] + y[i - 1];

    std::vector<double> m(n, 0.0);
    m[1] = d[1];
    m[n - 2] = d[n - 2];
    if (n > 4) {
        // Unknowns M[2] .. M[n-3].
        const size_t first = 2, last = n - 3;
        const size_t k = last - first + 1;
        std::vector<double> c(k), r(k);
        for (size_t j = 0; j < k; ++j) {
            size_t i = first + j;
            r[j] = 6.0 * d[i];
            if (i == first)
                r[j] -= m[1];
            if (i == last)
                r[j] -= m[n - 2];
        }
        // Thomas algorithm with diagonal 4 and off-diagonals 1.
        double diag = 4.0;
        c[0] = 1.0 / diag;
        r[0] /= diag;
        for (size_t j = 1; j < k; ++j) {
            diag = 4.0 - c[j - 1];
            c[j] = 1.0 / diag;
            r[j] = (r[j] - r[j - 1]) / diag;
        }
        for (size_t j = k - 1; j-- > 0;)
            r[j] -= c[j] * r[j + 1];
        for (size_t j = 0; j < k; ++j)
            m[first + j] = r[j];
    }
    m[0] = 2.0 * m[1] - m[2];
    m[n - 1] = 2.0 * m[n - 2] - m[n - 3];

    std::vector<double> out;
    out.reserve(at.size());
    for (double x : at) {
        long i = static_cast<long>(x);
        if (i < 0)
            i = 0;
        if (i > static_cast<long>(n) - 2)
            i = static_cast<long>(n) - 2;
        const double t = x - static_cast<double>(i);
        const double s = 1.0 - t;
        const size_t a = static_cast<size_t>(i);
        out.push_back(s * y[a] + t * y[a + 1] + ((s * s * s - s) * m[a] + (t * t * t - t) * m[a + 1]) / 6.0);
    }
    return out;
}

IVCurve interpolate_curve(const IVCurve& curve, int final_num_points)
{
    curve.validate();
    if (curve.voltages.size() < 5)
        throw ValueError("Curve interpolation needs at least 5 points, got " + std::to_string(curve.voltages.size()));
    if (final_num_points < 2)
        throw ValueError("final_num_points should be at least 2, got " + std::to_string(final_num_points));

    const size_t m = curve.voltages.size() - 1;
    std::vector<double> v(m), c(m);
    for (size_t i = 0; i < m; ++i) {
        v[i] = static_cast<double>(static_cast<float>(curve.voltages[i + 1]));
        c[i] = static_cast<double>(static_cast<float>(curve.currents[i + 1]));
    }

    std::vector<double> at(static_cast<size_t>(final_num_points));
    const double end = static_cast<double>(m - 1);
    const double step = end / static_cast<double>(final_num_points - 1);
    for (int j = 0; j < final_num_points; ++j)
        at[static_cast<size_t>(j)] = j * step;
    at.back() = end;

    return IVCurve(spline_not_a_knot(c, at), spline_not_a_knot(v, at));
}

namespace {

void circular_mean(std::vector<double>& values, int kernel_size)
{
    const long n = static_cast<long>(values.size());
    if (n == 0)
        return;
    const long half = (kernel_size - 1) / 2;
    const std::vector<double> src = values;
    auto at = [&](long i) { return src[static_cast<size_t>(((i % n) + n) % n)]; };
    for (long i = 0; i < n; ++i) {
        double sum = 0.0;
        for (long j = i - half; j <= i + half; ++j)
            sum += at(j);
        values[static_cast<size_t>(i)] = sum / kernel_size;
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
