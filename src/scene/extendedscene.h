#pragma once
// A picture view with components on it: zoom about the mouse with the wheel, pan by dragging the
// picture with the left button, select components by clicking, drag them when allowed.

#include <QGraphicsItem>
#include <QGraphicsView>
#include <QPixmap>

#include <optional>
#include <vector>

class QGraphicsPixmapItem;
class QGraphicsScene;

namespace tarnis::scene {

/// Base of everything placed on the view. It draws through child items; its bounding rectangle
/// (that of its children) is where a click hits it.
class AbstractComponent : public QGraphicsItem {
public:
    explicit AbstractComponent(bool draggable = true, bool selectable = true, bool unique_selection = true);

    bool draggable() const { return _draggable; }
    bool selectable() const { return _selectable; }
    bool unique_selection() const { return _unique_selection; }

    /// Selects or deselects; the base does nothing.
    virtual void select(bool selected = true);
    /// Told the view's zoom factor; the base does nothing.
    virtual void update_scale(double scale);
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;
    QRectF boundingRect() const override;

private:
    bool _draggable;
    bool _selectable;
    bool _unique_selection;
};

/// Mouse states of the view.
enum class DragState { no_drag, drag, drag_component };

class ExtendedScene : public QGraphicsView {
    Q_OBJECT
public:
    /// Lower limit of the zoom factor.
    static constexpr double minimum_scale = 0.1;

    /// zoom_speed: zoom change per unit of wheel angle.
    explicit ExtendedScene(const std::optional<QPixmap>& background = std::nullopt, double zoom_speed = 0.001,
                           QWidget* parent = nullptr);
    ~ExtendedScene() override;

    /// Deletes background and components, resets the transform and the scale to 1.0.
    void clear_scene();
    void allow_drag(bool allow = true) { _drag_allowed = allow; }
    bool is_drag_allowed() const { return _drag_allowed; }
    /// Adds the picture at the scene origin. ValueError "Call 'clear_scene' first!" when a
    /// background is shown.
    void set_background(const QPixmap& background);
    /// The background item, or nullptr.
    QGraphicsPixmapItem* background() const { return _background; }
    /// Takes ownership, adds it to the scene and tells it the current scale.
    void add_component(AbstractComponent* component);
    /// Zooms by the factor so that the scene point under view_point stays there.
    void zoom(double factor, const QPointF& view_point);
    /// Shifts the picture by a vector in scene units.
    void move(const QPointF& vector);
    /// select(false) on every component.
    void remove_all_selections();
    /// Components of type T (or derived), in order of adding.
    template <typename T = AbstractComponent>
    std::vector<T*> all_components() const
    {
        std::vector<T*> out;
        for (auto c : _components)
            if (auto t = dynamic_cast<T*>(c))
                out.push_back(t);
        return out;
    }
    /// Fits the background into width × height pixels, zoom at least minimum_scale. The
    /// components are not told. ValueError when there is no background.
    void scale_to_window_size(double width, double height);

    double scale() const { return _scale; }
    DragState drag_state() const { return _drag_state; }
    QGraphicsScene* graphics_scene() const { return _scene; }

Q_SIGNALS:
    void on_component_left_click(tarnis::scene::AbstractComponent* component);
    void on_component_right_click(tarnis::scene::AbstractComponent* component);
    void on_component_moved(tarnis::scene::AbstractComponent* component);
    void on_right_click(QPointF scene_position);
    void on_middle_click();

protected:
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    AbstractComponent* _component_at(const QPoint& view_pos) const;
    void _align_origin();
    void _put_at_top_left(const QPointF& scene_point);

    double _zoom_speed;
    QGraphicsScene* _scene;
    QGraphicsPixmapItem* _background = nullptr;
    std::vector<AbstractComponent*> _components;
    double _scale = 1.0;
    DragState _drag_state = DragState::no_drag;
    std::optional<QPointF> _start_position;
    AbstractComponent* _current_component = nullptr;
    bool _drag_allowed = true;
};

}  // namespace tarnis::scene

Q_DECLARE_METATYPE(tarnis::scene::AbstractComponent*)
