#include "settings/labelpictures.h"

#include <QCache>
#include <QEvent>
#include <QGlyphRun>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QRawFont>
#include <QTextItem>
#include <QTextLayout>

#include <cmath>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

namespace tarnis::settings {

namespace {

constexpr int kMaxBytes = 8 * 1024 * 1024;
constexpr int kMaxGlyphBytes = 4 * 1024 * 1024;
// The raster engine keeps glyphs below this pixel size in its own cache; larger ones it fills as
// outlines on every draw.
constexpr double kOutlineGlyphPixels = 64.0;
// Subpixel positions of text are multiples of this.
constexpr double kSubpixels = 64.0;

// One glyph of one font in one colour, placed as the text engine places it: `x`, `y` its place
// in its text item, `dx`, `dy` the item's place on the picture (all in 1/kSubpixels). Outlines
// are filled with their places in floating point, so a glyph comes out the same only where both
// are the same.
struct GlyphKey {
    QRawFont font;
    quint32 glyph = 0;
    int x = 0;
    int y = 0;
    int dx = 0;
    int dy = 0;
    QRgb color = 0;
    bool antialiased = true;
    bool operator==(const GlyphKey& o) const
    {
        return glyph == o.glyph && x == o.x && y == o.y && dx == o.dx && dy == o.dy && color == o.color &&
               antialiased == o.antialiased && font == o.font;
    }
};

uint qHash(const GlyphKey& key, uint seed = 0)
{
    return ::qHash(key.font, seed) ^ ::qHash(key.glyph, seed) ^ ::qHash((key.x << 16) ^ key.y, seed) ^
           ::qHash((key.dx << 16) ^ key.dy, seed) ^ ::qHash(key.color, seed);
}

// A glyph's picture: its outline filled as the raster engine fills it, on a transparent image to
// be laid at `corner` of the picture.
struct GlyphPicture {
    QImage image;
    QPoint corner;
};

using GlyphPictures = QCache<GlyphKey, GlyphPicture>;

// Nothing when the glyph covers no pixel of the picture.
std::unique_ptr<GlyphPicture> make_glyph_picture(const GlyphKey& key)
{
    const QPointF place(key.x / kSubpixels, key.y / kSubpixels);
    const QPointF item(key.dx / kSubpixels, key.dy / kSubpixels);
    const QRectF box = key.font.pathForGlyph(key.glyph).boundingRect().translated(place + item);
    // Two pixels around the outline for antialiasing; only what lies on the picture.
    const QRect rect = QRect(QPoint(int(std::floor(box.left())) - 2, int(std::floor(box.top())) - 2),
                             QPoint(int(std::ceil(box.right())) + 2, int(std::ceil(box.bottom())) + 2)) &
                       QRect(0, 0, std::numeric_limits<int>::max() / 2, std::numeric_limits<int>::max() / 2);
    if (rect.isEmpty())
        return nullptr;
    // Filled on an image that starts where the picture starts, so that the outline's points are
    // the picture's own.
    QImage whole(rect.right() + 1, rect.bottom() + 1, QImage::Format_ARGB32_Premultiplied);
    whole.fill(Qt::transparent);
    QGlyphRun run;
    run.setRawFont(key.font);
    run.setGlyphIndexes({key.glyph});
    run.setPositions({place});
    {
        QPainter painter(&whole);
        painter.setRenderHint(QPainter::Antialiasing, key.antialiased);
        painter.setRenderHint(QPainter::TextAntialiasing, key.antialiased);
        painter.setPen(QColor::fromRgba(key.color));
        painter.setTransform(QTransform::fromTranslate(item.x(), item.y()));
        painter.drawGlyphRun(QPointF(), run);
    }
    auto picture = std::make_unique<GlyphPicture>();
    picture->corner = rect.topLeft();
    picture->image = whole.copy(rect);
    return picture;
}

// A paint engine that hands every drawing on to a painter of a picture, except text of glyphs
// too large for the raster engine's glyph cache: that is composed from pictures of its glyphs,
// made once, instead of filling the outlines of every glyph of every new text. Pixels come out
// as the raster engine's own: each glyph's outline is filled at the same place, with the same
// colour, on a transparent image laid over the picture.
class ComposingEngine : public QPaintEngine {
public:
    ComposingEngine(QPaintDevice* target, GlyphPictures* glyphs)
        : QPaintEngine(QPaintEngine::AllFeatures), _device(target), _glyphs(glyphs)
    {
    }
    bool begin(QPaintDevice*) override { return _target.begin(_device); }
    bool end() override { return _target.end(); }
    Type type() const override { return QPaintEngine::User; }

    void updateState(const QPaintEngineState& state) override
    {
        const DirtyFlags dirty = state.state();
        if (dirty & DirtyTransform)
            _target.setTransform(state.transform());
        if (dirty & DirtyPen)
            _target.setPen(state.pen());
        if (dirty & DirtyBrush)
            _target.setBrush(state.brush());
        if (dirty & DirtyBrushOrigin)
            _target.setBrushOrigin(state.brushOrigin());
        if (dirty & DirtyFont)
            _target.setFont(state.font());
        if (dirty & DirtyBackground)
            _target.setBackground(state.backgroundBrush());
        if (dirty & DirtyBackgroundMode)
            _target.setBackgroundMode(state.backgroundMode());
        if (dirty & DirtyClipRegion)
            _target.setClipRegion(state.clipRegion(), state.clipOperation());
        if (dirty & DirtyClipPath)
            _target.setClipPath(state.clipPath(), state.clipOperation());
        if (dirty & DirtyClipEnabled)
            _target.setClipping(state.isClipEnabled());
        if (dirty & DirtyHints) {
            _target.setRenderHints(~QPainter::RenderHints(), false);
            _target.setRenderHints(state.renderHints(), true);
        }
        if (dirty & DirtyCompositionMode)
            _target.setCompositionMode(state.compositionMode());
        if (dirty & DirtyOpacity)
            _target.setOpacity(state.opacity());
    }

    void drawRects(const QRect* rects, int count) override { _target.drawRects(rects, count); }
    void drawRects(const QRectF* rects, int count) override { _target.drawRects(rects, count); }
    void drawLines(const QLine* lines, int count) override { _target.drawLines(lines, count); }
    void drawLines(const QLineF* lines, int count) override { _target.drawLines(lines, count); }
    void drawEllipse(const QRectF& rect) override { _target.drawEllipse(rect); }
    void drawEllipse(const QRect& rect) override { _target.drawEllipse(rect); }
    void drawPath(const QPainterPath& path) override { _target.drawPath(path); }
    void drawPoints(const QPointF* points, int count) override { _target.drawPoints(points, count); }
    void drawPoints(const QPoint* points, int count) override { _target.drawPoints(points, count); }
    void drawPolygon(const QPointF* points, int count, PolygonDrawMode mode) override
    {
        if (mode == PolylineMode)
            _target.drawPolyline(points, count);
        else
            _target.drawPolygon(points, count, mode == WindingMode ? Qt::WindingFill : Qt::OddEvenFill);
    }
    void drawPolygon(const QPoint* points, int count, PolygonDrawMode mode) override
    {
        if (mode == PolylineMode)
            _target.drawPolyline(points, count);
        else
            _target.drawPolygon(points, count, mode == WindingMode ? Qt::WindingFill : Qt::OddEvenFill);
    }
    void drawPixmap(const QRectF& rect, const QPixmap& pixmap, const QRectF& source) override
    {
        _target.drawPixmap(rect, pixmap, source);
    }
    void drawTiledPixmap(const QRectF& rect, const QPixmap& pixmap, const QPointF& offset) override
    {
        _target.drawTiledPixmap(rect, pixmap, offset);
    }
    void drawImage(const QRectF& rect, const QImage& image, const QRectF& source,
                   Qt::ImageConversionFlags flags) override
    {
        _target.drawImage(rect, image, source, flags);
    }
    void drawTextItem(const QPointF& position, const QTextItem& item) override
    {
        if (!_compose(position, item))
            _target.drawTextItem(position, item);
    }

private:
    bool _compose(const QPointF& position, const QTextItem& item);

    QPaintDevice* _device;
    GlyphPictures* _glyphs;
    QPainter _target;
};

bool ComposingEngine::_compose(const QPointF& position, const QTextItem& item)
{
    const QTransform& transform = _target.transform();
    const QBrush brush = _target.pen().brush();
    if (item.renderFlags() != QTextItem::RenderFlags() || transform.type() > QTransform::TxTranslate ||
        _target.opacity() != 1.0 || _target.compositionMode() != QPainter::CompositionMode_SourceOver ||
        brush.style() != Qt::SolidPattern || _device->devicePixelRatioF() != 1.0)
        return false;
    const QFont font = item.font();
    if (font.underline() || font.overline() || font.strikeOut())
        return false;
    // The item's text laid out alone gives its glyphs; it must come out as wide as the item.
    QTextLayout layout(item.text(), font);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (!line.isValid())
        return false;
    layout.endLayout();
    if (std::fabs(line.naturalTextWidth() - item.width()) > 1e-9)
        return false;
    const QList<QGlyphRun> runs = layout.glyphRuns();
    for (const QGlyphRun& run : runs)
        if (run.rawFont().pixelSize() < kOutlineGlyphPixels)
            return false;
    // The item's place as the raster engine works it out for its outline.
    QTransform at_item = transform;
    at_item.translate(position.x(), position.y());
    const auto subpixels = [](double v, int* out) {
        const double scaled = v * kSubpixels;
        if (scaled != std::round(scaled) || std::fabs(scaled) > 1e9)
            return false;
        *out = int(std::round(scaled));
        return true;
    };
    int dx = 0, dy = 0;
    if (!subpixels(at_item.dx(), &dx) || !subpixels(at_item.dy(), &dy))
        return false;
    const bool antialiased = !(font.styleStrategy() & QFont::NoAntialias);
    std::vector<GlyphKey> glyphs;
    for (const QGlyphRun& run : runs) {
        const QVector<quint32> indexes = run.glyphIndexes();
        const QVector<QPointF> positions = run.positions();
        for (int i = 0; i < indexes.size(); ++i) {
            GlyphKey key{run.rawFont(), indexes[i], 0, 0, dx, dy, brush.color().rgba(), antialiased};
            if (!subpixels(positions[i].x(), &key.x) || !subpixels(positions[i].y() - line.ascent(), &key.y))
                return false;
            glyphs.push_back(std::move(key));
        }
    }
    _target.save();
    _target.resetTransform();
    for (GlyphKey& key : glyphs) {
        if (const GlyphPicture* picture = _glyphs->object(key)) {
            _target.drawImage(picture->corner, picture->image);
            continue;
        }
        auto made = make_glyph_picture(key);
        if (!made)
            continue;
        _target.drawImage(made->corner, made->image);
        const int bytes = made->image.width() * made->image.height() * 4;
        _glyphs->insert(std::move(key), made.release(), bytes);
    }
    _target.restore();
    return true;
}

// A picture to paint on through ComposingEngine.
class ComposingDevice : public QPaintDevice {
public:
    ComposingDevice(QPixmap* target, GlyphPictures* glyphs) : _target(target), _engine(target, glyphs) {}
    ~ComposingDevice() override
    {
        if (_engine.isActive())
            _engine.end();
    }
    QPaintEngine* paintEngine() const override { return &_engine; }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
            case PdmWidth:
                return _target->width();
            case PdmHeight:
                return _target->height();
            case PdmWidthMM:
                return _target->widthMM();
            case PdmHeightMM:
                return _target->heightMM();
            case PdmNumColors:
                return _target->colorCount();
            case PdmDepth:
                return _target->depth();
            case PdmDpiX:
                return _target->logicalDpiX();
            case PdmDpiY:
                return _target->logicalDpiY();
            case PdmPhysicalDpiX:
                return _target->physicalDpiX();
            case PdmPhysicalDpiY:
                return _target->physicalDpiY();
            case PdmDevicePixelRatio:
                return _target->devicePixelRatio();
            case PdmDevicePixelRatioScaled:
                return int(_target->devicePixelRatioF() * devicePixelRatioFScale());
        }
        return 0;
    }

private:
    QPixmap* _target;
    mutable ComposingEngine _engine;
};

}  // namespace

struct LabelPictures::Store {
    QCache<Look, QPixmap> pictures{kMaxBytes};
    GlyphPictures glyphs{kMaxGlyphBytes};
};

bool LabelPictures::Look::operator==(const Look& o) const
{
    return text == o.text && size == o.size && ratio == o.ratio && enabled == o.enabled && alignment == o.alignment &&
           margin == o.margin && indent == o.indent && word_wrap == o.word_wrap && frame_style == o.frame_style &&
           (palette.cacheKey() == o.palette.cacheKey() || palette == o.palette) && font == o.font &&
           style_sheet == o.style_sheet;
}

uint qHash(const LabelPictures::Look& look, uint seed)
{
    return ::qHash(look.text, seed) ^ ::qHash(look.size.width() * 65536 + look.size.height(), seed) ^
           ::qHash(look.palette.color(QPalette::Active, QPalette::WindowText).rgba(), seed) ^ ::qHash(look.font, seed);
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
    l.palette = _label->palette();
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

const LabelPictures::Look& LabelPictures::_present_look()
{
    if (_look_stale) {
        _look = look();
        _look_stale = false;
        return _look;
    }
    _look.text = _label->text();
    _look.size = _label->size();
    _look.enabled = _label->isEnabled();
    _look.alignment = int(_label->alignment());
    _look.margin = _label->margin();
    _look.indent = _label->indent();
    _look.word_wrap = _label->wordWrap();
    _look.frame_style = _label->frameStyle();
    return _look;
}

void LabelPictures::prepare()
{
    // Also after a style sheet's polish marked the label as not opaque again.
    _make_opaque();
    if (_label->width() <= 0 || _label->height() <= 0)
        return;
    const Look& present = _present_look();
    if (_has_shown && present == _shown_look)
        return;
    // The picture is kept as the one to paint next (the label is painted right after).
    if (const QPixmap* found = _store->pictures.object(present)) {
        _shown = *found;
        _shown_look = present;
        _has_shown = true;
        return;
    }
    Look key = present;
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
    if (ratio == 1.0) {
        ComposingDevice device(picture.get(), &_store->glyphs);
        _label->render(&device, QPoint(), QRegion(), flags);
    } else {
        _label->render(picture.get(), QPoint(), QRegion(), flags);
    }
    _rendering = false;
    _shown = *picture;
    _shown_look = key;
    _has_shown = true;
    const int bytes = picture->width() * picture->height() * 4;
    _store->pictures.insert(std::move(key), picture.release(), bytes);
}

bool LabelPictures::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != _label)
        return false;
    switch (event->type()) {
        case QEvent::StyleChange:
        case QEvent::Polish:
            // A style sheet with a background of its own stops the label from filling it; Qt lays
            // the background then, which it does not under an opaque label.
            if (_opaque && !_label->autoFillBackground()) {
                _label->setAttribute(Qt::WA_OpaquePaintEvent, false);
                _opaque = false;
            }
            _look_stale = true;
            return false;
        case QEvent::FontChange:
        case QEvent::PaletteChange:
        case QEvent::ScreenChangeInternal:
        case QEvent::WindowActivate:
        case QEvent::WindowDeactivate:
        case QEvent::ActivationChange:
        case QEvent::Show:
            _look_stale = true;
            return false;
        case QEvent::Paint:
            break;
        default:
            return false;
    }
    if (_rendering)
        return false;
    const Look& present = _present_look();
    if (!_has_shown || !(present == _shown_look)) {
        const QPixmap* found = _store->pictures.object(present);
        _has_shown = found != nullptr;
        if (found) {
            _shown = *found;
            _shown_look = present;
        }
    }
    if (!_has_shown) {
        // The label paints this look itself, on the background Qt did not fill.
        if (_opaque && _label->autoFillBackground() && _label->testAttribute(Qt::WA_OpaquePaintEvent)) {
            QPainter painter(_label);
            painter.fillRect(_label->rect(), _label->palette().brush(_label->backgroundRole()));
        }
        return false;
    }
    QPainter painter(_label);
    painter.drawPixmap(0, 0, _shown);
    return true;
}

}  // namespace tarnis::settings
