// JoinColumnHalves: a row put together from its even and odd columns, for
// pixels of one to four bytes and every width from one pixel to past the
// longest stretch the wide copies take at once (and a long row), each half
// in a buffer of its own size and the row written exactly, nothing after it.
#include "ImageRows.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

TEST(JoinColumnHalves, PutsEachColumnInItsPlace)
{
    std::mt19937 random(3);
    for (int components = 1; components <= 4; ++components) {
        for (int width = 1; width <= 1001; width += width < 80 ? 1 : 307) {
            const auto pixelBytes = static_cast<std::size_t>(components);
            std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * pixelBytes);
            for (auto& byte : row) {
                byte = static_cast<std::uint8_t>(random());
            }
            std::vector<std::uint8_t> halves[2];
            for (std::size_t x = 0; x < static_cast<std::size_t>(width); ++x) {
                halves[x % 2].insert(halves[x % 2].end(), row.begin() + static_cast<std::ptrdiff_t>(x * pixelBytes),
                                     row.begin() + static_cast<std::ptrdiff_t>((x + 1) * pixelBytes));
            }
            std::vector<std::uint8_t> joined(row.size() + 16, 0x5A);
            JoinColumnHalves(halves[0].data(), halves[1].data(), width, components, joined.data());
            EXPECT_TRUE(std::equal(row.begin(), row.end(), joined.begin()))
                << components << " components, " << width << " pixels";
            EXPECT_EQ(std::vector<std::uint8_t>(joined.begin() + static_cast<std::ptrdiff_t>(row.size()), joined.end()),
                      std::vector<std::uint8_t>(16, 0x5A))
                << "written past the row: " << components << " components, " << width << " pixels";
        }
    }
}

}  // namespace
