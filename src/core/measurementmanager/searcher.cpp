/*
 * Steps through ordered lists of frequency, resistance and voltage options, measuring a curve at
 * one combination and deriving the next combination from it. The recorded indices tie the steps
 * together: _set_settings stores them, and _autosetup_settings reads them to know the scale of the
 * curve it judges, so the two must run in that order around a measurement. The trials collected
 * this way are then ranked by how their curves would look on a plot. The measurer is used for the
 * trials and then given its former settings; the chosen ones are returned, not applied.
 */
#include "core/measurementmanager/searcher.h"

#include "core/common/errors.h"
#include "core/common/logging.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>

namespace tarnis::core::measurementmanager {

using product::Parameter;

namespace {
// Start positions in the ordered lists. The size check in _get_available_parameters rests on them,
// so raising one also raises the number of options a product must offer.
constexpr std::size_t kStartFrequency = 4;
constexpr std::size_t kStartResistance = 1;
constexpr std::size_t kStartVoltage = 3;
}  // namespace

std::vector<std::size_t> search_order(const std::vector<product::MeasurementParameterOption>& options)
{
    std::vector<std::size_t> order(options.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Option values are vectors and compare element by element, so {100, 10000} comes before {100,
    // 20000}.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return options[a].value < options[b].value; });
    return order;
}

CurveShape curve_shape(const elements::IVCurve& curve, const elements::MeasurementSettings& settings)
{
    // Full scale runs from minus to plus the limit: 5 V and 1000 ohm give ranges of 10 V and 0.01
    // A.
    const double v_range = 2.0 * settings.max_voltage;
    const double i_range = v_range / settings.internal_resistance;
    const auto& v = curve.voltages;
    const auto& i = curve.currents;
    // The negated comparisons also reject NaN, which a plain `<= 0.0` would let through.
    if (v.size() < 2 || v.size() != i.size() || !(v_range > 0.0) || !std::isfinite(v_range) ||
        !(settings.internal_resistance > 0.0) || !std::isfinite(i_range))
        return {};
    auto finite = [](double x) { return std::isfinite(x); };
    if (!std::all_of(v.begin(), v.end(), finite) || !std::all_of(i.begin(), i.end(), finite))
        return {};
    const auto [v_min, v_max] = std::minmax_element(v.begin(), v.end());
    const auto [i_min, i_max] = std::minmax_element(i.begin(), i.end());
    const double width = *v_max - *v_min;
    const double height = *i_max - *i_min;
    // Shoelace area of the polygon closed from the last point back to the first.
    double twice_area = 0.0;
    // For the unit square (0,0), (1,0), (1,1), (0,1) the terms are 0, 1, 1, 0, so twice the area
    // is 2 and the fill is 1. The sign depends on the walking direction, hence fabs below.
    for (std::size_t k = 0; k < v.size(); ++k) {
        const std::size_t n = (k + 1) % v.size();
        twice_area += v[k] * i[n] - v[n] * i[k];
    }
    const double box = width * height;
    // A curve without width or height has no box to fill; the guard avoids dividing by zero.
    return {width / v_range, height / i_range, box > 0.0 ? std::fabs(twice_area) / 2.0 / box : 0.0};
}

CurveLook curve_look(const CurveShape& shape)
{
    // Written as a negated >= so that a NaN share counts as too small.
    const bool flat = !(shape.current >= kLineShare);
    const bool vertical = !(shape.voltage >= kLineShare);
    if (flat && vertical)
        return CurveLook::degenerate;
    if (flat)
        return CurveLook::flat;
    if (vertical)
        return CurveLook::vertical;
    // Voltage share 0.9 and current share 0.05 with fill 0.78 is a squashed ellipse and is
    // degenerate; the same shares with fill 0.05 are a line and stay readable.
    if (shape.fill >= kLoopFill && std::min(shape.voltage, shape.current) < kLoopShare)
        return CurveLook::degenerate;
    return CurveLook::readable;
}

std::size_t choose_trial(const std::vector<SearchTrial>& trials, bool maximize_square)
{
    if (trials.empty())
        throw ValueError("No trial to choose from");
    auto reads = [](const SearchTrial& t) { return curve_look(t.shape) == CurveLook::readable; };
    const std::size_t last = trials.size() - 1;
    // Settings that the rules confirmed win even when an earlier trial has a larger loop area.
    if (trials[last].kept && reads(trials[last]))
        return last;
    std::optional<std::size_t> best;
    // With maximize_square, areas 0.1, 0.3, 0.3 give index 2, since >= lets the later of equals
    // win. Without it, each readable trial replaces the one before.
    for (std::size_t k = 0; k < trials.size(); ++k)
        if (reads(trials[k]) && (!best || !maximize_square || trials[k].area >= trials[*best].area))
            best = k;
    if (best)
        return *best;
    std::size_t closest = 0;
    // The weaker direction is what makes a curve unreadable, so shares (0.5, 0.006) beat (0.9,
    // 0.002).
    auto smaller = [](const SearchTrial& t) { return std::min(t.shape.voltage, t.shape.current); };
    for (std::size_t k = 1; k < trials.size(); ++k)
        if (smaller(trials[k]) >= smaller(trials[closest]))
            closest = k;
    return closest;
}

Searcher::Searcher(std::shared_ptr<ivmeasurer::IVMeasurerBase> measurer, const product::MeasurementParameters& params)
    : _measurer(std::move(measurer))
{
    _get_available_parameters(params);
}

void Searcher::_get_available_parameters(const product::MeasurementParameters& params)
{
    // The option lists in search order.
    auto options = [&](Parameter p) {
        // A parameter missing from the product gives an empty list, which the size check at the
        // end turns into a ValueError.
        std::vector<product::MeasurementParameterOption> ordered;
        auto it = params.find(p);
        if (it != params.end())
            for (std::size_t k : search_order(it->second.options))
                ordered.push_back(it->second.options[k]);
        return ordered;
    };
    for (const auto& o : options(Parameter::frequency)) {
        if (o.value.size() != 2)
            throw ValueError("Frequency option \"" + o.name + "\" needs [frequency, sampling rate]");
        // Frequency and sampling rate are pushed as a pair, so one index selects both.
        _frequencies.push_back(o.value[0]);
        _rates.push_back(o.value[1]);
    }
    for (const auto& o : options(Parameter::sensitive))
        _resistances.push_back(o.value.at(0));
    for (const auto& o : options(Parameter::voltage))
        _voltages.push_back(o.value.at(0));
    if (_frequencies.size() <= kStartFrequency || _resistances.size() <= kStartResistance ||
        _voltages.size() <= kStartVoltage)
        throw ValueError("The settings search needs at least 5 frequency, 2 sensitivity and 4 voltage options");
}

elements::MeasurementSettings Searcher::_set_settings(std::size_t i_frequency, std::size_t i_resistance,
                                                      std::size_t i_voltage)
{
    _i_frequency = i_frequency;
    _i_resistance = i_resistance;
    _i_voltage = i_voltage;
    // The `at` calls throw for an index outside the lists, by which time the indices are already
    // recorded.
    return elements::MeasurementSettings(_rates.at(i_frequency), _resistances.at(i_resistance), _voltages.at(i_voltage),
                                         _frequencies.at(i_frequency));
}

// The modulo joins the last point to the first. For voltages 0, 1, 1, 0 and currents 0, 0, 1, 1
// the sum is -1: the size is the loop's area, the sign its direction. Empty input gives 0.
double Searcher::_integrate(const std::vector<double>& voltages, const std::vector<double>& currents)
{
    const std::size_t n = std::min(voltages.size(), currents.size());
    double sum = 0.0;
    for (std::size_t k = 0; k < n; ++k)
        sum += (voltages[(k + 1) % n] - voltages[k]) * currents[k];
    return sum;
}

Searcher::Indices Searcher::_autosetup_settings(const std::vector<double>& currents,
                                                const std::vector<double>& voltages)
{
    // The scale comes from the recorded indices, so the curve must have been measured at exactly
    // those settings.
    const double v_max = _voltages.at(_i_voltage);
    const double i_max = v_max / _resistances.at(_i_resistance);

    double mean_c = 0.0, mean_v = 0.0, peak = 0.0;
    for (double c : currents)
        mean_c += std::fabs(c);
    for (double v : voltages) {
        mean_v += std::fabs(v);
        peak = std::max(peak, std::fabs(v));
    }
    mean_c = currents.empty() ? 0.0 : mean_c / currents.size();
    mean_v = voltages.empty() ? 0.0 : mean_v / voltages.size();
    const double current_use = mean_c / i_max;
    const double voltage_use = mean_v / v_max;

    std::size_t i_resistance = _i_resistance;
    // At most one resistance step per curve, with low current checked first. With 5 V and 1000 ohm
    // full scale is 5 mA; a mean of 0.5 mA is a use of 0.1, so the next higher resistance is
    // tried, which narrows the current range.
    if (current_use < 0.15 && i_resistance + 1 < _resistances.size())
        ++i_resistance;
    else if (voltage_use < 0.15 && i_resistance > 0)
        --i_resistance;

    std::size_t i_voltage = _i_voltage;
    // Picks the lowest voltage strictly above the measured peak: from 1, 3, 5 and 12 V, a peak of
    // 3.2 V selects 5 V. If no option exceeds the peak, the index stays.
    for (std::size_t k = 0; k < _voltages.size(); ++k)
        if (_voltages[k] > peak) {
            i_voltage = k;
            break;
        }

    // Divided by the full-scale rectangle, which makes areas from trials at different settings
    // comparable. This push must come before the frequency rule, which reads the newest entry.
    _integral.push_back(std::fabs(_integrate(voltages, currents)) / (2.0 * v_max * 2.0 * i_max));

    std::size_t i_frequency = _i_frequency;
    if (maximize_square) {
        const std::size_t count = _integral.size();
        // The first trial has no earlier area to compare with, so an absolute threshold is used.
        if (count == 1) {
            if (_integral[0] < 0.003 && i_frequency > 1)
                i_frequency -= 2;
        } else {
            // Areas 0.10 then 0.13 give 1.3 and one step down; 0.10 then 0.09 give 0.9 and two
            // steps up; ratios from 1.0 to 1.2 keep the frequency. Two zero areas give NaN, which
            // fails both tests and also keeps it.
            const double ratio = _integral[count - 1] / _integral[count - 2];
            if (ratio > 1.2 && i_frequency > 0)
                --i_frequency;
            else if (ratio < 1.0 && i_frequency + 2 < _frequencies.size())
                i_frequency += 2;
        }
    } else if (_integral.back() < 0.05 && i_frequency > 0) {
        --i_frequency;
    }
    return {i_frequency, i_resistance, i_voltage};
}

void Searcher::_run_trials()
{
    Indices next{kStartFrequency, kStartResistance, kStartVoltage};
    auto measured = [this](const Indices& indices) {
        return std::any_of(_trials.begin(), _trials.end(), [&](const SearchTrial& t) { return t.indices == indices; });
    };
    // Every decision rests on a curve measured at the settings it was made for.
    while (_trials.size() < static_cast<std::size_t>(_MAX_TRIALS) && !measured(next)) {
        auto [f, r, v] = next;
        SearchTrial trial;
        trial.indices = next;
        trial.settings = _set_settings(f, r, v);
        _measurer->set_settings(trial.settings);
        const elements::IVCurve curve = _measurer->measure_iv_curve();
        trial.shape = curve_shape(curve, trial.settings);
        // Overwrites `next`, which is why the trial stored its own indices above. The call also
        // appends the area that the following line reads.
        next = _autosetup_settings(curve.currents, curve.voltages);
        trial.area = _integral.back();
        trial.kept = next == trial.indices;
        // Stored before the break, so the confirmed trial is the last in the list, where
        // choose_trial looks for it.
        _trials.push_back(trial);
        if (trial.kept)
            break;
    }
}

elements::MeasurementSettings Searcher::search_optimal_settings()
{
    // Read before the first trial changes them; both the normal and the refused path hand these
    // back.
    const elements::MeasurementSettings remembered = _measurer->get_settings();
    if (_measurer->is_freezed()) {
        // Its cached curve was not measured at any trial's settings.
        qCWarning(lcDevice) << "Settings search skipped: the measurer's curve is frozen";
        return remembered;
    }
    // A searcher used again starts afresh: the frequency rule counts the areas of this search.
    _trials.clear();
    _integral.clear();
    try {
        _run_trials();
    } catch (const ValueError&) {
        // Settings refused: the measurer goes back to those the caller knows in force. A device
        // failure is left to the caller's reconnect.
        try {
            _measurer->set_settings(remembered);
        } catch (const std::exception&) {
            // The refusal that ended the search is the error to report.
        }
        // Rethrows the ValueError from the trials, since the inner handler has finished by now.
        throw;
    }
    _measurer->set_settings(remembered);
    // Rebuilds the settings from the winning indices and records them as current, while the
    // measurer stays on the remembered ones.
    auto [f, r, v] = _trials[choose_trial(_trials, maximize_square)].indices;
    return _set_settings(f, r, v);
}

}  // namespace tarnis::core::measurementmanager
