// A fast decoder for the JPEG files people mostly have: sequential or
// progressive Huffman coding, 8-bit samples, grey or YCbCr, every chroma
// component sampled at the luma's rate or half of it across, down or both
// (4:4:4, 4:2:2, 4:4:0, 4:2:0), with or without restart intervals. It gives
// exactly what the codec library gives for the same bytes, or declines, and
// the caller hands the file to the codec library as before. It declines
// whatever it is not sure of: arithmetic coding, more than 8 bits, CMYK, an
// Adobe colour transform, RGB components, a sequential frame of several
// scans, any marker it does not expect, entropy data that is damaged, ends
// early or has bytes left over, and coefficients large enough that the
// codec library's own arithmetic could overflow on them.
//
// It decodes a row of MCUs at a time, upsamples and converts it, and hands
// its rows on: beyond the file's bytes it holds two such rows of each
// component, whatever the image's height; a progressive file's scans first
// leave every block's coefficients, 2 bytes a sample and 10 more a block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "ImageRows.h"

// Whether a file that starts with these bytes (`size` of them; 3 are
// enough) may be a JPEG file: a caller reads a whole file only then.
bool MayBeJpeg(const std::uint8_t* start, std::size_t size);

// A JPEG file's headers, read once; its pixels then decoded row by row as
// often as wanted, each time giving the same rows. The bytes stay the
// caller's and must outlive the object.
class JpegRows {
public:
    JpegRows();
    ~JpegRows();
    JpegRows(const JpegRows&) = delete;
    JpegRows& operator=(const JpegRows&) = delete;

    // Reads the markers up to the scan's entropy data. False, keeping
    // nothing, when the file is not one this decoder takes.
    bool Open(const std::uint8_t* bytes, std::size_t size);

    // Decodes the opened file into `rows`: Start, then every row top first.
    // False when the decoder declines part way (damaged entropy data) or
    // the sink returns false: the rows given so far are then not the
    // file's image. False before a successful Open. What the sink throws
    // goes through. `poll`, when given, is called before each row of MCUs
    // and, in a progressive file's scans, before each marker and every few
    // thousand MCUs; what it throws goes through too, with the decoder's
    // memory given back (a progressive file's coefficients on a thread of
    // their own, where one can be started).
    bool Decode(ImageRowSink& rows, const std::function<void()>& poll = {}) const;

    // The image's size and components (1 grey, 3 RGB), 0 before a
    // successful Open.
    std::int32_t Width() const;
    std::int32_t Height() const;
    std::int32_t Components() const;

    // Whether the opened file is progressive: its rows come out only after
    // all its scans are read. False before a successful Open.
    bool Progressive() const;

    struct Frame;

private:
    friend std::uint8_t* DecodeJpeg(const std::uint8_t* bytes, std::size_t size, std::int32_t& width,
                                    std::int32_t& height, std::int32_t& components, const std::function<void()>& poll);

    // Decode into `rows`, or, where `image` is given (and `rows` null),
    // into the image's rows one after the other without a copy of each.
    bool Decode(ImageRowSink* rows, std::uint8_t* image, const std::function<void()>& poll) const;

    const std::uint8_t* bytes = nullptr;
    std::size_t size = 0;
    std::vector<Frame> frame;  // empty, or the one frame read by Open
};

// Decodes the whole file into a block from AllocateImageMemory (release it
// with FreeDecodedImage / std::free), rows top first with no gaps, and
// fills width, height and components; nullptr, leaving them untouched,
// when the decoder declines. `poll` as for JpegRows::Decode.
std::uint8_t* DecodeJpeg(const std::uint8_t* bytes, std::size_t size, std::int32_t& width, std::int32_t& height,
                         std::int32_t& components, const std::function<void()>& poll = {});
