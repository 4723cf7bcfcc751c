#include "settings/labelpictures.h"

#include <QCache>
#include <QEvent>
#include <QHash>
#include <QLabel>
#include <QPainter>
#include <QPixmap>

#include <memory>

namespace tarnis::settings {

namespace {

constexpr int kMaxBytes = 8 * 1024 * 1024;

}  // namespace

struct LabelPictures::Store {
    QCache<Look, QPixmap> pictures{kMaxBytes};
};

bool LabelPictures::Look::operator==(const Look& o) const
{
    return text == o.text && size == o.size && ratio == o.ratio && palette == o.palette && enabled == o.enabled &&
           alignment == o.alignment && margin == o.margin && indent == o.indent && word_wrap == o.word_wrap &&
           frame_style == o.frame_style && font == o.font && style_sheet == o.style_sheet;
}

uint qHash(const LabelPictures::Look& look, uint seed)
{
    return ::qHash(look.text, seed) ^ ::qHash(look.size.width() * 65536 + look.size.height(), seed) ^
           ::qHash(look.palette, seed) ^ ::qHash(look.font, seed);
}

LabelPictures::LabelPictures(QLabel* label) : QObject(label), _label(label), _store(new Store)
{
    label->installEventFilter(this);
    _make_opaque();
}

void LabelPictures::_make_opaque()
{
    // A label that fills its background is painted whole here (its picture holds the
    // background): Qt need not fill it first.
    if (_label->autoFillBackground() && !_label->testAttribute(Qt::WA_OpaquePaintEvent)) {
        _label->setAttribute(Qt::WA_OpaquePaintEvent);
        _opaque = true;
    }
}

LabelPictures::~LabelPictures()
{
    delete _store;
}

LabelPictures::Look LabelPictures::look() const
{
    Look l;
    l.text = _label->text();
    l.size = _label->size();
    l.ratio = _label->devicePixelRatioF();
    l.palette = _label->palette().cacheKey();
    l.font = _label->font();
    l.enabled = _label->isEnabled();
    l.style_sheet = _label->styleSheet();
    l.alignment = int(_label->alignment());
    l.margin = _label->margin();
    l.indent = _label->indent();
    l.word_wrap = _label->wordWrap();
    l.frame_style = _label->frameStyle();
    return l;
}

void LabelPictures::prepare()
{
    // Also after a style sheet's polish marked the label as not opaque again.
    _make_opaque();
    if (_label->width() <= 0 || _label->height() <= 0)
        return;
    Look key = look();
    if (_store->pictures.contains(key))
        return;
    const qreal ratio = _label->devicePixelRatioF();
    auto picture = std::make_unique<QPixmap>(_label->size() * ratio);
    picture->setDevicePixelRatio(ratio);
    // A label that paints itself whole gets a picture without an alpha channel: copied, not
    // blended, at each paint.
    const QColor base = _label->palette().color(_label->backgroundRole());
    if (_label->testAttribute(Qt::WA_OpaquePaintEvent) && base.alpha() == 255)
        picture->fill(base);
    else
        picture->fill(Qt::transparent);
    _rendering = true;
    // An opaque label's picture holds its background too (filled here when Qt leaves it to the
    // label).
    QWidget::RenderFlags flags;
    if (_label->autoFillBackground()) {
        flags = QWidget::DrawWindowBackground;
        if (_label->testAttribute(Qt::WA_OpaquePaintEvent)) {
            QPainter painter(picture.get());
            painter.fillRect(QRect(QPoint(), _label->size()), _label->palette().brush(_label->backgroundRole()));
        }
    }
    _label->render(picture.get(), QPoint(), QRegion(), flags);
    _rendering = false;
    const int bytes = picture->width() * picture->height() * 4;
    _store->pictures.insert(std::move(key), picture.release(), bytes);
}

bool LabelPictures::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != _label)
        return false;
    if (event->type() != QEvent::Paint || _rendering)
        return false;
    const QPixmap* picture = _store->pictures.object(look());
    if (!picture) {
        // The label paints this look itself, on the background Qt did not fill.
        if (_opaque && _label->autoFillBackground() && _label->testAttribute(Qt::WA_OpaquePaintEvent)) {
            QPainter painter(_label);
            painter.fillRect(_label->rect(), _label->palette().brush(_label->backgroundRole()));
        }
        return false;
    }
    QPainter painter(_label);
    painter.drawPixmap(0, 0, *picture);
    return true;
}

}  // namespace tarnis::settings
