#pragma once

#include <QSize>

#include <cmath>

namespace VX {

// Each side multiplied by the factor and rounded to the nearest integer.
inline QSize scaledSize(const QSize& size, double factor)
{
    return QSize(int(std::lround(size.width() * factor)), int(std::lround(size.height() * factor)));
}

} // namespace VX
