#pragma once
// The strip of readouts under the curve plot: voltage and current per grid division, probe
// signal amplitude and frequency, sensitivity and score, in two rows of three.

#include <QChar>
#include <QFont>
#include <QSize>
#include <QString>

#include <map>
#include <optional>
#include <tuple>

class QGridLayout;
class QLabel;
class QWidget;

namespace tarnis::settings {

/// One full update of the panel.
struct PanelParameters {
    long long probe_signal_frequency = 0;  ///< Hz, a whole number as in the settings
    double max_voltage = 0.0;              ///< V
    double current = 0.0;                  ///< mA per division
    double voltage = 0.0;                  ///< V per division
    QString sensity;                       ///< text of the sensitivity option
    QString score;                         ///< text of the score display
    bool operator==(const PanelParameters& other) const;
    bool operator!=(const PanelParameters& other) const { return !(*this == other); }
};

/// Six labels, each in its own black 30-pixel tool bar, laid out in a grid. The labels and tool
/// bars are children of the window; the grid layout is handed to the window through grid_param()
/// to be placed under the plot. A change of the application's language (a LanguageChange event)
/// writes the texts anew in the new language.
class LowSettingsPanel {
public:
    explicit LowSettingsPanel(QWidget* window);
    /// Deletes the grid only when nobody took it into a layout.
    ~LowSettingsPanel();
    LowSettingsPanel(const LowSettingsPanel&) = delete;
    LowSettingsPanel& operator=(const LowSettingsPanel&) = delete;

    /// The grid of the six tool bars, not yet in any layout (the window places it).
    QGridLayout* grid_param() const { return _grid; }

    void set_volt(double value);
    void set_v_ampl(double value);
    void set_v_ampl(long long value);
    void set_v_ampl(int value) { set_v_ampl(static_cast<long long>(value)); }
    void set_probe_freq(double value);
    void set_probe_freq(long long value);
    void set_probe_freq(int value) { set_probe_freq(static_cast<long long>(value)); }
    void set_cur(double value);
    void set_sensity(const QString& text);
    void set_score(const QString& text);
    /// set_volt, set_v_ampl, set_probe_freq, set_cur, set_sensity, set_score in this order, each
    /// only for a parameter that differs from the last call's (every one when a label was set
    /// alone since); nothing at all for the parameters of the last call.
    void set_all_parameters(const PanelParameters& p);

    /// The label under an internal key ("Напряжение", "Ампл. проб. сигнала", "Частота", "Ток",
    /// "Чувствительность", "Различие"); nullptr for another key.
    QLabel* label(const QString& key) const;

private:
    // What a label shows: the untranslated prefix and suffix around the value.
    struct Shown {
        const char* prefix = nullptr;
        QString value;
        const char* suffix = nullptr;
    };
    void _set(const char* key, const char* prefix, const QString& value, const char* suffix);
    void _show(QLabel* label, const Shown& shown);
    /// Every label's text written anew in the present language.
    void _retranslate();

    QGridLayout* _grid;
    std::map<QString, QLabel*> _labels;
    std::map<const QLabel*, Shown> _shown;
    std::optional<PanelParameters> _last;  // of set_all_parameters, while no label was set since
    // Size hints of the labels by (label, text with digits as the widest digit, font key).
    using HintKey = std::tuple<const QLabel*, QString, QString>;
    std::map<HintKey, QSize> _hints;
    std::map<QString, QChar> _widest_digits;  // by font key
    // Each label's font with its key (the key is spelt out anew on every call of QFont::key).
    std::map<const QLabel*, std::pair<QFont, QString>> _font_keys;
};

}  // namespace tarnis::settings
