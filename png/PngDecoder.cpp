#include "PngDecoder.h"

#include "Adam7.h"
#include "Adam7RowStore.h"
#include "ImageMemory.h"
#include "PngUnfilter.h"
#include "ZlibInflate.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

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
    bool interlaced = false;  // Adam7

    // A row's bytes before a palette is applied.
    std::size_t RowBytes() const { return std::size_t{width} * static_cast<std::size_t>(channels); }

    // What the image data inflates to: the rows (of all seven passes when
    // interlaced), each with its filter byte.
    std::uint64_t InflatedSize() const
    {
        return interlaced ? Adam7InflatedSize(width, height, channels)
                          : (std::uint64_t{RowBytes()} + 1) * std::uint64_t{height};
    }
};

// The IHDR chunk right after the signature: 8-bit channels, interlaced or
// not, a colour type the codec library reads, within the size it accepts
// (it gives "too large" beyond it).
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
        depth != 8 || data[10] != 0 || data[11] != 0 || data[12] > 1) {
        return false;
    }
    header.interlaced = data[12] == 1;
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

// A file the decoder takes, read as far as its image data: the header, the
// chunks, and the compressed stream in one piece.
struct ImageData {
    Header header;
    Chunks chunks;
    int outComponents = 0;
    const std::uint8_t* stream = nullptr;
    Block gathered;  // the stream when it had to be copied out
};

// Reads the header and the chunks and finds the stream: the one IDAT's data
// where it lies, the data of several moved together in the owned bytes (each
// part moves towards the start, past chunks already walked), or else copied
// out. False to decline.
bool FindImageData(const std::uint8_t* bytes, std::size_t size, std::uint8_t* owned, ImageData& data)
{
    if (!ReadHeader(bytes, size, data.header) || !WalkChunks(bytes, size, data.header, data.chunks)) {
        return false;
    }
    const Chunks& chunks = data.chunks;
    data.outComponents = !data.header.palette ? data.header.channels : chunks.alpha != nullptr ? 4 : 3;
    data.stream = bytes + chunks.firstImageData;
    if (chunks.imageDataParts > 1) {
        if (owned != nullptr) {
            GatherImageData(bytes, chunks.firstImageData, owned + chunks.firstImageData);
        } else {
            data.gathered.reset(static_cast<std::uint8_t*>(std::malloc(chunks.imageDataSize)));
            if (!data.gathered) {
                return false;
            }
            GatherImageData(bytes, chunks.firstImageData, data.gathered.get());
            data.stream = data.gathered.get();
        }
    }
    return true;
}

// The inflated stream's bytes cut into rows as they come: the rows of each
// Adam7 pass in turn when the file is interlaced, the image's rows when it
// is not. Each row's filter is undone where Destination says, or else into
// the one of two row buffers that does not hold the row above in its pass
// (a pass's first row has none), and the row handed to Unfiltered. After a filter type above 4 the stream
// is still inflated to its end, so that the decode fails for the reason
// that the whole image's decode gives, but no more rows are handed on.
class PassRows : public InflateSink {
public:
    explicit PassRows(const Header& header) : channels(header.channels)
    {
        if (!header.interlaced) {
            passes[passCount++] = {0, header.width, header.height, header.RowBytes()};
        } else {
            for (int pass = 0; pass < kAdam7Passes; ++pass) {
                const Adam7Pass size = Adam7PassOf(pass, header.width, header.height);
                if (!size.Empty()) {
                    passes[passCount++] = {pass, size.width, size.height,
                                           std::size_t{size.width} * static_cast<std::size_t>(channels)};
                }
            }
        }
        std::size_t mostRowBytes = 0;
        for (int i = 0; i < passCount; ++i) {
            mostRowBytes = std::max(mostRowBytes, passes[i].rowBytes);
        }
        filtered.resize(mostRowBytes + 1);
        unfiltered.resize(2 * mostRowBytes + kImageRowSlack);
    }

    bool Take(const std::uint8_t* bytes, std::size_t size) override
    {
        while (size > 0) {
            if (current == passCount) {
                return false;  // more bytes than the rows hold
            }
            // A whole row in what has come is unfiltered where it lies; only
            // a row cut between two calls is gathered first.
            const std::size_t rowSize = passes[current].rowBytes + 1;
            if (filledBytes == 0 && size >= rowSize) {
                if (!RowDone(bytes)) {
                    return false;
                }
                bytes += rowSize;
                size -= rowSize;
                continue;
            }
            const std::size_t part = std::min(size, rowSize - filledBytes);
            std::memcpy(filtered.data() + filledBytes, bytes, part);
            filledBytes += part;
            bytes += part;
            size -= part;
            if (filledBytes == rowSize && !RowDone(filtered.data())) {
                return false;
            }
        }
        return true;
    }

    bool BadFilter() const { return badFilter; }

protected:
    ~PassRows() = default;

    // Where row `row` of Adam7 pass `pass` (pass 0 and the image's row when
    // the file is not interlaced) is to be unfiltered, followed by at least 4
    // bytes that may be read, and where the pass's rows stay until the next
    // one is unfiltered; null for a row buffer of this class's.
    virtual std::uint8_t* Destination(int /*pass*/, std::uint32_t /*row*/) { return nullptr; }

    // That row unfiltered: `width` pixels at `pixels` (its Destination, or a
    // row buffer with kImageRowSlack bytes after it that may be read). False
    // to stop the inflate.
    virtual bool Unfiltered(int pass, std::uint32_t row, std::uint32_t width, const std::uint8_t* pixels) = 0;

private:
    struct Pass {
        int pass;
        std::uint32_t width, height;
        std::size_t rowBytes;
    };

    // The row whose filtered bytes (filter type first) are at `filteredRow`.
    // False only when Unfiltered stops the inflate.
    bool RowDone(const std::uint8_t* filteredRow)
    {
        filledBytes = 0;
        const Pass& pass = passes[current];
        const std::uint32_t r = row;
        if (++row == pass.height) {
            row = 0;
            ++current;
        }
        if (badFilter) {
            return true;
        }
        // Without a destination, row r goes to the first buffer when r is
        // even; the other holds the row above.
        std::uint8_t* out = Destination(pass.pass, r);
        if (out == nullptr) {
            out = unfiltered.data() + (r % 2) * pass.rowBytes;
        }
        const std::uint8_t* up = r == 0 ? nullptr : above;
        if (!UnfilterOneRow(filteredRow, out, up, pass.rowBytes, channels)) {
            badFilter = true;
            return true;
        }
        above = out;
        return Unfiltered(pass.pass, r, pass.width, out);
    }

    const int channels;
    Pass passes[kAdam7Passes] = {};
    int passCount = 0;
    std::vector<std::uint8_t> filtered;    // the row coming in, its filter byte first
    std::vector<std::uint8_t> unfiltered;  // two rows of the widest pass and the slack
    const std::uint8_t* above = nullptr;   // the pass's row before the one coming in
    std::size_t filledBytes = 0;
    int current = 0;        // the pass of the row coming in, an index into passes
    std::uint32_t row = 0;  // and its row in that pass
    bool badFilter = false;
};

// An interlaced file's passes put in place in the whole image, `channels`
// bytes a pixel, as they come. The first five passes make up the image's
// even rows' even columns, a quarter image whose rows are kept in the odd
// rows of the image (each in the one below the even row it belongs to, the
// last in a row of its own when the image's height is odd), which only the
// last pass writes: the fifth pass's rows, each a whole odd row of the
// quarter, are unfiltered right there, the four passes before it put their
// pixels in place in it. Each row of the sixth pass, an even row's odd
// columns, is then interleaved with the quarter's row into the image's row;
// and the last pass's rows, each an odd row whole, are unfiltered right into
// the image, the row above in the pass two rows up. So the pixels of the
// passes that lie apart land in a quarter of the memory, and each even row
// is written once, in order. An image one pixel wide has no sixth pass: its
// quarter's rows are its even rows themselves.
class PassesInPlace final : public PassRows {
public:
    // `image` is followed by at least 4 bytes that may be read.
    PassesInPlace(const Header& header, std::uint8_t* image)
        : PassRows(header), image(image), rowBytes(header.RowBytes()), channels(header.channels),
          width(header.width), height(header.height)
    {
        if (width > 1 && height % 2 != 0) {
            lastQuarterRow.resize(QuarterRowBytes() + kImageRowSlack);
        }
    }

private:
    std::size_t QuarterRowBytes() const { return std::size_t{(width + 1) / 2} * static_cast<std::size_t>(channels); }

    // Where the quarter image's row `row` (the image's row 2 × `row`'s even
    // columns) is kept.
    std::uint8_t* QuarterRow(std::uint32_t row)
    {
        const std::size_t below = 2 * std::size_t{row} + 1;
        if (width == 1) {
            return image + (below - 1) * rowBytes;
        }
        return below < height ? image + below * rowBytes : lastQuarterRow.data();
    }

    std::uint8_t* Destination(int pass, std::uint32_t row) override
    {
        if (pass == 4) {
            return QuarterRow(2 * row + 1);
        }
        return pass + 1 == kAdam7Passes ? image + (2 * std::size_t{row} + 1) * rowBytes : nullptr;
    }

    bool Unfiltered(int pass, std::uint32_t row, std::uint32_t count, const std::uint8_t* pixels) override
    {
        const Adam7Step& step = kAdam7[pass];
        if (pass < 4) {
            // In the quarter every step is half as long; the fourth pass's
            // pixels fill its odd columns, after the others' even ones.
            const std::uint32_t quarterRow = step.y / 2 + row * (step.dy / 2);
            PlaceAdam7Pixels(pixels, count, channels, step.dx / 2, pass != 3,
                             QuarterRow(quarterRow) + std::size_t{step.x / 2} * static_cast<std::size_t>(channels));
        } else if (pass == 5) {
            JoinColumnHalves(QuarterRow(row), pixels, static_cast<std::int32_t>(width), channels,
                             image + 2 * std::size_t{row} * rowBytes);
        }
        return true;
    }

    std::uint8_t* const image;
    const std::size_t rowBytes;
    const int channels;
    const std::uint32_t width;
    const std::uint32_t height;
    std::vector<std::uint8_t> lastQuarterRow;  // the quarter's last row when the height is odd, and the slack
};

// Both forms of DecodeCommonPng: `bytes` is read; `owned`, when not null,
// holds the same bytes, may be rearranged and is released once inflated.
// A file not interlaced is inflated whole and unfiltered in place; an
// interlaced one inflated row by row, each pass's rows put in place in the
// image as they come, so that the inflated passes are never held whole.
std::uint8_t* Decode(const std::uint8_t* bytes, std::size_t size, std::unique_ptr<std::uint8_t[]> owned,
                     std::int32_t& width, std::int32_t& height, std::int32_t& components, bool* indexWithoutEntry)
{
    if (indexWithoutEntry != nullptr) {
        *indexWithoutEntry = false;
    }
    ImageData data;
    if (!FindImageData(bytes, size, owned.get(), data)) {
        return nullptr;
    }
    const Header& header = data.header;
    const Chunks& chunks = data.chunks;
    const Palette palette(chunks);
    const int outComponents = data.outComponents;
    const std::uint8_t* stream = data.stream;
    Block& gathered = data.gathered;
    const std::size_t rowBytes = header.RowBytes();
    const std::size_t pixels = std::size_t{header.width} * header.height;
    const auto inflatedSize = static_cast<std::size_t>(header.InflatedSize());
    // An interlaced image's last row may be unfiltered in place, which reads
    // 4 bytes past it.
    Block image(static_cast<std::uint8_t*>(
        AllocateWrittenImageMemory(header.interlaced ? rowBytes * header.height + 4 : inflatedSize)));
    if (!image) {
        return nullptr;
    }
    if (header.interlaced) {
        PassesInPlace passes(header, image.get());
        if (!InflateZlibToSink(stream, chunks.imageDataSize, inflatedSize, passes) || passes.BadFilter()) {
            return nullptr;
        }
    } else if (!InflateZlibExactly(stream, chunks.imageDataSize, image.get(), inflatedSize)) {
        return nullptr;
    }
    gathered.reset();
    owned.reset();
    if (!header.interlaced && !UnfilterImage(image.get(), rowBytes, header.height, header.channels)) {
        return nullptr;
    }
    std::uint8_t* pixelBytes = nullptr;
    if (header.palette) {
        bool noEntry = false;
        pixelBytes = ApplyPalette(std::move(image), pixels, palette, outComponents, noEntry);
        if (indexWithoutEntry != nullptr) {
            *indexWithoutEntry = noEntry;
        }
    } else if (header.interlaced) {
        pixelBytes = image.release();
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

// The unfiltered rows made into the image's rows and handed on, a palette's
// indices replaced by their entries. A file not interlaced gives its rows in
// order. An interlaced one keeps the rows of the first six passes, which
// hold only the even rows, until the last pass: each of its rows is an odd
// row whole, which goes out after the even row above it, put together from
// the kept rows; the even rows left (below the last odd one) go out in
// Finish. For a sink that takes rows in any order only the first five
// passes are kept: each row of the sixth, an even row's odd columns, goes
// out at once with the even columns put together from them, and each row of
// the last pass as it comes.
class RowMaker final : public PassRows {
public:
    RowMaker(const ImageData& data, ImageRowSink& rows)
        : PassRows(data.header), header(data.header), palette(data.chunks), outComponents(data.outComponents),
          rows(rows), rowBytes(header.RowBytes()), anyOrder(header.interlaced && rows.TakesRowsInAnyOrder()),
          coloured(header.palette ? 2 * (std::size_t{header.width} * static_cast<std::size_t>(outComponents) + kImageRowSlack)
                                  : 0)
    {
        if (header.interlaced) {
            kept = std::make_unique<Adam7RowStore>(header.width, header.height, header.channels, anyOrder ? 5 : 6);
            evenRow.resize(rowBytes + kImageRowSlack);
        }
    }

    // Hands on the even rows that no odd row has sent, once the stream was
    // inflated without a fault. False when the sink refuses.
    bool Finish()
    {
        if (!header.interlaced) {
            return true;
        }
        for (std::uint32_t even = evenSent; even < EvenRows(); ++even) {
            if (anyOrder ? !PutAt(2 * even, kept->QuarterRow(even), nullptr) : !PutEven(even)) {
                return false;
            }
        }
        evenSent = EvenRows();
        return true;
    }

    // What DecodeCommonPng would have found once the whole stream was
    // inflated: a filter type above 4 first, then a palette index without
    // an entry.
    bool IndexWithoutEntry() const { return !BadFilter() && indexWithoutEntry; }

private:
    std::uint32_t EvenRows() const { return (header.height + 1) / 2; }

    bool Unfiltered(int pass, std::uint32_t row, std::uint32_t, const std::uint8_t* pixels) override
    {
        if (!header.interlaced) {
            return Put(pixels);
        }
        if (anyOrder) {
            if (pass < 5) {
                return kept->Keep(pass, row, pixels);
            }
            if (pass == 5) {
                evenSent = row + 1;
                return PutAt(2 * row, kept->QuarterRow(row), pixels);
            }
            return PutAt(2 * row + 1, pixels, nullptr);
        }
        if (pass + 1 < kAdam7Passes) {
            return kept->Keep(pass, row, pixels);
        }
        // Row 2 * row + 1, after row 2 * row.
        evenSent = row + 1;
        return PutEven(row) && Put(pixels);
    }

    // The image's row 2 * `even`, put together from the kept rows.
    bool PutEven(std::uint32_t even)
    {
        if (indexWithoutEntry) {
            return true;
        }
        kept->EvenRow(even, evenRow.data());
        return Put(evenRow.data());
    }

    // `count` pixels of indices replaced by their entries, into `out`; false
    // (and noted) at an index without an entry.
    bool Colour(const std::uint8_t* indices, std::size_t count, std::uint8_t* out)
    {
        const auto pixelBytes = static_cast<std::size_t>(outComponents);
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint32_t index = indices[i];
            if (index >= palette.size) {
                indexWithoutEntry = true;
                return false;
            }
            std::memcpy(out + i * pixelBytes, palette.colours + 4 * index, pixelBytes);
        }
        return true;
    }

    // One row of the image before its palette is applied, followed by
    // kImageRowSlack bytes that may be read. Once an index without an entry
    // was found no more rows go out.
    bool Put(const std::uint8_t* row)
    {
        if (indexWithoutEntry) {
            return true;
        }
        if (!header.palette) {
            return rows.Row(row);
        }
        return !Colour(row, header.width, coloured.data()) || rows.Row(coloured.data());
    }

    // Row `y` for a sink that takes rows in any order, whole or as its even
    // and odd columns (RowAt), before its palette is applied.
    bool PutAt(std::uint32_t y, const std::uint8_t* pixels, const std::uint8_t* oddColumns)
    {
        if (indexWithoutEntry) {
            return true;
        }
        const auto at = static_cast<std::int32_t>(y);
        if (!header.palette) {
            return rows.RowAt(at, pixels, oddColumns);
        }
        const std::size_t evenCount = oddColumns != nullptr ? (header.width + 1) / 2 : header.width;
        std::uint8_t* const second = coloured.data() + coloured.size() / 2;
        if (!Colour(pixels, evenCount, coloured.data()) ||
            (oddColumns != nullptr && !Colour(oddColumns, header.width / 2, second))) {
            return true;
        }
        return rows.RowAt(at, coloured.data(), oddColumns != nullptr ? second : nullptr);
    }

    const Header& header;
    const Palette palette;
    const int outComponents;
    ImageRowSink& rows;
    const std::size_t rowBytes;          // a row's bytes before a palette is applied
    const bool anyOrder;                 // an interlaced image for a sink that takes rows in any order
    std::vector<std::uint8_t> coloured;  // a paletted row's entries (or two halves') and the slack
    std::unique_ptr<Adam7RowStore> kept;  // an interlaced image's first six passes (five in any order)
    std::vector<std::uint8_t> evenRow;    // an even row put together, and the slack
    std::uint32_t evenSent = 0;           // even rows handed on
    bool indexWithoutEntry = false;
};

}  // namespace

namespace {

// Inflates the found stream into rows; DecodeCommonPngRows and every decode
// of a CommonPngRows go through it.
bool DecodeFoundRows(const ImageData& data, ImageRowSink& rows, bool* indexWithoutEntry)
{
    if (indexWithoutEntry != nullptr) {
        *indexWithoutEntry = false;
    }
    if (!rows.Start(static_cast<std::int32_t>(data.header.width), static_cast<std::int32_t>(data.header.height),
                    data.outComponents)) {
        return false;
    }
    RowMaker maker(data, rows);
    const bool inflated = InflateZlibToSink(data.stream, data.chunks.imageDataSize,
                                            static_cast<std::size_t>(data.header.InflatedSize()), maker) &&
                          !maker.BadFilter();
    const bool finished = inflated && maker.Finish();
    if (indexWithoutEntry != nullptr) {
        *indexWithoutEntry = inflated && maker.IndexWithoutEntry();
    }
    return finished && !maker.IndexWithoutEntry();
}

}  // namespace

struct CommonPngRows::Found {
    ImageData data;
};

CommonPngRows::CommonPngRows() = default;
CommonPngRows::~CommonPngRows() = default;

bool CommonPngRows::Open(std::unique_ptr<std::uint8_t[]> fileBytes, std::size_t size)
{
    found.reset();
    bytes.reset();
    auto walked = std::make_unique<Found>();
    if (!FindImageData(fileBytes.get(), size, fileBytes.get(), walked->data)) {
        return false;
    }
    bytes = std::move(fileBytes);
    found = std::move(walked);
    return true;
}

bool CommonPngRows::Decode(ImageRowSink& rows, bool* indexWithoutEntry) const
{
    if (!found) {
        if (indexWithoutEntry != nullptr) {
            *indexWithoutEntry = false;
        }
        return false;
    }
    return DecodeFoundRows(found->data, rows, indexWithoutEntry);
}

std::int32_t CommonPngRows::Width() const
{
    return found ? static_cast<std::int32_t>(found->data.header.width) : 0;
}

std::int32_t CommonPngRows::Height() const
{
    return found ? static_cast<std::int32_t>(found->data.header.height) : 0;
}

std::int32_t CommonPngRows::Components() const
{
    return found ? found->data.outComponents : 0;
}

bool DecodeCommonPngRows(const std::uint8_t* bytes, std::size_t size, ImageRowSink& rows, bool* indexWithoutEntry)
{
    if (indexWithoutEntry != nullptr) {
        *indexWithoutEntry = false;
    }
    ImageData data;
    return FindImageData(bytes, size, nullptr, data) && DecodeFoundRows(data, rows, indexWithoutEntry);
}

bool DecodeCommonPngRows(std::unique_ptr<std::uint8_t[]> bytes, std::size_t size, ImageRowSink& rows,
                         bool* indexWithoutEntry)
{
    // A file that Open declines decodes to false, as before an Open.
    CommonPngRows file;
    file.Open(std::move(bytes), size);
    return file.Decode(rows, indexWithoutEntry);
}

bool MayBeCommonPng(const std::uint8_t* start, std::size_t size)
{
    Header header;
    return ReadHeader(start, size, header);
}

std::uint64_t CommonPngInflatedSize(const std::uint8_t* start, std::size_t size)
{
    Header header;
    if (!ReadHeader(start, size, header)) {
        return 0;
    }
    return header.InflatedSize();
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
