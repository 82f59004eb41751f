// A fast decoder for the PNG files people mostly have: 8-bit channels,
// interlaced (Adam7) or not, grey, grey and alpha, RGB, RGBA, or a palette
// (with or without transparency). It gives exactly what the codec library would give for the
// same bytes, or declines, and the caller hands the file to the codec
// library as before. It declines every file it does not fully understand,
// any chunk up to IEND that is not all in the bytes included, so it never
// uses a byte that the file lacks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "ImageRows.h"

// Whether a file that starts with these bytes (`size` of them; 33 are
// enough) may be one that DecodeCommonPng takes: the PNG signature and an
// IHDR chunk of a kind it decodes. A caller reads a whole file only then.
bool MayBeCommonPng(const std::uint8_t* start, std::size_t size);

// How many bytes the image data of such a file inflates to (each row's
// filter byte included, the rows of all seven passes when interlaced): 0
// where MayBeCommonPng is false.
std::uint64_t CommonPngInflatedSize(const std::uint8_t* start, std::size_t size);

// Decodes the whole file in `bytes` (`size` of them). Returns the pixels
// (rows top first, no gaps, `components` bytes a pixel: 1 grey, 2 grey and
// alpha, 3 RGB, 4 RGBA), in a block from malloc that the caller releases
// with free (FreeDecodedImage), and fills width, height and components; or
// returns nullptr, leaving them untouched, when it declines. The bytes are
// only read. A paletted file with an index that has no entry in its PLTE
// gives nullptr too, and sets `indexWithoutEntry` (when given): the codec
// library would take that pixel's colour from memory it never set, so such
// a file is not one to hand to it.
std::uint8_t* DecodeCommonPng(const std::uint8_t* bytes, std::size_t size, std::int32_t& width,
                              std::int32_t& height, std::int32_t& components, bool* indexWithoutEntry = nullptr);

// The same for bytes that the decoder may take over: it moves the image data
// together inside them and releases them once it has inflated it, so that
// the file and the whole decoded image are not held at once for longer.
std::uint8_t* DecodeCommonPng(std::unique_ptr<std::uint8_t[]> bytes, std::size_t size, std::int32_t& width,
                              std::int32_t& height, std::int32_t& components, bool* indexWithoutEntry = nullptr);

// DecodeCommonPng without the whole image in memory: the same file decoded
// row by row into `rows`, holding beyond the file's bytes two rows and the
// inflater's window, and for an interlaced file the rows of its first six
// passes (Adam7RowStore), which make up the even rows: each even row goes
// out as the last pass brings the odd row below it. It declines exactly the files DecodeCommonPng declines,
// `indexWithoutEntry` included, but may find out only after some rows have
// gone to the sink (a stream that ends early, a bad filter type, a palette
// index without an entry): a caller keeps nothing of the rows until it
// returns true.
bool DecodeCommonPngRows(const std::uint8_t* bytes, std::size_t size, ImageRowSink& rows,
                         bool* indexWithoutEntry = nullptr);

// The same for bytes that the decoder may rearrange: the image data of
// several IDAT chunks is moved together inside them instead of copied out.
bool DecodeCommonPngRows(std::unique_ptr<std::uint8_t[]> bytes, std::size_t size, ImageRowSink& rows,
                         bool* indexWithoutEntry = nullptr);

// A file that DecodeCommonPngRows takes, read as far as its image data once
// and then decoded row by row as often as wanted, each time giving the same
// rows: for a caller that reads the image twice without holding it.
class CommonPngRows {
public:
    CommonPngRows();
    ~CommonPngRows();
    CommonPngRows(const CommonPngRows&) = delete;
    CommonPngRows& operator=(const CommonPngRows&) = delete;

    // Takes the file's bytes (rearranged as DecodeCommonPngRows does) and
    // reads its header and chunks. False, keeping nothing, where that
    // declines before the first row.
    bool Open(std::unique_ptr<std::uint8_t[]> bytes, std::size_t size);

    // DecodeCommonPngRows of the opened file; false before a successful Open.
    bool Decode(ImageRowSink& rows, bool* indexWithoutEntry = nullptr) const;

    // The image's size and components, 0 before a successful Open.
    std::int32_t Width() const;
    std::int32_t Height() const;
    std::int32_t Components() const;

private:
    struct Found;
    std::unique_ptr<std::uint8_t[]> bytes;
    std::unique_ptr<Found> found;
};
