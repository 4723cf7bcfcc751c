/*
 * Turns the scene's component signals into signals that carry a test point's number, and adds and
 * selects the markers behind them. The constructor wires three inherited signals to three slots;
 * each slot casts the component to a marker and emits only when that succeeds. Selection goes the
 * other way, from a number to a marker.
 */
#include "boardscene/boardview.h"

#include "boardscene/pinitem.h"
#include "core/common/errors.h"

namespace tarnis::boardscene {

BoardView::BoardView(const std::optional<QPixmap>& background, double zoom_speed, QWidget* parent)
    : ExtendedScene(background, zoom_speed, parent)
{
    connect(this, &ExtendedScene::on_component_left_click, this, &BoardView::_on_component_click);
    connect(this, &ExtendedScene::on_component_moved, this, &BoardView::_on_component_moved);
    connect(this, &ExtendedScene::on_component_right_click, this, &BoardView::_on_component_right_click);
}

GraphicsManualPinItem* BoardView::add_point(const QPointF& pos, int number)
{
    auto pin = new GraphicsManualPinItem(pos, number);
    add_component(pin);
    return pin;
}

void BoardView::select_point(int number)
{
    for (auto pin : all_components<GraphicsManualPinItem>()) {
        if (pin->number() == number) {
            // Cleared only once a match is found, so the throw below leaves the old selection
            // alone. If two markers share a number, the first one listed is selected.
            remove_all_selections();
            pin->select(true);
            return;
        }
    }
    throw ValueError("No such pin " + std::to_string(number));
}

void BoardView::_on_component_click(scene::AbstractComponent* component)
{
    if (auto pin = dynamic_cast<GraphicsManualPinItem*>(component))
        Q_EMIT point_selected(pin->number());
}

void BoardView::_on_component_moved(scene::AbstractComponent* component)
{
    if (auto pin = dynamic_cast<GraphicsManualPinItem*>(component))
        Q_EMIT point_moved(pin->number(), pin->pos());
}

void BoardView::_on_component_right_click(scene::AbstractComponent* component)
{
    if (auto pin = dynamic_cast<GraphicsManualPinItem*>(component))
        Q_EMIT point_menu_requested(pin->number());
}

}  // namespace tarnis::boardscene
