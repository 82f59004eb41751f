#include "ImageCodec.h"

#include "DecoderGuard.h"
#include "ImageMemory.h"
#include "InputFile.h"
#include "JpegDecoder.h"
#include "LeastFileSize.h"
#include "OutputFile.h"
#include "PngDecoder.h"
#include "PngWriter.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <utility>
#include <vector>

// The decoder reads some memory it has not written: a JPEG scan may use a
// Huffman table that the file never defines, and the decoder then looks
// symbols up in whatever its allocation held before, past the table's end
// when that is garbage. Its allocations therefore start zeroed: such a table
// is empty, its lookups stay inside it, and the result does not depend on
// what the memory held. AllocateImageMemory gives zeroed memory from calloc.
// The blocks go through a list of the decode's own (DecoderBlocks), so that
// a poll that throws from inside the decoder leaves none behind.
#define STBI_MALLOC(size) DecoderBlocks::Allocate(size)
#define STBI_REALLOC(block, size) DecoderBlocks::Reallocate(block, size)
#define STBI_FREE(block) DecoderBlocks::Free(block)

namespace {

// The blocks the decoder holds while a decode of this thread runs, freed by
// the destructor when the decode ends with an exception (a poll's, which
// passes through the decoder's frames); the image it returns is taken out
// first (Keep). Outside a decode the blocks are only allocated and freed.
class DecoderBlocks {
public:
    DecoderBlocks() : outer(current) { current = this; }
    ~DecoderBlocks()
    {
        current = outer;
        // Only a decode ended by an exception leaves blocks here, and they
        // can be large: they are freed aside, so that a stop reaches the
        // caller at once.
        FreeImageMemoryAside(std::move(live));
    }
    DecoderBlocks(const DecoderBlocks&) = delete;
    DecoderBlocks& operator=(const DecoderBlocks&) = delete;

    // The decoder's result, which outlives the decode.
    void Keep(void* block) { Forget(block); }

    static void* Allocate(std::size_t size)
    {
        void* block = AllocateImageMemory(size);
        return Track(block, nullptr);
    }

    static void* Reallocate(void* block, std::size_t size)
    {
        void* moved = std::realloc(block, size);
        return moved != nullptr ? Track(moved, block) : nullptr;
    }

    static void Free(void* block)
    {
        if (current != nullptr) {
            current->Forget(block);
        }
        std::free(block);
    }

private:
    // Notes `block`, in place of `was` when that was moved; a block that
    // cannot be noted is freed and the decoder told that memory ran out.
    static void* Track(void* block, void* was)
    {
        if (current == nullptr || block == nullptr) {
            return block;
        }
        current->Forget(was);
        try {
            current->live.push_back(block);
        } catch (const std::bad_alloc&) {
            std::free(block);
            return nullptr;
        }
        return block;
    }

    void Forget(void* block)
    {
        if (block == nullptr) {
            return;
        }
        for (std::size_t i = live.size(); i-- > 0;) {
            if (live[i] == block) {
                live[i] = live.back();
                live.pop_back();
                return;
            }
        }
    }

    static thread_local DecoderBlocks* current;
    DecoderBlocks* outer;
    std::vector<void*> live;
};

thread_local DecoderBlocks* DecoderBlocks::current = nullptr;

}  // namespace

// The decoder's JPEG work after its last read, the colour conversion of
// each row and a progressive file's transform of each block, calls the poll
// too (PollTheDecoder): where the decoder picks its row and block functions
// by name, it gets the polled ones below, each of which calls the decoder's
// own, renamed by these macros where it is defined.
#define VELKAMO_POLLED_ROW(name)                                                                          \
    static unsigned char* name(unsigned char* out, unsigned char* nearRow, unsigned char* farRow, int w, int hs)
VELKAMO_POLLED_ROW(resample_row_1);
VELKAMO_POLLED_ROW(stbi__resample_row_v_2);
VELKAMO_POLLED_ROW(stbi__resample_row_h_2);
VELKAMO_POLLED_ROW(stbi__resample_row_hv_2);
VELKAMO_POLLED_ROW(stbi__resample_row_generic);
static void stbi__idct_block(unsigned char* out, int stride, short data[64]);
// The decoder's SIMD functions exist only where it compiles its SSE2 code,
// which it decides inside its header (not for WebAssembly, say).
[[maybe_unused]] VELKAMO_POLLED_ROW(stbi__resample_row_hv_2_simd);
[[maybe_unused]] static void stbi__idct_simd(unsigned char* out, int stride, short data[64]);
#define resample_row_1(...) resample_row_1_unpolled(__VA_ARGS__)
#define stbi__resample_row_v_2(...) stbi__resample_row_v_2_unpolled(__VA_ARGS__)
#define stbi__resample_row_h_2(...) stbi__resample_row_h_2_unpolled(__VA_ARGS__)
#define stbi__resample_row_hv_2(...) stbi__resample_row_hv_2_unpolled(__VA_ARGS__)
#define stbi__resample_row_hv_2_simd(...) stbi__resample_row_hv_2_simd_unpolled(__VA_ARGS__)
#define stbi__resample_row_generic(...) stbi__resample_row_generic_unpolled(__VA_ARGS__)
#define stbi__idct_block(...) stbi__idct_block_unpolled(__VA_ARGS__)
#define stbi__idct_simd(...) stbi__idct_simd_unpolled(__VA_ARGS__)

// The codec is compiled into this file alone, with internal linkage, so it
// cannot clash with another copy of the same library in the process.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

#undef resample_row_1
#undef stbi__resample_row_v_2
#undef stbi__resample_row_h_2
#undef stbi__resample_row_hv_2
#undef stbi__resample_row_hv_2_simd
#undef stbi__resample_row_generic
#undef stbi__idct_block
#undef stbi__idct_simd

namespace {

// The poll of the decode that runs on this thread, and the work done since
// it was last called: a row counts as much as 64 blocks.
thread_local const std::function<void()>* decoderPoll = nullptr;
thread_local unsigned decoderSteps = 0;

void PollTheDecoder(unsigned steps)
{
    constexpr unsigned kStepsBetweenPolls = 4096;
    decoderSteps += steps;
    if (decoderSteps >= kStepsBetweenPolls && decoderPoll != nullptr && *decoderPoll) {
        decoderSteps = 0;
        (*decoderPoll)();
    }
}

// The poll for the decodes of one scope on this thread.
class DecoderPollScope {
public:
    explicit DecoderPollScope(const std::function<void()>* poll) : outer(decoderPoll) { decoderPoll = poll; }
    ~DecoderPollScope() { decoderPoll = outer; }
    DecoderPollScope(const DecoderPollScope&) = delete;
    DecoderPollScope& operator=(const DecoderPollScope&) = delete;

private:
    const std::function<void()>* outer;
};

constexpr unsigned kRowSteps = 64;

}  // namespace

#define VELKAMO_POLLED_ROW_BODY(name)                                                                     \
    VELKAMO_POLLED_ROW(name)                                                                              \
    {                                                                                                     \
        PollTheDecoder(kRowSteps);                                                                        \
        return name##_unpolled(out, nearRow, farRow, w, hs);                                                    \
    }
VELKAMO_POLLED_ROW_BODY(resample_row_1)
VELKAMO_POLLED_ROW_BODY(stbi__resample_row_v_2)
VELKAMO_POLLED_ROW_BODY(stbi__resample_row_h_2)
VELKAMO_POLLED_ROW_BODY(stbi__resample_row_hv_2)
VELKAMO_POLLED_ROW_BODY(stbi__resample_row_generic)
#ifdef STBI_SSE2
VELKAMO_POLLED_ROW_BODY(stbi__resample_row_hv_2_simd)
static void stbi__idct_simd(unsigned char* out, int stride, short data[64])
{
    PollTheDecoder(1);
    stbi__idct_simd_unpolled(out, stride, data);
}
#endif
static void stbi__idct_block(unsigned char* out, int stride, short data[64])
{
    PollTheDecoder(1);
    stbi__idct_block_unpolled(out, stride, data);
}
#undef VELKAMO_POLLED_ROW_BODY
#undef VELKAMO_POLLED_ROW
// Builds with libdeflate or zlib write PNG files with PngWriter; the codec's
// own writer is for builds with neither.
#if !VELKAMO_HAVE_LIBDEFLATE && !VELKAMO_HAVE_ZLIB
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>
#endif

namespace {

// Why the last DecodeImage of this thread failed, as DecodeFailureReason
// gives it, and the system's error number of its open. Each thread has its
// own, as the decoder has its own reason for each thread: decoding on
// several threads at once needs no lock.
thread_local std::string failureReason;
thread_local int failureSystemError = 0;
thread_local bool failureCutShort = false;

// Keeps why the decoding failed: the reason that DecodeImage found itself,
// or else the decoder's. Some reasons quote bytes of the file (an unknown
// PNG chunk's name); any that is not printable ASCII becomes '?', so the
// error stays one line and the file cannot send control sequences to the
// terminal. `cutShort` tells that the decoder failed after it asked for
// bytes past the file's end.
std::nullptr_t Failed(const char* refusedReason, int systemError = 0, bool cutShort = false)
{
    const char* reason = refusedReason != nullptr ? refusedReason : stbi_failure_reason();
    failureReason = reason != nullptr && *reason != '\0' ? reason : "unknown reason";
    for (char& c : failureReason) {
        if (c < 0x20 || c > 0x7E) {
            c = '?';
        }
    }
    failureSystemError = systemError;
    failureCutShort = cutShort || failureReason == "truncated";
    return nullptr;
}

// The decoder writes the name of an unknown PNG chunk into one buffer for
// the whole process; files that may make it do so are decoded under this
// lock, and their reason copied before it is let go (DecoderMayNameAChunk).
std::mutex chunkNameBuffer;

struct FreePixels {
    void operator()(stbi_uc* pixels) const { stbi_image_free(pixels); }
};
using Pixels = std::unique_ptr<stbi_uc, FreePixels>;

// A decoded image, or none.
struct Decoded {
    Pixels pixels;
    int width = 0;
    int height = 0;
    int components = 0;
};

// The decoder's limit for bytes in memory.
constexpr std::size_t kMaxBytes = INT32_MAX;

// The most bytes a file of an image of this size is read for: more than
// twice the most that any format the decoder reads stores a pixel in (16-bit
// RGBA, a TGA pixel in a packet of its own), and room for the header and
// the chunks, segments and frames around the pixels. No image needs the
// bytes after those: a stream that goes on is not read further, and a
// regular file longer than that is left to the decoder, which reads only
// what it needs.
std::int64_t MostFileBytes(std::int64_t width, std::int64_t height)
{
    constexpr std::int64_t kAround = std::int64_t{16} << 20;
    constexpr std::int64_t kPerPixel = 16;
    return std::min<std::int64_t>(kMaxBytes, kAround + kPerPixel * width * height);
}

// The rest of a regular file, up to the decoder's limit for bytes in
// memory; false when there is more than that.
bool ReadStream(std::FILE* file, std::vector<std::uint8_t>& bytes)
{
    constexpr std::size_t kBlock = 1 << 16;
    std::size_t size = 0;
    for (;;) {
        bytes.resize(size + kBlock);
        const std::size_t read = std::fread(bytes.data() + size, 1, kBlock, file);
        size += read;
        if (size > kMaxBytes) {
            return false;
        }
        if (read < kBlock) {
            bytes.resize(size);
            return true;
        }
    }
}

// Whether the decoder's look at the header in `data` finds an image there:
// then `limit` is what it may need (MostFileBytes). A header that the checks
// before the decoder refuse for a reason other than the file's length is not
// looked at, as the decoder would mishandle it, and `limit` is then `size`:
// nothing after it matters.
bool LooksLikeAnImage(const std::uint8_t* data, std::size_t size, std::size_t& limit)
{
    const char* refused = DecoderRefusal(data, size);
    if (refused != nullptr && std::strcmp(refused, "truncated") != 0) {
        limit = size;
        return false;
    }
    int width = 0;
    int height = 0;
    int components = 0;
    // The look may name a chunk in the decoder's one buffer.
    const std::lock_guard<std::mutex> chunkNames(chunkNameBuffer);
    const bool found = stbi_info_from_memory(data, static_cast<int>(size), &width, &height, &components) != 0;
    if (found) {
        limit = static_cast<std::size_t>(MostFileBytes(width, height));
    }
    // The look leaves a reason of its own; the decode gives the call's.
    stbi__g_failure_reason = nullptr;
    return found;
}

// Reads a stream (a pipe, a FIFO, a device) into memory as far as the
// image its first bytes declare allows (MostFileBytes), and no further: the
// size comes from the decoder's own look at the header (stbi_info), on the
// first 64 KiB and, while that finds no image there, on up to 4 MiB (a
// JPEG's segments before its frame header). Where those show no image, or
// a header the checks refuse, the reading ends there, and the decoder (or
// the checks) gives its reason for what it has. False when the stream goes on past the decoder's
// limit for bytes in memory.
bool ReadStream(InputFile& input, std::vector<std::uint8_t>& bytes)
{
    constexpr std::size_t kFirstLook = 1 << 16;
    constexpr std::size_t kLongestLook = 4 << 20;
    std::size_t size = 0;
    bool atEnd = false;
    const auto readTo = [&](std::size_t wanted) {
        bytes.resize(wanted);
        while (!atEnd && size < wanted) {
            const std::size_t got = input.ReadSome(bytes.data() + size, std::min<std::size_t>(wanted - size, 1 << 20));
            size += got;
            atEnd = got == 0;
        }
        bytes.resize(size);
    };
    std::size_t limit = 0;
    for (std::size_t look = kFirstLook;; look *= 2) {
        readTo(look);
        if (size > 0 && LooksLikeAnImage(bytes.data(), size, limit)) {
            break;
        }
        if (limit > 0 || atEnd || look >= kLongestLook) {
            limit = size;
            break;
        }
    }
    readTo(std::max(limit, size));
    if (atEnd || size < kMaxBytes) {
        return true;
    }
    std::uint8_t more = 0;
    return input.ReadSome(&more, 1) == 0;
}

// The decoder's input, served through its callback interface: an open file,
// or bytes in memory read the way the codec reads a file (a short read at
// the end, a seek for a skip, and end-of-file once a read or a seek has met
// the end). Bytes in memory may be followed by a filling of the value
// `fill`, served as if the file went on with it: a seek may go any distance
// into it, and reads may take `fillBudget` bytes of it before the input
// ends. The source notes whether the decoder asked for a byte that the input
// does not have (a read at the end, or a read of an exact count that the
// input could not fill; the decoder's own buffer asks for 128 bytes at a
// time, and a short read of those near the end is just the last of the
// file). The poll, when there is one, is called every few KiB the decoder
// reads; what it throws goes through the decoder.
class InputSource {
public:
    InputSource(InputFile& input, const std::function<void()>& poll)
        : file(input.Regular()), input(&input), poll(&poll)
    {
    }
    InputSource(const std::uint8_t* data, std::size_t size, std::uint8_t fill = 0, std::size_t fillBudget = 0,
                const std::function<void()>* poll = nullptr)
        : data(data), size(size), fill(fill), fillBudget(fillBudget), poll(poll)
    {
    }

    bool ReadPastEnd() const { return readPastEnd; }

    static int Read(void* user, char* out, int count)
    {
        auto& source = *static_cast<InputSource*>(user);
        if (source.poll != nullptr && *source.poll && source.position >= source.nextPoll) {
            source.nextPoll = source.position + kPollEvery;
            (*source.poll)();
        }
        const auto wanted = static_cast<std::size_t>(count);
        std::size_t got = 0;
        if (source.file != nullptr) {
            got = std::fread(out, 1, wanted, source.file);
            if (got < wanted && std::ferror(source.file)) {
                source.input->NoteError(errno);
            }
        } else {
            if (source.position < source.size) {
                got = std::min(source.size - source.position, wanted);
                std::memcpy(out, source.data + source.position, got);
            }
            const std::size_t filled = std::min(wanted - got, source.fillBudget - source.fillRead);
            std::memset(out + got, source.fill, filled);
            source.fillRead += filled;
            got += filled;
            source.atEnd = got < wanted;
        }
        source.position += got;
        if (count > 0 && got < wanted && (got == 0 || count != kBufferedRead)) {
            source.readPastEnd = true;
        }
        return static_cast<int>(got);
    }

    static void Skip(void* user, int count)
    {
        auto& source = *static_cast<InputSource*>(user);
        if (source.file != nullptr) {
            // A seek clears end-of-file; reading a byte and putting it back
            // sets it again at the end.
            std::fseek(source.file, count, SEEK_CUR);
            const int c = std::fgetc(source.file);
            if (c != EOF) {
                std::ungetc(c, source.file);
            }
            return;
        }
        source.position += static_cast<std::size_t>(count);
        source.atEnd = source.position >= source.size && source.fillRead == source.fillBudget;
    }

    static int AtEnd(void* user)
    {
        const auto& source = *static_cast<const InputSource*>(user);
        if (source.file != nullptr) {
            return std::feof(source.file) || std::ferror(source.file);
        }
        return source.atEnd;
    }

private:
    static constexpr int kBufferedRead = 128;
    static constexpr std::size_t kPollEvery = 4096;

    std::FILE* file = nullptr;
    InputFile* input = nullptr;  // the file's, told of a read that fails
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::uint8_t fill = 0;
    std::size_t fillBudget = 0;  // how much of the filling reads may take
    std::size_t fillRead = 0;
    std::size_t position = 0;    // where the decoder is, past the end too
    bool atEnd = false;
    bool readPastEnd = false;
    const std::function<void()>* poll = nullptr;
    std::size_t nextPoll = 0;
};

// The decoder reads a Softimage PIC into four components and converts the
// picture to three when it has no alpha; when the pixel data is broken it
// converts the image it has just freed, and crashes. Such a file is asked
// for four components, which needs no conversion, and reduced to three here
// afterwards, as the decoder reduces it (alpha dropped). `start` holds the
// file's first bytes.
int ComponentsToAsk(const std::uint8_t* start, std::size_t size)
{
    return IsSoftimagePic(start, size) ? 4 : 0;
}

void KeepTheFilesComponents(Decoded& image, int asked)
{
    if (!image.pixels || asked != 4 || image.components != 3) {
        return;
    }
    stbi_uc* pixels = image.pixels.get();
    const std::size_t count = static_cast<std::size_t>(image.width) * image.height;
    for (std::size_t i = 0; i < count; ++i) {
        std::memmove(pixels + 3 * i, pixels + 4 * i, 3);
    }
}

Decoded DecodeFrom(InputSource& source, int asked, const std::function<void()>& poll)
{
    static const stbi_io_callbacks callbacks = {InputSource::Read, InputSource::Skip, InputSource::AtEnd};
    Decoded image;
    DecoderBlocks blocks;
    const DecoderPollScope polled(&poll);
    image.pixels.reset(stbi_load_from_callbacks(&callbacks, &source, &image.width, &image.height, &image.components, asked));
    blocks.Keep(image.pixels.get());
    KeepTheFilesComponents(image, asked);
    return image;
}

// Whether the image that the decoder made after asking for bytes past the
// end of `bytes` owes nothing to them: decoded again, through the same
// callbacks, with the file followed by a filling of one value, and then of
// another, it comes out the same each time. The filling reaches however far
// the decoder seeks (a length it reads there may send it anywhere), so that
// whatever it reads past the end comes from the filling. A file whose
// pixels are all there but that lacks a closing marker passes; one cut
// inside its pixels does not, as the missing pixels then come from the
// filling.
bool OwesNothingToMissingBytes(const std::vector<std::uint8_t>& bytes, const Decoded& image, int asked,
                               const std::function<void()>& poll)
{
    constexpr std::size_t kFillBudget = 1 << 16;
    const std::size_t imageBytes = static_cast<std::size_t>(image.width) * image.height * image.components;
    for (const std::uint8_t fill : {0x55, 0xAA}) {
        InputSource filled(bytes.data(), bytes.size(), fill, kFillBudget, &poll);
        const Decoded again = DecodeFrom(filled, asked, poll);
        if (!again.pixels || again.width != image.width || again.height != image.height ||
            again.components != image.components ||
            std::memcmp(again.pixels.get(), image.pixels.get(), imageBytes) != 0) {
            return false;
        }
    }
    return true;
}

struct ReleasePixels {
    void operator()(std::uint8_t* pixels) const { ReleaseImageMemory(pixels); }
};

// The fast path's whole image put together from its rows, so that the poll
// is called between bands of rows of about a mebibyte, as the scan calls
// it; what the poll throws ends the decode.
class PolledImage final : public ImageRowSink {
public:
    explicit PolledImage(const std::function<void()>& poll) : poll(poll) {}

    bool Start(std::int32_t w, std::int32_t h, std::int32_t c) override
    {
        rowBytes = static_cast<std::size_t>(w) * static_cast<std::size_t>(c);
        bandRows = std::max<std::size_t>(1, (std::size_t{1} << 20) / std::max<std::size_t>(rowBytes, 1));
        pixels.reset(static_cast<std::uint8_t*>(AllocateWrittenImageMemory(rowBytes * static_cast<std::size_t>(h))));
        width = w;
        height = h;
        components = c;
        return pixels != nullptr;
    }

    bool Row(const std::uint8_t* row) override
    {
        return RowAt(static_cast<std::int32_t>(rows), row, nullptr);
    }

    // Each row goes to its place in the image, whatever order they come in.
    bool TakesRowsInAnyOrder() const override { return true; }

    bool RowAt(std::int32_t y, const std::uint8_t* row, const std::uint8_t* oddColumns) override
    {
        if (rows % bandRows == 0) {
            poll();
        }
        std::uint8_t* const at = pixels.get() + static_cast<std::size_t>(y) * rowBytes;
        if (oddColumns != nullptr) {
            JoinColumnHalves(row, oddColumns, width, components, at);
        } else {
            std::memcpy(at, row, rowBytes);
        }
        ++rows;
        return true;
    }

    std::uint8_t* Release(std::int32_t& w, std::int32_t& h, std::int32_t& c)
    {
        w = width;
        h = height;
        c = components;
        return pixels.release();
    }

private:
    const std::function<void()>& poll;
    std::unique_ptr<std::uint8_t, ReleasePixels> pixels;
    std::size_t rowBytes = 0;
    std::size_t bandRows = 1;
    std::size_t rows = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t components = 0;
};

template <class Bytes>
std::uint8_t* DecodeCommonPngPolled(Bytes bytes, std::size_t size, std::int32_t& width, std::int32_t& height,
                                    std::int32_t& components, bool& indexWithoutEntry,
                                    const std::function<void()>& poll)
{
    if (!poll) {
        return DecodeCommonPng(std::move(bytes), size, width, height, components, &indexWithoutEntry);
    }
    PolledImage image(poll);
    return DecodeCommonPngRows(std::move(bytes), size, image, &indexWithoutEntry)
               ? image.Release(width, height, components)
               : nullptr;
}

std::uint32_t BigEndian32(const std::uint8_t* bytes)
{
    return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 | std::uint32_t{bytes[2]} << 8 | bytes[3];
}

// The whole of the input's regular file, `size` bytes, read from where it
// stands, which is then put back at the file's start for the codec library.
// `poll`, when given, is called before every 4 KiB read, as the decoder's
// reads call it. Null when the file could not be read whole; a read that
// failed is noted in the input.
std::unique_ptr<std::uint8_t[]> ReadWholeFile(InputFile& input, std::size_t size, const std::function<void()>& poll)
{
    constexpr std::size_t kPollEvery = 4096;
    std::FILE* const file = input.Regular();
    std::unique_ptr<std::uint8_t[]> whole(new std::uint8_t[size]);
    std::size_t read = 0;
    while (read < size) {
        if (poll) {
            poll();
        }
        const std::size_t wanted = poll ? std::min(kPollEvery, size - read) : size - read;
        const std::size_t got = std::fread(whole.get() + read, 1, wanted, file);
        read += got;
        if (got < wanted) {
            break;
        }
    }
    if (read < size && std::ferror(file)) {
        input.NoteError(errno);
    }
    std::rewind(file);
    return read == size ? std::move(whole) : nullptr;
}

// The PNG fast path, tried before the codec library: bytes already in
// memory are decoded where they are; a regular file is read whole only when
// its first bytes promise a kind the fast decoder takes, and no longer than
// its header's image allows (MostFileBytes; the codec library takes a
// longer one), and its position is left at the start for the library. Null
// when it declines, or when it finds a palette index without an entry
// (`indexWithoutEntry` set).
std::uint8_t* DecodeCommonPngInput(InputFile& input, const std::vector<std::uint8_t>& bytes,
                                   const std::uint8_t* start, std::size_t startSize, std::int32_t& width,
                                   std::int32_t& height, std::int32_t& components, bool& indexWithoutEntry,
                                   const std::function<void()>& poll)
{
    if (!MayBeCommonPng(start, startSize)) {
        return nullptr;
    }
    std::FILE* file = input.Regular();
    if (file == nullptr) {
        return DecodeCommonPngPolled(bytes.data(), bytes.size(), width, height, components, indexWithoutEntry, poll);
    }
    const std::int64_t regularSize = input.RegularSize();
    if (regularSize > MostFileBytes(BigEndian32(start + 16), BigEndian32(start + 20))) {
        return nullptr;
    }
    const auto size = static_cast<std::size_t>(regularSize);
    std::unique_ptr<std::uint8_t[]> whole = ReadWholeFile(input, size, poll);
    return whole ? DecodeCommonPngPolled(std::move(whole), size, width, height, components, indexWithoutEntry, poll)
                 : nullptr;
}

// The project's JPEG decoder, tried before the codec library in the same
// way: null when it declines (a file cut short among them), and the library
// then decodes the file and gives its failure.
std::uint8_t* DecodeJpegInput(InputFile& input, const std::vector<std::uint8_t>& bytes, const std::uint8_t* start,
                              std::size_t startSize, std::int32_t& width, std::int32_t& height,
                              std::int32_t& components, const std::function<void()>& poll)
{
    if (!MayBeJpeg(start, startSize)) {
        return nullptr;
    }
    if (input.Regular() == nullptr) {
        return DecodeJpeg(bytes.data(), bytes.size(), width, height, components, poll);
    }
    const std::int64_t regularSize = input.RegularSize();
    if (regularSize > INT32_MAX) {
        return nullptr;
    }
    const auto size = static_cast<std::size_t>(regularSize);
    const std::unique_ptr<std::uint8_t[]> whole = ReadWholeFile(input, size, poll);
    return whole ? DecodeJpeg(whole.get(), size, width, height, components, poll) : nullptr;
}

// The decoder's inflater as its PNG loader calls it, for PngPaletteRefusal.
std::uint8_t* InflateAsTheDecoder(const std::uint8_t* data, std::size_t size, std::size_t sizeGuess, bool zlibHeader,
                                  std::size_t& inflatedSize)
{
    int length = 0;
    char* inflated = stbi_zlib_decode_malloc_guesssize_headerflag(reinterpret_cast<const char*>(data),
                                                                  static_cast<int>(size), static_cast<int>(sizeGuess),
                                                                  &length, zlibHeader ? 1 : 0);
    inflatedSize = inflated != nullptr ? static_cast<std::size_t>(length) : 0;
    return reinterpret_cast<std::uint8_t*>(inflated);
}

// DecodeImage of an input that has opened.
std::uint8_t* DecodeOpened(InputFile& input, std::int32_t& width, std::int32_t& height, std::int32_t& components,
                           const std::function<void()>& poll)
{
    std::FILE* const file = input.Regular();
    // Files whose headers the decoder would mishandle, that are too short
    // for what their headers declare, or whose BMP palette lacks an entry
    // that a pixel uses, are refused first. The checks read a
    // regular file before the decoder reads it again from its start; anything
    // else (a pipe, a device) is read once into memory (ReadStream), which
    // the checks and the decoder both read.
    std::vector<std::uint8_t> bytes;
    const bool regular = file != nullptr;
    const char* refusedReason = nullptr;
    if (regular) {
        refusedReason = DecoderRefusal(file);
    } else if (!ReadStream(input, bytes)) {
        refusedReason = "too large";
    } else {
        refusedReason = DecoderRefusal(bytes.data(), bytes.size());
    }
    if (refusedReason != nullptr) {
        return Failed(refusedReason);
    }
    std::uint8_t start[92];
    std::size_t startSize = 0;
    if (regular) {
        std::rewind(file);
        startSize = std::fread(start, 1, sizeof start, file);
        std::rewind(file);
    } else {
        startSize = std::min(bytes.size(), sizeof start);
        std::copy_n(bytes.begin(), startSize, start);
    }
    if (std::uint8_t* pixels =
            DecodeJpegInput(input, bytes, start, startSize, width, height, components, poll)) {
        return pixels;
    }
    bool indexWithoutEntry = false;
    if (std::uint8_t* pixels = DecodeCommonPngInput(input, bytes, start, startSize, width, height, components,
                                                    indexWithoutEntry, poll)) {
        return pixels;
    }
    // A paletted PNG with an index past its palette: the decoder would give
    // that pixel whatever its palette's memory held. The fast path sees it
    // in the files it decodes; the others are looked at here.
    if (indexWithoutEntry) {
        return Failed(kNoPaletteEntryReason);
    }
    if (const char* problem = regular ? PngPaletteRefusal(file, InflateAsTheDecoder)
                                      : PngPaletteRefusal(bytes.data(), bytes.size(), InflateAsTheDecoder)) {
        return Failed(problem);
    }
    const int asked = ComponentsToAsk(start, startSize);
    std::unique_lock<std::mutex> chunkNames(chunkNameBuffer, std::defer_lock);
    if (regular ? DecoderMayNameAChunk(file) : DecoderMayNameAChunk(bytes.data(), bytes.size())) {
        chunkNames.lock();
    }
    if (regular) {
        std::rewind(file);
    }
    InputSource source = regular ? InputSource(input, poll) : InputSource(bytes.data(), bytes.size(), 0, 0, &poll);
    Decoded image = DecodeFrom(source, asked, poll);
    if (!image.pixels) {
        // A file the decoder took for one of its formats and that ended
        // under it is cut short, whatever the decoder's words for it
        // ("outofdata" for a PNG chunk).
        const char* reason = stbi_failure_reason();
        const bool known = reason == nullptr || std::strcmp(reason, "unknown image type") != 0;
        return Failed(nullptr, 0, known && source.ReadPastEnd());
    }
    // The decoder takes a missing byte for 0 and goes on: an image decoded
    // after it asked for one must not depend on that.
    if (source.ReadPastEnd()) {
        if (regular) {
            std::rewind(file);
        }
        if ((regular && !ReadStream(file, bytes)) || !OwesNothingToMissingBytes(bytes, image, asked, poll)) {
            return Failed("truncated");
        }
    }
    width = image.width;
    height = image.height;
    components = image.components;
    return image.pixels.release();
}

}  // namespace

std::uint8_t* DecodeImage(const std::string& path, std::int32_t& width, std::int32_t& height,
                          std::int32_t& components, const std::function<void()>& poll)
{
    width = height = components = 0;
    failureReason.clear();
    failureSystemError = 0;
    failureCutShort = false;
    // A reason left from an earlier call of this thread is not this call's.
    stbi__g_failure_reason = nullptr;
    InputFile input;
    if (!input.Open(path, poll)) {
        // The decoder opens it again and gives its reason (for a directory,
        // which it opens, that of the bytes it cannot read).
        int w = 0;
        int h = 0;
        int c = 0;
        if (std::uint8_t* pixels = stbi_load(path.c_str(), &w, &h, &c, 0)) {
            stbi_image_free(pixels);
        }
        return Failed(nullptr, input.SystemError());
    }
    std::uint8_t* pixels = DecodeOpened(input, width, height, components, poll);
    // A read that failed makes the failure the system's, with the reason
    // the decoder gave for the bytes it had; an image it made all the same
    // lacks what the file could not give.
    if (input.SystemError() != 0) {
        if (pixels != nullptr) {
            FreeDecodedImage(pixels);
            width = height = components = 0;
            return Failed("truncated", input.SystemError());
        }
        failureSystemError = input.SystemError();
    }
    return pixels;
}

ImageRowsFile::ImageRowsFile() : png(std::make_unique<CommonPngRows>()) {}

ImageRowsFile::~ImageRowsFile() = default;

bool ImageRowsFile::Open(const std::string& path, double mostFileShare, bool sequentialJpeg)
{
    png = std::make_unique<CommonPngRows>();
    jpeg.reset();
    jpegBytes.reset();
    // Anything but a regular file is left unopened: a pipe's bytes would be
    // gone for the decode that follows.
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) {
        return false;
    }
    // The same steps as DecodeImage's for a regular file, as far as its fast
    // path: the checks before the decoder, the first bytes, the whole file.
    InputFile input;
    std::FILE* const file = input.Open(path) ? input.Regular() : nullptr;
    if (file == nullptr) {
        return false;
    }
    // The file's share of its image data is read from its first bytes
    // before the checks, which a file left to DecodeImage meets there again,
    // as it does a file longer than its image allows (MostFileBytes).
    const std::int64_t regularSize = input.RegularSize();
    std::uint8_t start[92];
    const std::size_t startSize = std::fread(start, 1, sizeof start, file);
    if (MayBeJpeg(start, startSize)) {
        const bool anyJpeg = mostFileShare == std::numeric_limits<double>::infinity();
        return (anyJpeg || sequentialJpeg) && OpenJpeg(input, !anyJpeg);
    }
    const std::uint64_t inflated = CommonPngInflatedSize(start, startSize);
    if (inflated == 0 || static_cast<double>(regularSize) > mostFileShare * static_cast<double>(inflated) ||
        regularSize > MostFileBytes(BigEndian32(start + 16), BigEndian32(start + 20)) ||
        DecoderRefusal(file) != nullptr) {
        return false;
    }
    std::rewind(file);
    const auto size = static_cast<std::size_t>(regularSize);
    std::unique_ptr<std::uint8_t[]> whole(new std::uint8_t[size]);
    if (std::fread(whole.get(), 1, size, file) != size) {
        return false;
    }
    return png->Open(std::move(whole), size);
}

bool ImageRowsFile::OpenJpeg(InputFile& input, bool sequentialOnly)
{
    std::FILE* const file = input.Regular();
    const std::int64_t regularSize = input.RegularSize();
    if (regularSize > INT32_MAX || DecoderRefusal(file) != nullptr) {
        return false;
    }
    std::rewind(file);
    const auto size = static_cast<std::size_t>(regularSize);
    std::unique_ptr<std::uint8_t[]> whole = ReadWholeFile(input, size, {});
    auto rows = std::make_unique<JpegRows>();
    if (!whole || !rows->Open(whole.get(), size) || (sequentialOnly && rows->Progressive())) {
        return false;
    }
    jpegBytes = std::move(whole);
    jpeg = std::move(rows);
    return true;
}

bool ImageRowsFile::Decode(ImageRowSink& rows, const std::function<void()>& poll) const
{
    return jpeg ? jpeg->Decode(rows, poll) : png->Decode(rows);
}

std::int32_t ImageRowsFile::Width() const
{
    return jpeg ? jpeg->Width() : png->Width();
}

std::int32_t ImageRowsFile::Height() const
{
    return jpeg ? jpeg->Height() : png->Height();
}

std::int32_t ImageRowsFile::Components() const
{
    return jpeg ? jpeg->Components() : png->Components();
}

bool ImageRowsFile::SequentialJpeg() const
{
    return jpeg && !jpeg->Progressive();
}

std::string DecodeFailureReason()
{
    return failureReason.empty() ? "unknown reason" : failureReason;
}

int DecodeFailureSystemError()
{
    return failureSystemError;
}

bool DecodeFailureCutShort()
{
    return failureCutShort;
}

void FreeDecodedImage(std::uint8_t* pixels)
{
    ReleaseImageMemory(pixels);
}

namespace {

#if VELKAMO_HAVE_LIBDEFLATE || VELKAMO_HAVE_ZLIB
// PngWriter counts in size_t and needs no limit of its own. The tool keeps
// the one the codec's writer has with a library compressor, whose buffer
// sizes are ints: the filtered image (each row one filter byte longer) and
// the file's framing within an int.
constexpr std::int64_t kMaxFilteredBytes = INT32_MAX - 64;
#else
// Every row is written with the Sub filter (each byte minus the byte one pixel
// to its left) instead of the encoder trying all five filters on every row and
// keeping the one that looks smallest: a fifth of the filtering work, and the
// compressed file comes out about as small. Decoded pixels are the same
// either way.
[[maybe_unused]] const bool kRowFilterFixed = (stbi_write_force_png_filter = 1, true);

// The encoder's write callback: hands the bytes to the output file, which
// remembers any failure for Commit.
void WriteToOutputFile(void* context, void* data, int size)
{
    static_cast<OutputFile*>(context)->Write(data, static_cast<std::size_t>(size));
}

// The encoder sizes its buffers in int: the filtered image and the file
// around the compressed stream. Its compressor also doubles an int-sized
// buffer as its output grows, and that output can be an eighth larger than
// its input. A larger image is not saved rather than overflowing those sizes.
constexpr std::int64_t kMaxFilteredBytes = (std::int64_t{1} << 30) * 4 / 5;
#endif

}  // namespace

bool PngFitsTheEncoder(std::int32_t width, std::int32_t height, std::int32_t components)
{
    const std::int64_t filtered = (std::int64_t{width} * components + 1) * height;
    return width > 0 && height > 0 && filtered <= kMaxFilteredBytes;
}

namespace {

// A save through an OutputFile at `path`, by EncodePng and EncodePngRows
// alike: the file is kept when `write` fills it and returns true, and
// otherwise removed, with the error number of the call that failed.
template <class Write>
bool SaveThrough(const std::string& path, const std::function<void()>& betweenBlocks, int* systemError,
                 const Write& write)
{
    OutputFile file(path, betweenBlocks);
    const bool saved = file.Open() && write(file) && file.Commit();
    if (!saved && systemError != nullptr) {
        *systemError = file.SystemError();
    }
    return saved;
}

}  // namespace

bool EncodePng(const std::string& path, std::int32_t width, std::int32_t height, std::int32_t components,
               const std::uint8_t* pixels, const std::function<void()>& betweenBlocks, int* systemError)
{
    if (systemError != nullptr) {
        *systemError = 0;
    }
    if (!PngFitsTheEncoder(width, height, components)) {
        return false;
    }
#if VELKAMO_HAVE_LIBDEFLATE || VELKAMO_HAVE_ZLIB
    // The writer hands the file one chunk of the stream at a time.
    return SaveThrough(path, betweenBlocks, systemError,
                       [&](OutputFile& file) { return WritePng(file, width, height, components, pixels); });
#else
    // The codec's writer holds its own buffers, which an exception thrown
    // from its write callback would leave behind: it is asked once before.
    if (betweenBlocks) {
        betweenBlocks();
    }
    return SaveThrough(path, {}, systemError, [&](OutputFile& file) {
        return stbi_write_png_to_func(WriteToOutputFile, &file, width, height, components, pixels,
                                      width * components) != 0;
    });
#endif
}

bool PngSavesRowByRow()
{
    return PngWriterAvailable();
}

bool EncodePngRows(const std::string& path, std::int32_t width, std::int32_t height, std::int32_t components,
                   const std::function<bool(ImageRowSink&)>& rows, const std::function<void()>& betweenBlocks,
                   int* systemError)
{
    if (systemError != nullptr) {
        *systemError = 0;
    }
    if (!PngSavesRowByRow() || !PngFitsTheEncoder(width, height, components)) {
        return false;
    }
    // The rows must be the image that was announced, every one of them.
    class CheckedRows final : public ImageRowSink {
    public:
        CheckedRows(PngRowWriter& writer, std::int32_t width, std::int32_t height, std::int32_t components)
            : writer(writer), width(width), height(height), components(components)
        {
        }
        bool Start(std::int32_t w, std::int32_t h, std::int32_t c) override
        {
            return w == width && h == height && c == components && writer.Start(w, h, c);
        }
        bool Row(const std::uint8_t* pixels) override { return writer.Row(pixels); }

    private:
        PngRowWriter& writer;
        const std::int32_t width;
        const std::int32_t height;
        const std::int32_t components;
    };
    return SaveThrough(path, betweenBlocks, systemError, [&](OutputFile& file) {
        PngRowWriter writer(file);
        CheckedRows checked(writer, width, height, components);
        return rows(checked) && writer.Done();
    });
}
