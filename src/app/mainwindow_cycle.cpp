// The measurement cycle of the main window: reading, drawing and scoring curves, applying
// settings with the skip rule, and reconnecting after a device failure.

#include "app/mainwindow.h"

#include "app/player.h"
#include "app/score.h"
#include "core/common/numbers.h"
#include "plot/ivcviewer.h"
#include "settings/lowsettingspanel.h"

#include <QCoreApplication>
#include <QRadioButton>
#include <QTimer>

#include <cmath>

namespace tarnis::app {

using core::elements::WorkMode;
using core::product::Parameter;

namespace {

double round_to_one_decimal(double value)
{
    return std::round(value * 10.0) / 10.0;
}

}  // namespace

void TarnisWindow::_periodic_task()
{
    if (_device_errors_handler.all_ok())
        _device_errors_handler.run([this] { _read_curves_periodic_task(); });
    else
        _reconnect_periodic_task();
    // The next run starts 10 ms after this one ended.
    QTimer::singleShot(10, Qt::PreciseTimer, this, &TarnisWindow::_periodic_task);
}

void TarnisWindow::_read_curves_periodic_task()
{
    if (!_msystem->measurements_are_ready())
        return;
    CurvePair curves;
    curves.test = _msystem->measurers[0]->get_last_cached_iv_curve();
    if (_work_mode == WorkMode::compare && _msystem->measurers.size() > 1)
        curves.ref = _msystem->measurers[1]->get_last_cached_iv_curve();

    if (_skip_curve) {
        // Measured (perhaps) with the settings before the last change: dropped unseen.
        _skip_curve = false;
    } else {
        _update_curves(curves, _msystem->get_settings());
        ++_shown_curve_sets;
        if (_settings_update_next_cycle) {
            _adjust_plot_params(*_settings_update_next_cycle);
            _settings_update_next_cycle.reset();
            plot()->redraw_cursors();
        }
    }
    _msystem->trigger_measurements();
}

void TarnisWindow::_update_curves(const std::optional<CurvePair>& curves,
                                  const std::optional<MeasurementSettings>& settings)
{
    if (curves) {
        if (curves->test)
            _test_curve = curves->test;
        if (curves->ref)
            _ref_curve = curves->ref;
    }
    const auto shown = [](const std::optional<IVCurve>& curve, bool hidden) -> std::optional<plot::Curve> {
        if (hidden || !curve)
            return std::nullopt;
        return plot::Curve(*curve);
    };
    // Both curves are stored first and drawn with one redraw of the plot.
    plot()->set_curves({{_test_curve_plot, shown(_test_curve, _hide_curve_test)},
                        {_reference_curve_plot, shown(_ref_curve, _hide_curve_ref)}});

    if (_test_curve && _ref_curve && _work_mode != WorkMode::write) {
        // Scores use the settings in force; without given settings the measurers are asked.
        const MeasurementSettings in_force = settings ? *settings : _msystem->get_settings();
        const double score = _calculate_score(*_ref_curve, *_test_curve, in_force);
        _score_wrapper->set_score(score);
        _player->score_updated(score);
    } else {
        _score_wrapper->set_dummy_score();
    }
    if (settings)
        plot_parameters(*settings);
}

std::pair<double, double> TarnisWindow::_get_min_var(const MeasurementSettings& settings) const
{
    return _product->adjust_noise_amplitude(settings);
}

double TarnisWindow::_calculate_score(const IVCurve& curve_1, const IVCurve& curve_2,
                                      const MeasurementSettings& settings)
{
    const auto [min_var_v, min_var_c] = _get_min_var(settings);
    _comparator->set_min_ivc(min_var_v, min_var_c);
    return _comparator->compare_ivc(curve_1, curve_2);
}

void TarnisWindow::plot_parameters(const MeasurementSettings& settings)
{
    const auto [voltage_step, current_step] = plot()->get_minor_axis_step();
    // The sensitivity label of the button matching the settings; "-" when none matches.
    if (!_sensity_label || _sensity_label->first != settings) {
        QString sensity = QStringLiteral("-");
        const auto options = _product->settings_to_options(settings);
        if (auto it = options.find(Parameter::sensitive); it != options.end())
            for (const auto& [name, button] : _option_buttons[Parameter::sensitive])
                if (name == it->second)
                    sensity = button->text();
        _sensity_label.emplace(settings, sensity);
    }
    const QString& sensity = _sensity_label->second;
    tarnis::settings::PanelParameters parameters;
    parameters.voltage = voltage_step;
    parameters.current = current_step;
    parameters.score = _score_wrapper->get_score();
    parameters.sensity = sensity;
    parameters.max_voltage = round_to_one_decimal(settings.max_voltage);
    parameters.probe_signal_frequency = std::llround(settings.probe_signal_frequency);
    low_panel_settings->set_all_parameters(parameters);
}

void TarnisWindow::_adjust_plot_params(const MeasurementSettings& settings)
{
    const auto [border_voltage, border_current] = _product->adjust_plot_borders(settings);
    const auto [scale_voltage, scale_current] = _product->adjust_plot_scale(settings);
    plot()->set_scale(scale_voltage, scale_current);
    plot()->set_min_borders(border_voltage, border_current);
}

void TarnisWindow::_set_msystem_settings(const MeasurementSettings& settings)
{
    _msystem->set_settings(settings);
    // An instrument may drop the measurement that was running when its settings changed; a new
    // one keeps the cycle going (its curves are dropped by the skip rule all the same).
    _msystem->trigger_measurements();
    _skip_curve = true;
    _settings_update_next_cycle = settings;
}

void TarnisWindow::_reconnect_periodic_task()
{
    _test_curve.reset();
    if (_work_mode == WorkMode::compare)
        _remove_ref_curve();
    _update_curves();
    _test_curve_plot->set_curve(std::nullopt);
    _reference_curve_plot->set_curve(std::nullopt);
    plot()->set_center_text(QCoreApplication::translate("t", "НЕТ ПОДКЛЮЧЕНИЯ"));

    if (!_msystem->reconnect())
        return;
    _device_errors_handler.reset_error();
    plot()->clear_center_text();
    _device_errors_handler.run([this] {
        _set_msystem_settings(_settings_for_reconnect());
        _msystem->trigger_measurements();
    });
}

TarnisWindow::MeasurementSettings TarnisWindow::_settings_for_reconnect()
{
    MeasurementSettings settings;
    settings.sampling_rate = -1;
    settings.internal_resistance = -1;
    settings.max_voltage = -1;
    settings.probe_signal_frequency = -1;
    const auto options = _get_options_from_ui();
    _product->options_to_settings(options, settings);
    if (options.size() == core::product::all_parameters().size())
        return settings;
    // A group without a selected button keeps what the measurers have now, instead of the
    // blank -1 that a hardware measurer rejects.
    const MeasurementSettings current = _msystem->get_settings();
    if (!options.count(Parameter::frequency)) {
        settings.probe_signal_frequency = current.probe_signal_frequency;
        settings.sampling_rate = current.sampling_rate;
    }
    if (!options.count(Parameter::voltage))
        settings.max_voltage = current.max_voltage;
    if (!options.count(Parameter::sensitive))
        settings.internal_resistance = current.internal_resistance;
    return settings;
}

}  // namespace tarnis::app
