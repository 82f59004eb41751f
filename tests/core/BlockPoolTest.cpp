// The block pool behind the points and the hull list: blocks are reused,
// never overlap, are aligned, and the pool lives as long as anything that
// was allocated from it (the sanitizer build catches a block used after its
// pool was freed).
#include "BlockPool.h"
#include "FindHull.h"
#include "VectorQueue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace {

struct Block {
    unsigned char* start;
    std::size_t bytes;
};

bool Overlap(const Block& a, const Block& b)
{
    return a.start < b.start + b.bytes && b.start < a.start + a.bytes;
}

TEST(BlockPool, FreedBlockIsTheNextOneOfItsSize)
{
    PoolAllocator<char> allocator = MakePoolAllocator<char>();
    BlockPool& pool = *allocator.Pool();
    void* a = pool.Allocate(40);
    void* b = pool.Allocate(40);
    void* other = pool.Allocate(24);
    pool.Deallocate(a, 40);
    pool.Deallocate(b, 40);
    // Last freed, first handed out; a request of another size class does
    // not take them, one of the same class (33..48 bytes) does.
    EXPECT_NE(pool.Allocate(16), b);
    EXPECT_EQ(pool.Allocate(33), b);
    EXPECT_EQ(pool.Allocate(48), a);
    pool.Deallocate(other, 24);
}

// Many blocks of every pooled size and some larger ones, spanning many
// chunks: each is aligned, none overlaps another, and each keeps what was
// written into it while the others are written and freed.
TEST(BlockPool, BlocksAreAlignedDisjointAndKeepTheirBytes)
{
    PoolAllocator<char> allocator = MakePoolAllocator<char>();
    BlockPool& pool = *allocator.Pool();
    std::vector<Block> blocks;
    for (int round = 0; round < 3000; ++round) {
        const std::size_t bytes = 1 + static_cast<std::size_t>(round * 7) % 80;  // 1 .. 80
        auto* start = static_cast<unsigned char*>(pool.Allocate(bytes));
        ASSERT_EQ(reinterpret_cast<std::uintptr_t>(start) % alignof(std::max_align_t), 0u) << bytes;
        std::memset(start, round & 0xFF, bytes);
        blocks.push_back({start, bytes});
        // Free every third block again, so that freed blocks are reused.
        if (round % 3 == 2) {
            Block freed = blocks[blocks.size() - 2];
            blocks.erase(blocks.end() - 2);
            pool.Deallocate(freed.start, freed.bytes);
        }
    }
    EXPECT_GT(pool.ChunkBytes(), BlockPool::kChunkBytes);
    std::vector<Block> sorted = blocks;
    std::sort(sorted.begin(), sorted.end(), [](const Block& a, const Block& b) { return a.start < b.start; });
    for (std::size_t i = 1; i < sorted.size(); ++i) {
        ASSERT_FALSE(Overlap(sorted[i - 1], sorted[i]));
    }
    for (const Block& block : blocks) {
        EXPECT_TRUE(std::all_of(block.start, block.start + block.bytes,
                                [&](unsigned char v) { return v == block.start[0]; }));
        pool.Deallocate(block.start, block.bytes);
    }
}

// A Point made through the pool stays valid after every allocator that
// named the pool is gone: the point's own shared count holds the pool.
TEST(PoolAllocator, PointOutlivesTheAllocatorItCameFrom)
{
    PointPtr point;
    {
        PoolAllocator<Point> allocator = MakePoolAllocator<Point>();
        point = std::allocate_shared<Point>(allocator, Point{3.0, 4.0});
    }
    PointPtr copy = point;
    point.reset();
    EXPECT_EQ(copy->x, 3.0);
    EXPECT_EQ(copy->y, 4.0);
}

TEST(PoolAllocator, CopiesShareThePoolAndDefaultOnesHaveNone)
{
    PoolAllocator<Point> a = MakePoolAllocator<Point>();
    PoolAllocator<PointPtr> rebound(a);
    EXPECT_EQ(a, rebound);
    EXPECT_NE(a, PoolAllocator<Point>());
    PoolAllocator<Point> assigned;
    assigned = a;
    EXPECT_EQ(assigned, a);
    PoolAllocator<Point>& same = assigned;
    assigned = same;  // assigning a pool to its own holder keeps it
    EXPECT_EQ(assigned.Pool(), a.Pool());

    // Without a pool the allocator falls back to operator new.
    PoolAllocator<Point> none;
    Point* p = none.allocate(1);
    none.deallocate(p, 1);
}

// The list that FindHull returns owns the pool of its entries: the points
// and the list stay usable after the call, whoever else is gone.
TEST(PoolAllocator, HullListKeepsItsEntriesPool)
{
    PointListPtr hull;
    {
        VectorQueue queue({{0, 0}, {4, 0}, {0, 3}, {4, 3}});
        hull = FindHull(queue);
    }
    PointList copy = *hull;  // copies the entries into the same pool
    hull.reset();
    ASSERT_EQ(copy.size(), 5u);
    EXPECT_EQ(copy.front()->x, copy.back()->x);
    copy.push_back(copy.front());
    EXPECT_EQ(copy.size(), 6u);
}

}  // namespace
