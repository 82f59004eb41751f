// The rows of an interlaced image's first six passes, kept until the last
// pass: they hold only its even rows, which can go out only as the last
// pass brings the odd rows between them (or of its first five, until the
// sixth brings each even row's odd columns, for a reader that takes rows in
// any order). Each pass row is kept compactly, as RowStore keeps rows
// (literal bytes and repeats of the bytes one pixel to their left: a white
// or flat area, a stroke of one colour), where that takes less than half
// its bytes, as it does everywhere on a drawing, and plain otherwise, so
// that a picture without such areas holds about half its image and a
// drawing far less.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class Adam7RowStore {
public:
    // For an image of `width` × `height` pixels of `channels` bytes (1 to 4),
    // keeping the rows of its first `passesKept` passes (5 or 6).
    Adam7RowStore(std::uint32_t width, std::uint32_t height, int channels, int passesKept = 6);
    ~Adam7RowStore();
    Adam7RowStore(const Adam7RowStore&) = delete;
    Adam7RowStore& operator=(const Adam7RowStore&) = delete;

    // Keeps row `row` of pass `pass` (0 to 5, below `passesKept`, rows in
    // order): its unfiltered pixels. False when there is no memory for it.
    bool Keep(int pass, std::uint32_t row, const std::uint8_t* pixels);

    // Puts the image's row 2 × `even` together in `out` (the image's row
    // bytes) from the rows kept of every pass that has pixels in it, all of
    // which must have been kept (six passes). Each level of the passes
    // (first and second, third, fourth, fifth, sixth) is interleaved with the
    // rows it goes between, in order, a row at a time.
    void EvenRow(std::uint32_t even, std::uint8_t* out);

    // The same from the first five passes' rows kept and `sixthPass`, the
    // sixth pass's row `even` (null when the image is one pixel wide and
    // the pass has none).
    void EvenRow(std::uint32_t even, const std::uint8_t* sixthPass, std::uint8_t* out);

    // The image's even row 2 × `row`'s even columns ((width + 1) / 2 pixels,
    // the whole row when the image is one pixel wide), put together from the
    // first five passes' rows, all of which must have been kept; followed by
    // 8 bytes that may be read, and valid until the next call.
    const std::uint8_t* QuarterRow(std::uint32_t row);

    // The bytes the kept rows take.
    std::size_t Size() const { return used; }

private:
    struct Kept {
        const std::uint8_t* bytes = nullptr;
        bool plain = false;
    };
    struct Pass {
        std::uint32_t width = 0;
        std::size_t rowBytes = 0;
        std::vector<Kept> rows;
        int plainRun = 0;  // rows kept plain one after the other
    };

    struct Release {
        void operator()(std::uint8_t* block) const;
    };

    std::uint8_t* Room(std::size_t size);
    // Row `row` of `pass` as it was: where it is kept plain, or expanded into
    // `scratch`; null where the pass has no such row.
    const std::uint8_t* PassRow(int pass, std::uint32_t row, std::uint8_t* scratch) const;
    std::uint8_t* Scratch(int which);

    const int channels;
    const std::uint32_t width;
    const std::uint32_t quarterWidth;  // the even columns
    Pass passes[6];
    std::vector<std::unique_ptr<std::uint8_t, Release>> blocks;
    std::size_t blockLeft = 0;
    std::uint8_t* blockAt = nullptr;
    std::size_t used = 0;
    std::size_t plainBytes = 0;  // every row of the six passes as it is
    std::vector<std::uint8_t> scratch;  // rows put together or expanded on the way, each scratchBytes
    std::size_t scratchBytes = 0;
};
