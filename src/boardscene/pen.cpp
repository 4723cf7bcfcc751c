/*
 * Builds the pens for the board view. The solid getters pass a colour, the caller's width and
 * their own fallback width to one helper, while the selection pen reads a clock and gets its
 * dashes from a separate function of time, which can thus be checked with fixed readings.
 */
#include "boardscene/pen.h"

#include <chrono>
#include <cmath>

namespace tarnis::boardscene {

namespace {

QPen solid(const QColor& color, double width, double fallback)
{
    QPen pen(color);
    pen.setStyle(Qt::SolidLine);
    pen.setWidthF(width != 0.0 ? width : fallback);
    return pen;
}

}  // namespace

QColor Pen::color()
{
    return QColor::fromHslF(0.5, 0.75, 0.5);
}

QPen Pen::get_red_pen(double w)
{
    return solid(QColor(255, 0, 0), w, 1.43);
}
QPen Pen::get_green_pen(double w)
{
    return solid(QColor(0, 255, 0), w, 0.67);
}
QPen Pen::get_purple_pen(double w)
{
    return solid(QColor(255, 0, 255), w, 0.67);
}
QPen Pen::get_gray_pen(double w)
{
    return solid(QColor(105, 105, 105), w, 1.0);
}
QPen Pen::get_blue_pen(double w)
{
    return solid(QColor(0, 0, 255), w, 1.43);
}
QPen Pen::get_other_pen(double w)
{
    return solid(QColor(0, 255, 255), w, 0.67);
}
QPen Pen::get_text_pen(double w)
{
    return solid(color(), w, 0.67);
}
QPen Pen::get_pin_pen(double w)
{
    return solid(color(), w, 1.43);
}
QPen Pen::get_element_outline_pen(double w)
{
    return solid(color(), w, 0.67);
}
QPen Pen::get_manual_element_outline_pen(double w)
{
    return solid(QColor(0, 0, 255), w, 0.67);
}

QVector<qreal> Pen::selection_pattern(double seconds, double update_interval)
{
    const QVector<qreal> base{0, 3, 0, 3, 3, 0, 3, 0};
    // At 0.81 s and an interval of 0.4 the quotient 2.025 truncates to 2, so the list starts at
    // entry 4; after four intervals it repeats. Shifting by 2k keeps dash lengths on even places
    // and gaps on odd ones.
    const long long k = static_cast<long long>(std::trunc(seconds / update_interval)) % 4;
    QVector<qreal> out;
    for (int i = 0; i < base.size(); ++i)
        out.append(base[static_cast<int>((i + 2 * k) % base.size())]);
    return out;
}

QPen Pen::get_selection_pen(double width, double update_interval)
{
    // A steady clock keeps the dashes from jumping when the system time is changed.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    QPen pen(selection_color());
    pen.setWidthF(width);
    pen.setDashPattern(selection_pattern(seconds, update_interval));
    return pen;
}

}  // namespace tarnis::boardscene
