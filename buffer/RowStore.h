// Decoded rows kept compactly, for a reader that needs the image a second
// time without holding it whole: each row as literal bytes and repeats, a
// repeat being a run of bytes each equal to the byte one pixel to its left
// (a white or flat area, a stroke of one colour). A drawing keeps in a few
// hundredths of its size; an image with little of that stops being kept
// once the store passes its limit, and the reader decodes it again instead.
#pragma once

#include "ImageRows.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// One row of `rowBytes` bytes kept as the store keeps it, into `out`, which
// has room for 2 × rowBytes + 16 bytes, the most it may take: a repeat is a
// run of bytes each equal to the one `distance` bytes (a pixel) before it.
// Returns the bytes written.
std::size_t CompactRow(const std::uint8_t* row, std::size_t rowBytes, std::size_t distance, std::uint8_t* out);

// The row that CompactRow kept at `in`, `rowBytes` bytes written to `out`.
// Returns the bytes read.
std::size_t ExpandRow(const std::uint8_t* in, std::size_t rowBytes, std::size_t distance, std::uint8_t* out);

// What a replay may change in each row before handing it on: the rows it
// makes are its own, so they can be changed where they are, without a copy.
class RowTouch {
public:
    // Called with each row's number and its pixels, before the sink sees it.
    virtual void Touch(std::int32_t row, std::uint8_t* pixels) = 0;

protected:
    ~RowTouch() = default;
};

class RowStore final : public ImageRowSink {
public:
    // A store that keeps rows while it holds at most `mostBytes`.
    explicit RowStore(std::size_t mostBytes) : mostBytes(mostBytes) {}

    // Starts an empty store for an image of this size; always true.
    bool Start(std::int32_t width, std::int32_t height, std::int32_t components) override;

    // Keeps the row, or, once the store would pass its limit, gives up
    // keeping and releases what it holds; always true, so that a decode
    // feeding it goes on either way.
    bool Row(const std::uint8_t* pixels) override;

    // The rows may also come in any order, each once, whole or as two
    // halves of columns: Replay gives them in order all the same.
    bool TakesRowsInAnyOrder() const override { return true; }
    bool RowAt(std::int32_t y, const std::uint8_t* pixels, const std::uint8_t* oddColumns) override;

    // Whether every row of the image has been kept.
    bool Complete() const { return !gaveUp && rowsKept == height && started; }

    // Whether the store has not given up.
    bool Keeping() const { return !gaveUp; }

    // Hands the kept image to `out`: Start with its size, then every row
    // with kImageRowSlack bytes after it, exactly as they came, or as
    // `touch` (when given) has changed it. False when the store is not
    // Complete or `out` refuses.
    bool Replay(ImageRowSink& out, RowTouch* touch = nullptr) const;

    // The bytes the store holds now.
    std::size_t Size() const { return used; }

private:
    // Keeps `row` as row `y`; as Row.
    void Keep(std::int32_t y, const std::uint8_t* row);

    std::size_t mostBytes;
    std::unique_ptr<std::uint8_t[]> storage;
    std::vector<std::size_t> rowStarts;  // where each row kept starts in the storage
    std::vector<std::uint8_t> joined;    // a row given as two halves, put together, and the slack
    std::size_t used = 0;
    std::size_t storageBytes = 0;  // the storage's size
    std::size_t faulted = 0;       // how many of its bytes have been faulted in
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t components = 0;
    std::size_t rowBytes = 0;
    std::int32_t rowsKept = 0;
    bool started = false;
    bool gaveUp = false;
};
