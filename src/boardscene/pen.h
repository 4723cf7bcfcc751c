#pragma once
// Colours, pens and marker radii of the board view.

#include <QColor>
#include <QPen>

namespace tarnis::boardscene {

/// The board view's palette. Pen getters take a width; 0 means the getter's own width. Every pen
/// is solid.
struct Pen {
    static QColor color();  ///< HSL hue 0.5, saturation 0.75, lightness 0.5
    static QColor selection_color() { return QColor(0, 120, 255); }

    static QPen get_red_pen(double width = 0);
    static QPen get_green_pen(double width = 0);
    static QPen get_purple_pen(double width = 0);
    static QPen get_gray_pen(double width = 0);
    static QPen get_blue_pen(double width = 0);
    static QPen get_other_pen(double width = 0);
    static QPen get_text_pen(double width = 0);
    static QPen get_pin_pen(double width = 0);
    static QPen get_element_outline_pen(double width = 0);
    static QPen get_manual_element_outline_pen(double width = 0);

    /// Animated dashed pen in selection_color: the pattern 0 3 0 3 3 0 3 0 rotated left by 2k,
    /// k = trunc(monotonic seconds / update_interval) mod 4.
    static QPen get_selection_pen(double width = 1, double update_interval = 0.4);
    /// The dash pattern of get_selection_pen for a given clock reading.
    static QVector<qreal> selection_pattern(double seconds, double update_interval = 0.4);

    static constexpr double pin_point_radius = 0.25;
    static constexpr double pin_inner_radius = 0.833;
    static constexpr double pin_outer_radius = 1.5;
};

/// Stacking levels of markers.
constexpr double NEW_MANUAL_ELEMENT_PIN = 22.0;
constexpr double SELECTED_ELEMENT_PIN = 23.0;

}  // namespace tarnis::boardscene
