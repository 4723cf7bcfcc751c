#pragma once
// The harmonics of two probe curves compared. The measurers sample one period of the sine drive
// evenly in time, so the harmonics fitted by least squares over all samples of a curve are the
// best estimates of its shape that its samples allow: each uses every sample, where a distance
// along the loop averages only the samples of a stretch.

#include <vector>

namespace daltic {

/// Two curves of `n` points each on the scaled axes: the series v1, c1, v2, c2, each with kWrap
/// points of the other end of the period before its first point and after its last, so that
/// `s[q][j]` holds for j from -kWrap to n + kWrap - 1.
struct Scaled {
    static constexpr int kWrap = 4;
    int n = 0;
    std::vector<double> data[4];
    const double* operator[](int q) const { return data[q].data() + kWrap; }
};

/// The two curves of `n` points (voltages and currents) times `scale_v` / `scale_c`, into `out`.
void scale_curves(const double* v1, const double* c1, const double* v2, const double* c2, int n, double scale_v,
                  double scale_c, Scaled& out);

/// Chi-square-like distances of the harmonics of two curves `s` (on the axes of the scaled loops,
/// see scale_curves): of the fundamentals, and of the mean with the higher harmonics. Each is the
/// difference beyond what values within tolerance make, over the noise of the coefficient as the
/// residuals of both curves show it (`spread`: curves interpolated from fewer samples, whose noise
/// is correlated over more points; only their fundamentals are compared). The second curve is
/// shifted in time to the first by the phase that brings the harmonics nearest. `valid` is false
/// where no such distance applies: too few points, a curve whose end does not join its start (not
/// one period of samples), or no period of the curves within the range the measurers give.
struct Harmonics {
    bool valid = false;
    double fundamental = 0.0;
    double higher = 0.0;
    double branch = 0.0;  // of a junction's branch levels along the load line, the larger of the two
};

Harmonics compare_harmonics(const Scaled& s, bool spread);

}  // namespace daltic
