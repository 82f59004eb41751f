// The header of a binary PGM or PPM file, read the way the decoder reads it.
#pragma once

#include "ByteReader.h"

#include <cstdint>

struct PnmHeader {
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::int64_t maxValue = 0;
    bool overflow = false;   // a number does not fit a signed 32-bit int
    bool endsInside = false; // the input ends before the header's last character
};

// Reads the three numbers that follow "P5" or "P6" (which `in` has just
// passed): each after white space and comments (from '#' to the end of the
// line), digits up to the first other character, which ends the number and
// is consumed with it. Stops at the first number beyond an int. Afterwards
// `in` stands at the first byte of the samples.
PnmHeader ReadPnmHeader(ByteReader& in);
