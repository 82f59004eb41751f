// The usage text, as the tool must print it, line for line.
#pragma once

#include <string>

inline const std::string kUsageText =
    "Draws the convex hull on an image.\n"
    "\n"
    "Usage:\n"
    "Velkamo.exe <INPUT_FILE> -o <OUTPUT_FILE>\n"
    "\n"
    "Remarks:\n"
    "All non-white points are points.\n";
