// What a pixel must hold once the outline is painted over it: cyan in the
// colour bytes of a colour pixel, grey 178 in a grey one; alpha stays.
#pragma once

#include <cstdint>

inline void PaintExpectedOutline(std::uint8_t* pixel, int components)
{
    if (components >= 3) {
        pixel[0] = 0;
        pixel[1] = 255;
        pixel[2] = 255;
    } else {
        pixel[0] = 178;
    }
}
