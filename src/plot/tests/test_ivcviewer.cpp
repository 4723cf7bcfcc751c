#include "core/product/product.h"
#include "plot/cursors.h"
#include "plot/viewer.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include <qwt_painter.h>
#include <qwt_plot_canvas.h>
#include <qwt_plot_curve.h>
#include <qwt_plot_grid.h>
#include <qwt_plot_layout.h>
#include <qwt_plot_marker.h>
#include <qwt_scale_div.h>
#include <qwt_scale_draw.h>
#include <qwt_scale_map.h>
#include <qwt_scale_widget.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

using tarnis::plot::Curve;
using tarnis::plot::IvcViewer;
using tarnis::plot::Viewer;

namespace {

QwtInterval range(const IvcViewer& p, int axis)
{
    return p.axisScaleDiv(axis).interval();
}

bool attached(const QwtPlotItem* item, const IvcViewer* plot)
{
    return item->plot() == plot;
}

// Position of an item in the plot's drawing order.
int order_of(const IvcViewer& plot, const QwtPlotItem* item)
{
    return plot.itemList().indexOf(const_cast<QwtPlotItem*>(item));
}

class PlotTest : public ::testing::Test {
protected:
    PlotTest()
    {
        viewer.resize(800, 600);
        plot = viewer.plot();
    }
    Viewer viewer;
    IvcViewer* plot;
};

TEST_F(PlotTest, CurveIsDrawnAsClosedLoopInMilliamperes)
{
    auto curve = plot->add_curve();
    curve->set_curve(Curve({0.1, 0.2, -0.3}, {0.001, -0.002, 0.0005}));
    ASSERT_EQ(curve->dataSize(), 4u);
    EXPECT_EQ(curve->sample(0), QPointF(0.1, 1.0));
    EXPECT_EQ(curve->sample(1), QPointF(0.2, -2.0));
    EXPECT_EQ(curve->sample(2), QPointF(-0.3, 0.5));
    EXPECT_EQ(curve->sample(3), curve->sample(0));

    // An IVCurve is accepted in place of a Curve.
    curve->set_curve(tarnis::core::elements::IVCurve({0.001, 0.002}, {1.0, 2.0}));
    ASSERT_EQ(curve->dataSize(), 3u);
    EXPECT_EQ(curve->sample(1), QPointF(2.0, 2.0));

    curve->set_curve(std::nullopt);
    EXPECT_EQ(curve->dataSize(), 0u);
    EXPECT_FALSE(curve->get_curve().has_value());
    EXPECT_TRUE(attached(curve, plot));
    ASSERT_EQ(plot->curves().size(), 1u);
}

TEST_F(PlotTest, FreshRangesThenScaleAfterFirstCurve)
{
    EXPECT_EQ(range(*plot, QwtPlot::xBottom), QwtInterval(-1.0, 1.0));
    EXPECT_EQ(range(*plot, QwtPlot::yLeft), QwtInterval(-0.5, 0.5));
    plot->add_curve()->set_curve(Curve({0.0, 1.0}, {0.0, 0.0}));
    EXPECT_EQ(range(*plot, QwtPlot::xBottom), QwtInterval(-1.5, 1.5));
    EXPECT_EQ(range(*plot, QwtPlot::yLeft), QwtInterval(-0.4, 0.4));
    plot->set_scale(5.0, 20.0);
    EXPECT_EQ(range(*plot, QwtPlot::xBottom), QwtInterval(-5.0, 5.0));
    EXPECT_EQ(range(*plot, QwtPlot::yLeft), QwtInterval(-20.0, 20.0));
}

TEST_F(PlotTest, MinBordersAreAbsoluteAndLeaveRanges)
{
    QSignalSpy spy(plot, &IvcViewer::min_borders_changed);
    plot->set_min_borders(-2, -0.3);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(plot->get_min_borders(), std::make_pair(2.0, 0.3));
    EXPECT_EQ(range(*plot, QwtPlot::xBottom), QwtInterval(-1.5, 1.5));
    EXPECT_EQ(range(*plot, QwtPlot::yLeft), QwtInterval(-0.4, 0.4));
    plot->clear_min_borders();
    EXPECT_EQ(spy.count(), 2);
    EXPECT_EQ(plot->get_min_borders(), std::make_pair(1.0, 0.5));
}

TEST(GridLineStep, NeighbouringLinesOfAnyKind)
{
    struct Case {
        const char* what;
        QList<double> minor, medium, major;
        double want;
    } cases[] = {
        // +-0.4 mA: minor ticks with medium ticks between them; the lines are 0.05 apart.
        {"medium between minor",
         {-0.35, -0.25, -0.15, -0.05, 0.05, 0.15, 0.25, 0.35},
         {-0.3, -0.1, 0.1, 0.3},
         {-0.4, -0.2, 0.0, 0.2, 0.4},
         0.05},
        // +-4 V: one minor tick between majors; the major sits between two minor ticks.
        {"major between minor", {-3, -1, 1, 3}, {}, {-4, -2, 0, 2, 4}, 1.0},
        {"minor only", {0.0, 0.5, 1.0}, {}, {}, 0.5},
        {"major only", {}, {}, {-10, -5, 0, 5, 10}, 5.0},
        {"a tick listed twice is one line", {-0.5, 0.0, 0.5}, {}, {-1.0, 0.0, 1.0}, 0.5},
        {"floating-point noise dropped", {0.1, 0.30000000000000004}, {0.2}, {0.0}, 0.1},
        {"steps below 0.01 kept",
         {-0.035, -0.025, -0.015, -0.005, 0.005, 0.015, 0.025, 0.035},
         {},
         {-0.04, -0.03, -0.02, -0.01, 0.0, 0.01, 0.02, 0.03, 0.04},
         0.005},
        {"one line", {}, {}, {0.0}, 0.0},
        {"no lines", {}, {}, {}, 0.0},
    };
    for (const auto& c : cases) {
        QList<double> ticks[QwtScaleDiv::NTickTypes];
        ticks[QwtScaleDiv::MinorTick] = c.minor;
        ticks[QwtScaleDiv::MediumTick] = c.medium;
        ticks[QwtScaleDiv::MajorTick] = c.major;
        EXPECT_DOUBLE_EQ(tarnis::plot::grid_line_step(QwtScaleDiv(-10, 10, ticks)), c.want) << c.what;
    }
}

// Columns (or rows) of the canvas where a grid line is drawn: the grid's grey dotted pen covers
// a good part of the canvas height (width) there.
std::vector<int> grid_lines(const QImage& image, bool vertical)
{
    const QRgb grey = QColor(128, 128, 128).rgb();
    const int along = vertical ? image.width() : image.height();
    const int across = vertical ? image.height() : image.width();
    std::vector<int> lines;
    for (int a = 0; a < along; ++a) {
        int count = 0;
        for (int b = 0; b < across; ++b)
            count += (vertical ? image.pixel(a, b) : image.pixel(b, a)) == grey;
        if (count > across / 5)
            lines.push_back(a);
    }
    return lines;
}

// The step reported per axis is the distance of neighbouring drawn grid lines, for every
// voltage and sensitivity of the shipped profile, on the plot as the main window sets it up.
TEST(PlotRender, GridStepIsTheDistanceOfDrawnLinesForEveryOption)
{
    tarnis::core::product::Tarnis shipped;
    const auto options = shipped.get_all_available_options();
    using tarnis::core::product::Parameter;
    Viewer viewer(nullptr, false, QColor(255, 255, 255), QColor(0, 0, 0), QColor(255, 0, 0), false);
    viewer.resize(900, 600);
    viewer.show();
    QApplication::processEvents();
    IvcViewer* plot = viewer.plot();
    int combinations = 0;
    for (const auto& voltage : options.at(Parameter::voltage).options)
        for (const auto& sensitive : options.at(Parameter::sensitive).options) {
            tarnis::core::elements::MeasurementSettings settings;
            settings.max_voltage = voltage.value.at(0);
            settings.internal_resistance = sensitive.value.at(0);
            const auto [v_scale, i_scale] = shipped.adjust_plot_scale(settings);
            plot->set_scale(v_scale, i_scale);
            const QImage image = plot->canvas()->grab().toImage().convertToFormat(QImage::Format_RGB32);
            const auto [v_step, i_step] = plot->get_minor_axis_step();
            const std::string where = voltage.name + " / " + sensitive.name;

            auto drawn_step = [&](bool vertical) {
                const auto map = plot->canvasMap(vertical ? QwtPlot::xBottom : QwtPlot::yLeft);
                const std::vector<int> lines = grid_lines(image, vertical);
                double step = std::numeric_limits<double>::infinity();
                for (std::size_t k = 1; k < lines.size(); ++k)
                    if (lines[k] - lines[k - 1] > 1)  // a line two pixels wide is one line
                        step = std::min(step, std::fabs(map.invTransform(lines[k]) - map.invTransform(lines[k - 1])));
                const double pixel = std::fabs(map.invTransform(1) - map.invTransform(0));
                return std::make_pair(step, pixel);
            };
            const auto [v_drawn, v_pixel] = drawn_step(true);
            const auto [i_drawn, i_pixel] = drawn_step(false);
            EXPECT_NEAR(v_step, v_drawn, 1.5 * v_pixel) << where << ": voltage";
            EXPECT_NEAR(i_step, i_drawn, 1.5 * i_pixel) << where << ": current";
            ++combinations;
        }
    EXPECT_EQ(combinations, 12);
}

TEST_F(PlotTest, CenterTextDetachesAndReattachesEverything)
{
    auto a = plot->add_curve();
    auto b = plot->add_curve();
    plot->cursors().add_cursor({0.5, 0.1});
    auto cursor = plot->cursors().current();

    plot->clear_center_text();  // never set: nothing happens
    EXPECT_TRUE(attached(a, plot));

    plot->set_center_text("НЕТ ПОДКЛЮЧЕНИЯ");
    EXPECT_EQ(plot->center_text(), "НЕТ ПОДКЛЮЧЕНИЯ");
    EXPECT_FALSE(attached(a, plot));
    EXPECT_FALSE(attached(b, plot));
    EXPECT_FALSE(attached(plot->grid(), plot));
    EXPECT_FALSE(cursor->is_attached());
    const auto items = plot->itemList();
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items[0]->rtti(), QwtPlotItem::Rtti_PlotMarker);

    // The same text again keeps the very same marker.
    plot->set_center_text("НЕТ ПОДКЛЮЧЕНИЯ");
    EXPECT_EQ(plot->itemList(), items);
    // Another text replaces it.
    plot->set_center_text("other");
    ASSERT_EQ(plot->itemList().size(), 1);
    EXPECT_EQ(static_cast<QwtPlotMarker*>(plot->itemList()[0])->label().text(), "other");

    // Curves keep being stored while the text is shown.
    a->set_curve(Curve({0.0, 1.0}, {0.0, 0.0}));
    EXPECT_EQ(a->dataSize(), 3u);

    plot->clear_center_text();
    EXPECT_TRUE(plot->center_text().isEmpty());
    EXPECT_TRUE(attached(a, plot));
    EXPECT_TRUE(attached(b, plot));
    EXPECT_TRUE(attached(plot->grid(), plot));
    EXPECT_TRUE(cursor->is_attached());
    // Marker lines now lie under the curves.
    EXPECT_LT(order_of(*plot, cursor->vertical_line()), order_of(*plot, a));
    EXPECT_LT(order_of(*plot, a), order_of(*plot, b));
    const int count = plot->itemList().size();
    plot->clear_center_text();
    EXPECT_EQ(plot->itemList().size(), count);
}

TEST_F(PlotTest, LowerTextFollowsScale)
{
    plot->set_lower_text("hint");
    auto marker = plot->lower_text_marker();
    ASSERT_NE(marker, nullptr);
    EXPECT_EQ(marker->value(), QPointF(-1.5, -0.4));
    EXPECT_EQ(marker->labelAlignment(), Qt::AlignTop | Qt::AlignRight);
    plot->set_scale(3.0, 2.0);
    EXPECT_EQ(marker->value(), QPointF(-3.0, -2.0));
    plot->set_lower_text("hint");
    EXPECT_EQ(plot->lower_text_marker(), marker);
    plot->clear_lower_text();
    EXPECT_EQ(plot->lower_text_marker(), nullptr);
    EXPECT_TRUE(plot->lower_text().isEmpty());
    plot->clear_lower_text();
}

TEST(PlotRender, CurveColoursWhereTheCurvesAre)
{
    Viewer viewer(nullptr, false, QColor(255, 255, 255), QColor(0, 0, 0), QColor(255, 0, 0), false);
    viewer.resize(600, 600);
    auto plot = viewer.plot();
    auto ref = plot->add_curve();
    auto test = plot->add_curve();
    ref->set_curve_params(QColor(0, 128, 255, 200));
    test->set_curve_params(QColor(255, 0, 0, 200));
    viewer.show();
    QApplication::processEvents();
    // Horizontal segment at +0.2 mA (reference) and -0.2 mA (test), right half only.
    ref->set_curve(Curve({0.5, 1.2}, {0.0002, 0.0002}));
    test->set_curve(Curve({0.5, 1.2}, {-0.0002, -0.0002}));
    plot->cursors().add_cursor({-0.75, 0.3});
    plot->redraw_cursors();

    QImage image = plot->canvas()->grab().toImage();
    if (const char* out = std::getenv("TARNIS_PLOT_IMAGE"))
        image.save(out);
    const auto xmap = plot->canvasMap(QwtPlot::xBottom);
    const auto ymap = plot->canvasMap(QwtPlot::yLeft);
    auto pixel = [&](double x, double y) {
        return QColor(image.pixel(static_cast<int>(std::lround(xmap.transform(x))),
                                  static_cast<int>(std::lround(ymap.transform(y)))));
    };
    const QColor r = pixel(0.9, 0.2);
    EXPECT_LT(r.red(), 40);
    EXPECT_GT(r.blue(), 150);
    EXPECT_GT(r.green(), 80);
    const QColor t = pixel(0.9, -0.2);
    EXPECT_GT(t.red(), 150);
    EXPECT_LT(t.blue(), 40);
    EXPECT_LT(t.green(), 40);
    // Black canvas where no curve is, white cross at the marker.
    EXPECT_EQ(pixel(-0.93, -0.27), QColor(0, 0, 0));
    EXPECT_EQ(pixel(-0.75, 0.3), QColor(255, 255, 255));
}

// Draws the canvas items straight, without the kept background picture: a painter that replaces
// pixels (the grid and axis lines are opaque) is one the picture does not stand in for.
class DirectDrawnViewer : public IvcViewer {
public:
    // Without axis labels the canvas keeps its size when the scales change.
    DirectDrawnViewer()
        : IvcViewer(nullptr, nullptr, true, QColor(0, 0, 0), QColor(225, 237, 235), QColor(255, 0, 0), false)
    {
    }
    QImage direct_canvas()
    {
        QImage image(canvas()->size(), QImage::Format_RGB32);
        image.fill(canvasBackground().color());
        QPainter painter(&image);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.setClipRect(canvas()->contentsRect());
        QwtScaleMap maps[axisCnt];
        for (int axis = 0; axis < axisCnt; ++axis)
            maps[axis] = canvasMap(axis);
        drawItems(&painter, canvas()->contentsRect(), maps);
        return image;
    }
    QImage shown_canvas()
    {
        QImage image = canvas()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // The canvas frame is not an item.
        QPainter painter(&image);
        const int frame = static_cast<QFrame*>(canvas())->frameWidth();
        const QRect inner = canvas()->rect().adjusted(frame, frame, -frame, -frame);
        QImage outside(image.size(), QImage::Format_RGB32);
        outside.fill(canvasBackground().color());
        painter.setClipRegion(QRegion(canvas()->rect()).subtracted(inner));
        painter.drawImage(0, 0, outside);
        return image;
    }
};

// The grid and axis lines on screen are those drawn straight, after scale changes (back and
// forth) and with the centre text shown and cleared.
TEST(PlotRender, BackgroundFollowsScalesAndCentreText)
{
    DirectDrawnViewer plot;
    plot.resize(700, 500);
    plot.show();
    QApplication::processEvents();
    const auto same = [&plot](const char* when) {
        QApplication::processEvents();
        EXPECT_EQ(plot.shown_canvas(), plot.direct_canvas()) << when;
    };
    same("fresh");
    plot.set_scale(3.0, 2.0);
    same("wider scale");
    plot.set_scale(1.5, 0.4);
    same("scale back");
    plot.set_center_text("centre");
    same("centre text");
    plot.clear_center_text();
    same("centre text cleared");
    plot.resize(650, 450);
    same("resized");
}

// Counts paint events of a widget.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++count;
        return false;
    }
    int count = 0;
};

// Counts the plot's redraws.
class CountingViewer : public IvcViewer {
public:
    CountingViewer() : IvcViewer(nullptr) {}
    void replot() override
    {
        ++replots;
        IvcViewer::replot();
    }
    int replots = 0;
};

TEST(PlotCurves, SetCurvesStoresEachThenRedrawsOnce)
{
    CountingViewer plot;
    plot.resize(600, 600);
    auto ref = plot.add_curve();
    auto test = plot.add_curve();
    ref->set_curve_params(QColor(0, 128, 255, 200));
    test->set_curve_params(QColor(255, 0, 0, 200));
    plot.show();
    QApplication::processEvents();
    IvcViewer other(nullptr);
    auto foreign = other.add_curve();

    plot.replots = 0;
    plot.set_curves({{ref, Curve({0.5, 1.2}, {0.0002, 0.0002})},
                     {test, Curve({0.5, 1.2}, {-0.0002, -0.0002})},
                     {foreign, Curve({0.1, 0.2}, {0.0, 0.0})}});
    EXPECT_EQ(plot.replots, 1);
    EXPECT_EQ(ref->get_curve(), Curve({0.5, 1.2}, {0.0002, 0.0002}));
    ASSERT_EQ(test->dataSize(), 3u);
    EXPECT_EQ(test->sample(1), QPointF(1.2, -0.2));
    // A curve of another plot is set through its own plot.
    EXPECT_EQ(foreign->dataSize(), 3u);
    EXPECT_EQ(range(plot, QwtPlot::xBottom), QwtInterval(-1.5, 1.5));

    // Both show without further calls.
    QApplication::processEvents();
    const QImage image = plot.canvas()->grab().toImage();
    const auto xmap = plot.canvasMap(QwtPlot::xBottom);
    const auto ymap = plot.canvasMap(QwtPlot::yLeft);
    auto pixel = [&](double x, double y) {
        return QColor(image.pixel(static_cast<int>(std::lround(xmap.transform(x))),
                                  static_cast<int>(std::lround(ymap.transform(y)))));
    };
    EXPECT_GT(pixel(0.9, 0.2).blue(), 150);
    EXPECT_GT(pixel(0.9, -0.2).red(), 150);
    EXPECT_LT(pixel(0.9, -0.2).blue(), 100);

    // New curves on unchanged axes: one paint of the canvas, no division of the scales.
    PaintCounter paints(plot.canvas());
    plot.replots = 0;
    plot.set_curves({{ref, std::nullopt}, {test, std::nullopt}});
    EXPECT_EQ(plot.replots, 0);
    EXPECT_EQ(ref->dataSize(), 0u);
    EXPECT_FALSE(test->get_curve().has_value());
    QApplication::processEvents();
    EXPECT_EQ(paints.count, 1);
    EXPECT_LT(QColor(plot.canvas()->grab().toImage().pixel(static_cast<int>(std::lround(xmap.transform(0.9))),
                                                           static_cast<int>(std::lround(ymap.transform(0.2)))))
                  .blue(),
              150);
}

// What the window shows of the canvas (its backing store), against the canvas drawn whole.
QImage on_screen(QWidget* canvas)
{
    const QPoint at = canvas->mapTo(canvas->window(), QPoint(0, 0));
    return QGuiApplication::primaryScreen()
        ->grabWindow(canvas->window()->winId(), at.x(), at.y(), canvas->width(), canvas->height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// New curves on unchanged axes repaint only where the old and the new curves are; what the
// window then shows is the canvas drawn whole, for curves that move, grow, shrink, vanish, come
// back, leave the visible range and have thick or mitred pens.
// An ellipse of `points` around (cx, cy) in volts and milliamperes.
Curve loop(double cx, double cy, double rx, double ry, int points)
{
    std::vector<double> v, c;
    for (int i = 0; i < points; ++i) {
        const double t = 2 * M_PI * i / points;
        v.push_back(cx + rx * std::cos(t));
        c.push_back((cy + ry * std::sin(t)) / 1000.0);
    }
    return Curve(v, c);
}

// A straight curve of `points` from (x0, y0) to (x1, y1) in volts and milliamperes, there and back.
Curve line_of(double x0, double y0, double x1, double y1, int points)
{
    std::vector<double> v, c;
    for (int i = 0; i < points; ++i) {
        const double t = i < points / 2 ? 2.0 * i / points : 2.0 - 2.0 * i / points;
        v.push_back(x0 + (x1 - x0) * t);
        c.push_back((y0 + (y1 - y0) * t) / 1000.0);
    }
    return Curve(v, c);
}

// A zig-zag of `points` from `x0` volts rightwards in steps of `step`, between 0 and `height`
// milliamperes: steep (up or down at every point) or flat (up or down every ten points).
Curve zigzag(double x0, double step, double height, int points, bool steep)
{
    std::vector<double> v, c;
    for (int i = 0; i < points; ++i) {
        v.push_back(x0 + step * (steep ? i / 2 : i / 10.0));
        c.push_back((steep ? (i % 2) * height : ((i / 10) % 2) * height) / 1000.0);
    }
    return Curve(v, c);
}

TEST(PlotRender, NewCurvesShowAsTheCanvasDrawnWhole)
{
    Viewer viewer(nullptr, true, QColor(0, 0, 0), QColor(225, 237, 235), QColor(255, 0, 0), false);
    viewer.resize(640, 480);
    auto plot = viewer.plot();
    auto ref = plot->add_curve();
    auto test = plot->add_curve();
    ref->set_curve_params(QColor(0, 128, 255, 200));
    test->set_curve_params(QColor(255, 0, 0, 200));
    plot->cursors().add_cursor({-0.5, 0.1});
    plot->set_lower_text("lower");
    viewer.show();
    QApplication::processEvents();

    struct Step {
        const char* what;
        std::optional<Curve> ref, test;
        int width;  // of both pens
        Qt::PenJoinStyle join;
        double voltage_scale = 0.0;  // a new scale first (0: none)
        QSize size;                  // a new plot size first (empty: none)
    };
    const Step steps[] = {
        {"first pair", loop(0.0, 0.0, 1.0, 0.3, 100), loop(0.1, 0.0, 0.9, 0.25, 100), 4, Qt::BevelJoin, 0.0, QSize()},
        {"moved a little", loop(0.02, 0.01, 1.0, 0.3, 100), loop(0.12, -0.01, 0.9, 0.25, 100), 4, Qt::BevelJoin, 0.0,
         QSize()},
        {"moved far", loop(-0.8, 0.2, 0.3, 0.1, 100), loop(0.9, -0.2, 0.2, 0.1, 100), 4, Qt::BevelJoin, 0.0, QSize()},
        {"test gone", loop(-0.8, 0.2, 0.3, 0.1, 100), std::nullopt, 4, Qt::BevelJoin, 0.0, QSize()},
        {"test back, many points", loop(-0.8, 0.2, 0.3, 0.1, 100), loop(0.0, 0.0, 1.2, 0.35, 1000), 4, Qt::BevelJoin,
         0.0, QSize()},
        {"a line through the origin", Curve({-1.5, 1.5}, {-0.0004, 0.0004}), Curve({-1.5, 1.5}, {0.0004, -0.0004}), 4,
         Qt::BevelJoin, 0.0, QSize()},
        {"a resistor's line of many points, moved a pixel", line_of(-0.6, -0.3, 0.5, 0.3, 100),
         line_of(-0.59, -0.29, 0.51, 0.31, 100), 4, Qt::BevelJoin, 0.0, QSize()},
        {"a steep zig-zag and a flat one", zigzag(-1.2, 0.05, 0.3, 40, true), zigzag(-1.4, 0.2, 0.1, 40, false), 4,
         Qt::BevelJoin, 0.0, QSize()},
        {"beyond the range", Curve({-5.0, 5.0, 0.0}, {-0.002, 0.002, 0.001}), loop(0.0, 0.0, 3.0, 1.0, 50), 4,
         Qt::BevelJoin, 0.0, QSize()},
        {"thick mitred pens", loop(0.0, 0.0, 0.5, 0.2, 7), Curve({-1.0, 1.0, -1.0}, {-0.0003, -0.00028, -0.00026}), 12,
         Qt::MiterJoin, 0.0, QSize()},
        {"thick mitred pens, other curves", loop(0.4, 0.1, 0.5, 0.2, 5),
         Curve({1.0, -1.0, 1.0}, {0.0002, 0.00022, 0.00024}), 12, Qt::MiterJoin, 0.0, QSize()},
        {"thin again", loop(0.3, 0.1, 0.5, 0.2, 9), loop(-0.3, -0.1, 0.5, 0.2, 9), 4, Qt::BevelJoin, 0.0, QSize()},
        {"other curves on a wider scale", loop(1.5, 0.2, 0.5, 0.2, 9), loop(-1.5, -0.2, 0.5, 0.2, 9), 4, Qt::BevelJoin,
         3.0, QSize()},
        {"other curves after the scale went back", loop(0.3, 0.1, 0.5, 0.2, 9), loop(-0.3, -0.1, 0.5, 0.2, 9), 4,
         Qt::BevelJoin, 1.5, QSize()},
        {"other curves after a resize", loop(0.2, 0.0, 0.5, 0.2, 9), loop(-0.2, 0.0, 0.5, 0.2, 9), 4, Qt::BevelJoin,
         0.0, QSize(560, 420)},
        {"both gone", std::nullopt, std::nullopt, 4, Qt::BevelJoin, 0.0, QSize()},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        for (auto* curve : {ref, test}) {
            QPen pen = curve->pen();
            if (pen.width() != step.width || pen.joinStyle() != step.join) {
                pen.setWidth(step.width);
                pen.setJoinStyle(step.join);
                pen.setMiterLimit(4.0);
                curve->setPen(pen);
                // A new pen is drawn with a full redraw, as set_curve_params does.
                plot->replot();
            }
        }
        if (step.voltage_scale > 0.0) {
            plot->set_scale(step.voltage_scale, plot->get_scale().second);
            QApplication::processEvents();
        }
        if (!step.size.isEmpty()) {
            viewer.resize(step.size);
            QApplication::processEvents();
        }
        plot->set_curves({{ref, step.ref}, {test, step.test}});
        QApplication::processEvents();
        const QImage shown = on_screen(plot->canvas());
        const QImage whole = plot->canvas()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(shown.size(), whole.size());
        int differing = 0;
        QPoint first;
        for (int y = 0; y < whole.height(); ++y)
            for (int x = 0; x < whole.width(); ++x)
                if (shown.pixel(x, y) != whole.pixel(x, y) && differing++ == 0)
                    first = QPoint(x, y);
        EXPECT_EQ(differing, 0) << "first at " << first.x() << ", " << first.y();
        if (differing && std::getenv("TARNIS_PLOT_IMAGE")) {
            shown.save(QString::fromLocal8Bit(std::getenv("TARNIS_PLOT_IMAGE")) + "-shown.png");
            whole.save(QString::fromLocal8Bit(std::getenv("TARNIS_PLOT_IMAGE")) + "-whole.png");
        }
    }
}

// Curves at and just beyond each edge of the canvas, within reach of the pen or not: the region
// is made of rectangles that are not empty and lie inside the canvas's frame.
TEST(PlotCurves, RegionNearTheEdgesHasOnlyRectanglesInside)
{
    Viewer viewer(nullptr, true, QColor(0, 0, 0), QColor(225, 237, 235), QColor(255, 0, 0), false);
    viewer.resize(640, 480);
    IvcViewer* plot = viewer.plot();
    auto* curve = plot->add_curve();
    // A second curve in the middle, so that the region has several rectangles.
    auto* across = plot->add_curve();
    viewer.show();
    // The axes take their ranges with the first curves; the maps are read after.
    plot->set_curves({{across, loop(0.0, 0.0, 0.3, 0.1, 50)}});
    QApplication::processEvents();
    const QRect inside = plot->canvas()->contentsRect();
    const QwtScaleMap x = plot->canvasMap(QwtPlot::xBottom);
    const QwtScaleMap y = plot->canvasMap(QwtPlot::yLeft);
    // A short line at a pixel column or row, in plot units (volts, amperes).
    const auto at_column = [&](int px) {
        return Curve({x.invTransform(px), x.invTransform(px)}, {y.invTransform(inside.center().y() - 20) / 1000.0,
                                                                y.invTransform(inside.center().y() + 20) / 1000.0});
    };
    const auto at_row = [&](int py) {
        return Curve({x.invTransform(inside.center().x() - 20), x.invTransform(inside.center().x() + 20)},
                     {y.invTransform(py) / 1000.0, y.invTransform(py) / 1000.0});
    };
    for (int d = -2; d <= 10; ++d) {
        for (const auto& [what, shape] :
             {std::pair{"right", at_column(inside.right() + d)}, std::pair{"left", at_column(inside.left() - d)},
              std::pair{"bottom", at_row(inside.bottom() + d)}, std::pair{"top", at_row(inside.top() - d)}}) {
            SCOPED_TRACE(::testing::Message() << what << " edge, " << d << " pixels beyond");
            plot->set_curves({{curve, shape}, {across, loop(0.0, 0.0, 0.3, 0.1, 50)}});
            for (const QRect& r : plot->curves_region()) {
                EXPECT_FALSE(r.isEmpty());
                EXPECT_TRUE(inside.contains(r)) << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
            }
        }
    }
}

// A new scale (or one set behind the plot's back) is divided and laid out again; equal scales
// then only repaint the canvas.
TEST(PlotCurves, AxesFollowEveryNewScale)
{
    CountingViewer plot;
    plot.resize(600, 600);
    auto curve = plot.add_curve();
    plot.show();
    QApplication::processEvents();
    const Curve data({0.5, 1.2}, {0.0002, 0.0002});

    struct Step {
        const char* what;
        double voltage, current;
        bool behind_back;  // the axis set straight through QwtPlot first
        int replots;
    };
    const Step steps[] = {
        {"first curve", 1.5, 0.4, false, 1},   {"same scale", 1.5, 0.4, false, 0},
        {"wider voltage", 5.0, 0.4, false, 1}, {"wider current", 5.0, 2.0, false, 1},
        {"same again", 5.0, 2.0, false, 0},    {"axis changed behind the back", 5.0, 2.0, true, 1},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.behind_back) {
            plot.setAxisScale(QwtPlot::xBottom, -1.0, 1.0);
            plot.QwtPlot::replot();
        }
        plot.replots = 0;
        plot.set_scale(step.voltage, step.current);
        plot.set_curves({{curve, data}});
        EXPECT_EQ(plot.replots, step.replots);
        EXPECT_EQ(range(plot, QwtPlot::xBottom), QwtInterval(-step.voltage, step.voltage));
        EXPECT_EQ(range(plot, QwtPlot::yLeft), QwtInterval(-step.current, step.current));
        EXPECT_EQ(plot.axisWidget(QwtPlot::xBottom)->scaleDraw()->scaleDiv().interval(),
                  QwtInterval(-step.voltage, step.voltage));
    }
}

// The maps the plot keeps are the ones QwtPlot works out anew, after every change of what they
// depend on: scales, plot size, axis fonts, axes shown or hidden, the canvas's frame and margins.
TEST(PlotCurves, KeptMapsAreThePlotsOwnAfterEveryChange)
{
    IvcViewer plot(nullptr);
    plot.resize(600, 500);
    plot.add_curve()->set_curve(Curve({0.5, 1.2}, {0.0002, 0.0002}));
    plot.show();
    QApplication::processEvents();
    struct Step {
        const char* what;
        std::function<void()> change;
    };
    const Step steps[] = {
        {"start", [] {}},
        {"new scale", [&] { plot.set_scale(3.0, 1.0); }},
        {"resized", [&] { plot.resize(500, 380); }},
        {"larger tick font",
         [&] {
             plot.setAxisFont(QwtPlot::yLeft, QFont("Consolas", 30));
             plot.replot();
         }},
        {"axes hidden",
         [&] {
             plot.enableAxis(QwtPlot::xBottom, false);
             plot.enableAxis(QwtPlot::yLeft, false);
             plot.replot();
         }},
        {"wider canvas frame",
         [&] {
             static_cast<QFrame*>(plot.canvas())->setLineWidth(7);
             plot.replot();
         }},
        {"canvas margins",
         [&] {
             plot.plotLayout()->setAlignCanvasToScales(false);
             plot.plotLayout()->setCanvasMargin(12);
             plot.updateLayout();
         }},
        {"axes shown again",
         [&] {
             plot.enableAxis(QwtPlot::xBottom, true);
             plot.enableAxis(QwtPlot::yLeft, true);
             plot.replot();
         }},
        {"scale set straight through QwtPlot",
         [&] {
             plot.setAxisScale(QwtPlot::xBottom, -2.0, 2.0);
             plot.replot();
         }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        QApplication::processEvents();
        for (int axis : {int(QwtPlot::xBottom), int(QwtPlot::yLeft), int(QwtPlot::xTop), int(QwtPlot::yRight)}) {
            const QwtScaleMap kept = plot.canvasMap(axis);
            const QwtScaleMap fresh = plot.QwtPlot::canvasMap(axis);
            EXPECT_EQ(kept.s1(), fresh.s1()) << axis;
            EXPECT_EQ(kept.s2(), fresh.s2()) << axis;
            EXPECT_EQ(kept.p1(), fresh.p1()) << axis;
            EXPECT_EQ(kept.p2(), fresh.p2()) << axis;
        }
    }
}

// The plot canvas's frame from its kept picture and the frame drawn straight by the style.
class FrameProbe : public tarnis::plot::IvcCanvas {
public:
    using IvcCanvas::IvcCanvas;
    QImage kept()
    {
        return frame([this](QPainter* p) { drawBorder(p); });
    }
    QImage direct()
    {
        return frame([this](QPainter* p) { QwtPlotCanvas::drawBorder(p); });
    }

private:
    template <typename Draw>
    QImage frame(Draw draw)
    {
        QImage image(size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(QColor(10, 200, 30));
        QPainter painter(&image);
        draw(&painter);
        return image;
    }
};

TEST(PlotRender, FrameFromPictureFollowsSizeStyleAndPalette)
{
    QwtPlot plot;
    auto* canvas = new FrameProbe(&plot);
    plot.setCanvas(canvas);
    plot.resize(400, 300);
    plot.show();
    QApplication::processEvents();
    const auto same = [canvas](const char* when) {
        const QImage direct = canvas->direct();
        EXPECT_EQ(canvas->kept(), direct) << when;
        // Once more from the kept picture.
        EXPECT_EQ(canvas->kept(), direct) << when;
    };
    // The frame is really drawn (it is not the fill colour everywhere on the edge).
    EXPECT_NE(canvas->direct().pixelColor(0, 0), QColor(10, 200, 30));
    same("fresh");
    QPalette palette = canvas->palette();
    palette.setColor(QPalette::Light, QColor(250, 0, 0));
    palette.setColor(QPalette::Dark, QColor(0, 0, 250));
    palette.setColor(QPalette::Mid, QColor(0, 250, 0));
    canvas->setPalette(palette);
    same("palette");
    plot.resize(350, 280);
    QApplication::processEvents();
    same("resized");
    canvas->setLineWidth(5);
    same("wider line");
    canvas->setFrameStyle(QFrame::Box | QFrame::Raised);
    same("raised box");
    canvas->setEnabled(false);
    same("disabled");
}

// The canvas as shown, frame included, is the one QwtPlotCanvas paints: with curves, with the
// centre text (no background picture) and after the background colour changed.
TEST(PlotRender, CanvasLooksAsThePlainCanvas)
{
    const auto make = [](bool plain) {
        auto plot = std::make_unique<IvcViewer>(nullptr, nullptr, true, QColor(0, 0, 0), QColor(225, 237, 235),
                                                QColor(255, 0, 0), false);
        if (plain) {
            plot->setCanvas(new QwtPlotCanvas(plot.get()));
            plot->setCanvasBackground(QBrush(QColor(225, 237, 235)));
        }
        plot->resize(500, 400);
        plot->add_curve()->set_curve(Curve({-1.0, 0.5, 1.2}, {0.0002, 0.0001, -0.0003}));
        plot->show();
        return plot;
    };
    auto ours = make(false);
    auto plain = make(true);
    const auto same = [&](const char* when) {
        QApplication::processEvents();
        const QImage a = ours->canvas()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QImage b = plain->canvas()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        EXPECT_EQ(a, b) << when;
    };
    same("curve");
    ours->set_center_text("centre");
    plain->set_center_text("centre");
    same("centre text");
    ours->clear_center_text();
    plain->clear_center_text();
    ours->setCanvasBackground(QBrush(QColor(30, 40, 50)));
    plain->setCanvasBackground(QBrush(QColor(30, 40, 50)));
    same("other background");
}

// The plot's own canvas keeps its frame as a picture and is painted straight onto the window.
TEST(PlotRender, PlotHasItsOwnCanvas)
{
    IvcViewer plot(nullptr);
    auto* canvas = qobject_cast<tarnis::plot::IvcCanvas*>(plot.canvas());
    ASSERT_NE(canvas, nullptr);
    EXPECT_EQ(canvas->parent(), &plot);
    EXPECT_EQ(canvas->frameStyle(), QFrame::Panel | QFrame::Sunken);
    EXPECT_EQ(canvas->lineWidth(), 2);
}

// Qwt's own drawing of a curve, stroked in one piece as the plot's curves are.
class QwtDrawnCurve : public QwtPlotCurve {
protected:
    void drawLines(QPainter* painter, const QwtScaleMap& x_map, const QwtScaleMap& y_map, const QRectF& canvas_rect,
                   int from, int to) const override
    {
        const bool split = QwtPainter::polylineSplitting();
        QwtPainter::setPolylineSplitting(false);
        QwtPlotCurve::drawLines(painter, x_map, y_map, canvas_rect, from, to);
        QwtPainter::setPolylineSplitting(split);
    }
};

// Whatever way a curve's lines take, its pixels are those Qwt strokes for it: inside the canvas,
// across its edge, outside it, with points that map to the same pixel, all in one pixel, or
// not finite; for both curve colours, thin and thick pens, aliased and antialiased, at device
// pixel ratios 1 and 2.
TEST(PlotRender, CurvePixelsAreQwtsOwn)
{
    Viewer viewer(nullptr, true, QColor(0, 0, 0), QColor(225, 237, 235), QColor(255, 0, 0), false);
    IvcViewer* plot = viewer.plot();
    tarnis::plot::PlotCurve* curve = plot->add_curve();

    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Shape {
        const char* what;
        Curve curve;
    };
    const Shape shapes[] = {
        {"inside", loop(0.1, 0.0, 1.0, 0.3, 100)},
        {"inside, many points", loop(0.0, 0.05, 1.3, 0.35, 1000)},
        {"inside, points on the same pixels", loop(0.0, 0.0, 0.01, 0.004, 100)},
        {"one pixel", Curve({0.3, 0.3, 0.3}, {0.0001, 0.0001, 0.0001})},
        {"a horizontal line", Curve({-1.0, 1.0}, {0.0002, 0.0002})},
        {"a vertical line", Curve({0.4, 0.4}, {-0.0003, 0.0003})},
        {"touching the edge", Curve({-1.5, 1.5, 0.0}, {-0.0004, 0.0004, 0.0})},
        // Points a pixel or two before the canvas's first pixels, within reach of a wide pen.
        {"beyond the edge by less than the pen", Curve({-1.505, -1.51, -1.515, -1.52, -1.525, -1.53, 0.2},
                                                       {0.000402, 0.000405, 0.00041, 0.0004, 0.0, -0.0001, 0.0})},
        {"crossing the edge", loop(1.2, 0.2, 0.6, 0.3, 100)},
        {"around the canvas", loop(0.0, 0.0, 4.0, 2.0, 100)},
        {"outside", loop(6.0, 3.0, 1.0, 0.3, 100)},
        {"a point not finite", Curve({-0.5, nan, 0.5}, {0.0, 0.0001, 0.0002})},
    };
    struct Look {
        QColor color;
        double width;
        Qt::PenJoinStyle join;
        bool antialiased;
    };
    const Look looks[] = {
        {QColor(255, 0, 0, 200), 4.0, Qt::BevelJoin, false},  {QColor(0, 128, 255, 200), 4.0, Qt::BevelJoin, false},
        {QColor(255, 0, 0, 200), 12.0, Qt::MiterJoin, false}, {QColor(0, 128, 255, 200), 1.0, Qt::BevelJoin, true},
        {QColor(255, 0, 0, 200), 4.0, Qt::BevelJoin, true},
    };
    const QSize size(320, 240);
    const QRectF canvas_rect(2.0, 2.0, 316.0, 236.0);
    QwtScaleMap x_map, y_map;
    x_map.setScaleInterval(-1.5, 1.5);
    x_map.setPaintInterval(canvas_rect.left(), canvas_rect.right());
    y_map.setScaleInterval(-0.4, 0.4);
    y_map.setPaintInterval(canvas_rect.bottom(), canvas_rect.top());

    for (const Shape& shape : shapes) {
        curve->set_curve(shape.curve);
        QwtDrawnCurve reference;
        QVector<QPointF> samples;
        for (std::size_t i = 0; i < curve->dataSize(); ++i)
            samples.append(curve->sample(static_cast<int>(i)));
        reference.setSamples(samples);
        for (const Look& look : looks) {
            QPen pen(look.color, look.width);
            pen.setJoinStyle(look.join);
            pen.setMiterLimit(4.0);
            curve->setPen(pen);
            reference.setPen(pen);
            curve->setRenderHint(QwtPlotItem::RenderAntialiased, look.antialiased);
            reference.setRenderHint(QwtPlotItem::RenderAntialiased, look.antialiased);
            for (const qreal ratio : {1.0, 2.0}) {
                SCOPED_TRACE(::testing::Message() << shape.what << ", width " << look.width << ", antialiased "
                                                  << look.antialiased << ", ratio " << ratio);
                const auto draw = [&](const QwtPlotItem& item) {
                    QImage image(size * ratio, QImage::Format_ARGB32_Premultiplied);
                    image.setDevicePixelRatio(ratio);
                    image.fill(QColor(225, 237, 235));
                    QPainter painter(&image);
                    painter.setRenderHint(QPainter::Antialiasing, look.antialiased);
                    item.draw(&painter, x_map, y_map, canvas_rect);
                    return image;
                };
                const QImage shown = draw(*curve);
                const QImage expected = draw(reference);
                EXPECT_TRUE(shown == expected);
                if (shape.what == shapes[0].what && look.width == 4.0) {
                    EXPECT_FALSE(shown == draw(QwtPlotCurve())) << "the curve is drawn";
                }
            }
        }
    }
}

}  // namespace
