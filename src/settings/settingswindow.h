#pragma once
// The settings dialog: score threshold field with minus and plus buttons, the walk's keys,
// automatic recording and learnt tolerance, auto-calibration, the run database, loading, saving
// and applying settings files. Its look comes from gui/settings.ui; every button is reported by a
// signal, which the main window connects to its handlers.

#include "settings/walkoptions.h"

#include <QDialog>

class QCheckBox;
class QDoubleSpinBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRegExpValidator;
class QSpinBox;

namespace tarnis::settings {

class KeyCapture;

class SettingsWindow : public QDialog {
    Q_OBJECT
public:
    /// The form file, relative to the working directory.
    static inline const char* const form_path = "gui/settings.ui";
    /// Threshold in whole percent, optionally followed by "%".
    static inline const char* const threshold_pattern = "^(\\d|\\d\\d|100)%?";

    /// Loads the form into the dialog and wires its buttons. Throws OSError when the form cannot
    /// be read and ValueError when it lacks one of the required widgets.
    explicit SettingsWindow(QWidget* parent, const QString& form_file = form_path);

    /// The threshold field; the main window writes and reads its text.
    QLineEdit* score_threshold_value_lineEdit() const { return _threshold_edit; }
    /// The suspect threshold field (whole percent, below the threshold); the main window writes and
    /// reads its text.
    QLineEdit* suspect_threshold_value_lineEdit() const { return _suspect_edit; }
    /// The run database field: empty for the default SQLite file, a SQLite path or a postgresql://
    /// address; the main window writes and reads its text.
    QLineEdit* database_lineEdit() const { return _database_edit; }
    /// The validator on the threshold field, owned by the dialog.
    const QRegExpValidator* threshold_validator() const { return _validator; }
    /// A form button by object name, or nullptr.
    QPushButton* button(const QString& object_name) const;

    /// Shows the walk options in force; each showing of the dialog starts from them again.
    void set_walk_options(const WalkOptions& options);
    /// The walk options as the fields give them now (checked by the caller).
    WalkOptions walk_options() const;

protected:
    void showEvent(QShowEvent* event) override;

Q_SIGNALS:
    void auto_calibration_requested();
    void threshold_dec_requested();
    void threshold_inc_requested();
    void open_settings_requested();
    void save_settings_requested();
    void apply_settings_requested();

private:
    QLineEdit* _threshold_edit = nullptr;
    QLineEdit* _suspect_edit = nullptr;
    QLineEdit* _database_edit = nullptr;
    QRegExpValidator* _validator = nullptr;
    KeyCapture* _record_key = nullptr;
    KeyCapture* _next_key = nullptr;
    KeyCapture* _previous_key = nullptr;
    QGroupBox* _auto_record = nullptr;
    QDoubleSpinBox* _steady_time = nullptr;
    QDoubleSpinBox* _margin = nullptr;
    QSpinBox* _floor = nullptr;
    QCheckBox* _above_global = nullptr;
    WalkOptions _walk;
};

}  // namespace tarnis::settings
