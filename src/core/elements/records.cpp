/*
 * Builds, checks and converts measurement settings and IV curves. Settings are checked at two
 * levels: the constructor only cuts two fields to whole numbers, while create_from_json also
 * applies check_measurement_settings, so a record built in code may hold values that reading would
 * refuse. A curve has one rule for both ways, because its constructor validates it. Failed checks
 * throw ValueError with the offending values or lengths in the text.
 */
#include "core/elements/records.h"

#include "core/common/errors.h"

#include <cmath>
#include <limits>
#include <sstream>

namespace tarnis::core::elements {

namespace {

int whole_number(double value, const char* field)
{
    // Cuts toward zero, so 100.9 gives 100 and -0.5 gives 0. The range is tested before the cast
    // because converting a double that does not fit an int is undefined; NaN passes both
    // comparisons and needs the isfinite test.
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
    // Runs on the members, as the parameters have been moved from by now. The fields are public,
    // so code that changes them later has to call validate again.
    validate();
}

void IVCurve::validate() const
{
    const std::string indent(32, ' ');
    if (currents.size() != voltages.size())
        throw ValueError("Currents and voltages array lengths should be equal.\n" + indent + "Got len(currents) = " +
                         std::to_string(currents.size()) + ". len(voltages) = " + std::to_string(voltages.size()));
    // The lengths are known to be equal here, so testing one array covers both.
    if (currents.size() < 2)
        throw ValueError("IV curve should contain at lease 2 points\n" + indent + "for correct operation, got " +
                         std::to_string(currents.size()));
}

namespace {

std::string number_text(double value)
{
    // A stream prints up to six significant digits without padding: 0.5 reads "0.5", where
    // std::to_string would give "0.500000".
    std::ostringstream out;
    out << value;
    return out.str();
}

[[noreturn]] void refuse(const char* member, const std::string& rule, double value)
{
    throw ValueError(std::string("measurement settings: \"") + member + "\" " + rule + ", got " + number_text(value));
}

void check_finite_not_negative(const char* member, double value)
{
    if (!std::isfinite(value) || value < 0)
        refuse(member, "must be a finite number, zero or more", value);
}

}  // namespace

void check_frequencies(double probe_signal_frequency, double sampling_rate)
{
    // The negated comparison also refuses NaN, for which every ordering test is false; isfinite is
    // left to catch infinity.
    if (!(probe_signal_frequency > 0) || !std::isfinite(probe_signal_frequency))
        refuse("probe_signal_frequency", "must be positive", probe_signal_frequency);
    if (!(sampling_rate > 0) || !std::isfinite(sampling_rate))
        refuse("sampling_rate", "must be positive", sampling_rate);
    // With a probe frequency of 100 the limit is 500: a sampling rate of 500 passes and 499 is
    // refused.
    if (sampling_rate < kMinSamplesPerPeriod * probe_signal_frequency)
        throw ValueError("measurement settings: \"sampling_rate\" must be at least " +
                         std::to_string(kMinSamplesPerPeriod) + " times \"probe_signal_frequency\", got " +
                         number_text(sampling_rate) + " and " + number_text(probe_signal_frequency));
}

void check_internal_resistance(double internal_resistance)
{
    check_finite_not_negative("internal_resistance", internal_resistance);
}

void check_max_voltage(double max_voltage)
{
    check_finite_not_negative("max_voltage", max_voltage);
}

void check_measurement_settings(const MeasurementSettings& settings)
{
    // The first broken rule throws, so a record with several bad members reports just one of them.
    // A negative pre-charge delay passes, and an absent one is skipped.
    check_frequencies(settings.probe_signal_frequency, settings.sampling_rate);
    check_internal_resistance(settings.internal_resistance);
    check_max_voltage(settings.max_voltage);
    if (settings.precharge_delay && !std::isfinite(*settings.precharge_delay))
        refuse("precharge_delay", "must be a finite number", *settings.precharge_delay);
}

bool settings_close(double a, double b)
{
    // The tolerance grows with b alone, so swapping the arguments can change the result near the
    // limit. For b = 4750 it is 0.01 + 0.0475 = 0.0575: 4750.05 matches, 4750.06 does not. NaN
    // matches nothing.
    return std::fabs(a - b) <= 0.01 + 1e-5 * std::fabs(b);
}

}  // namespace tarnis::core::elements

namespace tarnis::core::elements {

namespace jm = json_members;

rapidjson::Value MeasurementSettings::to_json(JsonAllocator& allocator) const
{
    rapidjson::Value o(rapidjson::kObjectType);
    o.AddMember("sampling_rate", sampling_rate, allocator);
    o.AddMember("internal_resistance", internal_resistance, allocator);
    o.AddMember("max_voltage", max_voltage, allocator);
    o.AddMember("probe_signal_frequency", probe_signal_frequency, allocator);
    // An absent delay is left out rather than written as null; optional_number reads it back as
    // absent.
    if (precharge_delay)
        o.AddMember("precharge_delay", *precharge_delay, allocator);
    return o;
}

MeasurementSettings MeasurementSettings::create_from_json(const rapidjson::Value& object)
{
    MeasurementSettings settings(
        jm::as_number(jm::required(object, "sampling_rate"), "sampling_rate"),
        jm::as_number(jm::required(object, "internal_resistance"), "internal_resistance"),
        jm::as_number(jm::required(object, "max_voltage"), "max_voltage"),
        jm::as_number(jm::required(object, "probe_signal_frequency"), "probe_signal_frequency"),
        jm::optional_number(object, "precharge_delay"));
    // The check sees the values already cut: a probe frequency of 0.9 has become 0 and is refused
    // as not positive, and a sampling rate of 499.9 counts as 499.
    check_measurement_settings(settings);
    return settings;
}

rapidjson::Value IVCurve::to_json(JsonAllocator& allocator) const
{
    rapidjson::Value o(rapidjson::kObjectType);
    o.AddMember("currents", jm::numbers_value(currents, allocator), allocator);
    o.AddMember("voltages", jm::numbers_value(voltages, allocator), allocator);
    return o;
}

IVCurve IVCurve::create_from_json(const rapidjson::Value& object)
{
    // Each array is checked for numbers on its own; unequal lengths or too few points are caught
    // by the constructor.
    return IVCurve(jm::as_numbers(jm::required(object, "currents"), "currents"),
                   jm::as_numbers(jm::required(object, "voltages"), "voltages"));
}

}  // namespace tarnis::core::elements
