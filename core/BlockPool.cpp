#include "BlockPool.h"

BlockPool::~BlockPool()
{
    while (chunks != nullptr) {
        void* previous = static_cast<FreeBlock*>(chunks)->next;
        ::operator delete(chunks);
        chunks = previous;
    }
}

void BlockPool::Destroy() noexcept
{
    delete this;
}

// No free block of the class: cut one from the newest chunk, or from a new
// chunk when the rest is too small (that rest is left unused).
void* BlockPool::Refill(std::size_t sizeClass)
{
    const std::size_t size = (sizeClass + 1) * kGranule;
    if (carveLeft < size) {
        void* chunk = ::operator new(kChunkBytes);
        new (chunk) FreeBlock{static_cast<FreeBlock*>(chunks)};
        chunks = chunk;
        ++chunkCount;
        // The first granule holds the link to the previous chunk.
        carve = static_cast<unsigned char*>(chunk) + kGranule;
        carveLeft = kChunkBytes - kGranule;
    }
    void* block = carve;
    carve += size;
    carveLeft -= size;
    return block;
}
