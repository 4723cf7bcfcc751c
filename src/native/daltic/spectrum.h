#pragma once
// The harmonics of two probe curves compared. The measurers sample one period of the sine drive
// evenly in time, so the harmonics fitted by least squares over all samples of a curve are the
// best estimates of its shape that its samples allow: each uses every sample, where a distance
// along the loop averages only the samples of a stretch.

namespace daltic {

/// Chi-square-like distances of the harmonics of two curves (voltages and currents already in the
/// units of the scaled loops): the fundamental, and the mean with the higher harmonics, each
/// difference beyond what values within tolerance make over the noise of the coefficient, from
/// the residuals of both curves (`spread`: a curve interpolated from fewer samples, whose noise
/// is correlated over more points; only its fundamental is compared). The second curve is shifted in time to the first
/// by the phase of the fundamentals. `valid` is false where no such distance applies: too few points, unequal point
/// counts, or no period of the curves found within the range the measurers give.
struct Harmonics {
    bool valid = false;
    double fundamental = 0.0;
    double higher = 0.0;
};

Harmonics compare_harmonics(const double* v1, const double* c1, const double* v2, const double* c2, int n,
                            double scale_v, double scale_c, bool spread);

}  // namespace daltic
