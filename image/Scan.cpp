// The raster scan behind Pop: non-white pixels, top row first, left to right.
#include "PointLoader.h"

// Colour pixels are white when red, green and blue are all 255; alpha is not
// looked at. Grey pixels are white when the grey byte is 255, so a test never
// reaches into the next pixel or past the buffer.
bool PointLoader::IsWhite(std::int32_t offset) const
{
    const std::uint8_t* pixel = pixels + offset;
    if (components >= 3) {
        return pixel[0] == 0xFF && pixel[1] == 0xFF && pixel[2] == 0xFF;
    }
    return pixel[0] == 0xFF;
}

PointPtr PointLoader::Pop()
{
    if (exhausted) {
        return PointPtr();
    }
    std::int32_t offset = 0;
    do {
        if (scanOffset >= byteCount) {
            exhausted = true;
            return PointPtr();
        }
        offset = scanOffset;
        scanOffset += components;
    } while (IsWhite(offset));

    ++pointCount;
    const std::int32_t row = offset / (components * width);
    const std::int32_t column = offset / components - row * width;
    return std::make_shared<Point>(Point{static_cast<double>(column), static_cast<double>(row)});
}
