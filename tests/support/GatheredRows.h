// A row sink that keeps every row it is given, one after the other, with
// the size it was started with: for comparing a row-by-row decode with a
// whole one.
#pragma once

#include "ImageRows.h"

#include <cstdint>
#include <string>

class GatheredRows final : public ImageRowSink {
public:
    bool Start(std::int32_t w, std::int32_t h, std::int32_t c) override
    {
        width = w;
        height = h;
        components = c;
        return true;
    }
    bool Row(const std::uint8_t* pixels) override
    {
        rows.append(reinterpret_cast<const char*>(pixels),
                    static_cast<std::size_t>(width) * static_cast<std::size_t>(components));
        return true;
    }
    std::string rows;
    std::int32_t width = 0, height = 0, components = 0;
};
