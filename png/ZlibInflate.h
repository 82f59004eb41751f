// The inflater of the PNG fast path (PngDecoder.cpp). It decodes a zlib
// stream into a buffer of exactly the size the image needs, and succeeds
// only on streams that the codec library's own inflater decodes to the same
// bytes: wherever that one would read past the data, refuse, or make bytes of
// its own (unused length and distance symbols, bits missing at the end), this
// one fails, and the caller hands the file to the codec library.
#pragma once

#include <cstddef>
#include <cstdint>

// Inflates the zlib stream at `in` (`inSize` bytes: the header, the deflate
// blocks up to the final one, and whatever follows them, which is not read;
// the Adler-32 is not checked) into `out`, which must come out exactly
// `outSize` bytes long. True on success; false when the stream is corrupt,
// makes fewer or more bytes, uses a bit past `inSize`, ends less than two
// bytes before `inSize`, or uses a length symbol 286 or 287 or a distance
// symbol 30 or 31. `out` holds garbage after a failure.
bool InflateZlibExactly(const std::uint8_t* in, std::size_t inSize, std::uint8_t* out, std::size_t outSize);

// Where a streaming inflate puts its output: the bytes in order, a part at a
// time. Take returns false to stop the inflate, which then fails.
class InflateSink {
public:
    virtual bool Take(const std::uint8_t* bytes, std::size_t size) = 0;

protected:
    ~InflateSink() = default;
};

// The same inflate without the whole output in memory: the bytes go to
// `sink` as a window of about 288 KiB fills, and at the end. It succeeds and
// fails exactly where InflateZlibExactly does on the same stream and size;
// the sink may have had bytes before a failure, which the caller then
// discards.
bool InflateZlibToSink(const std::uint8_t* in, std::size_t inSize, std::size_t outSize, InflateSink& sink);
