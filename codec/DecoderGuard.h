// Checks of the input made before the decoder sees it. The stb_image release
// in Debian 12 mishandles three kinds of broken header: it builds a JPEG
// Huffman table from code counts adding up to more than 256 and writes past
// the table; from code counts that overfill the code space it builds one
// that makes it read symbols past the table; and it reads the numbers of a
// PGM/PPM header into an int without checking for overflow. Such files are
// refused here instead, with the reasons that the decoder's later releases
// give for them. A file too short for the image its header declares is
// refused before the decoder allocates that image. And a BMP or PNG with a
// palette whose pixels use an index past the palette's entries is refused:
// the decoder would take that pixel's colour from memory it never set.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// The reason to refuse an input before decoding it, or nullptr when the
// decoder may read it:
// - "bad DHT header": a JPEG (as the decoder recognises one: 0xFF bytes,
//   then 0xD8) with a Huffman table of more than 256 codes;
// - "bad code lengths": a JPEG with more codes of some length than that many
//   bits can tell apart;
// - "integer parse overflow": a binary PGM or PPM ("P5" or "P6") whose width,
//   height or maximum value does not fit a signed 32-bit int;
// - "truncated": a file shorter than LeastFileSize gives for its header; a
//   BMP of 1, 4 or 8 bits a pixel (read as far as its pixels, as below)
//   that ends inside its header; one with a palette shorter than its bits
//   can index whose pixel data the file lacks in part;
// - "palette index out of range": a BMP of 1, 4 or 8 bits a pixel, which the
//   decoder would read as far as its pixels, with an index that has no entry
//   among those the decoder reads (BmpHeader::PaletteEntries), or with no
//   entries at all (an offset inside the header).
// A file that starts with 128 bytes of 0xFF or more the decoder reads from
// the last multiple of 128 bytes that run reaches, and a short one with
// more 0xFF after its end; such a file is checked as it is and then, by the
// JPEG and PGM/PPM checks and the length's for the formats the decoder tests
// from JPEG's on, as the decoder reads it.
// The input is an open file, read from its first byte (it must be seekable;
// its position is left anywhere), or bytes in memory.
const char* DecoderRefusal(std::FILE* file);
const char* DecoderRefusal(const std::uint8_t* data, std::size_t size);

// The reason for an image whose palette lacks an entry that a pixel uses:
// "palette index out of range".
extern const char* const kNoPaletteEntryReason;

// The decoder's own inflater, as it inflates a PNG's image data: the zlib
// stream in `data` (`size` bytes; with `zlibHeader` false, a bare deflate
// stream), with `sizeGuess` as its first guess at the inflated size. Returns
// the inflated bytes in a block from malloc, which the caller frees, and
// their count in `inflatedSize`; null when the decoder fails on the stream.
using DecoderInflater = std::uint8_t* (*)(const std::uint8_t* data, std::size_t size, std::size_t sizeGuess,
                                          bool zlibHeader, std::size_t& inflatedSize);

// kNoPaletteEntryReason for a paletted PNG (colour type 3) that the decoder
// would decode as far as its palette, with a pixel whose index has no entry
// in any PLTE chunk (the decoder sets the entries that its longest PLTE
// gives); nullptr for every other input, also for files the decoder refuses
// before (they keep its reasons). A palette of 2^depth entries needs no look
// at the pixels; a shorter one has the image data inflated (by the PNG fast
// path's inflater when the stream gives exactly the image's bytes, else by
// `inflate`) and unfiltered, pass by pass when interlaced. Read as
// DecoderRefusal reads. DecodeImage asks this when the PNG fast path has
// declined a file, before the decoder sees it.
const char* PngPaletteRefusal(std::FILE* file, DecoderInflater inflate);
const char* PngPaletteRefusal(const std::uint8_t* data, std::size_t size, DecoderInflater inflate);

// Whether the decoder may name a PNG chunk in its failure reason ("XXXX PNG
// chunk not known"). It writes that text into one buffer for the whole
// process, so such files are decoded one at a time, and the reason copied
// before the next one starts. True for a PNG (its signature) with a
// critical chunk the decoder does not know before IEND, and for one whose
// chunks do not end cleanly in IEND (cut short, or a length past 2^31 - 1),
// where the decoder reads chunk types from bytes the file does not have;
// false for every other input. Read as DecoderRefusal reads.
bool DecoderMayNameAChunk(std::FILE* file);
bool DecoderMayNameAChunk(const std::uint8_t* data, std::size_t size);
