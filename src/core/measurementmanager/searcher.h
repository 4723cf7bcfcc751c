#pragma once
// Optimal settings search: trial measurements that move through the product's option lists until
// the curve measured at the settings in force reads well.

#include "core/ivmeasurer/base.h"
#include "core/product/product.h"

#include <memory>
#include <tuple>
#include <vector>

namespace tarnis::core::measurementmanager {

/// Positions of `options` in the order the search steps through them: rising value (frequency
/// options by probe frequency, then sampling rate), equal values in list order. The profile's
/// list order is only the order of the buttons.
std::vector<std::size_t> search_order(const std::vector<product::MeasurementParameterOption>& options);

/// The shape of a curve on the full-scale rectangle of its settings (voltage -V..V, current
/// -V/R..V/R): the shares of either range it spans, (max - min) / 2V and (max - min) / (2V/R), and
/// the part of its bounding box its closed polygon encloses (pi/4 for an upright ellipse, about 0
/// for a line walked there and back). All 0 when there is nothing to draw: fewer than two points,
/// unequal lengths, a non-finite value, or settings without a positive finite voltage and
/// resistance.
struct CurveShape {
    double voltage = 0.0;
    double current = 0.0;
    double fill = 0.0;
};
CurveShape curve_shape(const elements::IVCurve& curve, const elements::MeasurementSettings& settings);

/// What the operator sees of a curve on the plot of its settings.
enum class CurveLook {
    readable,
    flat,        ///< the current spans less than kLineShare of its range: looks open
    vertical,    ///< the voltage spans less than kLineShare of its range: looks shorted
    degenerate,  ///< a dot, no curve at all, or a closed loop squashed below kLoopShare in one direction
};
/// The smallest share of either range a readable curve spans.
constexpr double kLineShare = 0.01;
/// From this fill of its bounding box on, a curve is a closed loop (an ellipse, not a line)...
constexpr double kLoopFill = 0.2;
/// ...and reads only when it spans at least this share of either range: a thinner ellipse looks
/// like a line and hides what makes it a loop.
constexpr double kLoopShare = 0.1;
CurveLook curve_look(const CurveShape& shape);

/// Indices of one setting into the ordered option lists: frequency, resistance, voltage.
using SearchIndices = std::tuple<std::size_t, std::size_t, std::size_t>;

/// One trial measurement of a search: its settings, how its curve reads, its normalised loop area
/// and whether the rules, applied to its curve, keep these settings.
struct SearchTrial {
    SearchIndices indices;
    elements::MeasurementSettings settings;
    CurveShape shape;
    double area = 0.0;
    bool kept = false;
};

/// The trial whose settings a search returns, of a non-empty list in measuring order: the last
/// trial when the rules keep its settings and it reads; else, of the readable trials, the one with
/// the largest loop area (`maximize_square`) or the last one; else the trial closest to readable
/// (largest smaller share), the last of equals.
std::size_t choose_trial(const std::vector<SearchTrial>& trials, bool maximize_square);

/// Chooses measurement settings for the component under the probe of one measurer. Each search
/// starts afresh. Indices refer to the option lists in `search_order`. The product must offer
/// at least 5 frequency, 2 sensitivity and 4 voltage options (ValueError otherwise, raised by the
/// constructor).
class Searcher {
public:
    using Indices = SearchIndices;

    Searcher(std::shared_ptr<ivmeasurer::IVMeasurerBase> measurer, const product::MeasurementParameters& params);

    /// Runs the search and returns settings a curve was measured with during it (see
    /// choose_trial). Each trial measures at the settings the rules chose from the trial before;
    /// the search ends when the rules keep the settings, lead back to settings measured already,
    /// or after _MAX_TRIALS trials. The measurer gets back the settings it had before. A frozen
    /// measurer has no new curve to judge: nothing is measured and its settings are returned.
    /// Measurer errors pass through; after settings refused (ValueError) the measurer gets its
    /// settings back, after a device failure they are not restored.
    elements::MeasurementSettings search_optimal_settings();

    /// Choice of the frequency rule: maximise the loop area (true) or keep it above 0.05.
    bool maximize_square = true;

    /// Signed area term of the closed loop: sum of (v[k+1] - v[k]) * i[k], v[N] = v[0].
    static double _integrate(const std::vector<double>& voltages, const std::vector<double>& currents);

    /// The next indices decided from one curve measured with the current indices.
    Indices _autosetup_settings(const std::vector<double>& currents, const std::vector<double>& voltages);
    /// The settings for three indices into the ordered lists (no pre-charge delay); records them
    /// as current.
    elements::MeasurementSettings _set_settings(std::size_t i_frequency, std::size_t i_resistance,
                                                std::size_t i_voltage);

    /// Normalised loop areas of the trial measurements, in order.
    const std::vector<double>& integrals() const { return _integral; }
    /// The trial measurements of the search, in order.
    const std::vector<SearchTrial>& trials() const { return _trials; }

    /// Bound of the trial measurements of one search.
    static constexpr int _MAX_TRIALS = 8;

private:
    void _get_available_parameters(const product::MeasurementParameters& params);
    /// The trial measurements, from the start indices on.
    void _run_trials();

    std::shared_ptr<ivmeasurer::IVMeasurerBase> _measurer;
    std::vector<double> _frequencies;
    std::vector<double> _rates;
    std::vector<double> _resistances;
    std::vector<double> _voltages;
    std::size_t _i_frequency = 0;
    std::size_t _i_resistance = 0;
    std::size_t _i_voltage = 0;
    std::vector<double> _integral;
    std::vector<SearchTrial> _trials;
};

}  // namespace tarnis::core::measurementmanager
