#pragma once

#include <QImage>

#include <algorithm>
#include <cstdlib>

namespace tarnis::settings::testing {

// Largest difference of any colour channel of two images of one size; 256 when sizes differ.
inline int max_channel_difference(const QImage& a_, const QImage& b_)
{
    if (a_.size() != b_.size())
        return 256;
    const QImage a = a_.convertToFormat(QImage::Format_ARGB32);
    const QImage b = b_.convertToFormat(QImage::Format_ARGB32);
    int worst = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                              std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
        }
    return worst;
}

}  // namespace tarnis::settings::testing
