// What the decoder fuzz targets check an image with: decoded pixels that
// are freed with free, and a comparison that aborts (a finding) where two
// images differ in size, components or any byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

struct Freed {
    void operator()(std::uint8_t* pixels) const { std::free(pixels); }
};
using Pixels = std::unique_ptr<std::uint8_t, Freed>;

[[noreturn]] inline void Fail(const char* what)
{
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

// Aborts unless `actual` is the image `expected` (w x h, c components).
inline void ExpectSame(const std::uint8_t* expected, int w, int h, int c, const std::uint8_t* actual, int aw, int ah,
                       int ac, const char* what)
{
    if (actual == nullptr || aw != w || ah != h || ac != c ||
        std::memcmp(actual, expected, static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * c) != 0) {
        Fail(what);
    }
}
