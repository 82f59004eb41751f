// The oracle of the speck tests: a plain two-pass 8-connected labelling over
// a whole ink mask, independent of the streaming filter, and masks of the
// shapes that make a streaming labeller go wrong.
#pragma once

#include "ReferenceHull.h"

#include <cstdint>
#include <random>
#include <string>
#include <vector>

// One byte a pixel, row by row, nonzero for ink.
struct InkMask {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> ink;

    InkMask() = default;
    InkMask(int width, int height) : width(width), height(height), ink(static_cast<std::size_t>(width) * height, 0) {}
    std::uint8_t& At(int x, int y) { return ink[static_cast<std::size_t>(y) * width + x]; }
    std::uint8_t At(int x, int y) const { return ink[static_cast<std::size_t>(y) * width + x]; }
    // Sets (x, y) when it lies in the mask.
    void Set(int x, int y);
};

// The 8-connected group sizes of the mask, by a first pass that labels each
// pixel from its four neighbours above and to the left with a union-find,
// and a second that resolves the labels and counts.
// Returns the size of each pixel's group (0 for background).
std::vector<std::int64_t> GroupSizes(const InkMask& mask);

// The mask with the groups of fewer than minSpeck pixels taken out (all
// kept for minSpeck 0 or 1).
InkMask WithoutSpecks(const InkMask& mask, int minSpeck);

// The mask's ink pixels in raster order.
std::vector<IntPoint> InkPoints(const InkMask& mask);

// The shapes, by name: each a mask of the given size.
//   "dusty page"  lines of text-like strokes with dust of 1 to 9 pixels
//   "grid"        isolated pixels two apart, and pairs touching at a corner
//   "diagonals"   chains of pixels touching only at corners, both ways
//   "spiral"      a square spiral of one pixel wide, one group over every row
//   "combs"       U shapes and combs whose arms meet only in their last row
//   "edges"       groups on the image's four edges and corners
//   "random"      random ink of a random density
InkMask SpeckShape(const std::string& name, int width, int height, std::mt19937& random);

// Every shape's name.
std::vector<std::string> SpeckShapeNames();
