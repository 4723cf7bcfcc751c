#include "settings/lowsettingspanel.h"

#include "core/common/numbers.h"
#include "settings/labelpictures.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QToolBar>

#include <algorithm>
#include <functional>

namespace tarnis::settings {

namespace {

const char* const kKeys[] = {"Напряжение", "Ампл. проб. сигнала", "Частота", "Ток", "Чувствительность", "Различие"};

QString number(double v)
{
    return QString::fromStdString(format_number(v));
}
QString number(long long v)
{
    return QString::fromStdString(format_number(v));
}

// A readout label that paints its own background (the bar's black, from the bar's style sheet),
// so it is opaque: a new text repaints the label alone, not the bar and the window under it. Its
// looks are kept as pictures (the score readout repeats a few texts with every curve pair).
class Readout : public QLabel {
public:
    explicit Readout(QWidget* parent) : QLabel(parent), _pictures(new LabelPictures(this))
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
        // Readouts are plain text: no look for tags in every new text.
        setTextFormat(Qt::PlainText);
    }
    /// After a new text or size: a picture of the present look.
    void prepare() { _pictures->prepare(); }
    /// Called on each change of the application's language.
    std::function<void()> on_language_change;

protected:
    void changeEvent(QEvent* event) override
    {
        QLabel::changeEvent(event);
        if (event->type() == QEvent::LanguageChange && on_language_change)
            on_language_change();
    }
    // A style sheet's polish marks the label as not opaque again.
    bool event(QEvent* event) override
    {
        const bool done = QLabel::event(event);
        if (event->type() == QEvent::Polish || event->type() == QEvent::StyleChange)
            setAttribute(Qt::WA_OpaquePaintEvent);
        return done;
    }
    void paintEvent(QPaintEvent* event) override
    {
        {
            QPainter painter(this);
            painter.fillRect(rect(), palette().brush(backgroundRole()));
            if (testAttribute(Qt::WA_StyledBackground)) {
                QStyleOption option;
                option.initFrom(this);
                style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
            }
        }
        QLabel::paintEvent(event);
    }

private:
    LabelPictures* _pictures;  // owned by this label
};

QChar widest_digit(const QFontMetrics& metrics)
{
    QChar widest = QLatin1Char('0');
    for (char d = '1'; d <= '9'; ++d)
        if (metrics.horizontalAdvance(QLatin1Char(d)) > metrics.horizontalAdvance(widest))
            widest = QLatin1Char(d);
    return widest;
}

}  // namespace

bool PanelParameters::operator==(const PanelParameters& o) const
{
    return probe_signal_frequency == o.probe_signal_frequency && max_voltage == o.max_voltage && current == o.current &&
           voltage == o.voltage && sensity == o.sensity && score == o.score;
}

LowSettingsPanel::LowSettingsPanel(QWidget* window) : _grid(new QGridLayout())
{
    int index = 0;
    for (const char* key : kKeys) {
        auto label = new Readout(window);
        // Every label hears of the change; one writes them all.
        if (index == 0)
            label->on_language_change = [this] { _retranslate(); };
        auto bar = new QToolBar(window);
        bar->setFixedHeight(30);
        bar->setStyleSheet("background:black; color:white;spacing:10;");
        bar->addWidget(label);
        _grid->addWidget(bar, index / 3, index % 3);
        _labels[QString::fromUtf8(key)] = label;
        ++index;
    }
}

LowSettingsPanel::~LowSettingsPanel()
{
    if (!_grid->parent())
        delete _grid;
}

QLabel* LowSettingsPanel::label(const QString& key) const
{
    auto it = _labels.find(key);
    return it == _labels.end() ? nullptr : it->second;
}

void LowSettingsPanel::_set(const char* key, const char* prefix, const QString& value, const char* suffix)
{
    _last.reset();
    QLabel* label = _labels.at(QString::fromUtf8(key));
    Shown& shown = _shown[label];
    shown = Shown{prefix, value, suffix};
    _show(label, shown);
}

void LowSettingsPanel::_retranslate()
{
    for (const auto& [label, shown] : _shown)
        _show(const_cast<QLabel*>(label), shown);
}

void LowSettingsPanel::_show(QLabel* label, const Shown& shown)
{
    QString text = QCoreApplication::translate("t", shown.prefix) + shown.value;
    if (shown.suffix)
        text += QCoreApplication::translate("t", shown.suffix);
    if (label->text() == text)
        return;
    label->setText(text);
    // A label of fixed size does not ask the tool bar, the grid and the window to lay themselves
    // out again on every new text (the score changes with every curve pair). The size grows to
    // fit longer texts and never shrinks below a text shown before; the text stays left-aligned
    // on the black bar, so the wider label looks the same.
    // The hint is taken once per shape of text: digits stand as the widest digit of the label's
    // font, so "37%" and "84%" share one hint and a new score costs no text layout.
    label->ensurePolished();
    auto& [font, font_key] = _font_keys[label];
    if (font_key.isEmpty() || font != label->font()) {
        font = label->font();
        font_key = font.key();
    }
    auto widest = _widest_digits.find(font_key);
    if (widest == _widest_digits.end())
        widest = _widest_digits.emplace(font_key, widest_digit(label->fontMetrics())).first;
    QString shape = text;
    for (QChar& c : shape)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            c = widest->second;
    const HintKey hint_key{label, shape, font_key};
    auto found = _hints.find(hint_key);
    if (found == _hints.end()) {
        if (shape != text)
            label->setText(shape);
        found = _hints.emplace(hint_key, label->sizeHint()).first;
        if (shape != text)
            label->setText(text);
    }
    const QSize hint = found->second;
    const QSize fixed(std::max(hint.width(), label->minimumWidth()), std::max(hint.height(), label->minimumHeight()));
    if (fixed != label->minimumSize() || fixed != label->maximumSize())
        label->setFixedSize(fixed);
    static_cast<Readout*>(label)->prepare();
}

void LowSettingsPanel::set_volt(double value)
{
    _set("Напряжение", QT_TRANSLATE_NOOP("t", "  Напряжение: "), number(value), QT_TRANSLATE_NOOP("t", " В / дел."));
}

// The amplitude's unit is the Latin letter B, as in the catalogue.
void LowSettingsPanel::set_v_ampl(double value)
{
    _set("Ампл. проб. сигнала", QT_TRANSLATE_NOOP("t", "Ампл. проб. сигнала: "), number(value),
         QT_TRANSLATE_NOOP("t", " B"));
}
void LowSettingsPanel::set_v_ampl(long long value)
{
    _set("Ампл. проб. сигнала", QT_TRANSLATE_NOOP("t", "Ампл. проб. сигнала: "), number(value),
         QT_TRANSLATE_NOOP("t", " B"));
}

void LowSettingsPanel::set_probe_freq(double value)
{
    _set("Частота", QT_TRANSLATE_NOOP("t", "Частота: "), number(value), QT_TRANSLATE_NOOP("t", " Гц"));
}
void LowSettingsPanel::set_probe_freq(long long value)
{
    _set("Частота", QT_TRANSLATE_NOOP("t", "Частота: "), number(value), QT_TRANSLATE_NOOP("t", " Гц"));
}

void LowSettingsPanel::set_cur(double value)
{
    _set("Ток", QT_TRANSLATE_NOOP("t", "  Ток: "), number(value), QT_TRANSLATE_NOOP("t", " мА / дел."));
}

void LowSettingsPanel::set_sensity(const QString& text)
{
    _set("Чувствительность", QT_TRANSLATE_NOOP("t", "Чувствительность: "), text, nullptr);
}

void LowSettingsPanel::set_score(const QString& text)
{
    _set("Различие", QT_TRANSLATE_NOOP("t", "Различие: "), text, nullptr);
}

void LowSettingsPanel::set_all_parameters(const PanelParameters& p)
{
    // The panel is updated with every curve pair; mostly only the score changes.
    if (_last == p)
        return;
    // (Each setter forgets the last parameters.)
    const std::optional<PanelParameters> last = _last;
    if (!last || last->voltage != p.voltage)
        set_volt(p.voltage);
    if (!last || last->max_voltage != p.max_voltage)
        set_v_ampl(p.max_voltage);
    if (!last || last->probe_signal_frequency != p.probe_signal_frequency)
        set_probe_freq(p.probe_signal_frequency);
    if (!last || last->current != p.current)
        set_cur(p.current);
    if (!last || last->sensity != p.sensity)
        set_sensity(p.sensity);
    if (!last || last->score != p.score)
        set_score(p.score);
    _last = p;
}

}  // namespace tarnis::settings
