// The board window with 10,000 test points: refilling it from a plan, and one wheel step.

#include "app/boardwindow.h"
#include "core/measurementmanager/measurementplan.h"
#include "support/bench_main.h"

#include <QWheelEvent>

namespace {

using tarnis::core::elements::Board;
using tarnis::core::elements::Element;
using tarnis::core::elements::Pin;
using tarnis::core::measurementmanager::MeasurementPlan;

// Times two operations of the board window on a plan with many pins: replacing the plan and
// handling one wheel event. The plan has rows of 100 pins on a 3000 by 2000 image, so pin 250 lies
// at x = 15 + 50 * 29.5 = 1490 and y = 10 + 2 * 19.5 = 49. The second argument of each benchmark
// decides whether the event processing that follows the operation is timed or runs with the clock
// stopped.
MeasurementPlan make_plan(int points)
{
    QImage image(3000, 2000, QImage::Format_RGB32);
    image.fill(QColor(20, 90, 40));
    std::vector<std::shared_ptr<Pin>> pins;
    for (int i = 0; i < points; ++i)
        pins.push_back(std::make_shared<Pin>(15.0 + (i % 100) * 29.5, 10.0 + (i / 100) * 19.5));
    return MeasurementPlan(Board({Element(pins)}, image));
}

void BM_set_board(benchmark::State& state)
{
    const auto plan = make_plan(static_cast<int>(state.range(0)));
    tarnis::app::BoardWidget window;
    window.resize(600, 600);
    window.show();
    // Handles the events of the first showing before the loop, so they aren't timed.
    QApplication::processEvents();
    const bool paint = state.range(1) != 0;
    for (auto _ : state) {
        window.set_board(plan);
        if (paint) {
            QApplication::processEvents();
        } else {
            // The queued work is still done, just untimed; left alone it would run into later
            // iterations.
            state.PauseTiming();
            QApplication::processEvents();
            state.ResumeTiming();
        }
    }
    state.SetLabel(paint ? "set_board and the repaint" : "set_board call only");
}
BENCHMARK(BM_set_board)->Args({10000, 0})->Args({10000, 1})->Unit(benchmark::kMillisecond);

void BM_zoom_step(benchmark::State& state)
{
    const auto plan = make_plan(static_cast<int>(state.range(0)));
    tarnis::app::BoardWidget window;
    window.resize(600, 600);
    window.show();
    window.set_board(plan);
    QApplication::processEvents();
    auto view = window.workspace();
    int i = 0;
    const bool paint = state.range(1) != 0;
    for (auto _ : state) {
        // Turns the wheel forwards and backwards in turn, so the steps don't add up in one
        // direction however many iterations run.
        const int delta = (i++ % 2) ? -120 : 120;
        QWheelEvent e(QPointF(300, 300), QPointF(300, 300), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        // sendEvent returns only after the event was handled, so the handling falls into the timed
        // part.
        QApplication::sendEvent(view->viewport(), &e);
        if (paint) {
            QApplication::processEvents();
        } else {
            state.PauseTiming();
            QApplication::processEvents();
            state.ResumeTiming();
        }
    }
    state.SetLabel(paint ? "wheel step and the repaint" : "wheel step handling only");
}
BENCHMARK(BM_zoom_step)->Args({10000, 0})->Args({10000, 1})->Unit(benchmark::kMillisecond);

}  // namespace

TARNIS_WIDGET_BENCHMARK_MAIN();
