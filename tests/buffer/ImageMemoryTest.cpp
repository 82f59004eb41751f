// The memory decoded images live in: blocks released are handed out again
// for images of about their size, whole and writable.
#include "ImageMemory.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;

// Fills the whole block, so that a block smaller than asked shows under the
// address sanitizer, and returns it.
void* Filled(void* block, std::size_t size)
{
    EXPECT_NE(block, nullptr);
    if (block != nullptr) {
        std::memset(block, 0xA5, size);
    }
    return block;
}

TEST(ImageMemory, ZeroedMemoryIsZeroEvenWhereABlockWasReleased)
{
    const std::size_t size = 40 * kMiB;
    ReleaseImageMemory(Filled(AllocateWrittenImageMemory(size), size));
    auto* zeroed = static_cast<std::uint8_t*>(AllocateImageMemory(size));
    ASSERT_NE(zeroed, nullptr);
    for (std::size_t i = 0; i < size; i += 4093) {
        ASSERT_EQ(zeroed[i], 0) << i;
    }
    ReleaseImageMemory(zeroed);
}

#if defined(__GLIBC__)
TEST(ImageMemory, AReleasedBlockServesTheNextImageOfAboutItsSize)
{
    FreeKeptImageMemory();
    const std::size_t size = 36 * kMiB;
    void* first = Filled(AllocateWrittenImageMemory(size), size);
    ReleaseImageMemory(first);
    // The same size again: the same block.
    void* again = Filled(AllocateWrittenImageMemory(size), size);
    EXPECT_EQ(again, first);
    // Much smaller: a block of its own; the kept one stays for a later image.
    void* small = Filled(AllocateWrittenImageMemory(size / 3), size / 3);
    ReleaseImageMemory(again);
    void* other = Filled(AllocateWrittenImageMemory(size / 3 + kMiB), size / 3 + kMiB);
    EXPECT_NE(other, first);
    ReleaseImageMemory(other);
    ReleaseImageMemory(small);
    // A little larger, as the next image of the same size asks for its filter
    // bytes too: the block grown, every byte of it usable.
    const std::size_t larger = size + size / 100;
    ReleaseImageMemory(Filled(AllocateWrittenImageMemory(larger), larger));
}

TEST(ImageMemory, HandsEachKeptBlockOutOnce)
{
    FreeKeptImageMemory();
    const std::size_t size = 12 * kMiB;
    void* blocks[kKeptImageBlocks + 3];
    for (void*& block : blocks) {
        block = Filled(AllocateWrittenImageMemory(size), size);
    }
    for (void* block : blocks) {
        ReleaseImageMemory(block);
    }
    // Each of the first kKeptImageBlocks comes from the kept ones, and no two
    // are the same block.
    void* again[kKeptImageBlocks];
    for (std::size_t i = 0; i < kKeptImageBlocks; ++i) {
        again[i] = Filled(AllocateWrittenImageMemory(size), size);
        bool released = false;
        for (void* block : blocks) {
            released = released || block == again[i];
        }
        EXPECT_TRUE(released) << i;
        for (std::size_t j = 0; j < i; ++j) {
            EXPECT_NE(again[j], again[i]);
        }
    }
    for (void* block : again) {
        ReleaseImageMemory(block);
    }
    FreeKeptImageMemory();
}
#endif

TEST(ImageMemory, ReleasingNullDoesNothing)
{
    ReleaseImageMemory(nullptr);
}

}  // namespace
