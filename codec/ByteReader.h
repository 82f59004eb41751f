// A forward reader over the start of an input, for the checks made before
// the decoder sees it: an open file read through a buffer of its own, or
// bytes in memory. It counts the bytes it has passed, so a check can tell
// where in the file a header field lies. It can also read the input the way
// the decoder will be fed it when that differs from the file: from a later
// offset on, and with bytes of one value after the file's end.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

class ByteReader {
public:
    // Reads `file` from its first byte (it must be seekable; its position is
    // left anywhere), or `size` bytes at `data`.
    explicit ByteReader(std::FILE* file) : file(file), bytes(buffer) { Rewind(); }
    ByteReader(const std::uint8_t* data, std::size_t size) : bytes(data), filled(size) {}

    ByteReader(const ByteReader&) = delete;
    ByteReader& operator=(const ByteReader&) = delete;

    // From the next Rewind on, reads the input from byte `origin` of the file
    // (the first byte, position 0), and goes on after the file's last byte
    // (byte `end` - 1) with `tailCount` bytes of the value `tail` before it
    // ends. Position() and Skip() count those bytes as part of the input.
    void View(std::int64_t origin, std::int64_t end, std::uint8_t tail, std::int64_t tailCount)
    {
        viewOrigin = origin;
        tailFrom = end - origin;
        tailTo = tailFrom + tailCount;
        tailValue = tail;
    }

    // Starts again from the first byte (of the view, when there is one).
    void Rewind()
    {
        if (file != nullptr) {
            std::fseek(file, 0, SEEK_SET);
            SeekForward(viewOrigin);
            filled = 0;
            cursor = 0;
        } else {
            cursor = static_cast<std::size_t>(std::min<std::int64_t>(viewOrigin, static_cast<std::int64_t>(filled)));
        }
        position = 0;
        hitEnd = false;
    }

    // The next byte, or -1 at the end.
    int Next()
    {
        if (cursor == filled && !Refill()) {
            if (position >= tailFrom && position < tailTo) {
                ++position;
                return tailValue;
            }
            return -1;
        }
        ++position;
        return bytes[cursor++];
    }

    // Next() until it gives `value` or -1, which it returns: the buffer is
    // searched for the value rather than read a byte at a time.
    int NextEqualTo(std::uint8_t value)
    {
        for (;;) {
            if (cursor == filled && !Refill()) {
                int byte = Next();
                while (byte >= 0 && byte != value) {
                    byte = Next();
                }
                return byte;
            }
            const void* found = std::memchr(bytes + cursor, value, filled - cursor);
            const std::size_t end =
                found != nullptr ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(found) - bytes) + 1 : filled;
            position += static_cast<std::int64_t>(end - cursor);
            cursor = end;
            if (found != nullptr) {
                return value;
            }
        }
    }

    // Passes `count` bytes. The position moves on by all of them, also past
    // the end, where the decoder would be; a file is sought over what is not
    // in the buffer.
    void Skip(std::int64_t count)
    {
        if (count <= 0) {
            return;
        }
        position += count;
        const std::int64_t buffered = static_cast<std::int64_t>(filled - cursor);
        if (count <= buffered || file == nullptr) {
            cursor += static_cast<std::size_t>(std::min(count, buffered));
            return;
        }
        cursor = filled = 0;
        SeekForward(count - buffered);
    }

    // Copies up to `count` of the next bytes to `out`; returns how many there
    // were (fewer only at the end).
    std::size_t Read(std::uint8_t* out, std::size_t count)
    {
        std::size_t done = 0;
        while (done < count && (cursor < filled || Refill())) {
            const std::size_t step = std::min(count - done, filled - cursor);
            std::copy_n(bytes + cursor, step, out + done);
            cursor += step;
            done += step;
        }
        position += static_cast<std::int64_t>(done);
        for (int byte; done < count && (byte = Next()) >= 0;) {
            out[done++] = static_cast<std::uint8_t>(byte);
        }
        return done;
    }

    // Big- and little-endian 16- and 32-bit values; the decoder reads missing
    // bytes as 0.
    std::uint32_t Next16BigEndian()
    {
        const std::uint32_t high = Byte();
        return (high << 8) | Byte();
    }
    std::uint32_t Next32BigEndian()
    {
        const std::uint32_t high = Next16BigEndian();
        return (high << 16) | Next16BigEndian();
    }
    std::uint32_t Next16LittleEndian()
    {
        const std::uint32_t low = Byte();
        return low | (Byte() << 8);
    }
    std::uint32_t Next32LittleEndian()
    {
        const std::uint32_t low = Next16LittleEndian();
        return low | (Next16LittleEndian() << 16);
    }

    // A byte as the decoder reads it: 0 past the end.
    std::uint32_t Byte()
    {
        const int value = Next();
        return value < 0 ? 0u : static_cast<std::uint32_t>(value);
    }

    // The offset from the start that the next byte has.
    std::int64_t Position() const { return position; }

    // Whether a read has found the end.
    bool AtEnd() const { return hitEnd; }

private:
    // Seeks the file `count` bytes on, in steps that a long holds.
    void SeekForward(std::int64_t count)
    {
        while (count > 0) {
            const long step = static_cast<long>(std::min<std::int64_t>(count, 1L << 30));
            if (std::fseek(file, step, SEEK_CUR) != 0) {
                break;
            }
            count -= step;
        }
    }

    bool Refill()
    {
        if (file != nullptr) {
            filled = std::fread(buffer, 1, sizeof buffer, file);
            bytes = buffer;
            cursor = 0;
        }
        hitEnd = cursor == filled;
        return !hitEnd;
    }

    std::FILE* file = nullptr;
    std::int64_t viewOrigin = 0;
    std::int64_t tailFrom = 0;  // positions of the bytes after the end
    std::int64_t tailTo = 0;
    std::uint8_t tailValue = 0;
    std::uint8_t buffer[1 << 16];
    const std::uint8_t* bytes;
    std::size_t filled = 0;
    std::size_t cursor = 0;
    std::int64_t position = 0;
    bool hitEnd = false;
};
