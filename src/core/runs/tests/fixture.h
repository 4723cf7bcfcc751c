#pragma once
// Boards and results for the tests of runs and reports.

#include "core/elements/board.h"
#include "core/runs/records.h"

#include <QDateTime>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace tarnis::testing::runs {

namespace el = core::elements;

/// A curve of `n` points: a resistor-like line, bent by `shape` (0 for a straight line).
inline el::IVCurve sample_curve(int n = 40, double shape = 0.0)
{
    std::vector<double> v, c;
    for (int i = 0; i < n; ++i) {
        const double phase = 2.0 * M_PI * i / n;
        const double volt = 5.0 * std::sin(phase);
        v.push_back(volt);
        c.push_back(volt / 475.0 + shape * 0.004 * std::cos(phase));
    }
    return el::IVCurve(c, v);
}

inline el::MeasurementSettings sample_settings()
{
    return el::MeasurementSettings(10000, 475, 5.0, 100);
}

/// A board of `elements` components ("U1", "U2", ...; the last has no name) with `pins_each`
/// points, every point with a reference curve; points on a grid over a `width` x `height` picture
/// when `with_image`.
inline el::Board sample_board(int elements, int pins_each, bool with_image = false, int width = 640, int height = 480)
{
    std::vector<el::Element> list;
    int k = 0;
    const int total = elements * pins_each;
    const int columns = std::max(1, static_cast<int>(std::ceil(std::sqrt(total))));
    for (int e = 0; e < elements; ++e) {
        std::vector<el::PinPtr> pins;
        for (int p = 0; p < pins_each; ++p, ++k) {
            const double x = (k % columns + 0.5) * width / columns;
            const double y = (k / columns + 0.5) * height / columns;
            auto pin = std::make_shared<el::Pin>(x, y);
            pin->set_reference_measurement(
                el::Measurement(sample_settings(), sample_curve(), std::nullopt, std::nullopt, true));
            if (p == 0)
                pin->comment = "вход " + std::to_string(e + 1);
            pins.push_back(pin);
        }
        el::Element element(std::move(pins));
        if (e + 1 < elements || elements == 1)
            element.name = "U" + std::to_string(e + 1);
        list.push_back(std::move(element));
    }
    QImage image;
    if (with_image) {
        image = QImage(width, height, QImage::Format_RGB32);
        image.fill(QColor(20, 90, 40));
    }
    return el::Board(std::move(list), image);
}

/// A fixed UTC time, `ms` milliseconds after 2026-12-21 10:00.
inline QDateTime at(qint64 ms = 0)
{
    return QDateTime(QDate(2026, 12, 21), QTime(10, 0), Qt::UTC).addMSecs(ms);
}

/// A recorded result of point `index` on element "U1" with a curve bent by the score.
inline core::runs::PointResult sample_result(int index, double score, core::runs::Verdict verdict, qint64 ms = 0)
{
    core::runs::PointResult r;
    r.point_index = index;
    r.element = "U1";
    r.pin = index + 1;
    r.score = score;
    r.verdict = verdict;
    r.settings = el::MeasurementSettings(10000, 475, 5.0, 100, index == 0 ? std::optional<double>(0.2) : std::nullopt);
    r.curve = sample_curve(10 + index, score);
    r.recorded_at = at(ms);
    return r;
}

}  // namespace tarnis::testing::runs
