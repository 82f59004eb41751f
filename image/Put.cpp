// Painting the outline colour into a pixel buffer, one run at a time.
#include "PixelScan.h"

#include "PointLoader.h"
#include "VelkamoException.h"

#include <cassert>

void PixelCanvas::Put(double x1, double y1, double x2, double y2)
{
    // Equal x values give a column; anything else is painted along row y1, and y2 is not read. A
    // single point takes the vertical case.
    const bool vertical = x1 == x2;
    const double from = vertical ? y1 : x1;
    const double to = vertical ? y2 : x2;
    // Ordering the ends lets a run given backwards paint the same pixels: 7 to 4 covers 4, 5, 6
    // and 7.
    const double lo = from < to ? from : to;
    const double hi = from < to ? to : from;
    for (double t = lo; t <= hi; t += 1.0) {
        if (pixels == nullptr) {
            throw VelkamoException("Put: Image is not loaded", VelkamoErrorKind::NoPixels);
        }
        const std::int32_t row = static_cast<std::int32_t>(vertical ? t : y1);
        const std::int32_t column = static_cast<std::int32_t>(vertical ? x1 : t);
        assert(row >= 0 && row < height && column >= 0 && column < width);
        std::uint8_t* pixel = pixels + row * rowStride + static_cast<std::ptrdiff_t>(column) * components;
        // With two or four components the last byte, alpha, keeps its value.
        if (components >= 3) {
            pixel[0] = paint.red;
            pixel[1] = paint.green;
            pixel[2] = paint.blue;
        } else {
            pixel[0] = paint.grey;
        }
    }
}
