/*
 * Supplies the board-file tests with raw file access, a small picture and random boards.
 * random_board() draws everything from one generator, so a seed stands for the same board within
 * one build, and a test that reports its seed can be repeated. The boards carry no image and hold
 * no NaN, which lets a test compare them with ==.
 */
#pragma once
// Boards and files shared by the board-file tests.

#include "core/elements/board.h"

#include <QDir>
#include <QFile>
#include <QImage>

#include <cmath>
#include <limits>
#include <random>
#include <string>

namespace boardfixtures {

using namespace tarnis::core::elements;

// Replaces an existing file of that name and returns its full path, ready for the loaders.
inline std::string write_file(const QDir& dir, const QString& name, const QByteArray& bytes)
{
    QFile f(dir.filePath(name));
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    return dir.filePath(name).toStdString();
}

inline QByteArray read_bytes(const std::string& path)
{
    QFile f(QString::fromStdString(path));
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// The unequal sides and the single red pixel off the vertical middle make a mirrored or turned
// copy compare unequal.
inline QImage small_image(QRgb colour = qRgb(10, 200, 30))
{
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(colour);
    image.setPixel(1, 1, qRgb(255, 0, 0));
    return image;
}

/// A random board: random sizes, random doubles (also extreme and non-finite ones are avoided
/// only where equality could not hold: NaN != NaN).
inline Board random_board(unsigned seed)
{
    std::mt19937 rng(seed);
    auto real = [&]() {
        // Cases 4 and 5 both fall to the default, so a third of the numbers are ordinary ones
        // between -10 and 10.
        switch (rng() % 6) {
            case 0:
                return std::uniform_real_distribution<double>(-1e-12, 1e-12)(rng);
            case 1:
                return std::uniform_real_distribution<double>(-1e300, 1e300)(rng);
            case 2:
                return static_cast<double>(static_cast<int>(rng() % 2000) - 1000);
            case 3:
                return rng() % 2 ? std::numeric_limits<double>::infinity() : -std::numeric_limits<double>::infinity();
            default:
                return std::uniform_real_distribution<double>(-10, 10)(rng);
        }
    };
    auto text = [&]() {
        // Covers what a JSON writer must escape or encode: quotes, backslash, tab, Cyrillic and a
        // character outside the basic plane. The result may be empty, so a field can be set to ""
        // as well as left unset.
        const char* parts[] = {"R1", "Вход", "\"q\"", "\\", "tab\t", "𝄞", "", "z"};
        std::string s;
        for (unsigned i = rng() % 4; i > 0; --i)
            s += parts[rng() % 8];
        return s;
    };
    auto maybe = [&]() { return rng() % 2 == 0; };
    Board board;
    for (unsigned e = rng() % 4; e > 0; --e) {
        Element element;
        if (maybe())
            element.name = text();
        if (maybe())
            element.package = text();
        if (maybe())
            element.center = Point2D{real(), real()};
        if (maybe())
            element.bounding_zone = std::vector<Point2D>{{real(), real()}, {real(), real()}};
        if (maybe())
            element.rotation = real();
        if (maybe())
            element.width = real();
        if (maybe())
            element.height = real();
        for (unsigned p = rng() % 4; p > 0; --p) {
            auto pin = std::make_shared<Pin>(real(), real());
            if (maybe())
                pin->comment = text();
            for (unsigned m = rng() % 3; m > 0; --m) {
                // Two to six points, with both value lists of the same length.
                size_t n = 2 + rng() % 5;
                std::vector<double> c(n), v(n);
                for (size_t i = 0; i < n; ++i) {
                    c[i] = real();
                    v[i] = real();
                }
                // Settings a measurer can take (the readers refuse others).
                auto finite = [&]() {
                    // Infinities become 5.0 and negative values lose their sign.
                    const double r = real();
                    return std::isfinite(r) ? std::fabs(r) : 5.0;
                };
                const int frequency = 1 + static_cast<int>(rng() % 10000);
                // The sampling rate is at least five times the frequency: for a frequency of 100
                // it starts at 500.
                Measurement measurement(
                    MeasurementSettings(5 * frequency + rng() % 100000, finite(), finite(), frequency,
                                        maybe() ? std::optional<double>(finite()) : std::nullopt),
                    IVCurve(c, v));
                if (maybe())
                    measurement.comment = text();
                // Two draws give three states: unset, set to false and set to true.
                if (maybe())
                    measurement.is_dynamic = maybe();
                if (maybe())
                    measurement.is_reference = maybe();
                pin->measurements.push_back(measurement);
            }
            element.pins.push_back(pin);
        }
        board.elements.push_back(element);
    }
    return board;
}

}  // namespace boardfixtures
