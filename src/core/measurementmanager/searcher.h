#pragma once
// Optimal settings search: two trial measurements that move through the product's option lists.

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

/// Chooses measurement settings for the component under the probe of one measurer. One searcher
/// serves one search. Indices refer to the option lists in `search_order`. The product must offer
/// at least 5 frequency, 2 sensitivity and 4 voltage options (ValueError otherwise, raised by the
/// constructor).
class Searcher {
public:
    using Indices = std::tuple<std::size_t, std::size_t, std::size_t>;  ///< frequency, resistance, voltage

    Searcher(std::shared_ptr<ivmeasurer::IVMeasurerBase> measurer, const product::MeasurementParameters& params);

    /// Runs the search (two blocking measurements) and returns the settings found; the measurer
    /// gets back the settings it had before. Measurer errors pass through (the settings are then
    /// not restored).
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

    static constexpr int _ITERATIONS = 3;

private:
    void _get_available_parameters(const product::MeasurementParameters& params);

    std::shared_ptr<ivmeasurer::IVMeasurerBase> _measurer;
    std::vector<double> _frequencies;
    std::vector<double> _rates;
    std::vector<double> _resistances;
    std::vector<double> _voltages;
    std::size_t _i_frequency = 0;
    std::size_t _i_resistance = 0;
    std::size_t _i_voltage = 0;
    std::vector<double> _integral;
};

}  // namespace tarnis::core::measurementmanager
