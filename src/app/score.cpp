#include "app/score.h"

#include "core/common/numbers.h"

#include <QCache>
#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPixmap>

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <memory>

namespace tarnis::app {

// Paints the score label from pictures of its earlier looks. The 48-pt text is too large for the
// glyph cache of the raster engine, so each paint would otherwise fill every glyph outline anew;
// scores repeat, so one rendering per distinct look serves many paints. Pictures are made when a
// text is set, never inside a paint; a look without a picture is painted by the label itself.
class LabelPaintCache : public QObject {
public:
    explicit LabelPaintCache(QLabel* label) : QObject(label), _label(label), _pictures(kMaxBytes)
    {
        label->installEventFilter(this);
    }

    /// Makes sure the label's present look has a picture.
    void prepare()
    {
        const QString key = look();
        if (_pictures.contains(key) || _label->width() <= 0 || _label->height() <= 0)
            return;
        const qreal ratio = _label->devicePixelRatioF();
        auto picture = std::make_unique<QPixmap>(_label->size() * ratio);
        picture->setDevicePixelRatio(ratio);
        picture->fill(Qt::transparent);
        _rendering = true;
        // An opaque label's picture holds its background too.
        const auto flags =
            _label->autoFillBackground() ? QWidget::RenderFlags(QWidget::DrawWindowBackground) : QWidget::RenderFlags();
        _label->render(picture.get(), QPoint(), QRegion(), flags);
        _rendering = false;
        const int bytes = picture->width() * picture->height() * 4;
        _pictures.insert(key, picture.release(), bytes);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != _label || event->type() != QEvent::Paint || _rendering)
            return false;
        const QPixmap* picture = _pictures.object(look());
        if (!picture)
            return false;
        QPainter painter(_label);
        painter.drawPixmap(0, 0, *picture);
        return true;
    }

private:
    static constexpr int kMaxBytes = 8 * 1024 * 1024;

    // Everything the label's painting depends on.
    QString look() const
    {
        return QStringLiteral("%1|%2x%3|%4|%5|%6|%7|%8|%9")
            .arg(_label->text())
            .arg(_label->width())
            .arg(_label->height())
            .arg(_label->devicePixelRatioF())
            .arg(_label->palette().cacheKey())
            .arg(_label->font().key())
            .arg(_label->isEnabled())
            .arg(_label->styleSheet())
            .arg(QStringLiteral("%1|%2|%3|%4|%5")
                     .arg(int(_label->alignment()))
                     .arg(_label->margin())
                     .arg(_label->indent())
                     .arg(_label->wordWrap())
                     .arg(_label->frameStyle()));
    }

    QLabel* _label;
    QCache<QString, QPixmap> _pictures;
    bool _rendering = false;
};

core::measurementmanager::Thresholds limited_thresholds(double fail)
{
    return core::measurementmanager::Thresholds::from_fail(std::clamp(fail, 0.0, 1.0));
}

ScoreWrapper::ScoreWrapper(QLabel* label) : _label(label)
{
    if (_label)
        _paint_cache = new LabelPaintCache(_label);
}

QString ScoreWrapper::rich_text(const QString& text, const QString& color)
{
    return QString("<html><head/><body><p><span style=\"font-size:48pt;color:%1;\">%2</span></p></body></html>")
        .arg(color, text);
}

void ScoreWrapper::_draw(const QString& text, const QString& color)
{
    if (!_label)
        return;
    _label->setText(rich_text(text, color));
    _paint_cache->prepare();
}

void ScoreWrapper::set_score(double score, const core::measurementmanager::Thresholds& thresholds)
{
    namespace mm = core::measurementmanager;
    const QString& color = mm::shown_as_bad(score, thresholds)                    ? bad_color
                           : mm::judge(score, thresholds) == mm::Verdict::suspect ? suspect_color
                                                                                  : good_color;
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

}  // namespace tarnis::app
