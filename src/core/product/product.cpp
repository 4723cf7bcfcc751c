/*
 * Translates between an instrument's measurement settings and the named options a user picks, and
 * supplies plot ranges, borders and noise floors for given settings. A Tarnis is built from JSON,
 * passed in or read from the default file, which is checked against a schema and then copied into
 * mparams and the plot colours. settings_to_options and options_to_settings both work from
 * mparams, so they need a finished build. The scale and noise methods look in fixed tables first
 * and fall back to the ProductBase formulas; the borders have no such fallback. All three correct
 * an unusable resistance through scale_settings before the lookup.
 */
#include "core/product/product.h"

#include "core/common/json.h"
#include "core/common/logging.h"
#include "core/common/numbers.h"
#include "core/common/paths.h"
#include "core/elements/ranges.h"

#include <rapidjson/schema.h>
#include <rapidjson/stringbuffer.h>

#include <cmath>

namespace tarnis::core::product {

using elements::settings_close;

namespace {

// One table entry: voltage and resistance are the key, first is a voltage and second a current.
// The unit of second depends on the table, mA in kPlotScale but A in kNoise.
struct TableRow {
    double voltage;
    double resistance;
    double first;
    double second;
};

// The instrument's ranges by internal resistance, ohm.
constexpr double kHigh = elements::internal_resistances[0];
// The names go with the size of the current: at 5 V the plot scale has 15 mA for kHigh, 1.5 for
// kMiddle and 0.18 for kLow.
constexpr double kMiddle = elements::internal_resistances[1];
constexpr double kLow = elements::internal_resistances[2];

// Plot half-ranges: voltage V, current mA.
const TableRow kPlotScale[] = {
    {1.2, kLow, 1.5, 0.04},   {1.2, kMiddle, 1.5, 0.4}, {1.2, kHigh, 1.5, 4.0},     {3.3, kLow, 4.0, 0.15},
    {3.3, kMiddle, 4.0, 1.0}, {3.3, kHigh, 4.0, 10.0},  {5.0, kLow, 6.0, 0.18},     {5.0, kMiddle, 6.0, 1.5},
    {5.0, kHigh, 6.0, 15.0},  {12.0, kLow, 14.0, 0.35}, {12.0, kMiddle, 14.0, 2.8}, {12.0, kHigh, 14.0, 28.0},
};

// Noise floors: voltage V, current A.
const TableRow kNoise[] = {
    {12.0, kHigh, 0.6, 0.008},    {5.0, kHigh, 0.6, 0.008},    {3.3, kHigh, 0.3, 0.008},    {1.2, kHigh, 0.3, 0.008},
    {12.0, kMiddle, 0.6, 0.0005}, {5.0, kMiddle, 0.3, 0.0005}, {3.3, kMiddle, 0.3, 0.0005}, {1.2, kMiddle, 0.3, 0.0005},
    {12.0, kLow, 0.6, 0.00005},   {5.0, kLow, 0.3, 0.00005},   {3.3, kLow, 0.3, 0.00005},   {1.2, kLow, 0.3, 0.00005},
};

const std::pair<double, double> kVoltageBorders[] = {{1.2, 0.4}, {3.3, 1.0}, {5.0, 1.5}, {12.0, 4.0}};
// Kept apart from the voltage borders because each axis depends on one setting alone: voltage on
// the maximum voltage, current on the internal resistance.
const std::pair<double, double> kCurrentBorders[] = {{kLow, 0.05}, {kMiddle, 0.5}, {kHigh, 5.0}};

// Finds the first row whose voltage and resistance both match under settings_close, so a setting
// need not equal the table value bit for bit. A null result tells the caller to use the general
// formula.
const TableRow* find_row(const TableRow* begin, const TableRow* end, const MeasurementSettings& s)
{
    for (const TableRow* row = begin; row != end; ++row)
        if (settings_close(s.max_voltage, row->voltage) && settings_close(s.internal_resistance, row->resistance))
            return row;
    return nullptr;
}

const rapidjson::Value& member(const rapidjson::Value& object, const char* name)
{
    // FindMember requires an object, so other JSON types are turned into the same KeyError as a
    // missing name. The returned reference points into the document and lasts no longer than it
    // does.
    if (!object.IsObject())
        throw KeyError(name);
    auto it = object.FindMember(name);
    if (it == object.MemberEnd())
        throw KeyError(name);
    return it->value;
}

std::string text_member(const rapidjson::Value& object, const char* name)
{
    const auto& v = member(object, name);
    if (!v.IsString())
        throw ValueError(std::string("Member \"") + name + "\" must be a string");
    // Passing the length keeps text after an embedded null character.
    return {v.GetString(), v.GetStringLength()};
}

MeasurementParameterOption read_option(const rapidjson::Value& json, Parameter parameter)
{
    MeasurementParameterOption option;
    option.name = text_member(json, "name");
    option.label_ru = text_member(json, "label_ru");
    option.label_en = text_member(json, "label_en");
    const auto& value = member(json, "value");
    // A frequency option sets two values at once and is stored as [frequency, sampling rate]; the
    // other parameters store a single number. The conversions in Tarnis rely on this size and
    // order.
    if (parameter == Parameter::frequency) {
        if (!value.IsArray() || value.Size() != 2 || !value[0].IsNumber() || !value[1].IsNumber())
            throw ValueError("Frequency option \"" + option.name + "\" needs [frequency, sampling rate]");
        option.value = {value[0].GetDouble(), value[1].GetDouble()};
    } else {
        if (!value.IsNumber())
            throw ValueError("Option \"" + option.name + "\" needs a number");
        option.value = {value.GetDouble()};
    }
    return option;
}

// Last option (in list order) whose single value matches `setting`.
std::string match_number(const MeasurementParameters& mparams, Parameter p, double setting)
{
    // Stays empty when nothing matches, which the caller takes as an unknown setting.
    std::string found;
    auto it = mparams.find(p);
    if (it == mparams.end())
        return found;
    for (const auto& option : it->second.options)
        if (!option.value.empty() && settings_close(option.value[0], setting))
            found = option.name;
    return found;
}

}  // namespace

const std::vector<Parameter>& all_parameters()
{
    // Built once, on the first call. Its order is the order in which _build reads the option lists
    // and options_to_settings applies the choices.
    static const std::vector<Parameter> all{Parameter::frequency, Parameter::voltage, Parameter::sensitive};
    return all;
}

std::string parameter_name(Parameter parameter)
{
    // These names are also the keys under "options" in the JSON, so changing one changes the file
    // format.
    switch (parameter) {
        case Parameter::frequency:
            return "frequency";
        case Parameter::voltage:
            return "voltage";
        case Parameter::sensitive:
            return "sensitive";
    }
    return {};
}

std::optional<Parameter> parameter_from_name(const std::string& name)
{
    // Searching through parameter_name keeps the spelling in one place; the match is exact, case
    // included.
    for (Parameter p : all_parameters())
        if (parameter_name(p) == name)
            return p;
    return std::nullopt;
}

// ---- ProductBase ------------------------------------------------------------------------------

ProductOptions ProductBase::settings_to_options(const MeasurementSettings&) const
{
    throw NotImplementedError("settings_to_options not implemented");
}

MeasurementSettings& ProductBase::options_to_settings(const ProductOptions&, MeasurementSettings&) const
{
    throw NotImplementedError("options_to_settings not implemented");
}

MeasurementSettings ProductBase::scale_settings(const MeasurementSettings& settings)
{
    MeasurementSettings s = settings;
    // Written as a negated condition so that NaN is caught along with zero, negative and infinite
    // values. Callers divide by the resistance, and the settings passed in stay unchanged because
    // the copy is corrected.
    if (!(std::isfinite(s.internal_resistance) && s.internal_resistance > 0.0))
        s.internal_resistance = _fallback_resistance;
    return s;
}

AxisPair ProductBase::adjust_plot_scale(const MeasurementSettings& settings) const
{
    const MeasurementSettings s = scale_settings(settings);
    // Both axes get 20 % beyond full scale, and the factor 1000 turns A into mA: 10 V at 1000 ohm
    // gives 12 V and 12 mA.
    return {1.2 * s.max_voltage, 1.2 * s.max_voltage / s.internal_resistance * 1000.0};
}

AxisPair ProductBase::adjust_plot_borders(const MeasurementSettings&) const
{
    throw NotImplementedError("adjust_plot_borders not implemented");
}

AxisPair ProductBase::adjust_noise_amplitude(const MeasurementSettings& settings) const
{
    // The table floors lie between 0.2 and 3 times the full-scale current V / R; half of it keeps
    // settings outside the table in the same relation.
    const MeasurementSettings s = scale_settings(settings);
    // In A, unlike the plot scale: 10 V at 1000 ohm gives 0.005.
    double current = s.max_voltage / s.internal_resistance / 2.0;
    // A NaN, infinite or negative voltage would otherwise carry over into the current floor.
    if (!std::isfinite(current) || current < 0.0)
        current = 0.0;
    return {s.max_voltage / 20.0, current};
}

// ---- Tarnis -----------------------------------------------------------------------------------

std::string default_options_path()
{
    return dist_path("core/product/tarnis_default_options.json");
}

std::string options_schema_path()
{
    return dist_path("core/product/doc/tarnis_schema.json");
}

void validate_options(const rapidjson::Value& json)
{
    // The schema is read from disk on each call, so every Tarnis that is built needs the schema
    // file to be present.
    rapidjson::Document schema_doc = json::parse_file(options_schema_path());
    rapidjson::SchemaDocument schema(schema_doc);
    rapidjson::SchemaValidator validator(schema);
    if (json.Accept(validator))
        return;
    rapidjson::StringBuffer schema_ptr, doc_ptr;
    validator.GetInvalidSchemaPointer().StringifyUriFragment(schema_ptr);
    validator.GetInvalidDocumentPointer().StringifyUriFragment(doc_ptr);
    // Names the offending place in the document as well as the broken rule in the schema, both as
    // URI fragment pointers.
    throw InvalidJson(std::string("Validation error: the value at ") + doc_ptr.GetString() + " breaks the keyword \"" +
                      validator.GetInvalidSchemaKeyword() + "\" of the schema at " + schema_ptr.GetString());
}

Tarnis::Tarnis(const std::optional<rapidjson::Document>& json)
{
    if (json) {
        _build(*json);
    } else {
        // May be a local document, since _build copies the texts and numbers it needs and keeps no
        // reference into the JSON.
        rapidjson::Document doc = json::parse_file(default_options_path());
        _build(doc);
    }
}

Tarnis::Tarnis(const rapidjson::Value& json)
{
    _build(json);
}

void Tarnis::_build(const rapidjson::Value& json)
{
    // Runs before any value is read, so a document that breaks the schema is rejected as
    // InvalidJson with its location.
    validate_options(json);
    const auto& options = member(json, "options");
    const auto& plot = member(json, "plot_parameters");
    PlotParameters plot_parameters{text_member(plot, "ref_color"), text_member(plot, "test_color")};

    MeasurementParameters params;
    // Each parameter must have its list: a missing one raises KeyError from member, while an empty
    // array gets past this loop.
    for (Parameter p : all_parameters()) {
        const std::string key = parameter_name(p);
        const auto& list = member(options, key.c_str());
        // GetArray below may only be called on an array.
        if (!list.IsArray())
            throw ValueError("Member \"" + key + "\" must be an array");
        MeasurementParameter parameter{p, {}};
        for (const auto& item : list.GetArray())
            parameter.options.push_back(read_option(item, p));
        params.emplace(p, std::move(parameter));
    }
    // The members are assigned after everything has been read, so an exception while parsing
    // leaves them as they were.
    mparams = std::move(params);
    _plot_parameters = std::move(plot_parameters);
}

ProductOptions Tarnis::settings_to_options(const MeasurementSettings& s) const
{
    ProductOptions result;

    std::string frequency;
    // Both numbers have to match exactly, without the tolerance used for voltage and resistance.
    // There is no break, so the last matching option wins, as in match_number.
    if (auto it = mparams.find(Parameter::frequency); it != mparams.end())
        for (const auto& option : it->second.options)
            if (option.value.size() == 2 && option.value[0] == s.probe_signal_frequency &&
                option.value[1] == s.sampling_rate)
                frequency = option.name;
    // An unknown setting is logged and left out, so the result can hold fewer than three entries
    // and callers must not expect each key.
    if (frequency.empty())
        qCWarning(lcProduct).noquote() << "Unknown device frequency and sampling rate"
                                       << QString::fromStdString(format_number(s.probe_signal_frequency))
                                       << QString::fromStdString(format_number(s.sampling_rate));
    else
        result[Parameter::frequency] = frequency;

    std::string sensitive = match_number(mparams, Parameter::sensitive, s.internal_resistance);
    if (sensitive.empty())
        qCWarning(lcProduct).noquote() << "Unknown device internal resistance"
                                       << QString::fromStdString(format_number(s.internal_resistance));
    else
        result[Parameter::sensitive] = sensitive;

    std::string voltage = match_number(mparams, Parameter::voltage, s.max_voltage);
    if (voltage.empty())
        qCWarning(lcProduct).noquote() << "Unknown device max voltage"
                                       << QString::fromStdString(format_number(s.max_voltage));
    else
        result[Parameter::voltage] = voltage;
    return result;
}

MeasurementSettings& Tarnis::options_to_settings(const ProductOptions& options, MeasurementSettings& s) const
{
    for (Parameter p : all_parameters()) {
        auto chosen = options.find(p);
        auto params = mparams.find(p);
        // Without a choice for this parameter the fields of s keep the values they came in with.
        // The same happens below when the chosen name is not in the list.
        if (chosen == options.end() || params == mparams.end())
            continue;
        for (const auto& option : params->second.options) {
            if (option.name != chosen->second)
                continue;
            if (p == Parameter::frequency && option.value.size() == 2) {
                // The cast drops any fraction, so 100.9 in the options becomes 100.
                s.probe_signal_frequency = static_cast<int>(option.value[0]);
                s.sampling_rate = static_cast<int>(option.value[1]);
            } else if (p == Parameter::voltage && !option.value.empty()) {
                s.max_voltage = option.value[0];
            } else if (p == Parameter::sensitive && !option.value.empty()) {
                s.internal_resistance = option.value[0];
            }
        }
    }
    return s;
}

AxisPair Tarnis::adjust_plot_scale(const MeasurementSettings& settings) const
{
    const MeasurementSettings s = scale_settings(settings);
    // For 5 V and kLow this gives 6.0 V and 0.18 mA straight from the table.
    if (const TableRow* row = find_row(std::begin(kPlotScale), std::end(kPlotScale), s))
        return {row->first, row->second};
    return ProductBase::adjust_plot_scale(s);
}

AxisPair Tarnis::adjust_plot_borders(const MeasurementSettings& settings) const
{
    const MeasurementSettings s = scale_settings(settings);
    // A value without a table entry leaves its axis at 0, independently of the other: 5 V with an
    // unlisted resistance gives 1.5 and 0.
    double voltage = 0.0, current = 0.0;
    for (const auto& [key, border] : kVoltageBorders)
        if (settings_close(key, s.max_voltage)) {
            voltage = border;
            break;
        }
    for (const auto& [key, border] : kCurrentBorders)
        if (settings_close(key, s.internal_resistance))
            current = border;
    return {voltage, current};
}

AxisPair Tarnis::adjust_noise_amplitude(const MeasurementSettings& settings) const
{
    const MeasurementSettings s = scale_settings(settings);
    // The table is matched on the corrected copy, so an unusable resistance is looked up as the
    // fallback resistance. For 5 V and kHigh the floors are 0.6 V and 0.008 A.
    if (const TableRow* row = find_row(std::begin(kNoise), std::end(kNoise), s))
        return {row->first, row->second};
    return ProductBase::adjust_noise_amplitude(s);
}

}  // namespace tarnis::core::product
