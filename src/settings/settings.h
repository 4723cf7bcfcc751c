#pragma once
// The working setup of the program as a settings file (INI, group "General").

#include "core/elements/records.h"
#include "core/elements/workmode.h"
#include "core/measurementmanager/verdict.h"
#include "settings/settingshandler.h"

#include <optional>
#include <set>
#include <utility>

namespace tarnis::settings {

using core::elements::WorkMode;

/// Work-mode names of the file: "Compare", "Write", "Test".
struct Modes {
    /// The mode of a file name; LookupError naming it for any other text.
    static WorkMode from_name(const QString& name);
    /// The file name of a mode.
    static QString name(WorkMode mode);
};

class SettingsEditor;

/// ValueError with a message for the operator unless both thresholds lie in 0..1 and the suspect
/// threshold is below the fail threshold (both 0 is allowed).
void check_thresholds(const core::measurementmanager::Thresholds& thresholds);

/// The settings record: measurement settings, threshold, sound, hidden curves and work mode.
class Settings : public SettingsHandler {
    Q_OBJECT
public:
    /// A record with the defaults and no bound store.
    explicit Settings(QObject* parent = nullptr);

    std::optional<double> max_voltage;             ///< V
    std::optional<double> internal_resistance;     ///< Ohm
    std::optional<std::pair<int, int>> frequency;  ///< probe signal frequency, sampling rate (Hz)
    double score_threshold = 0.5;                  ///< fraction 0..1; the fail threshold
    /// Fraction 0..1 below score_threshold; none: the default, 70 % of score_threshold. Files
    /// without the key suspect_threshold read as none.
    std::optional<double> suspect_threshold;
    bool sound_enabled = false;
    bool hide_curve_a = false;  ///< test curve hidden
    bool hide_curve_b = false;  ///< reference curve hidden
    WorkMode work_mode = WorkMode::compare;

    /// The measurement settings of the record (no pre-charge delay); ValueError when frequency,
    /// max_voltage or internal_resistance is missing.
    core::elements::MeasurementSettings measurement_settings() const;
    /// Takes max_voltage, frequency and internal_resistance; the pre-charge delay is not kept.
    void set_measurement_settings(const core::elements::MeasurementSettings& settings);

    /// Verdict thresholds: fail = score_threshold, suspect = suspect_threshold or its default.
    core::measurementmanager::Thresholds thresholds() const;

    /// Used by SettingsEditor.
    void add_editor(SettingsEditor* editor);
    /// Used by SettingsEditor; emits `changed` when the last editor leaves.
    void remove_editor(SettingsEditor* editor);

protected:
    void _read(QSettings& store) override;
    /// ValueError when frequency, max_voltage or internal_resistance is missing, or when the
    /// thresholds as written would not read back (check_thresholds).
    void _write(QSettings& store) override;

private:
    std::set<SettingsEditor*> _editors;
};

/// Scope guard grouping changes of a record into one `changed` notice at the end of the scope.
class SettingsEditor {
public:
    explicit SettingsEditor(Settings& settings);
    ~SettingsEditor();
    SettingsEditor(const SettingsEditor&) = delete;
    SettingsEditor& operator=(const SettingsEditor&) = delete;

private:
    Settings& _settings;
};

}  // namespace tarnis::settings
