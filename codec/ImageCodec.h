// The one door to the image codec library: every decoder and encoder call of
// the tool goes through these functions, so the codec can be tuned or the
// save changed without touching the point source (image/).
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>

#include "ImageRows.h"

// Decodes the file at `path` with its own number of components, 8 bits each.
// Returns the buffer (release it with FreeDecodedImage) and fills width,
// height and components, or returns nullptr on failure. Anything but a
// regular file (a pipe, a FIFO, a device) is read only as far as the image
// its first bytes declare allows: an endless or huge one fails after a few
// MiB with the decoder's reason, or "too large" past the decoder's limit
// for bytes in memory. `poll`, when given, is called every few KiB that the
// decoder reads, between bands of rows of the PNG fast path, every row of
// MCUs of the project's JPEG decoder (and every few thousand blocks of a
// progressive JPEG's scans), and while the open or a read of a FIFO, a pipe
// or a device waits; what it throws ends the decode, with nothing left
// allocated or open.
std::uint8_t* DecodeImage(const std::string& path, std::int32_t& width, std::int32_t& height,
                          std::int32_t& components, const std::function<void()>& poll = {});

// Why the last DecodeImage of the calling thread failed: the decoder's
// short reason, printable ASCII only (other bytes become '?'), or "unknown
// reason" when it gives none. Each thread has its own, so threads may decode
// at the same time.
std::string DecodeFailureReason();

// The system's error number (errno) when the last DecodeImage of the calling
// thread could not open its file (EISDIR for a directory) or a read of it
// failed (EIO, say); 0 otherwise.
int DecodeFailureSystemError();

// Whether the last DecodeImage of the calling thread failed because its file
// ends before its image does: the reason "truncated" of the checks, or any
// reason of the decoder's once it had taken the file for one of its formats
// and asked for bytes past its end ("outofdata" for a PNG cut inside a
// chunk).
bool DecodeFailureCutShort();

void FreeDecodedImage(std::uint8_t* pixels);

class CommonPngRows;
class InputFile;
class JpegRows;

// A regular file that the PNG fast path or the project's JPEG decoder takes,
// read into memory once (its compressed bytes, not its image) and then
// decoded row by row as often as wanted, each time giving the same rows,
// without the whole image in memory:
// for a caller that reads each row once (the hull alone), or reads the image
// twice, to find the hull and then to save it painted.
class ImageRowsFile {
public:
    ImageRowsFile();
    ~ImageRowsFile();
    ImageRowsFile(const ImageRowsFile&) = delete;
    ImageRowsFile& operator=(const ImageRowsFile&) = delete;

    // Reads the file at `path` when it is a regular file that the fast path
    // takes, at most `mostFileShare` times the size of its inflated image
    // data (a file that compresses well, so that decoding it again is
    // cheap). A JPEG file only with no share given (infinity): decoding it
    // again costs as much as the first time; or, when `sequentialJpeg`, a
    // sequential JPEG file whatever the share (for a caller that keeps its
    // rows rather than decode it again). False, keeping nothing,
    // otherwise; the caller then takes DecodeImage's image or failure as
    // for any other file.
    bool Open(const std::string& path, double mostFileShare = std::numeric_limits<double>::infinity(),
              bool sequentialJpeg = false);

    // The opened file's rows, top first. True when every row has gone to
    // `rows`, which then hold exactly DecodeImage's image. False when the
    // file turns out damaged part way (the rows given so far are then not
    // the file's image), and the caller takes DecodeImage's image or failure
    // as for any other file. What the sink throws ends the decode and goes
    // through. `poll`, when given, is also called while a progressive JPEG's
    // scans are decoded, before any row comes out, every few thousand
    // blocks; what it throws ends the decode and goes through too.
    bool Decode(ImageRowSink& rows, const std::function<void()>& poll = {}) const;

    // The image's size and components, 0 before a successful Open.
    std::int32_t Width() const;
    std::int32_t Height() const;
    std::int32_t Components() const;

    // Whether the opened file is a sequential JPEG, whose rows come out as
    // its entropy data is read: a decode stopped after a few rows has cost
    // only those rows.
    bool SequentialJpeg() const;

private:
    // Open's second half for a JPEG file, `input` read past its first bytes;
    // only a sequential one when `sequentialOnly`.
    bool OpenJpeg(InputFile& input, bool sequentialOnly);

    std::unique_ptr<CommonPngRows> png;
    // A JPEG file's bytes and headers, when it is one.
    std::unique_ptr<std::uint8_t[]> jpegBytes;
    std::unique_ptr<JpegRows> jpeg;
};

// Whether the encoder can take an image of this size: the filtered image
// (each row one filter byte longer) within a little under 2 GiB, less in a
// build without libdeflate and zlib, whose codec writer sizes its buffers in
// int and grows its compressed output in them.
bool PngFitsTheEncoder(std::int32_t width, std::int32_t height, std::int32_t components);

// Writes the buffer as a PNG file at `path` through OutputFile: a regular
// file is replaced whole or not at all. Returns false when the file was not
// written, also when PngFitsTheEncoder refuses the size; `path` then holds
// what it held before, and *systemError, when given, the error number of the
// call that failed (0 when none did, as for a refused size). Throws
// std::bad_alloc when memory runs out. `betweenBlocks`, when given, is called
// before each block of the file is written (once before the whole file with
// the codec's own writer); what it throws ends the save with nothing of the
// new file left behind.
bool EncodePng(const std::string& path, std::int32_t width, std::int32_t height, std::int32_t components,
               const std::uint8_t* pixels, const std::function<void()>& betweenBlocks = {},
               int* systemError = nullptr);

// Whether EncodePngRows can save in this build: the project's own writer,
// with libdeflate or zlib.
bool PngSavesRowByRow();

// EncodePng for an image that is not held whole: `rows` hands the image to
// the sink it is given, Start with this size and components first, then
// every row top first, and returns true when it has. The file is byte for
// byte EncodePng's for the same pixels, and is kept or left as EncodePng
// leaves it. False, as from EncodePng, also when PngSavesRowByRow is false,
// or when `rows` returns false or hands on another size or fewer rows.
bool EncodePngRows(const std::string& path, std::int32_t width, std::int32_t height, std::int32_t components,
                   const std::function<bool(ImageRowSink&)>& rows, const std::function<void()>& betweenBlocks = {},
                   int* systemError = nullptr);
