#pragma once
// The product profile: the named measurement options the operator chooses from, the plot scaling
// and the comparator's noise floors for given settings.

#include "core/common/errors.h"
#include "core/elements/ranges.h"
#include "core/elements/records.h"

#include <rapidjson/document.h>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarnis::core::product {

using elements::MeasurementSettings;

/// The options document failed schema validation; the message starts "Validation error: ".
class InvalidJson : public ValueError {
public:
    using ValueError::ValueError;
    const char* kind() const noexcept override { return "InvalidJson"; }
};

/// The three product parameters, in button and storage order (values 1, 2, 3).
enum class Parameter { frequency = 1, voltage = 2, sensitive = 3 };

/// The parameters in their order.
const std::vector<Parameter>& all_parameters();
/// "frequency", "voltage" or "sensitive": the key under which a chosen option is stored.
std::string parameter_name(Parameter parameter);
/// The parameter of a key name, or nothing for an unknown name.
std::optional<Parameter> parameter_from_name(const std::string& name);

/// One selectable option. `value` holds [probe signal frequency Hz, sampling rate Hz] for the
/// frequency parameter, and one number (V or Ohm) for voltage and sensitivity.
struct MeasurementParameterOption {
    std::string name;  ///< key of the option within its parameter
    std::vector<double> value;
    std::string label_ru;
    std::string label_en;

    bool operator==(const MeasurementParameterOption& o) const
    {
        return name == o.name && value == o.value && label_ru == o.label_ru && label_en == o.label_en;
    }
};

/// A parameter with its options in file order.
struct MeasurementParameter {
    Parameter name = Parameter::frequency;
    std::vector<MeasurementParameterOption> options;
};

/// Curve colours (colour texts such as "#FF0000").
struct PlotParameters {
    std::string ref_color;
    std::string test_color;
};

/// Mapping from parameter to the name of the chosen option; a parameter may be missing.
using ProductOptions = std::map<Parameter, std::string>;
/// All parameters of a product with their options.
using MeasurementParameters = std::map<Parameter, MeasurementParameter>;

/// A (voltage, current) pair; the unit is given by each operation.
using AxisPair = std::pair<double, double>;

/// General profile with the default rules; products derive from it.
class ProductBase {
public:
    /// Absolute tolerance of every setting match.
    static constexpr double _precision = 0.01;
    /// Internal resistance the plot scale and the noise floors assume for settings that give none
    /// (0, negative or not finite, as Zeph boards with unknown current-sense flags do): the most
    /// sensitive range, with the largest currents.
    static constexpr double _fallback_resistance = elements::internal_resistances[0];

    ProductBase() = default;
    virtual ~ProductBase() = default;

    /// The parameters and their options (empty in the base).
    virtual const MeasurementParameters& get_all_available_options() const { return mparams; }
    /// The option names matching the settings. NotImplementedError in the base.
    virtual ProductOptions settings_to_options(const MeasurementSettings& settings) const;
    /// Writes the chosen options' values into `settings` and returns it. NotImplementedError in the base.
    virtual MeasurementSettings& options_to_settings(const ProductOptions& options,
                                                     MeasurementSettings& settings) const;
    /// Plot half-ranges: (voltage V, current mA); default 1.2 V and 1.2 V / R (R as in
    /// `scale_resistance`).
    virtual AxisPair adjust_plot_scale(const MeasurementSettings& settings) const;
    /// Minimum plot borders: (voltage V, current mA). NotImplementedError in the base.
    virtual AxisPair adjust_plot_borders(const MeasurementSettings& settings) const;
    /// Comparator noise floors: (voltage V, current A); default V / 20 and V / R / 2 (R as in
    /// `scale_resistance`).
    virtual AxisPair adjust_noise_amplitude(const MeasurementSettings& settings) const;
    /// Curve colours; the base gives ref "#FF0000", test "#0000FF".
    virtual PlotParameters plot_parameters() const { return {"#FF0000", "#0000FF"}; }

    MeasurementParameters mparams;

protected:
    /// The settings with the internal resistance the scales are computed for: the given one when
    /// it is positive and finite, `_fallback_resistance` otherwise.
    static MeasurementSettings scale_settings(const MeasurementSettings& settings);
};

/// The Tarnis product profile, read from an options document.
class Tarnis : public ProductBase {
public:
    /// Builds from the document, or from core/product/tarnis_default_options.json when none is
    /// given. InvalidJson on schema failure; OSError/ValueError when a shipped file cannot be
    /// read or parsed; KeyError for a required member the schema let pass.
    explicit Tarnis(const std::optional<rapidjson::Document>& json = std::nullopt);
    explicit Tarnis(const rapidjson::Value& json);

    ProductOptions settings_to_options(const MeasurementSettings& settings) const override;
    MeasurementSettings& options_to_settings(const ProductOptions& options,
                                             MeasurementSettings& settings) const override;
    AxisPair adjust_plot_scale(const MeasurementSettings& settings) const override;
    AxisPair adjust_plot_borders(const MeasurementSettings& settings) const override;
    AxisPair adjust_noise_amplitude(const MeasurementSettings& settings) const override;
    PlotParameters plot_parameters() const override { return _plot_parameters; }

private:
    void _build(const rapidjson::Value& json);

    PlotParameters _plot_parameters;
};

/// Path of the default options file in the runtime tree.
std::string default_options_path();
/// Path of the options schema in the runtime tree.
std::string options_schema_path();

/// Validates an options document against the shipped schema; InvalidJson with the report.
void validate_options(const rapidjson::Value& json);

}  // namespace tarnis::core::product
