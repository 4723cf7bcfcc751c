#pragma once
// The board picture with one marker per test point.

#include "scene/extendedscene.h"

namespace tarnis::boardscene {

class GraphicsManualPinItem;

class BoardView : public scene::ExtendedScene {
    Q_OBJECT
public:
    explicit BoardView(const std::optional<QPixmap>& background = std::nullopt, double zoom_speed = 0.001,
                       QWidget* parent = nullptr);

    /// Adds a marker for test point `number` at pos (picture pixels).
    GraphicsManualPinItem* add_point(const QPointF& pos, int number);
    /// Makes the marker of that number the only selected one. ValueError "No such pin N" when
    /// none has it; then nothing changes.
    void select_point(int number);

Q_SIGNALS:
    /// A marker got a left-button press.
    void point_selected(int number);
    /// A marker drag ended; its new position in picture pixels.
    void point_moved(int number, QPointF position);
    /// A marker got a right-button press: its context menu is asked for.
    void point_menu_requested(int number);

private:
    void _on_component_click(scene::AbstractComponent* component);
    void _on_component_moved(scene::AbstractComponent* component);
    void _on_component_right_click(scene::AbstractComponent* component);
};

}  // namespace tarnis::boardscene
