#include "app/score.h"

#include "core/common/numbers.h"
#include "settings/labelpictures.h"

#include <QFont>
#include <QLabel>
#include <QPalette>

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <memory>

namespace tarnis::app {

core::measurementmanager::Thresholds limited_thresholds(double fail)
{
    return core::measurementmanager::Thresholds::from_fail(std::clamp(fail, 0.0, 1.0));
}

ScoreWrapper::ScoreWrapper(QLabel* label) : _label(label)
{
    if (!_label)
        return;
    // Plain text in the label's own font and palette: a new score is laid out as one line, not
    // parsed as a document.
    _label->setTextFormat(Qt::PlainText);
    QFont font = _label->font();
    font.setPointSize(48);
    _label->setFont(font);
    // The 48-pt text is too large for the glyph cache of the raster engine, so each paint would
    // otherwise fill every glyph outline anew; scores repeat, so one picture per look serves many
    // paints.
    _pictures = new settings::LabelPictures(_label);
}

QColor ScoreWrapper::shown_color(const QLabel& label)
{
    return label.palette().color(label.foregroundRole());
}

void ScoreWrapper::_draw(const QString& text, const QString& color)
{
    if (!_label)
        return;
    if (color != _color) {
        QPalette palette = _label->palette();
        palette.setColor(_label->foregroundRole(), QColor(color));
        _label->setPalette(palette);
        _color = color;
    }
    _label->setText(text);
    _pictures->prepare();
}

const QString& ScoreWrapper::color_for(double score, const core::measurementmanager::Thresholds& thresholds)
{
    namespace mm = core::measurementmanager;
    return mm::shown_as_bad(score, thresholds)                    ? bad_color
           : mm::judge(score, thresholds) == mm::Verdict::suspect ? suspect_color
                                                                  : good_color;
}

void ScoreWrapper::set_score(double score, const core::measurementmanager::Thresholds& thresholds)
{
    const QString& color = color_for(score, thresholds);
    QString text;
    if (std::isnan(score)) {
        text = "NaN";
    } else {
        // Round half to even, whatever rounding mode is in force.
        const int saved = std::fegetround();
        std::fesetround(FE_TONEAREST);
        const double percent = std::nearbyint(score * 100.0);
        std::fesetround(saved);
        if (std::fabs(percent) < 1e15)
            text = QString::fromStdString(format_number(static_cast<long long>(percent))) + "%";
        else
            text = QString::fromStdString(format_number(percent)) + "%";
    }
    _friendly_score = text;
    _draw(text, color);
}

void ScoreWrapper::set_dummy_score()
{
    _friendly_score = "-";
    _draw(_friendly_score, good_color);
}

bool ReadoutPace::due(qint64 now_ms, bool new_look) const
{
    if (_interval_ms <= 0 || new_look || !_drawn_at)
        return true;
    const qint64 since = now_ms - *_drawn_at;
    // A clock that went back draws at once rather than holding for ever.
    return since >= _interval_ms || since < 0;
}

}  // namespace tarnis::app
