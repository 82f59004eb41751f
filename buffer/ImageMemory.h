// The memory that decoded images live in.
#pragma once

#include <cstddef>

// `size` zeroed bytes from calloc, released with free. On Linux the kernel
// is asked to back a large block with huge pages where it can: an image is
// written once from start to end, and with 4 KiB pages the faults of that
// first touch cost as much as decoding a mostly white image.
void* AllocateImageMemory(std::size_t size);
