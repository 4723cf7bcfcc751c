#include "core/elements/records.h"

#include "core/common/errors.h"

#include <cmath>
#include <limits>

namespace tarnis::core::elements {

namespace {

int whole_number(double value, const char* field)
{
    double cut = std::trunc(value);
    if (!std::isfinite(cut) || cut > std::numeric_limits<int>::max() || cut < std::numeric_limits<int>::min())
        throw ValueError(std::string(field) + " should be a whole number, got " + std::to_string(value));
    return static_cast<int>(cut);
}

}  // namespace

MeasurementSettings::MeasurementSettings(double sampling_rate_, double internal_resistance_, double max_voltage_,
                                         double probe_signal_frequency_, std::optional<double> precharge_delay_)
    : sampling_rate(whole_number(sampling_rate_, "sampling_rate")),
      internal_resistance(internal_resistance_),
      max_voltage(max_voltage_),
      probe_signal_frequency(whole_number(probe_signal_frequency_, "probe_signal_frequency")),
      precharge_delay(precharge_delay_)
{
}

IVCurve::IVCurve(std::vector<double> currents_, std::vector<double> voltages_)
    : currents(std::move(currents_)), voltages(std::move(voltages_))
{
    validate();
}

void IVCurve::validate() const
{
    const std::string indent(32, ' ');
    if (currents.size() != voltages.size())
        throw ValueError("Currents and voltages array lengths should be equal.\n" + indent +
                         "Got len(currents) = " + std::to_string(currents.size()) +
                         ". len(voltages) = " + std::to_string(voltages.size()));
    if (currents.size() < 2)
        throw ValueError("IV curve should contain at lease 2 points\n" + indent + "for correct operation, got " +
                         std::to_string(currents.size()));
}

bool settings_close(double a, double b)
{
    return std::fabs(a - b) <= 0.01 + 1e-5 * std::fabs(b);
}

}  // namespace tarnis::core::elements
