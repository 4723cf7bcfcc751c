#pragma once
// Fault hint: what kind of difference a test curve shows against its reference curve.

#include "core/elements/records.h"

#include <QString>

#include <optional>
#include <string>

namespace tarnis::core::measurementmanager {

/// The kind of difference. Keys (hint_key): "open", "short", "higher_value", "lower_value",
/// "leaky", "other_part", "noisy_contact", "unsure".
enum class HintKind {
    open,           ///< no current where the reference conducts
    short_circuit,  ///< no voltage where the reference holds one
    higher_value,   ///< the same kind of part, its main value higher
    lower_value,    ///< the same kind of part, its main value lower
    leaky,          ///< a junction that conducts in reverse or below its knee
    other_part,     ///< a different kind of part (resistive, capacitive, junction, open, short)
    noisy_contact,  ///< erratic scatter: a bad probe contact
    unsure,         ///< no confident answer
};

/// The value a higher_value / lower_value hint is about.
enum class HintQuantity { none, resistance, capacitance, breakdown_voltage };

/// A hint with its confidence in [0, 1]. `kind` is unsure when the best guess's confidence lies
/// below kMinHintConfidence; `confidence` then still holds that guess's confidence.
struct Hint {
    HintKind kind = HintKind::unsure;
    HintQuantity quantity = HintQuantity::none;
    double confidence = 0.0;

    bool operator==(const Hint& o) const
    {
        return kind == o.kind && quantity == o.quantity && confidence == o.confidence;
    }
};

/// Below this confidence a hint is given as unsure: a wrong confident hint is worse than none.
constexpr double kMinHintConfidence = 0.6;

/// The kind of difference of `test` against `reference`, each taken with its settings (the
/// internal resistance and the probe voltage place a curve on the probe's load line). Curves are
/// one probe period in sampling order, as every measurer hands them out. Unsure with confidence 0
/// when the settings differ (the curves are then not comparable), when a setting has no positive
/// voltage or resistance, or when a curve has fewer than 8 points, non-finite values or no swing.
/// Pure; costs a few passes over the points.
Hint fault_hint(const elements::IVCurve& reference, const elements::MeasurementSettings& reference_settings,
                const elements::IVCurve& test, const elements::MeasurementSettings& test_settings);

/// Stable key of a hint kind for files: "open", "short", ...
const char* hint_key(HintKind kind);
/// The kind of a key; none for any other text.
std::optional<HintKind> hint_from_key(const std::string& key);

/// The operator's text of a hint in the program's own language (the catalogue's source text,
/// context "t"), e.g. "похоже на обрыв", "сопротивление меньше эталона".
const char* hint_source_text(const Hint& hint);
/// hint_source_text through the translation catalogue (context "t").
QString hint_text(const Hint& hint);

}  // namespace tarnis::core::measurementmanager
