#include "app/score.h"

#include "core/common/numbers.h"

#include <QLabel>

#include <algorithm>
#include <cfenv>
#include <cmath>

namespace tarnis::app {

ScoreWrapper::ScoreWrapper(QLabel* label, double score_threshold, double threshold_step)
    : _label(label), _threshold(score_threshold), _step(threshold_step)
{
}

QString ScoreWrapper::rich_text(const QString& text, const QString& color)
{
    return QString("<html><head/><body><p><span style=\"font-size:48pt;color:%1;\">%2</span></p></body></html>")
        .arg(color, text);
}

void ScoreWrapper::_draw(const QString& text, const QString& color)
{
    if (_label)
        _label->setText(rich_text(text, color));
}

void ScoreWrapper::set_score(double score)
{
    const QString& color = score < _threshold ? good_color : bad_color;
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

void ScoreWrapper::set_threshold(double value) { _threshold = std::clamp(value, 0.0, 1.0); }

void ScoreWrapper::increase_threshold() { _threshold = std::min(_threshold + _step, 1.0); }

void ScoreWrapper::decrease_threshold() { _threshold = std::max(_threshold - _step, 0.0); }

}  // namespace tarnis::app
