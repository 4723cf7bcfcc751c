#pragma once
// Lost contact between two probe curves. A sample taken without contact shows the open-circuit
// point: no current, the drive's voltage. Set beside the other curve of the pair at the same time,
// such a sample stands out as a point moved along the load line to that point, on one curve and
// not on the other (the same part's curves are alike in this, so the evidence is a difference).

namespace daltic {

struct Scaled;

/// Evidence that one of two curves `s` (on the axes of the scaled loops, see scale_curves) lost
/// contact on part of its samples and the other did not: the log-likelihood of points moved towards
/// the open-circuit point on one curve against the other, less the same of the other curve, in
/// units of the noise, over the square root of the points compared plus a multiple of the smaller
/// of the two. `noise`: of each point, in the same units, of the voltage and the current of the
/// first curve, then of the second. `spread`: curves interpolated from fewer samples, whose period
/// is longer than the point count and whose ends are not joined. Negative where no such evidence
/// applies (too few points, no period found, a current that hardly shows at the floors); 0 for a
/// curve compared with itself.
double contact_difference(const Scaled& s, const double* noise, bool spread);

}  // namespace daltic
