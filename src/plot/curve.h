#pragma once
// Records the curve plot works with.

#include "core/elements/records.h"

#include <vector>

namespace tarnis::plot {

/// A curve handed to the plot: point i is (voltages[i] V, currents[i] A).
struct Curve {
    std::vector<double> voltages;
    std::vector<double> currents;

    Curve() = default;
    Curve(std::vector<double> voltages_, std::vector<double> currents_)
        : voltages(std::move(voltages_)), currents(std::move(currents_))
    {
    }
    /// The same curve from a measurement record.
    Curve(const core::elements::IVCurve& c) : voltages(c.voltages), currents(c.currents) {}  // NOLINT

    bool operator==(const Curve& o) const { return voltages == o.voltages && currents == o.currents; }
    bool operator!=(const Curve& o) const { return !(*this == o); }
};

/// A position in plot units: x in volts, y in milliamperes.
struct Point {
    double x = 0.0;
    double y = 0.0;

    bool operator==(const Point& o) const { return x == o.x && y == o.y; }
    bool operator!=(const Point& o) const { return !(*this == o); }
};

}  // namespace tarnis::plot
