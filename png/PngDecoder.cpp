#include "PngDecoder.h"

#include "ImageMemory.h"
#include "PngUnfilter.h"
#include "ZlibInflate.h"

#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::size_t kHeaderEnd = 8 + 8 + 13 + 4;  // signature, IHDR chunk

constexpr std::uint32_t ChunkType(const char (&name)[5])
{
    return (static_cast<std::uint32_t>(static_cast<unsigned char>(name[0])) << 24) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(name[1])) << 16) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(name[2])) << 8) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(name[3]));
}

// A chunk whose type has this bit clear (an upper-case first letter) is
// critical: one the codec library does not know makes it refuse the file.
constexpr std::uint32_t kAncillaryBit = 1u << 29;

std::uint32_t BigEndian32(const std::uint8_t* bytes)
{
    return (static_cast<std::uint32_t>(bytes[0]) << 24) | (static_cast<std::uint32_t>(bytes[1]) << 16) |
           (static_cast<std::uint32_t>(bytes[2]) << 8) | static_cast<std::uint32_t>(bytes[3]);
}

struct FreeBlock {
    void operator()(std::uint8_t* block) const { std::free(block); }
};
using Block = std::unique_ptr<std::uint8_t, FreeBlock>;

// What the header declares, for a kind the decoder takes.
struct Header {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int channels = 0;  // bytes a pixel before a palette is applied
    bool palette = false;
};

// The IHDR chunk right after the signature: 8-bit channels, not interlaced,
// a colour type the codec library reads, within the size it accepts (it
// gives "too large" beyond it).
bool ReadHeader(const std::uint8_t* bytes, std::size_t size, Header& header)
{
    if (size < kHeaderEnd || std::memcmp(bytes, kSignature, sizeof kSignature) != 0 ||
        BigEndian32(bytes + 8) != 13 || BigEndian32(bytes + 12) != ChunkType("IHDR")) {
        return false;
    }
    const std::uint8_t* data = bytes + 16;
    header.width = BigEndian32(data);
    header.height = BigEndian32(data + 4);
    const unsigned depth = data[8];
    const unsigned colour = data[9];
    if (header.width == 0 || header.height == 0 || header.width > (1u << 24) || header.height > (1u << 24) ||
        depth != 8 || data[10] != 0 || data[11] != 0 || data[12] != 0) {
        return false;
    }
    switch (colour) {
    case 0: header.channels = 1; break;
    case 2: header.channels = 3; break;
    case 3: header.channels = 1; header.palette = true; break;
    case 4: header.channels = 2; break;
    case 6: header.channels = 4; break;
    default: return false;
    }
    const std::uint32_t limitChannels = header.palette ? 4u : static_cast<std::uint32_t>(header.channels);
    return (1u << 30) / header.width / limitChannels >= header.height;
}

// The chunks after IHDR up to IEND, as far as the decoder needs them.
struct Chunks {
    const std::uint8_t* palette = nullptr;  // PLTE's entries, 3 bytes each
    std::uint32_t paletteSize = 0;
    const std::uint8_t* alpha = nullptr;    // tRNS's alpha for the first entries
    std::uint32_t alphaSize = 0;
    std::size_t imageDataSize = 0;          // all IDAT chunks' data together
    std::size_t imageDataParts = 0;         // IDAT chunks with data
    std::size_t firstImageData = 0;         // where the first of them starts
};

// Walks the chunks from IHDR's end to IEND. False, to decline, on any chunk
// that is not all in the bytes, or that the codec library would refuse or
// treat in a way the decoder does not: a second IHDR, CgBI, an unknown
// critical chunk, a second PLTE or tRNS, a PLTE of a length it refuses,
// transparency that is not a palette's (it adds an alpha channel) or that
// comes after image data, image data before a palette's PLTE, no image data.
bool WalkChunks(const std::uint8_t* bytes, std::size_t size, const Header& header, Chunks& chunks)
{
    bool plte = false;
    bool imageData = false;
    for (std::size_t at = kHeaderEnd;;) {
        if (size - at < 12) {
            return false;
        }
        const std::uint32_t length = BigEndian32(bytes + at);
        const std::uint32_t type = BigEndian32(bytes + at + 4);
        const std::uint8_t* data = bytes + at + 8;
        if (length > size - at - 12) {
            return false;
        }
        if (type == ChunkType("IEND")) {
            return chunks.imageDataSize > 0;
        }
        if (type == ChunkType("PLTE")) {
            if (plte || length > 256 * 3 || length % 3 != 0) {
                return false;
            }
            plte = true;
            chunks.palette = data;
            chunks.paletteSize = length / 3;
        } else if (type == ChunkType("tRNS")) {
            if (chunks.alpha != nullptr || imageData || !header.palette || chunks.paletteSize == 0 ||
                length > chunks.paletteSize) {
                return false;
            }
            chunks.alpha = data;
            chunks.alphaSize = length;
        } else if (type == ChunkType("IDAT")) {
            if (header.palette && chunks.paletteSize == 0) {
                return false;
            }
            imageData = true;
            if (length > 0 && chunks.imageDataParts++ == 0) {
                chunks.firstImageData = at + 8;
            }
            chunks.imageDataSize += length;
        } else if ((type & kAncillaryBit) == 0) {
            return false;  // IHDR again, CgBI, or a critical chunk the library does not know
        }
        at += 12 + std::size_t{length};
    }
}

// Copies the IDAT chunks' data, in order, to `out`; `bytes` were walked.
void GatherImageData(const std::uint8_t* bytes, std::size_t firstImageData, std::uint8_t* out)
{
    for (std::size_t at = firstImageData - 8;;) {
        const std::uint32_t length = BigEndian32(bytes + at);
        const std::uint32_t type = BigEndian32(bytes + at + 4);
        if (type == ChunkType("IEND")) {
            return;
        }
        if (type == ChunkType("IDAT")) {
            std::memmove(out, bytes + at + 8, length);
            out += length;
        }
        at += 12 + std::size_t{length};
    }
}

// The palette's entries as the pixels take them: red, green, blue and
// alpha (255 where tRNS gives none).
struct Palette {
    std::uint8_t colours[256 * 4];
    std::uint32_t size = 0;

    explicit Palette(const Chunks& chunks) : size(chunks.paletteSize)
    {
        for (std::uint32_t i = 0; i < size; ++i) {
            std::memcpy(colours + 4 * i, chunks.palette + 3 * i, 3);
            colours[4 * i + 3] = i < chunks.alphaSize ? chunks.alpha[i] : 255;
        }
    }
};

// Replaces each palette index by its entry (`components` bytes of it), the
// block growing to hold them. Null when an index has no entry (and
// `indexWithoutEntry` set): the codec library would read whatever its
// palette's memory held there.
std::uint8_t* ApplyPalette(Block indices, std::size_t pixels, const Palette& palette, int components,
                           bool& indexWithoutEntry)
{
    const auto pixelBytes = static_cast<std::size_t>(components);
    void* grown = std::realloc(indices.get(), pixels * pixelBytes);
    if (grown == nullptr) {
        return nullptr;
    }
    indices.release();
    Block image(static_cast<std::uint8_t*>(grown));
    // From the last pixel back, each index is read before its place is
    // overwritten.
    std::uint8_t* bytes = image.get();
    for (std::size_t i = pixels; i-- > 0;) {
        const std::uint32_t index = bytes[i];
        if (index >= palette.size) {
            indexWithoutEntry = true;
            return nullptr;
        }
        std::memcpy(bytes + i * pixelBytes, palette.colours + 4 * index, pixelBytes);
    }
    return image.release();
}

// Both forms of DecodeCommonPng: `bytes` is read; `owned`, when not null,
// holds the same bytes, may be rearranged and is released once inflated.
std::uint8_t* Decode(const std::uint8_t* bytes, std::size_t size, std::unique_ptr<std::uint8_t[]> owned,
                     std::int32_t& width, std::int32_t& height, std::int32_t& components, bool* indexWithoutEntry)
{
    if (indexWithoutEntry != nullptr) {
        *indexWithoutEntry = false;
    }
    Header header;
    Chunks chunks;
    if (!ReadHeader(bytes, size, header) || !WalkChunks(bytes, size, header, chunks)) {
        return nullptr;
    }
    const Palette palette(chunks);
    const int outComponents = !header.palette ? header.channels : chunks.alpha != nullptr ? 4 : 3;
    // The compressed stream: the one IDAT's data where it lies, the data of
    // several moved together in the owned bytes (each part moves towards the
    // start, past chunks already walked), or else copied out.
    const std::uint8_t* stream = bytes + chunks.firstImageData;
    Block gathered;
    if (chunks.imageDataParts > 1) {
        if (owned) {
            GatherImageData(bytes, chunks.firstImageData, owned.get() + chunks.firstImageData);
        } else {
            gathered.reset(static_cast<std::uint8_t*>(std::malloc(chunks.imageDataSize)));
            if (!gathered) {
                return nullptr;
            }
            GatherImageData(bytes, chunks.firstImageData, gathered.get());
            stream = gathered.get();
        }
    }
    const std::size_t rowBytes = std::size_t{header.width} * static_cast<std::size_t>(header.channels);
    const std::size_t pixels = std::size_t{header.width} * header.height;
    const std::size_t inflatedSize = (rowBytes + 1) * header.height;
    Block image(static_cast<std::uint8_t*>(AllocateWrittenImageMemory(inflatedSize)));
    if (!image || !InflateZlibExactly(stream, chunks.imageDataSize, image.get(), inflatedSize)) {
        return nullptr;
    }
    gathered.reset();
    owned.reset();
    if (!UnfilterImage(image.get(), rowBytes, header.height, header.channels)) {
        return nullptr;
    }
    std::uint8_t* pixelBytes = nullptr;
    if (header.palette) {
        bool noEntry = false;
        pixelBytes = ApplyPalette(std::move(image), pixels, palette, outComponents, noEntry);
        if (indexWithoutEntry != nullptr) {
            *indexWithoutEntry = noEntry;
        }
    } else {
        // Give back the filter bytes' room at the end.
        void* shrunk = std::realloc(image.get(), pixels * static_cast<std::size_t>(outComponents));
        pixelBytes = static_cast<std::uint8_t*>(shrunk != nullptr ? shrunk : image.get());
        image.release();
    }
    if (pixelBytes == nullptr) {
        return nullptr;
    }
    width = static_cast<std::int32_t>(header.width);
    height = static_cast<std::int32_t>(header.height);
    components = outComponents;
    return pixelBytes;
}

}  // namespace

bool MayBeCommonPng(const std::uint8_t* start, std::size_t size)
{
    Header header;
    return ReadHeader(start, size, header);
}

std::uint8_t* DecodeCommonPng(const std::uint8_t* bytes, std::size_t size, std::int32_t& width,
                              std::int32_t& height, std::int32_t& components, bool* indexWithoutEntry)
{
    return Decode(bytes, size, nullptr, width, height, components, indexWithoutEntry);
}

std::uint8_t* DecodeCommonPng(std::unique_ptr<std::uint8_t[]> bytes, std::size_t size, std::int32_t& width,
                              std::int32_t& height, std::int32_t& components, bool* indexWithoutEntry)
{
    const std::uint8_t* view = bytes.get();
    return Decode(view, size, std::move(bytes), width, height, components, indexWithoutEntry);
}
