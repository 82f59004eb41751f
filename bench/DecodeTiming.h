// What the decode tables (PngDecode, JpegDecode) time and summarise with:
// processor-time milliseconds, medians, per-round ratios, and a count of the
// bytes that are not 255, the scan's read of every pixel in small.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <vector>

inline double Milliseconds(std::clock_t from, std::clock_t to)
{
    return 1000.0 * static_cast<double>(to - from) / CLOCKS_PER_SEC;
}

inline double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// a[i] / b[i], round by round.
inline std::vector<double> Ratios(const std::vector<double>& a, const std::vector<double>& b)
{
    std::vector<double> ratios;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        ratios.push_back(a[i] / b[i]);
    }
    return ratios;
}

inline std::size_t CountInk(const std::uint8_t* bytes, std::size_t size)
{
    std::size_t count = 0;
    for (std::size_t i = 0; i < size; ++i) {
        count += bytes[i] != 255;
    }
    return count;
}
