// A row sink that takes rows in any order (RowAt) and puts each in its
// place in an image, from its two halves of columns where it comes so, with
// the size it was started with; rows given in order (Row) go in order. For
// comparing a decode that hands rows on out of order with one that does not.
#pragma once

#include "ImageRows.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

class ScatteredRows final : public ImageRowSink {
public:
    bool Start(std::int32_t w, std::int32_t h, std::int32_t c) override
    {
        width = w;
        height = h;
        components = c;
        rowBytes = static_cast<std::size_t>(w) * static_cast<std::size_t>(c);
        rows.assign(rowBytes * static_cast<std::size_t>(h), '\0');
        seen.assign(static_cast<std::size_t>(h), false);
        return true;
    }
    bool Row(const std::uint8_t* pixels) override
    {
        inOrder = true;
        return Place(inOrderRows++, pixels, nullptr);
    }
    bool TakesRowsInAnyOrder() const override { return true; }
    bool RowAt(std::int32_t y, const std::uint8_t* pixels, const std::uint8_t* oddColumns) override
    {
        anyOrder = true;
        return Place(y, pixels, oddColumns);
    }

    // What the decode did wrong, once it has taken the file: a row out of
    // the image, one given twice, rows given both ways or some missing; ""
    // when nothing.
    std::string Fault() const
    {
        if (!fault.empty()) {
            return fault;
        }
        if (inOrder && anyOrder) {
            return "rows given both in order and in any order";
        }
        if (std::find(seen.begin(), seen.end(), false) != seen.end()) {
            return "a row missing";
        }
        return "";
    }

    std::string rows;
    std::int32_t width = 0, height = 0, components = 0;

private:
    bool Place(std::int32_t y, const std::uint8_t* pixels, const std::uint8_t* oddColumns)
    {
        if (y < 0 || y >= height || seen[static_cast<std::size_t>(y)]) {
            fault = "row " + std::to_string(y) + " out of the image or given twice";
            return false;
        }
        seen[static_cast<std::size_t>(y)] = true;
        char* row = &rows[static_cast<std::size_t>(y) * rowBytes];
        const auto pixelBytes = static_cast<std::size_t>(components);
        for (std::size_t x = 0; x < static_cast<std::size_t>(width); ++x) {
            const std::uint8_t* from = oddColumns == nullptr ? pixels + x * pixelBytes
                                       : x % 2 == 0          ? pixels + x / 2 * pixelBytes
                                                             : oddColumns + x / 2 * pixelBytes;
            std::memcpy(row + x * pixelBytes, from, pixelBytes);
        }
        return true;
    }

    std::size_t rowBytes = 0;
    std::vector<bool> seen;
    std::int32_t inOrderRows = 0;
    bool inOrder = false;
    bool anyOrder = false;
    std::string fault;
};
