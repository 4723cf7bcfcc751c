#pragma once
// The pieces of the PDF report drawn with QPainter: verdict marks, the board picture with its
// numbered marks, and the small curve plot.

#include "report/report.h"

#include <QPainter>
#include <QRectF>

#include <optional>

namespace tarnis::report {

/// A verdict's mark of radius `r` around `centre`: pass a green circle, suspect an amber
/// triangle, fail a red square with a white cross, not recorded a magenta ring round a teal
/// point (the board view's own marker). Shapes and outlines tell them apart without colour.
void draw_verdict_mark(QPainter& painter, const QPointF& centre, double r, const std::optional<Verdict>& verdict);

/// The board's picture (or a dark field when it has none) fitted into `area`, with every
/// point's mark and number. Returns the rectangle the picture took.
QRectF draw_board_picture(QPainter& painter, const Report& report, const QRectF& area, double dots_per_mm);

/// The reference and test curves of a row in the curve plot's colours and axes (black canvas,
/// white axis lines, grey dotted grid, volts across, milliamperes up) inside `area`, with tick
/// labels and axis titles.
void draw_curve_plot(QPainter& painter, const ReportRow& row, const core::product::ProductBase& product,
                     const QRectF& area, double dots_per_mm);

}  // namespace tarnis::report
