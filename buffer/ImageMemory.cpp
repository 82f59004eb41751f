#include "ImageMemory.h"

#include <cstdint>
#include <cstdlib>

#ifdef __linux__
#include <sys/mman.h>
#endif

void* AllocateImageMemory(std::size_t size)
{
    void* block = std::calloc(1, size);
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
    if (block != nullptr && size >= 4 * kHugePage) {
        const auto start = (reinterpret_cast<std::uintptr_t>(block) + kHugePage - 1) & ~(kHugePage - 1);
        const auto end = (reinterpret_cast<std::uintptr_t>(block) + size) & ~(kHugePage - 1);
        // Only a hint: where the kernel cannot follow it, the pages stay small.
        madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
    }
#endif
    return block;
}
