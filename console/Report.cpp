/*
 * Writes the usage text and tick counts; PrintTicks takes the difference and leaves its formatting
 * to PrintTickCount.
 */
#include "Report.h"

#include <iostream>

void PrintUsage()
{
    std::cout << "Draws the convex hull on an image." << std::endl
              << std::endl
              << "Usage:" << std::endl
              << "Velkamo.exe <INPUT_FILE> -o <OUTPUT_FILE>" << std::endl
              << std::endl
              << "Remarks:" << std::endl
              << "All non-white points are points." << std::endl;
}

void PrintTickCount(const char* label, std::clock_t ticks)
{
    // The default format keeps six significant digits: 1234567 ticks print as 1.23457e+06.
    std::cout << label << " = " << static_cast<float>(ticks) << std::endl;
}

void PrintTicks(const char* label, std::clock_t start)
{
    // Taken before any output, so the cost of printing is not counted.
    const std::clock_t now = std::clock();
    PrintTickCount(label, now - start);
}
