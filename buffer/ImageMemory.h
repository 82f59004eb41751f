// The memory that decoded images live in.
#pragma once

#include <cstddef>
#include <vector>

// `size` zeroed bytes from calloc: for decoders that may read memory they
// have not written. Released with free or ReleaseImageMemory. Blocks are
// not asked for huge pages: on a virtual machine whose host takes back
// the memory that others free, the first touch of a huge page can wait on
// the host for many times as long as the 4 KiB pages of the same bytes
// take, and the time of a run then depends on what ran before it.
void* AllocateImageMemory(std::size_t size);

// `size` bytes, not cleared, for a decoder that writes every byte before it
// reads any: a block that ReleaseImageMemory kept when one fits, otherwise
// from malloc. Released with free or ReleaseImageMemory; realloc may resize
// it.
void* AllocateWrittenImageMemory(std::size_t size);

// Asks for the pages of `size` bytes at `start`, part of a block from
// AllocateWrittenImageMemory that the caller is about to write, to be
// faulted in by one call rather than one fault each: a fifth less time for
// the fresh pages of a band of rows. Where the system does not do that,
// nothing; the writes then fault the pages in as they come.
void FaultInImageMemory(void* start, std::size_t size);

// Releases a decoded image's block (one from malloc, calloc or realloc; null
// does nothing). With glibc a large block is kept for the next
// AllocateWrittenImageMemory instead: glibc gives each block of more than
// 32 MiB its own mapping and unmaps it when freed, and the next image's
// memory then arrives as fresh pages that the kernel clears one fault at a
// time, which costs about as much as decoding a drawing. At most
// kKeptImageBlocks blocks and kKeptImageBytes bytes are kept; the rest are
// freed.
void ReleaseImageMemory(void* block);

// Frees every block that ReleaseImageMemory kept.
void FreeKeptImageMemory();

// Frees the blocks (from malloc, calloc or realloc; nulls are passed over)
// on a thread of their own, so that the caller goes on at once: a decode
// that an exception ended can hold gigabytes, a progressive JPEG's
// coefficients two bytes a sample, which take about a fifth of a second to
// give back at 16000 x 16000. The thread holds nothing but the blocks.
// Where no thread can be started they are freed here.
void FreeImageMemoryAside(std::vector<void*> blocks) noexcept;

constexpr std::size_t kKeptImageBlocks = 8;
constexpr std::size_t kKeptImageBytes = std::size_t{512} << 20;
