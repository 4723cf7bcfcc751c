/*
 * Builds the settings dialog from a form file, finds its widgets by object name and exchanges the
 * walk options with them. The constructor throws if the form or a required widget is absent, so
 * the other methods use the stored pointers without null checks. _walk holds the options last set:
 * set_walk_options stores and shows them, walk_options lays the field contents over a copy, and
 * showEvent refills the fields from it. Button clicks leave as signals, except cancel, which
 * closes the dialog.
 */
#include "settings/settingswindow.h"

#include "core/common/errors.h"
#include "settings/formloader.h"
#include "settings/keycapture.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRegExpValidator>
#include <QSpinBox>
#include <QUiLoader>
#include <QVBoxLayout>

#include <cmath>

namespace tarnis::settings {

namespace {

// The search is recursive and matches both type and object name, so a widget with the right name
// but another class counts as missing too.
template <typename T>
T* required(QWidget* form, const char* name)
{
    auto w = form->findChild<T*>(QString::fromLatin1(name));
    if (!w)
        throw ValueError(std::string("Settings form lacks the widget ") + name);
    return w;
}

}  // namespace

SettingsWindow::SettingsWindow(QWidget* parent, const QString& form_file) : QDialog(parent)
{
    QFile file(form_file);
    if (!file.open(QFile::ReadOnly))
        throw OSError("Cannot open form " + form_file.toStdString());
    auto loader = make_form_loader();
    // The dialog is the form's parent. If a later lookup throws, the QDialog base is still
    // destroyed and deletes the form with it.
    QWidget* form = loader->load(&file, this);
    if (!form)
        throw ValueError("Cannot load form " + form_file.toStdString() + ": " + loader->errorString().toStdString());
    // The form's top level becomes the dialog's only content.
    form->setWindowFlags(Qt::Widget);
    auto layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(form);
    // An embedded widget shows no title bar of its own, so the form's title and icon are carried
    // over to the dialog.
    setWindowTitle(form->windowTitle());
    if (!form->windowIcon().isNull())
        setWindowIcon(form->windowIcon());

    auto calibration = required<QPushButton>(form, "auto_calibration_push_button");
    auto minus = required<QPushButton>(form, "score_threshold_button_minus");
    auto plus = required<QPushButton>(form, "score_threshold_button_plus");
    _threshold_edit = required<QLineEdit>(form, "score_threshold_value_lineEdit");
    _suspect_edit = required<QLineEdit>(form, "suspect_threshold_value_lineEdit");
    _database_edit = required<QLineEdit>(form, "database_lineEdit");
    auto load = required<QPushButton>(form, "load_settings_push_button");
    auto save = required<QPushButton>(form, "save_settings_push_button");
    auto apply = required<QPushButton>(form, "apply_settings_push_button");
    auto cancel = required<QPushButton>(form, "cancel_push_button");

    connect(calibration, &QPushButton::clicked, this, &SettingsWindow::auto_calibration_requested);
    connect(minus, &QPushButton::clicked, this, &SettingsWindow::threshold_dec_requested);
    connect(plus, &QPushButton::clicked, this, &SettingsWindow::threshold_inc_requested);
    // The validator matches the whole text although the pattern has no end anchor: "7", "42%" and
    // "100" pass, "101" is refused. Both threshold fields share it; how the two values relate is
    // not checked here.
    _validator = new QRegExpValidator(QRegExp(QString::fromLatin1(threshold_pattern)), this);
    _threshold_edit->setValidator(_validator);
    _suspect_edit->setValidator(_validator);
    connect(load, &QPushButton::clicked, this, &SettingsWindow::open_settings_requested);
    connect(save, &QPushButton::clicked, this, &SettingsWindow::save_settings_requested);
    connect(apply, &QPushButton::clicked, this, &SettingsWindow::apply_settings_requested);
    connect(cancel, &QPushButton::clicked, this, &QDialog::close);

    _record_key = new KeyCapture(required<QLineEdit>(form, "record_key_edit"));
    _next_key = new KeyCapture(required<QLineEdit>(form, "next_key_edit"));
    _previous_key = new KeyCapture(required<QLineEdit>(form, "previous_key_edit"));
    _auto_record = required<QGroupBox>(form, "auto_record_group_box");
    _steady_time = required<QDoubleSpinBox>(form, "steady_time_spin_box");
    _margin = required<QDoubleSpinBox>(form, "tolerance_margin_spin_box");
    _floor = required<QSpinBox>(form, "tolerance_floor_spin_box");
    _above_global = required<QCheckBox>(form, "tolerance_above_global_check_box");
    // The ranges must be set before set_walk_options below, because a spin box clamps a value to
    // the range it has at that moment.
    _steady_time->setRange(WalkLimits::min_steady_seconds, WalkLimits::max_steady_seconds);
    _margin->setRange(WalkLimits::min_margin, WalkLimits::max_margin);
    _floor->setRange(0, 100);
    // Fills the fields from a default WalkOptions until the owner supplies the real ones.
    set_walk_options(_walk);
}

void SettingsWindow::set_walk_options(const WalkOptions& options)
{
    _walk = options;
    _record_key->set_key(options.record_key);
    _next_key->set_key(options.next_key);
    _previous_key->set_key(options.previous_key);
    _auto_record->setChecked(options.auto_record);
    _steady_time->setValue(options.steady_seconds);
    _margin->setValue(options.tolerance.margin);
    // The floor is a fraction but its field shows whole percent, so 0.123 appears as 12. Rounding
    // matters: 0.29 * 100.0 is slightly below 29 in floating point, and a plain cast would show
    // 28.
    _floor->setValue(static_cast<int>(std::lround(options.tolerance.floor * 100.0)));
    _above_global->setChecked(options.tolerance.allow_above_global);
}

WalkOptions SettingsWindow::walk_options() const
{
    // Starting from the stored options keeps any value that has no field. It also protects the
    // floor: a stored 0.123 shows as 12 and comes back as 0.123 while the field says 12, but a
    // field set to 15 gives 0.15.
    WalkOptions options = _walk;
    options.record_key = _record_key->key();
    options.next_key = _next_key->key();
    options.previous_key = _previous_key->key();
    options.auto_record = _auto_record->isChecked();
    options.steady_seconds = _steady_time->value();
    options.tolerance.margin = _margin->value();
    // Whole percent in the field: a floor read from the file keeps its value unless it was changed.
    if (_floor->value() != static_cast<int>(std::lround(_walk.tolerance.floor * 100.0)))
        options.tolerance.floor = _floor->value() / 100.0;
    options.tolerance.allow_above_global = _above_global->isChecked();
    return options;
}

void SettingsWindow::showEvent(QShowEvent* event)
{
    // What was changed and not applied the last time is forgotten.
    set_walk_options(_walk);
    // The fields are refilled before the base class handles the event, so the dialog does not
    // appear with stale entries.
    QDialog::showEvent(event);
}

// The buttons sit inside the loaded form rather than directly under the dialog; findChild reaches
// them because it searches recursively.
QPushButton* SettingsWindow::button(const QString& object_name) const
{
    return findChild<QPushButton*>(object_name);
}

}  // namespace tarnis::settings
