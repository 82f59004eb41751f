// What the tests of paletted BMPs and PNGs share: their indices, their
// variants, and decoding a file after the stack was filled with each of two
// values (see StackFilledDecode.h).
#pragma once

#include "ImageFiles.h"
#include "StackFilledDecode.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <thread>
#endif

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

constexpr const char* kOutOfRange = "palette index out of range";

// `count` indices counting up from `first`, wrapping after `modulo`.
inline std::vector<unsigned> Indices(std::size_t count, unsigned first, unsigned modulo)
{
    std::vector<unsigned> indices;
    for (std::size_t i = 0; i < count; ++i) {
        indices.push_back((first + static_cast<unsigned>(i)) % modulo);
    }
    return indices;
}

template <typename T, typename Change>
T With(T value, Change change)
{
    change(value);
    return value;
}

inline std::string ReasonText(const char* reason)
{
    return reason != nullptr ? reason : "";
}

// Decodes `bytes` from a file at `path` after each filling of the stack and
// requires the same result both times, and (off Windows) the same from a
// pipe, which DecodeImage reads into memory; returns it. The check before
// decoding, `refusal` (called with an open file, and with a pointer and a
// size), must say the same of the bytes in memory as of the open file.
template <typename Refusal>
StackFilledDecode DecodeTwice(const std::string& path, const std::string& bytes, Refusal refusal)
{
    WriteBytes(path, bytes);
    bool same = false;
    const StackFilledDecode decoded = DecodeAfterBothFillings(path, same);
    EXPECT_TRUE(same) << "the outcome depends on what the stack held";
    std::FILE* file = std::fopen(path.c_str(), "rb");
    EXPECT_NE(file, nullptr) << path;
    if (file != nullptr) {
        EXPECT_EQ(ReasonText(refusal(file)),
                  ReasonText(refusal(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())));
        std::fclose(file);
    }
#ifndef _WIN32
    const std::string fifo = path + ".pipe";
    EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::thread writer([&] { WriteBytes(fifo, bytes); });
    const StackFilledDecode piped = DecodeAfterFillingTheStack(fifo, 0xFF);
    writer.join();
    EXPECT_TRUE(piped == decoded) << "from a pipe: " << piped.reason;
#endif
    return decoded;
}
