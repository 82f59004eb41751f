// Memory for the small objects that a run makes and drops by the million:
// the shared Points that the scan yields and the entries of the hull list.
// Nearly all of them live only for a step or two of the hull walk, so a pool
// that hands freed blocks straight out again replaces a malloc and a free per
// object with a few instructions.
//
// Single-threaded by design, like the rest of the tool: neither the pool nor
// its allocators may be used from two threads at once.
#pragma once

#include <cstddef>
#include <new>

// Blocks of up to kMaxBlock bytes in size classes of kGranule bytes, carved
// from chunks taken with operator new and kept until the pool goes. A freed
// block goes onto its class's free list and is the next one handed out.
// Larger requests go to operator new and delete directly. The pool counts
// the allocators that refer to it and frees itself with the last of them, so
// an object allocated from it can never outlive its memory.
class BlockPool {
public:
    static constexpr std::size_t kGranule = 16;
    static constexpr std::size_t kMaxBlock = 64;
    static constexpr std::size_t kChunkBytes = 16384;

    // A new pool with no references yet: hand it to an allocator at once
    // (MakePoolAllocator does), which then keeps it.
    static BlockPool* Create() { return new BlockPool(); }

    BlockPool(const BlockPool&) = delete;
    BlockPool& operator=(const BlockPool&) = delete;

    // A block of at least `bytes` bytes, aligned for any standard type.
    // Throws std::bad_alloc when memory runs out.
    void* Allocate(std::size_t bytes)
    {
        if (bytes == 0 || bytes > kMaxBlock) {
            return ::operator new(bytes);
        }
        const std::size_t sizeClass = ClassOf(bytes);
        if (FreeBlock* block = freeLists[sizeClass]) {
            freeLists[sizeClass] = block->next;
            return block;
        }
        return Refill(sizeClass);
    }

    // Returns a block that Allocate gave for the same `bytes`.
    void Deallocate(void* block, std::size_t bytes) noexcept
    {
        if (bytes == 0 || bytes > kMaxBlock) {
            ::operator delete(block);
            return;
        }
        const std::size_t sizeClass = ClassOf(bytes);
        freeLists[sizeClass] = new (block) FreeBlock{freeLists[sizeClass]};
    }

    void Retain() noexcept { ++references; }
    // Drops one reference; the last one frees the pool and all its chunks.
    void Drop() noexcept
    {
        if (--references == 0) {
            Destroy();
        }
    }

    // Bytes taken from operator new for chunks so far.
    std::size_t ChunkBytes() const { return chunkCount * kChunkBytes; }

private:
    BlockPool() = default;
    ~BlockPool();
    void Destroy() noexcept;

    struct FreeBlock {
        FreeBlock* next;
    };
    static std::size_t ClassOf(std::size_t bytes) { return (bytes + kGranule - 1) / kGranule - 1; }
    void* Refill(std::size_t sizeClass);

    FreeBlock* freeLists[kMaxBlock / kGranule] = {};
    void* chunks = nullptr;        // newest chunk; each chunk's first block links to the previous one
    std::size_t chunkCount = 0;
    unsigned char* carve = nullptr;  // unused rest of the newest chunk
    std::size_t carveLeft = 0;
    std::size_t references = 0;
};

// A standard allocator over a BlockPool, for std::allocate_shared and the
// containers. Every copy holds a reference to the pool. A default-made
// allocator has no pool and uses operator new and delete, so that a
// container of this type can also be made without one.
template <class T>
class PoolAllocator {
public:
    using value_type = T;

    PoolAllocator() noexcept = default;
    explicit PoolAllocator(BlockPool* pool) noexcept : pool(pool) { Retain(); }
    PoolAllocator(const PoolAllocator& other) noexcept : pool(other.pool) { Retain(); }
    template <class U>
    PoolAllocator(const PoolAllocator<U>& other) noexcept : pool(other.Pool()) { Retain(); }
    PoolAllocator& operator=(const PoolAllocator& other) noexcept
    {
        if (other.pool != nullptr) {
            other.pool->Retain();
        }
        Drop();
        pool = other.pool;
        return *this;
    }
    ~PoolAllocator() { Drop(); }

    // Blocks are aligned for any standard type, not beyond.
    static_assert(alignof(T) <= alignof(std::max_align_t), "over-aligned types are not pooled");

    T* allocate(std::size_t n)
    {
        if (n > static_cast<std::size_t>(-1) / sizeof(T)) {
            throw std::bad_array_new_length();
        }
        if (pool != nullptr) {
            return static_cast<T*>(pool->Allocate(n * sizeof(T)));
        }
        return static_cast<T*>(::operator new(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t n) noexcept
    {
        if (pool != nullptr) {
            pool->Deallocate(p, n * sizeof(T));
        } else {
            ::operator delete(p);
        }
    }

    BlockPool* Pool() const noexcept { return pool; }

    template <class U>
    bool operator==(const PoolAllocator<U>& other) const noexcept { return pool == other.Pool(); }
    template <class U>
    bool operator!=(const PoolAllocator<U>& other) const noexcept { return pool != other.Pool(); }

private:
    void Retain() noexcept
    {
        if (pool != nullptr) {
            pool->Retain();
        }
    }
    void Drop() noexcept
    {
        if (pool != nullptr) {
            pool->Drop();
        }
    }

    BlockPool* pool = nullptr;
};

// An allocator over a new pool of its own; copies of it share that pool.
template <class T>
PoolAllocator<T> MakePoolAllocator()
{
    return PoolAllocator<T>(BlockPool::Create());
}
