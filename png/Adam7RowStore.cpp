#include "Adam7RowStore.h"

#include "Adam7.h"
#include "ImageMemory.h"
#include "ImageRows.h"
#include "RowStore.h"

#include <algorithm>
#include <cstring>

namespace {

// The blocks the rows are kept in grow from the first to the largest, each
// twice the one before: a drawing takes one or two, a picture kept plain
// (about half its image) few, the larger of which the image memory keeps
// for the next image's.
constexpr std::size_t kFirstBlockBytes = std::size_t{1} << 20;
constexpr std::size_t kLargestBlockBytes = std::size_t{32} << 20;

// The bytes after each row that a reader of it may read.
constexpr std::size_t kRowSlack = 8;

// After this many rows of a pass kept plain, only every kRetry-th row is
// tried compactly: a picture without flat areas costs the search no more.
constexpr int kPlainRun = 8;
constexpr int kRetry = 16;

}  // namespace

Adam7RowStore::Adam7RowStore(std::uint32_t width, std::uint32_t height, int channels, int passesKept)
    : channels(channels), width(width), quarterWidth((width + 1) / 2)
{
    std::size_t mostRowBytes = 0;
    for (int pass = 0; pass < passesKept; ++pass) {
        const Adam7Pass size = Adam7PassOf(pass, width, height);
        if (!size.Empty()) {
            passes[pass].width = size.width;
            passes[pass].rowBytes = std::size_t{size.width} * static_cast<std::size_t>(channels);
            passes[pass].rows.resize(size.height);
            mostRowBytes = std::max(mostRowBytes, passes[pass].rowBytes);
            plainBytes += passes[pass].rowBytes * size.height;
        }
    }
    // A row of the quarter image, of its eighth, two of passes, and the
    // sixth pass's, each with the slack that the interleave and the
    // decoder's rows have.
    scratchBytes = std::size_t{quarterWidth} * static_cast<std::size_t>(channels) + kRowSlack;
    scratch.resize(5 * scratchBytes);
}

Adam7RowStore::~Adam7RowStore() = default;

void Adam7RowStore::Release::operator()(std::uint8_t* block) const
{
    ReleaseImageMemory(block);
}

std::uint8_t* Adam7RowStore::Room(std::size_t size)
{
    if (blockLeft < size) {
        // No larger than what is left of the passes' rows kept plain, which
        // is all a small image takes.
        const std::size_t grown = std::min(kFirstBlockBytes << std::min<std::size_t>(blocks.size(), 5), kLargestBlockBytes);
        const std::size_t blockBytes = std::max(std::min(grown, plainBytes - used), size);
        // Each row kept plain is read from where it is kept, and may be read
        // a word past its end.
        std::unique_ptr<std::uint8_t, Release> block(
            static_cast<std::uint8_t*>(AllocateWrittenImageMemory(blockBytes + kRowSlack)));
        if (!block) {
            return nullptr;
        }
        blockAt = block.get();
        blockLeft = blockBytes;
        blocks.push_back(std::move(block));
    }
    return blockAt;
}

bool Adam7RowStore::Keep(int pass, std::uint32_t row, const std::uint8_t* pixels)
{
    Pass& kept = passes[pass];
    const bool tryCompact = kept.plainRun < kPlainRun || row % kRetry == 0;
    // Kept compactly as the row store keeps rows, which may take up to
    // twice the row and a little more before it is known to be smaller.
    std::uint8_t* room = Room(tryCompact ? 2 * kept.rowBytes + 16 : kept.rowBytes);
    if (room == nullptr) {
        return false;
    }
    std::size_t size = tryCompact ? CompactRow(pixels, kept.rowBytes, static_cast<std::size_t>(channels), room) : 0;
    // A row that keeps less well than in half its bytes is kept plain,
    // where it costs nothing to put together again.
    const bool plain = !tryCompact || size >= kept.rowBytes / 2;
    if (plain) {
        std::memcpy(room, pixels, kept.rowBytes);
        size = kept.rowBytes;
    }
    kept.plainRun = plain ? kept.plainRun + 1 : 0;
    kept.rows[row] = {room, plain};
    blockAt += size;
    blockLeft -= size;
    used += size;
    return true;
}

const std::uint8_t* Adam7RowStore::PassRow(int pass, std::uint32_t row, std::uint8_t* scratch) const
{
    const Pass& kept = passes[pass];
    if (kept.width == 0 || row >= kept.rows.size()) {
        return nullptr;
    }
    const Kept& bytes = kept.rows[row];
    if (bytes.plain) {
        return bytes.bytes;
    }
    ExpandRow(bytes.bytes, kept.rowBytes, static_cast<std::size_t>(channels), scratch);
    return scratch;
}

std::uint8_t* Adam7RowStore::Scratch(int which)
{
    return scratch.data() + static_cast<std::size_t>(which) * scratchBytes;
}

const std::uint8_t* Adam7RowStore::QuarterRow(std::uint32_t row)
{
    // The quarter's odd rows are the fifth pass's; its even rows the fourth
    // pass's pixels between those of an eighth image, whose odd rows are
    // the third pass's and even ones the first two passes' pixels.
    std::uint8_t* const quarter = Scratch(0);
    if (row % 2 != 0) {
        return PassRow(4, row / 2, quarter);
    }
    const std::uint32_t eighthRow = row / 2;
    const std::uint8_t* eighth = nullptr;
    if (eighthRow % 2 != 0) {
        eighth = PassRow(2, eighthRow / 2, Scratch(1));
    } else {
        const std::uint8_t* first = PassRow(0, eighthRow / 2, Scratch(1));
        const std::uint8_t* second = PassRow(1, eighthRow / 2, Scratch(2));
        std::uint8_t* const joined = Scratch(3);
        JoinColumnHalves(first, second, static_cast<std::int32_t>((quarterWidth + 1) / 2), channels, joined);
        eighth = joined;
    }
    const std::uint8_t* fourth = PassRow(3, eighthRow, Scratch(2));
    JoinColumnHalves(eighth, fourth, static_cast<std::int32_t>(quarterWidth), channels, quarter);
    return quarter;
}

void Adam7RowStore::EvenRow(std::uint32_t even, std::uint8_t* out)
{
    EvenRow(even, PassRow(5, even, Scratch(4)), out);
}

void Adam7RowStore::EvenRow(std::uint32_t even, const std::uint8_t* sixthPass, std::uint8_t* out)
{
    JoinColumnHalves(QuarterRow(even), sixthPass, static_cast<std::int32_t>(width), channels, out);
}
