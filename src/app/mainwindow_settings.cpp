// The settings dialog's handlers of the main window: threshold, settings files, auto-calibration,
// the optimal settings search and the auto-saved options.

#include "app/mainwindow.h"

#include "app/autosave.h"
#include "app/common.h"
#include "app/player.h"
#include "app/score.h"
#include "core/common/errors.h"
#include "core/measurementmanager/searcher.h"
#include "settings/settings.h"
#include "settings/settingsfile.h"
#include "settings/settingswindow.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include <algorithm>
#include <cmath>

namespace tarnis::app {

using core::elements::WorkMode;
using tarnis::settings::Settings;
using tarnis::settings::SettingsWindow;

namespace {

const QString kIniFilter = QStringLiteral("Ini file (*.ini);;All Files (*)");

// True only for a click on Yes. No is the default button, so pressing Enter in haste or closing
// the box keeps the existing file.
bool ask_replace_file(QWidget* parent, const QString& path)
{
    QMessageBox box(QMessageBox::Question, tr_t("Внимание"),
                    tr_t("Файл %1 уже существует. Заменить его?").arg(QFileInfo(path).fileName()),
                    QMessageBox::NoButton, parent);
    QPushButton* yes = box.addButton(tr_t("Да"), QMessageBox::YesRole);
    box.setDefaultButton(box.addButton(tr_t("Нет"), QMessageBox::NoRole));
    box.exec();
    return box.clickedButton() == yes;
}

}  // namespace

// Apply has a second listener: _create_walk connects the same signal to _on_walk_options_applied,
// so one click runs both handlers and each must cope with the other's part being refused.
void TarnisWindow::_connect_settings_window()
{
    auto w = _settings_window;
    connect(w, &SettingsWindow::auto_calibration_requested, this, &TarnisWindow::_on_auto_calibration);
    connect(w, &SettingsWindow::threshold_dec_requested, this, &TarnisWindow::_on_threshold_dec);
    connect(w, &SettingsWindow::threshold_inc_requested, this, &TarnisWindow::_on_threshold_inc);
    connect(w, &SettingsWindow::open_settings_requested, this, &TarnisWindow::_on_open_settings);
    connect(w, &SettingsWindow::save_settings_requested, this, &TarnisWindow::_save_settings_to_file);
    connect(w, &SettingsWindow::apply_settings_requested, this, &TarnisWindow::_load_settings);
}

// Fills the threshold and database fields from what is in force, dropping edits that were typed
// earlier but never applied.
void TarnisWindow::_show_settings_window()
{
    _update_threshold_in_settings_wnd(_cycle->thresholds().fail);
    const auto& thresholds = _cycle->thresholds();
    // The suspect threshold counts as chosen only if the pair differs from what from_fail derives
    // from the fail threshold alone.
    _update_suspect_in_settings_wnd(thresholds.suspect,
                                    thresholds != core::measurementmanager::Thresholds::from_fail(thresholds.fail));
    _show_database_setting();
    _settings_window->setWindowModality(Qt::WindowModal);
    _settings_window->show();
    // Forgets a file opened in an earlier visit, so Apply cannot bring it back. show() does not
    // wait for the dialog to close, so this runs before the operator can open a new file.
    _loaded_settings.reset();
}

// Reads whole percents: "65%" and "65" both give 0.65. An empty field or text that is not a whole
// number gives 0.0, as toInt returns 0 on failure.
double TarnisWindow::_get_threshold_value() const
{
    QString text = _settings_window->score_threshold_value_lineEdit()->text();
    if (text.isEmpty())
        return 0.0;
    if (text.endsWith(QLatin1Char('%')))
        text.chop(1);
    return text.toInt() / 100.0;
}

void TarnisWindow::_update_threshold_in_settings_wnd(double threshold)
{
    // nearbyint rounds an exact half to the even neighbour.
    const long long percent = static_cast<long long>(std::nearbyint(threshold * 100.0));
    // Rounding matters because fractions are inexact: 0.29 * 100.0 comes out slightly below 29,
    // and cutting it off would show 28%.
    _settings_window->score_threshold_value_lineEdit()->setText(QString::number(percent) + QStringLiteral("%"));
}

// The field's modified flag holds whether the value was chosen or merely derived;
// _chosen_suspect_value reads it back.
void TarnisWindow::_update_suspect_in_settings_wnd(double suspect, bool chosen)
{
    QLineEdit* edit = _settings_window->suspect_threshold_value_lineEdit();
    edit->setText(QString::number(static_cast<long long>(std::nearbyint(suspect * 100.0))) + QStringLiteral("%"));
    // Must follow setText, which clears the flag.
    edit->setModified(chosen);
}

std::optional<double> TarnisWindow::_chosen_suspect_value() const
{
    // Typed by the operator or read from a settings file; otherwise it follows the threshold.
    const QLineEdit* edit = _settings_window->suspect_threshold_value_lineEdit();
    QString text = edit->text();
    // Emptying the field gives up a chosen value, and the suspect threshold is derived again.
    if (!edit->isModified() || text.isEmpty())
        return std::nullopt;
    if (text.endsWith(QLatin1Char('%')))
        text.chop(1);
    return text.toInt() / 100.0;
}

// Starts from the pair derived from the fail threshold and puts in the chosen suspect value, if
// there is one. A pair that is not valid, such as suspect 50% with fail 40%, is reported and the
// cycle keeps its previous thresholds.
void TarnisWindow::_update_threshold(double threshold)
{
    core::measurementmanager::Thresholds thresholds = limited_thresholds(threshold);
    if (const auto suspect = _chosen_suspect_value()) {
        thresholds.suspect = *suspect;
        if (!thresholds.valid()) {
            _show_error(tr_t("Ошибка"), tr_t("Порог подозрения должен быть ниже порога различия"),
                        QStringLiteral("%1% / %2%")
                            .arg(std::nearbyint(thresholds.suspect * 100.0))
                            .arg(std::nearbyint(thresholds.fail * 100.0)));
            return;
        }
    }
    // One owner: the cycle judges every score against it; display and sound take its result.
    _cycle->set_thresholds(thresholds);
}

// Shows the cycle's own threshold and sends it back through _update_threshold, so the starting
// value passes the same limits as one entered later.
void TarnisWindow::_init_threshold()
{
    const double threshold = _cycle->thresholds().fail;
    _update_threshold_in_settings_wnd(threshold);
    _update_threshold(threshold);
}

// Changes only the field; the cycle gets the value on Apply. The step is 5 points and stops at the
// end of the range: 3% becomes 0%, not -2%.
void TarnisWindow::_on_threshold_dec()
{
    _update_threshold_in_settings_wnd(std::max(0.0, _get_threshold_value() - 0.05));
}

// Stops at the upper end: 98% becomes 100%, not 103%.
void TarnisWindow::_on_threshold_inc()
{
    _update_threshold_in_settings_wnd(std::min(1.0, _get_threshold_value() + 0.05));
}

// Only reads the file and shows its thresholds; the rest waits in _loaded_settings until Apply.
// Cancelling the file dialog keeps a file opened before, while a file that fails to load discards
// it.
void TarnisWindow::_on_open_settings()
{
    const QString chosen = _dialogs.open_file(this, tr_t("Открыть файл"), BoardSession::default_path, kIniFilter);
    if (chosen.isEmpty())
        return;
    // Kept local until it is complete, so a half-read file never becomes _loaded_settings.
    auto settings = std::make_unique<Settings>();
    try {
        settings->import_(chosen);
        // Apply needs complete measurement settings; a file without them is refused now.
        settings->measurement_settings();
    } catch (const Error& e) {
        _loaded_settings.reset();
        _show_error(tr_t("Ошибка"), tr_t("Не удалось загрузить файл настроек"), error_detail(e));
        return;
    }
    _loaded_settings = std::move(settings);
    _update_threshold_in_settings_wnd(_loaded_settings->score_threshold);
    // A file without a suspect threshold shows the derived value and leaves it unchosen, so it
    // goes on following the fail threshold.
    _update_suspect_in_settings_wnd(_loaded_settings->thresholds().suspect,
                                    _loaded_settings->suspect_threshold.has_value());
}

// The handler of Apply. The database is dealt with first and on its own: its refusal does not stop
// the rest.
void TarnisWindow::_load_settings()
{
    _apply_database_setting();
    const double threshold = _get_threshold_value();
    // An opened file is applied as a whole only while the field still shows its threshold. With
    // 0.65 in the file the field shows 65% and reads back as 0.65; after a step to 70% only the
    // threshold is applied.
    if (!_loaded_settings || _loaded_settings->score_threshold != threshold) {
        _update_threshold(threshold);
        return;
    }
    const Settings& loaded = *_loaded_settings;
    _on_work_mode_switch(loaded.work_mode);
    const MeasurementSettings settings = loaded.measurement_settings();
    _options_to_ui(_product->settings_to_options(settings));
    // Refused settings are named to the operator; a device failure leads to reconnecting.
    _set_msystem_settings(settings);
    _form.hide_curve_a_action->setChecked(loaded.hide_curve_a);
    _form.hide_curve_b_action->setChecked(loaded.hide_curve_b);
    _form.sound_enabled_action->setChecked(loaded.sound_enabled);
    // Takes the fail threshold from the file but the suspect one from its field, so a suspect
    // value edited after opening the file wins.
    _update_threshold(loaded.score_threshold);
}

void TarnisWindow::_save_settings_to_file()
{
    using tarnis::settings::SaveTarget;
    const QString& files = BoardSession::default_path;
    QDir().mkpath(files);  // where the dialog starts; without it the dialog starts elsewhere
    // Two files are passed as reserved, cur.ini in the current directory and the auto-save file;
    // choosing a file the program needs ends in the refusal below.
    const SaveTarget target = tarnis::settings::settings_save_target(
        _dialogs.save_file(this, tr_t("Сохранить файл"), QDir(files).filePath(QStringLiteral("settings.ini")),
                           kIniFilter),
        {QDir::current().absoluteFilePath(QStringLiteral("cur.ini")), QString::fromStdString(auto_save_file())});
    if (target.action == SaveTarget::Action::none)
        return;
    if (target.action == SaveTarget::Action::refuse) {
        _show_error(tr_t("Ошибка"), tr_t("Этот файл нужен программе, настройки в него не записываются"), target.path);
        return;
    }
    if (target.action == SaveTarget::Action::ask && !ask_replace_file(this, target.path))
        return;
    Settings settings;
    try {
        // Collected in full before the file is replaced: if the settings are not known, this
        // throws and an existing file stays as it was.
        _store_settings(settings);
        tarnis::settings::replace_settings_file(settings, target.path);
    } catch (const Error& e) {
        _show_error(tr_t("Ошибка"), tr_t("Не удалось сохранить файл настроек"), error_detail(e));
    }
}

// Gathers from two places: measurement settings come from the cycle, the mode, thresholds and
// switches from the window. The thresholds are those in the fields, whether or not they were
// applied.
void TarnisWindow::_store_settings(Settings& settings)
{
    // The settings asked for last, also while the devices are lost; none before any was known.
    const auto in_force = _cycle->chosen_settings();
    if (!in_force)
        throw RuntimeError("The measurement settings are not known: no instrument has answered yet");
    settings.set_measurement_settings(*in_force);
    if (_form.testing_mode_action->isChecked())
        settings.work_mode = WorkMode::test;
    else if (_form.writing_mode_action->isChecked())
        settings.work_mode = WorkMode::write;
    else
        settings.work_mode = WorkMode::compare;
    settings.score_threshold = _get_threshold_value();
    // Stays empty when the value was only derived, so a file saved now does not fix it for later.
    settings.suspect_threshold = _chosen_suspect_value();
    settings.hide_curve_a = _form.hide_curve_a_action->isChecked();
    settings.hide_curve_b = _form.hide_curve_b_action->isChecked();
    settings.sound_enabled = _form.sound_enabled_action->isChecked();
}

void TarnisWindow::_on_auto_calibration()
{
    _cycle->calibrate();
}

void TarnisWindow::_on_search_optimal()
{
    // The search blocks the window for several trials: a wait cursor until it ends, however it ends.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // A scope guard: the pointer only has to be non-null for the deleter to run, and the window
    // itself is not deleted. It restores the cursor on each return and on an exception.
    const std::unique_ptr<void, void (*)(void*)> restore(this, [](void*) { QApplication::restoreOverrideCursor(); });
    // Declared outside the device call, so it stays empty when a device failure cuts the search
    // short, and the function then ends without touching the current settings.
    std::optional<MeasurementSettings> found;
    try {
        _cycle->device([&] {
            // The search runs on the first measurer only and tries the options the product offers.
            core::measurementmanager::Searcher searcher(_cycle->msystem().measurers[0],
                                                        _product->get_all_available_options());
            found = searcher.search_optimal_settings();
        });
    } catch (const ValueError& e) {
        // A profile with too few options, or trial settings the measurer refused (it has its
        // settings back); device failures were absorbed above.
        _show_error(tr_t("Ошибка"), tr_t("Подбор параметров не удался"), error_detail(e));
        return;
    }
    if (!found)
        return;
    _options_to_ui(_product->settings_to_options(*found));
    _set_msystem_settings(*found);
}

std::optional<TarnisWindow::MeasurementSettings> TarnisWindow::_read_auto_saved_options()
{
    return read_settings_auto(*_product, auto_save_file());
}

// A failure is not passed on to the caller; it is left in _pending_error, where a later one would
// replace it.
void TarnisWindow::_save_auto_saved_options(const MeasurementSettings& settings)
{
    try {
        save_settings_auto(*_product, settings, auto_save_file());
    } catch (const Error& e) {
        // Shown once the device scope has ended; the click's settings are applied all the same.
        _pending_error =
            Message{true, tr_t("Ошибка"), tr_t("Не удалось сохранить выбранные настройки"), error_detail(e)};
    }
}

}  // namespace tarnis::app
