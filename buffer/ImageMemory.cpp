#include "ImageMemory.h"

#include <cstddef>
#include <cstdlib>
#include <exception>
#include <memory>
#include <thread>
#include <utility>

#if defined(__GLIBC__)
#include <malloc.h>

#include <mutex>
#endif

#if defined(__linux__) && !defined(__EMSCRIPTEN__)
#include <sys/mman.h>

#include <cstdint>
#endif

namespace {

#if defined(__GLIBC__)
// Blocks below this glibc takes from its heap and hands out again itself.
constexpr std::size_t kSmallestKept = std::size_t{8} << 20;

struct Kept {
    void* block = nullptr;
    std::size_t size = 0;
};

std::mutex keptLock;
Kept kept[kKeptImageBlocks];
std::size_t keptBytes = 0;

// A kept block for `size` bytes, taken out of the list; null when there is
// none. It may be larger, up to twice the size, or a little smaller and then
// grown: a decoder gives back the room it no longer needs (the PNG decoder
// its filter bytes, one a row), so the next image of the same size asks for
// a little more than the last one's block holds. Growing a block of its own
// mapping moves its pages rather than copying them.
void* TakeKept(std::size_t size)
{
    const std::lock_guard<std::mutex> hold(keptLock);
    Kept* best = nullptr;
    for (Kept& entry : kept) {
        if (entry.block != nullptr && entry.size >= size - size / 64 && entry.size / 2 <= size &&
            (best == nullptr || entry.size < best->size)) {
            best = &entry;
        }
    }
    if (best == nullptr) {
        return nullptr;
    }
    void* block = best->block;
    const std::size_t keptSize = best->size;
    keptBytes -= keptSize;
    *best = Kept{};
    if (keptSize >= size) {
        return block;
    }
    void* grown = std::realloc(block, size);
    if (grown == nullptr) {
        std::free(block);
    }
    return grown;
}

// Keeps `block` when there is room; true if it did.
bool Keep(void* block)
{
    const std::size_t size = malloc_usable_size(block);
    if (size < kSmallestKept) {
        return false;
    }
    const std::lock_guard<std::mutex> hold(keptLock);
    if (keptBytes + size > kKeptImageBytes) {
        return false;
    }
    for (Kept& entry : kept) {
        if (entry.block == nullptr) {
            entry = Kept{block, size};
            keptBytes += size;
            return true;
        }
    }
    return false;
}
#endif

}  // namespace

void* AllocateImageMemory(std::size_t size)
{
    return std::calloc(1, size);
}

void* AllocateWrittenImageMemory(std::size_t size)
{
#if defined(__GLIBC__)
    if (size >= kSmallestKept) {
        if (void* block = TakeKept(size)) {
            return block;
        }
    }
#endif
    return std::malloc(size);
}

void FaultInImageMemory(void* start, std::size_t size)
{
#if defined(__linux__) && !defined(__EMSCRIPTEN__) && defined(MADV_POPULATE_WRITE)
    constexpr std::uintptr_t kPage = 4096;
    const auto first = reinterpret_cast<std::uintptr_t>(start) & ~(kPage - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(start) + size + kPage - 1) & ~(kPage - 1);
    if (size != 0) {
        // A kernel that does not know the advice (before 5.14) refuses it,
        // and the writes fault the pages in as before.
        static_cast<void>(madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE));
    }
#else
    static_cast<void>(start);
    static_cast<void>(size);
#endif
}

void ReleaseImageMemory(void* block)
{
    if (block == nullptr) {
        return;
    }
#if defined(__GLIBC__)
    if (Keep(block)) {
        return;
    }
#endif
    std::free(block);
}

void FreeKeptImageMemory()
{
#if defined(__GLIBC__)
    const std::lock_guard<std::mutex> hold(keptLock);
    for (Kept& entry : kept) {
        std::free(entry.block);
        entry = Kept{};
    }
    keptBytes = 0;
#endif
}

void FreeImageMemoryAside(std::vector<void*> blocks) noexcept
{
    if (blocks.empty()) {
        return;
    }
    const auto freeAll = [](const std::vector<void*>& held) {
        for (void* block : held) {
            std::free(block);
        }
    };
    try {
        const auto held = std::make_shared<std::vector<void*>>(std::move(blocks));
        try {
            std::thread([held, freeAll]() { freeAll(*held); }).detach();
        } catch (const std::exception&) {
            freeAll(*held);
        }
    } catch (const std::exception&) {
        freeAll(blocks);
    }
}
