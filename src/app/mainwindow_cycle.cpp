// How the main window shows what the measurement cycle reports: curves, score, sound, readouts
// and plot scale; settings applied through the cycle, with refusals told to the operator.

#include "app/mainwindow.h"

#include "app/common.h"
#include "app/player.h"
#include "app/score.h"
#include "plot/ivcviewer.h"
#include "settings/lowsettingspanel.h"

#include <QCoreApplication>
#include <QRadioButton>

#include <cmath>

namespace tarnis::app {

using core::product::Parameter;

namespace {

// Scales, rounds and scales back: 4.96 becomes 49.6, then 50, then 5.0. Halves go away from zero,
// so 1.25 gives 1.3.
double round_to_one_decimal(double value)
{
    return std::round(value * 10.0) / 10.0;
}

}  // namespace

// Shows one report of the cycle in a fixed order: curves, connection text, sound, scale, then the
// readouts.
void TarnisWindow::_show_pair(const ShownPair& pair)
{
    // A hidden curve and a missing one both become an empty value, so hiding affects only what is
    // drawn, not the score or the sound.
    const auto shown = [](const std::optional<IVCurve>& curve, bool hidden) -> std::optional<plot::Curve> {
        if (hidden || !curve)
            return std::nullopt;
        return plot::Curve(*curve);
    };
    // Both curves are stored first and drawn with one redraw of the plot.
    plot()->set_curves({{_test_curve_plot, shown(pair.test, _hide_curve_test)},
                        {_reference_curve_plot, shown(pair.ref, _hide_curve_ref)}});
    if (!pair.connected)
        plot()->set_center_text(QCoreApplication::translate("t", "НЕТ ПОДКЛЮЧЕНИЯ"));
    else if (!plot()->center_text().isEmpty())
        plot()->clear_center_text();

    // Without a score the player is not called, while the readouts below still receive the empty
    // score and show a dummy.
    if (pair.score)
        _player->score_updated(*pair.score, pair.thresholds);
    if (pair.rescale) {
        _adjust_plot_params(*pair.rescale);
        plot()->redraw_cursors();
    }
    // After the rescale, so that the panel shows the plot's new steps.
    _offer_readouts({pair.score, pair.thresholds, pair.settings});
}

// Sets how often the readouts may be drawn and which clock measures it. An empty clock makes
// _readout_now() fall back to the window's own elapsed timer.
void TarnisWindow::set_readout_pace(int interval_ms, std::function<qint64()> clock)
{
    _readout_pace.set_interval_ms(interval_ms);
    _readout_clock = std::move(clock);
}

// The look holds the score's colour and the settings, not the score itself. A score that moves
// within one colour is therefore no change of look.
TarnisWindow::ReadoutLook TarnisWindow::_look_of(const Readouts& readouts)
{
    return {readouts.score ? ScoreWrapper::color_for(*readouts.score, readouts.thresholds) : QString(),
            readouts.settings};
}

qint64 TarnisWindow::_readout_now() const
{
    return _readout_clock ? _readout_clock() : _readout_elapsed.elapsed();
}

void TarnisWindow::_offer_readouts(Readouts readouts)
{
    // Stored even when nothing is drawn now, so a later draw uses the newest values and not those
    // that started the wait.
    _readouts = std::move(readouts);
    ReadoutLook look = _look_of(_readouts);
    if (_readout_pace.due(_readout_now(), !_drawn_look || *_drawn_look != look))
        _draw_readouts(std::move(look));
    else if (_readout_hold && !_readout_hold->isActive())
        _readout_hold->start(_readout_pace.hold_ms());
}

// Draws the stored readouts and records the look and the time, which _offer_readouts() needs for
// its next decision.
void TarnisWindow::_draw_readouts(ReadoutLook look)
{
    if (_readout_hold)
        _readout_hold->stop();
    // The score goes first, because plot_parameters() reads it back from the score wrapper for the
    // panel.
    if (_readouts.score)
        _score_wrapper->set_score(*_readouts.score, _readouts.thresholds);
    else
        _score_wrapper->set_dummy_score();
    // Without settings the panel keeps its previous values.
    if (_readouts.settings)
        plot_parameters(*_readouts.settings);
    _drawn_look = std::move(look);
    ++_drawn_readouts;
    _readout_pace.drawn(_readout_now());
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
    // Rounded to the nearest whole number, not cut: 99.6 is shown as 100.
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

// Only a refusal opens a message box. Other outcomes raise no message here, and the caller gets
// the result in every case.
ApplyResult TarnisWindow::_set_msystem_settings(const MeasurementSettings& settings)
{
    const ApplyResult result = _cycle->apply_settings(settings);
    if (result.outcome == ApplyResult::Outcome::refused)
        _show_error(tr_t("Ошибка"), tr_t("Измеритель не принял настройки"),
                    QString::fromStdString(describe_settings(settings) + ": " + result.reason));
    return result;
}

}  // namespace tarnis::app
