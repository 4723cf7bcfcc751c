#pragma once
// Curve processing shared by all measurers.

#include "core/elements/records.h"

namespace tarnis::core::ivmeasurer {

/// Drops the first point (it repeats the last one of a one-period loop), reduces the values to
/// 32-bit floats, fits a not-a-knot cubic spline over the point index to each list and evaluates
/// it at `final_num_points` equally spaced indices, both ends included. The argument is unchanged.
/// Throws ValueError when fewer than 5 points are given or final_num_points < 2.
elements::IVCurve interpolate_curve(const elements::IVCurve& curve, int final_num_points);

/// Circular moving average of odd width `kernel_size` over both lists, in place; returns `curve`.
/// Throws ValueError "kernel_size should be odd" for an even kernel.
elements::IVCurve& smooth_curve(elements::IVCurve& curve, int kernel_size);

/// The not-a-knot cubic spline through (i, y[i]), i = 0..n-1, evaluated at the points `at`
/// (given in index units). n >= 4.
std::vector<double> spline_not_a_knot(const std::vector<double>& y, const std::vector<double>& at);

}  // namespace tarnis::core::ivmeasurer
