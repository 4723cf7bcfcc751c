/*
 * Paints the report's graphics with a QPainter the caller has already opened: the board with its
 * marked points, and the curves of one point. Sizes derive from dots_per_mm or from a mark's
 * radius, so the drawing keeps its size on paper at any resolution. draw_board_picture fits the
 * board into the area, puts a mark and a number on each row's point, and returns the rectangle it
 * really used. draw_verdict_mark and draw_curve_plot restore the painter's state, while
 * draw_board_picture leaves its frame pen and an empty brush set.
 */
#include "report/drawing.h"

#include <QCoreApplication>
#include <QPainterPath>
#include <QPolygonF>

#include <qwt_scale_div.h>
#include <qwt_scale_engine.h>

#include <algorithm>
#include <cmath>

namespace tarnis::report {

namespace {

// Colours of the curve plot.
const QColor kReferenceColor(0, 128, 255, 200);
// Drawn over the reference curve; the alpha of 200 lets the lower curve show through where they
// cross.
const QColor kTestColor(255, 0, 0, 200);
const QColor kGridColor(128, 128, 128);

// Text goes through a path because drawText cannot stroke an outline. The white stroke comes first
// and the black fill covers its inner half, leaving a rim of halo / 2 around the letters. The
// point `at` is the left end of the baseline. Pen and brush stay changed, so the caller has to
// restore them.
void draw_outlined_text(QPainter& painter, const QPointF& at, const QString& text, const QFont& font, double halo)
{
    QPainterPath path;
    path.addText(at, font, text);
    painter.setPen(QPen(Qt::white, halo, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    painter.drawPath(path);
}

}  // namespace

// Everything scales with r. At r = 10 the pass circle has a radius of 10, the halo is 4.5 wide and
// the outline 1.8, so 1.35 of white shows outside the black line.
void draw_verdict_mark(QPainter& painter, const QPointF& c, double r, const std::optional<Verdict>& verdict)
{
    painter.save();
    const QColor fill = verdict_color(verdict);
    const QPen halo(Qt::white, r * 0.45, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    const QPen outline(Qt::black, r * 0.18, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    QPainterPath shape;
    // A point without a result gets a magenta ring with a cyan dot, and returns early because it
    // has no shape for the steps below; it needs its own restore.
    if (!verdict) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(QColor(255, 0, 255), r * 0.3));
        painter.drawEllipse(c, r * 0.8, r * 0.8);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromHslF(0.5, 0.75, 0.5));
        painter.drawEllipse(c, r * 0.3, r * 0.3);
        painter.restore();
        return;
    }
    switch (*verdict) {
        case Verdict::pass:
            shape.addEllipse(c, r, r);
            break;
        case Verdict::suspect: {
            // The factor 1.25 gives the triangle an area of about 2.5 r², nearer to the circle's
            // 3.1 r². The first corner is repeated at the end because addPolygon leaves the path
            // open, and the left side would lack its outline.
            const double h = r * 1.25;
            shape.addPolygon(QPolygonF({QPointF(c.x(), c.y() - h), QPointF(c.x() + h * 0.95, c.y() + h * 0.7),
                                        QPointF(c.x() - h * 0.95, c.y() + h * 0.7), QPointF(c.x(), c.y() - h)}));
            break;
        }
        case Verdict::fail:
            shape.addRect(QRectF(c.x() - r * 0.9, c.y() - r * 0.9, r * 1.8, r * 1.8));
            break;
    }
    // The halo goes under the filled shape; painted afterwards, it would cover the outline.
    painter.setBrush(Qt::NoBrush);
    painter.setPen(halo);
    painter.drawPath(shape);
    painter.setBrush(fill);
    painter.setPen(outline);
    painter.drawPath(shape);
    if (*verdict == Verdict::fail) {
        painter.setPen(QPen(Qt::white, r * 0.25, Qt::SolidLine, Qt::RoundCap));
        const double k = r * 0.5;
        painter.drawLine(QPointF(c.x() - k, c.y() - k), QPointF(c.x() + k, c.y() + k));
        painter.drawLine(QPointF(c.x() - k, c.y() + k), QPointF(c.x() + k, c.y() - k));
    }
    painter.restore();
}

QRectF draw_board_picture(QPainter& painter, const Report& report, const QRectF& area, double dots_per_mm)
{
    const core::elements::Board& board = *report.board;
    // The picture's own coordinates: the image, or the points' bounds when there is none.
    QRectF source;
    if (board.has_image()) {
        source = QRectF(0, 0, board.image.width(), board.image.height());
    } else {
        // Each point is widened to a 2 by 2 square because uniting QRectF values ignores one with
        // zero width and height, which would lose the point.
        for (const ReportRow& row : report.rows)
            source |= QRectF(row.x, row.y, 0, 0).adjusted(-1, -1, 1, 1);
        // With no rows the bounds are empty; a unit square keeps the scale below from dividing by
        // zero.
        if (source.isEmpty())
            source = QRectF(0, 0, 1, 1);
        // A margin of 8 % plus 10 units on each side leaves room for marks and numbers at the
        // edge: a width of 100 grows to 136.
        source.adjust(-source.width() * 0.08 - 10, -source.height() * 0.08 - 10, source.width() * 0.08 + 10,
                      source.height() * 0.08 + 10);
    }
    // The smaller ratio fits both sides without distortion. A 3000 by 2000 image in an area of 180
    // by 180 gets the scale 0.06 and takes 180 by 120; spare width is split evenly, spare height
    // stays below.
    const double scale = std::min(area.width() / source.width(), area.height() / source.height());
    const QSizeF size(source.width() * scale, source.height() * scale);
    const QRectF target(area.x() + (area.width() - size.width()) / 2, area.y(), size.width(), size.height());

    painter.save();
    painter.setClipRect(target);
    if (board.has_image()) {
        // At most about 200 dots per inch on paper: keeps the file and the writing time small.
        const QSize pixels((target.size() / dots_per_mm * 8.0).toSize());
        // Comparing widths is enough, as the target has the image's proportions. At 180 mm the
        // limit is 1440 pixels, so a 3000 pixel image is reduced; a smaller one is never enlarged
        // here.
        const QImage image = board.image.width() > pixels.width()
                                 ? board.image.scaled(pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                                 : board.image;
        painter.drawImage(target, image);
    } else {
        painter.fillRect(target, Qt::black);
    }

    // Counting at least one point avoids a division by zero on an empty report.
    const double area_per_point = target.width() * target.height() / std::max<std::size_t>(1, report.rows.size());
    // The radius is a fifth of the side of the square each point would get, held between 0.9 and
    // 2.2 mm. On 180 by 120 mm, 500 points get 43.2 mm² each and a radius of about 1.3 mm; 25
    // points would get 5.9 mm and are held at 2.2.
    const double r = std::clamp(std::sqrt(area_per_point) / 5.0, 0.9 * dots_per_mm, 2.2 * dots_per_mm);
    QFont font(QStringLiteral("DejaVu Sans"));
    // A font's pixel size must be above zero, hence the lower bound.
    font.setPixelSize(std::max(1, static_cast<int>(r * 1.5)));
    for (const ReportRow& row : report.rows) {
        const QPointF c(target.x() + (row.x - source.x()) * scale, target.y() + (row.y - source.y()) * scale);
        draw_verdict_mark(painter, c, r, row.result ? std::optional<Verdict>(row.result->verdict) : std::nullopt);
        draw_outlined_text(painter, QPointF(c.x() + r * 1.3, c.y() - r * 0.6), QString::number(row.point_index), font,
                           r * 0.5);
    }
    // Restoring ends the clipping, which would cut off the outer half of the frame's line.
    painter.restore();
    painter.setPen(QPen(Qt::black, 0.2 * dots_per_mm));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(target);
    return target;
}

// The row must have a reference or a result, since the scale comes from the settings of one of
// them; the reference goes first when both exist.
void draw_curve_plot(QPainter& painter, const ReportRow& row, const core::product::ProductBase& product,
                     const QRectF& area, double dots_per_mm)
{
    const auto tr = [](const char* text) { return QCoreApplication::translate("t", text); };
    const core::elements::MeasurementSettings& settings =
        row.reference ? row.reference->settings : row.result->settings;
    // These are half ranges in volts and milliamperes: the axes run from minus to plus each value.
    // Both must be above zero, as to_canvas divides by them.
    const auto [v_scale, i_scale] = product.adjust_plot_scale(settings);

    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(static_cast<int>(2.0 * dots_per_mm));
    const double label_h = 3.0 * dots_per_mm;
    const double left_w = 9.0 * dots_per_mm;
    // The strip on the left holds the current labels and title; the two rows below hold the
    // voltage labels and, under them, the voltage title.
    const QRectF canvas(area.x() + left_w, area.y(), area.width() - left_w, area.height() - 2 * label_h);

    painter.save();
    painter.fillRect(canvas, Qt::black);
    // Zero lands in the middle of the canvas. With v_scale 6, 3 V lies at 9 / 12, three quarters
    // of the width. The current is subtracted because y grows downwards, so i_scale is at the top.
    const auto to_canvas = [&](double volts, double milliamps) {
        return QPointF(canvas.x() + (volts + v_scale) / (2 * v_scale) * canvas.width(),
                       canvas.y() + (i_scale - milliamps) / (2 * i_scale) * canvas.height());
    };

    // The plot's scale divisions: at most 5 major and 5 minor steps, as the plot widget asks Qwt.
    const QwtLinearScaleEngine engine;
    const QwtScaleDiv v_div = engine.divideScale(-v_scale, v_scale, 5, 5);
    const QwtScaleDiv i_div = engine.divideScale(-i_scale, i_scale, 5, 5);
    // Parts of a curve beyond the scale are cut at the canvas edge instead of running into the
    // labels.
    painter.setClipRect(canvas);
    QPen grid(kGridColor, 0.12 * dots_per_mm, Qt::DotLine);
    painter.setPen(grid);
    for (int type : {QwtScaleDiv::MinorTick, QwtScaleDiv::MediumTick, QwtScaleDiv::MajorTick}) {
        for (double v : v_div.ticks(type))
            painter.drawLine(to_canvas(v, -i_scale), to_canvas(v, i_scale));
        for (double i : i_div.ticks(type))
            painter.drawLine(to_canvas(-v_scale, i), to_canvas(v_scale, i));
    }
    painter.setPen(QPen(Qt::white, 0.3 * dots_per_mm));
    painter.drawLine(to_canvas(-v_scale, 0), to_canvas(v_scale, 0));
    painter.drawLine(to_canvas(0, -i_scale), to_canvas(0, i_scale));

    // Currents are stored in amperes, hence the factor 1000. The first point is added again to
    // close the loop, and an empty curve is left unclosed because it has no first point. The
    // currents must be at least as many as the voltages.
    const auto draw_curve = [&](const core::elements::IVCurve& curve, const QColor& color) {
        QPolygonF line;
        for (std::size_t k = 0; k < curve.voltages.size(); ++k)
            line << to_canvas(curve.voltages[k], curve.currents[k] * 1000.0);
        if (!line.isEmpty())
            line << line.first();
        painter.setPen(QPen(color, 0.5 * dots_per_mm, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPolyline(line);
    };
    if (row.reference)
        draw_curve(row.reference->ivc, kReferenceColor);
    if (row.result)
        draw_curve(row.result->curve, kTestColor);
    // The labels lie outside the canvas, so clipping has to end before they are drawn.
    painter.setClipping(false);

    painter.setFont(font);
    painter.setPen(Qt::black);
    for (double v : v_div.ticks(QwtScaleDiv::MajorTick)) {
        // Each label is centred under its grid line in a box 12 mm wide, so the outermost ones
        // reach past the canvas sides.
        const QPointF at = to_canvas(v, -i_scale);
        painter.drawText(QRectF(at.x() - 6 * dots_per_mm, at.y(), 12 * dots_per_mm, label_h), Qt::AlignCenter,
                         QString::number(v));
    }
    for (double i : i_div.ticks(QwtScaleDiv::MajorTick)) {
        const QPointF at = to_canvas(-v_scale, i);
        painter.drawText(QRectF(area.x(), at.y() - label_h / 2, left_w - 0.8 * dots_per_mm, label_h),
                         Qt::AlignRight | Qt::AlignVCenter, QString::number(i));
    }
    painter.drawText(QRectF(canvas.x(), canvas.bottom() + label_h, canvas.width(), label_h), Qt::AlignCenter,
                     tr("Напряжение (В)"));
    // The inner save keeps the rotation to this one title. The origin moves to the middle of the
    // left edge and the axes turn so that the text reads upwards; the box is therefore as wide as
    // the canvas is high.
    painter.save();
    painter.translate(area.x() + 1.2 * dots_per_mm, canvas.center().y());
    painter.rotate(-90);
    painter.drawText(QRectF(-canvas.height() / 2, -label_h / 2, canvas.height(), label_h), Qt::AlignCenter,
                     tr("Ток (мА)"));
    painter.restore();
    painter.restore();
}

}  // namespace tarnis::report
