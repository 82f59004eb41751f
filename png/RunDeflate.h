// A zlib stream compressor of the tool's own, made for filtered PNG rows:
// a run of one byte repeated becomes a match at distance 1, every other byte
// a literal, and each block gets Huffman codes of its own counts. It looks
// for no other matches, which is what makes it fast: after the Sub filter a
// white or flat area is a run of zeros, and the rest of a picture is noise
// that matches would hardly shorten.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class RunDeflate {
public:
    // Compresses `size` bytes (at least 1) as one deflate block and appends
    // the compressed bytes to `out`, the zlib header first; `final` marks
    // the last block, after which the Adler-32 of everything added follows.
    // Throws std::bad_alloc when memory runs out.
    void AddBlock(const std::uint8_t* data, std::size_t size, bool final, std::vector<std::uint8_t>& out);

private:
    // A token is a literal byte (0 to 255), or 256 + a match's length less 3.
    static constexpr int kTokenValues = 512;

    // Fills `tokens` from the block's bytes and `counts` with how often each
    // token value comes.
    void Tokenize(const std::uint8_t* data, std::size_t size, std::uint32_t (&counts)[kTokenValues]);
    void Encode(const std::uint32_t (&tokenCounts)[kTokenValues], bool final, std::vector<std::uint8_t>& out);

    std::vector<std::uint16_t> tokens;  // the block's first tokenCount, kept for its room
    std::size_t tokenCount = 0;
    std::uint32_t adler = 1;
    bool headerWritten = false;
    // Bits not yet in whole bytes, carried from one block to the next.
    std::uint64_t pending = 0;
    unsigned pendingBits = 0;
};

// The Adler-32 of `adler` continued over `size` bytes.
std::uint32_t Adler32(std::uint32_t adler, const std::uint8_t* data, std::size_t size);
