#include "JpegDecoder.h"

#include "ImageMemory.h"
#include "ImageSize.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <new>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// On x86 processors with AVX2, found when the program runs, the colour
// conversion and upsampling take 32 samples at a time; the build itself
// asks for no more than SSE2.
#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#define JPEG_DECODER_AVX2 1
#include <immintrin.h>
#endif

namespace {

// Where each coefficient of a block goes, in the order the entropy data
// gives them (zigzag from the top left).
constexpr std::array<std::uint8_t, 64> kNaturalOrder = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// Codes of up to this many bits are decoded with one table lookup.
constexpr int kLookupBits = 10;

// A Huffman table as the decoder uses it.
struct HuffmanTable {
    bool defined = false;
    // By the next kLookupBits bits: the code's length (bits 8 and up) and
    // its symbol (low 8 bits) where a code that short starts there, else 0.
    std::array<std::uint16_t, 1 << kLookupBits> lookup{};
    // By the same bits: what the code and its value bits give whole within
    // them (WholeCoefficient), as value << 16 | run << 8 | bits used; 0
    // where they do not fit.
    std::array<std::int32_t, 1 << kLookupBits> coefficient{};
    // Longer codes: the largest code of each length (left-aligned in 16
    // bits, one past it), and where that length's symbols start.
    std::array<std::uint32_t, 18> limit{};
    std::array<std::int32_t, 17> offset{};
    std::array<std::uint8_t, 256> symbols{};
};

struct Component {
    int id = 0;
    int h = 1;       // sampling factors
    int v = 1;
    int table = 0;   // quantisation table
    int dcTable = 0;
    int acTable = 0;
    int hs = 1;      // how many output pixels each sample covers across and down
    int vs = 1;
    int width = 0;   // samples that the image covers, across and down
    int height = 0;
    int stride = 0;  // bytes of a row of blocks in the strip buffers
};

// The part of a value that a coefficient of `size` bits (1 to 16) stands
// for: the low half of its range is negative.
inline int Extend(std::uint32_t bits, int size)
{
    const int value = static_cast<int>(bits);
    return value < (1 << (size - 1)) ? value - (1 << size) + 1 : value;
}

}  // namespace

struct JpegRows::Frame {
    int width = 0;
    int height = 0;
    int count = 0;  // components, 1 or 3
    std::array<Component, 3> components{};
    int hMax = 1;
    int vMax = 1;
    int mcusAcross = 0;
    int mcuRows = 0;
    int restartInterval = 0;
    bool progressive = false;
    // Each quantisation table's steps in zigzag order.
    std::array<std::array<std::int32_t, 64>, 4> quant{};
    std::array<bool, 4> quantDefined{};
    std::array<HuffmanTable, 4> dc{};
    std::array<HuffmanTable, 4> ac{};
    // The entropy data's first byte; in a progressive frame, the first SOS
    // marker's, as every scan is read in the decode.
    std::size_t scanStart = 0;
};

namespace {

using Frame = JpegRows::Frame;

// What a code of `length` bits for `symbol`, at the start of the lookup
// bits `bits`, gives whole in those bits: an AC table's run of zeroes
// before a coefficient, a run of 16 zeroes (as 15 and a zero coefficient),
// or an end of block (kEndOfBlock as the run); a DC table's difference (a
// run of 0). 0 where the code and its value bits do not fit.
constexpr int kEndOfBlock = 0x80;

std::int32_t WholeCoefficient(int symbol, int length, int bits, bool acTable)
{
    const int run = acTable ? symbol >> 4 : 0;
    const int size = acTable ? symbol & 15 : symbol;
    if (length + size > kLookupBits || size > 11) {
        return 0;
    }
    if (acTable && size == 0) {
        return run == 15 ? (15 << 8 | length) : run == 0 ? (kEndOfBlock << 8 | length) : 0;
    }
    int value = 0;
    if (size != 0) {
        value = Extend(static_cast<std::uint32_t>(bits >> (kLookupBits - length - size)) & ((1u << size) - 1), size);
    }
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value) << 16) | run << 8 | (length + size);
}

// Builds `table` from a DHT's 16 counts and its symbols. False for a table
// whose counts overfill the code space.
bool BuildHuffman(HuffmanTable& table, const std::uint8_t* counts, const std::uint8_t* symbols, int total,
                  bool acTable)
{
    table = HuffmanTable{};
    std::copy_n(symbols, total, table.symbols.begin());
    std::uint32_t code = 0;
    int index = 0;
    for (int length = 1; length <= 16; ++length) {
        const int count = counts[length - 1];
        table.offset[length] = index - static_cast<int>(code);
        if (code + static_cast<std::uint32_t>(count) > (1u << length)) {
            return false;
        }
        for (int i = 0; i < count; ++i, ++index, ++code) {
            if (length <= kLookupBits) {
                const std::uint8_t symbol = symbols[index];
                const int first = static_cast<int>(code << (kLookupBits - length));
                const int span = 1 << (kLookupBits - length);
                for (int j = 0; j < span; ++j) {
                    table.lookup[first + j] = static_cast<std::uint16_t>(length << 8 | symbol);
                    table.coefficient[first + j] = WholeCoefficient(symbol, length, j, acTable);
                }
            }
        }
        // One past the largest code of this length, left-aligned in 16 bits.
        table.limit[length] = code << (16 - length);
        code <<= 1;
    }
    table.limit[17] = 0xFFFFFFFF;
    table.defined = true;
    return true;
}

std::uint32_t Big16(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0] << 8 | p[1]);
}

// Reads a DHT segment's tables into `frame`.
bool ReadHuffmanTables(const std::uint8_t* segment, std::size_t segmentSize, Frame& frame)
{
    std::size_t i = 0;
    while (i < segmentSize) {
        if (i + 17 > segmentSize) {
            return false;
        }
        const int tableClass = segment[i] >> 4;
        const int id = segment[i] & 15;
        int total = 0;
        for (int k = 0; k < 16; ++k) {
            total += segment[i + 1 + k];
        }
        if (tableClass > 1 || id > 3 || total > 256 || i + 17 + total > segmentSize) {
            return false;
        }
        HuffmanTable& table = tableClass == 0 ? frame.dc[id] : frame.ac[id];
        if (!BuildHuffman(table, segment + i + 1, segment + i + 17, total, tableClass == 1)) {
            return false;
        }
        i += 17 + total;
    }
    return true;
}

// Reads the markers from SOI up to the scan's entropy data into `frame`.
bool ReadHeaders(const std::uint8_t* bytes, std::size_t size, Frame& frame)
{
    if (size < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8) {
        return false;
    }
    std::size_t at = 2;
    bool haveFrame = false;
    for (;;) {
        if (at + 4 > size || bytes[at] != 0xFF) {
            return false;
        }
        const std::uint8_t marker = bytes[at + 1];
        const std::size_t length = Big16(bytes + at + 2);
        if (length < 2 || at + 2 + length > size) {
            return false;
        }
        const std::uint8_t* segment = bytes + at + 4;
        const std::size_t segmentSize = length - 2;
        at += 2 + length;
        if (marker == 0xEE) {
            // APP14 may carry an Adobe colour transform: the codec library
            // decides what such a file's components are.
            return false;
        }
        if ((marker >= 0xE0 && marker <= 0xEF) || marker == 0xFE) {
            continue;
        }
        switch (marker) {
        case 0xDB: {  // quantisation tables
            std::size_t i = 0;
            while (i < segmentSize) {
                const int precision = segment[i] >> 4;
                const int id = segment[i] & 15;
                const std::size_t need = 1 + 64 * (precision + 1);
                if (precision > 1 || id > 3 || i + need > segmentSize) {
                    return false;
                }
                for (int k = 0; k < 64; ++k) {
                    frame.quant[id][k] = precision == 0 ? segment[i + 1 + k]
                                                        : static_cast<std::int32_t>(Big16(segment + i + 1 + 2 * k));
                }
                frame.quantDefined[id] = true;
                i += need;
            }
            break;
        }
        case 0xC4:  // Huffman tables
            if (!ReadHuffmanTables(segment, segmentSize, frame)) {
                return false;
            }
            break;
        case 0xDD:  // restart interval
            if (segmentSize != 2) {
                return false;
            }
            frame.restartInterval = static_cast<int>(Big16(segment));
            break;
        case 0xC0:
        case 0xC1:
        case 0xC2: {  // a sequential or progressive Huffman frame
            if (haveFrame || segmentSize < 6) {
                return false;
            }
            haveFrame = true;
            frame.progressive = marker == 0xC2;
            frame.height = static_cast<int>(Big16(segment + 1));
            frame.width = static_cast<int>(Big16(segment + 3));
            frame.count = segment[5];
            if (segment[0] != 8 || frame.width == 0 || frame.height == 0 ||
                (frame.count != 1 && frame.count != 3) ||
                segmentSize != 6 + 3 * static_cast<std::size_t>(frame.count)) {
                return false;
            }
            for (int c = 0; c < frame.count; ++c) {
                Component& component = frame.components[c];
                component.id = segment[6 + 3 * c];
                component.h = segment[7 + 3 * c] >> 4;
                component.v = segment[7 + 3 * c] & 15;
                component.table = segment[8 + 3 * c];
                if (component.h < 1 || component.h > 4 || component.v < 1 || component.v > 4 ||
                    component.table > 3) {
                    return false;
                }
            }
            if (frame.count == 3 && frame.components[0].id == 'R' && frame.components[1].id == 'G' &&
                frame.components[2].id == 'B') {
                return false;
            }
            // Two components of one id leave a scan's naming of them
            // ambiguous (the codec library takes the first): declined.
            for (int c = 1; c < frame.count; ++c) {
                for (int d = 0; d < c; ++d) {
                    if (frame.components[c].id == frame.components[d].id) {
                        return false;
                    }
                }
            }
            break;
        }
        case 0xDA: {  // the scan
            if (haveFrame && frame.progressive) {
                for (int c = 0; c < frame.count; ++c) {
                    if (!frame.quantDefined[frame.components[c].table]) {
                        return false;
                    }
                }
                frame.scanStart = at - 2 - length;
                return true;
            }
            if (!haveFrame || segmentSize < 1 || segment[0] != frame.count ||
                segmentSize != 4 + 2 * static_cast<std::size_t>(frame.count)) {
                return false;
            }
            for (int c = 0; c < frame.count; ++c) {
                Component& component = frame.components[c];
                component.dcTable = segment[2 + 2 * c] >> 4;
                component.acTable = segment[2 + 2 * c] & 15;
                if (segment[1 + 2 * c] != component.id || component.dcTable > 3 || component.acTable > 3 ||
                    !frame.dc[component.dcTable].defined || !frame.ac[component.acTable].defined ||
                    !frame.quantDefined[component.table]) {
                    return false;
                }
            }
            const std::uint8_t* spectral = segment + 1 + 2 * frame.count;
            if (spectral[0] != 0 || spectral[1] != 63 || spectral[2] != 0) {
                return false;
            }
            frame.scanStart = at;
            return true;
        }
        default:
            return false;
        }
    }
}

// Fills in the sampling: what each component's samples cover and the MCU
// grid. False for sampling other than the luma's rate or half of it.
bool LayOut(Frame& frame)
{
    if (ImageByteCount(frame.width, frame.height, frame.count) < 0) {
        return false;
    }
    if (frame.count == 1) {
        // A single component's scan is a block per MCU, whatever its
        // sampling factors say.
        frame.components[0].h = frame.components[0].v = 1;
    }
    for (int c = 0; c < frame.count; ++c) {
        frame.hMax = std::max(frame.hMax, frame.components[c].h);
        frame.vMax = std::max(frame.vMax, frame.components[c].v);
    }
    // The luma sampled most, both chroma components alike.
    if (frame.count == 3 && (frame.components[0].h != frame.hMax || frame.components[0].v != frame.vMax ||
                             frame.components[1].h != frame.components[2].h ||
                             frame.components[1].v != frame.components[2].v)) {
        return false;
    }
    for (int c = 0; c < frame.count; ++c) {
        Component& component = frame.components[c];
        if (frame.hMax % component.h != 0 || frame.vMax % component.v != 0) {
            return false;
        }
        component.hs = frame.hMax / component.h;
        component.vs = frame.vMax / component.v;
        if (component.hs > 2 || component.vs > 2) {
            return false;
        }
        component.width = (frame.width * component.h + frame.hMax - 1) / frame.hMax;
        component.height = (frame.height * component.v + frame.vMax - 1) / frame.vMax;
    }
    frame.mcusAcross = (frame.width + 8 * frame.hMax - 1) / (8 * frame.hMax);
    frame.mcuRows = (frame.height + 8 * frame.vMax - 1) / (8 * frame.vMax);
    for (int c = 0; c < frame.count; ++c) {
        frame.components[c].stride = frame.mcusAcross * frame.components[c].h * 8;
    }
    return true;
}

// The entropy data as bits, most significant first, with the stuffed zero
// after each 0xFF taken out. At a marker it stops and gives zero bits, and
// counts them: data that needs them is data that ends early.
class BitReader {
public:
    BitReader(const std::uint8_t* at, const std::uint8_t* end) : at(at), end(end) {}

    // At least 32 bits buffered (some of them padding at a marker).
    void Fill()
    {
        if (count >= 32) {
            return;
        }
        if (end - at >= 8) {
            std::uint64_t word = 0;
            for (int i = 0; i < 8; ++i) {
                word = word << 8 | at[i];
            }
            // No 0xFF byte among the eight: take whole bytes as they are.
            const std::uint64_t inverted = ~word;
            if (((inverted - 0x0101010101010101ULL) & ~inverted & 0x8080808080808080ULL) == 0) {
                const int take = (63 - count) >> 3;
                bits |= (word >> (64 - 8 * take)) << (64 - 8 * take - count);
                at += take;
                count += 8 * take;
                return;
            }
        }
        while (count <= 56) {
            std::uint32_t byte = 0;
            if (!atMarker && at < end && *at != 0xFF) {
                byte = *at++;
            } else if (!atMarker && end - at >= 2 && at[1] == 0x00) {
                byte = 0xFF;
                at += 2;
            } else {
                atMarker = true;
                padding += 8;
            }
            bits |= static_cast<std::uint64_t>(byte) << (56 - count);
            count += 8;
        }
    }

    std::uint32_t Peek(int n) const { return static_cast<std::uint32_t>(bits >> (64 - n)); }

    void Skip(int n)
    {
        bits <<= n;
        count -= n;
    }

    std::uint32_t Take(int n)
    {
        const std::uint32_t value = Peek(n);
        Skip(n);
        return value;
    }

    // Whether the data so far ended where it should: no padding used, less
    // than a byte left over, and a marker next.
    bool EndsClean() const
    {
        return count >= padding && count - padding < 8 && end - at >= 2 && at[0] == 0xFF && at[1] != 0x00;
    }

    // The next byte not yet buffered: the marker, where EndsClean.
    const std::uint8_t* Position() const { return at; }

    // EndsClean with the marker `expected`: then steps past it and returns
    // true.
    bool EndsAt(std::uint8_t expected)
    {
        if (!EndsClean() || at[1] != expected) {
            return false;
        }
        at += 2;
        bits = 0;
        count = 0;
        padding = 0;
        atMarker = false;
        return true;
    }

    // Whether padding was used up already: the data ended early.
    bool Overrun() const { return count < padding; }

private:
    const std::uint8_t* at;
    const std::uint8_t* end;
    std::uint64_t bits = 0;  // left-aligned
    int count = 0;           // bits buffered
    int padding = 0;         // of which zero bits given at a marker
    bool atMarker = false;
};

// A coefficient of this size or more, or a block whose coefficients add up
// to more than kSafeColumnSum in one column, might overflow the codec
// library's 16-bit arithmetic: such a file is declined.
constexpr int kSafeColumnSum = 2880;

bool ColumnsSafe(const std::int16_t* block);

// Decodes the symbol of the next code with `table`; -1 for a code that the
// table does not have.
inline int DecodeSymbol(BitReader& reader, const HuffmanTable& table)
{
    reader.Fill();
    const std::uint16_t entry = table.lookup[reader.Peek(kLookupBits)];
    if (entry != 0) {
        reader.Skip(entry >> 8);
        return entry & 0xFF;
    }
    const std::uint32_t code = reader.Peek(16);
    int length = kLookupBits + 1;
    while (code >= table.limit[length]) {
        ++length;
    }
    if (length > 16) {
        return -1;
    }
    reader.Skip(length);
    return table.symbols[static_cast<std::uint8_t>(table.offset[length] + static_cast<int>(code >> (16 - length)))];
}

// Decodes one block's coefficients, dequantised, into `block` (all zero
// before). -1 for damaged data or coefficients too large to be safe;
// otherwise 0 when only the first coefficient may be other than zero, 1
// when others may be too.
int DecodeBlock(BitReader& reader, const HuffmanTable& dc, const HuffmanTable& ac, const std::int32_t* quant,
                 int& predictor, std::int16_t* block)
{
    reader.Fill();
    const std::int32_t wholeDc = dc.coefficient[reader.Peek(kLookupBits)];
    int diff = 0;
    if (wholeDc != 0) {
        reader.Skip(wholeDc & 0xFF);
        diff = wholeDc >> 16;
    } else {
        const int dcSize = DecodeSymbol(reader, dc);
        if (dcSize < 0 || dcSize > 11) {
            return -1;
        }
        reader.Fill();
        diff = dcSize != 0 ? Extend(reader.Take(dcSize), dcSize) : 0;
    }
    predictor += diff;
    if (predictor < -2048 || predictor > 2047) {
        return -1;
    }
    std::int32_t value = predictor * quant[0];
    if (value < -32768 || value > 32767) {
        return -1;
    }
    block[0] = static_cast<std::int16_t>(value);
    int sum = std::abs(value);
    // Each product's distance above -32768, OR-ed together: past 16 bits
    // when any product leaves the 16-bit range (checked once, at the end).
    std::uint32_t outside = 0;
    int k = 1;
    while (k < 64) {
        reader.Fill();
        const std::int32_t whole = ac.coefficient[reader.Peek(kLookupBits)];
        int coefficient = 0;
        if (whole != 0) {
            reader.Skip(whole & 0xFF);
            const int run = (whole >> 8) & 0xFF;
            if (run == kEndOfBlock) {
                break;
            }
            k += run;
            coefficient = whole >> 16;
        } else {
            const int symbol = DecodeSymbol(reader, ac);
            if (symbol < 0) {
                return -1;
            }
            const int run = symbol >> 4;
            const int size = symbol & 15;
            if (size == 0) {
                // An end of block, a run of 16 zeroes, or a symbol that
                // stands for neither, which the decoder does not take.
                if (run == 0) {
                    break;
                }
                if (run != 15) {
                    return -1;
                }
                k += 16;
                continue;
            }
            if (size > 10) {
                return -1;
            }
            k += run;
            coefficient = Extend(reader.Take(size), size);
        }
        if (k > 63) {
            return -1;
        }
        value = coefficient * quant[k];
        outside |= static_cast<std::uint32_t>(value + 32768);
        block[kNaturalOrder[k]] = static_cast<std::int16_t>(value);
        sum += std::abs(value);
        ++k;
    }
    if (k > 64 || (outside >> 16) != 0) {
        return -1;
    }
    if (sum > kSafeColumnSum && !ColumnsSafe(block)) {
        return -1;
    }
    return k > 1 ? 1 : 0;
}

// A progressive scan's part of each block: the spectral band Ss..Se (the
// DC alone, or a band of AC coefficients of one component), and the bit
// position Al, with Ah other than 0 for a refinement of earlier bits.
struct Scan {
    int count = 0;                    // components in the scan
    std::array<int, 3> components{};  // their indices in the frame, in order
    std::array<int, 3> dcTables{};
    std::array<int, 3> acTables{};
    int start = 0;
    int end = 0;
    int high = 0;
    int low = 0;
};

// Whether `value` fits the 16 bits the coefficients are kept in.
inline bool Fits16(int value)
{
    return value >= -32768 && value <= 32767;
}

// A first DC scan's part of one block: the difference, added to the
// predictor, shifted up by Al.
bool DecodeDcFirst(BitReader& reader, const HuffmanTable& dc, int low, int& predictor, std::int16_t& coefficient)
{
    const int size = DecodeSymbol(reader, dc);
    if (size < 0 || size > 11) {
        return false;
    }
    reader.Fill();
    predictor += size != 0 ? Extend(reader.Take(size), size) : 0;
    if (predictor < -2048 || predictor > 2047 || !Fits16(predictor * (1 << low))) {
        return false;
    }
    coefficient = static_cast<std::int16_t>(predictor * (1 << low));
    return true;
}

// A DC refinement: one more bit. Declined where that bit is set already,
// which no encoder gives.
bool DecodeDcRefine(BitReader& reader, int low, std::int16_t& coefficient)
{
    reader.Fill();
    if (reader.Take(1) == 0) {
        return true;
    }
    if ((coefficient & (1 << low)) != 0) {
        return false;
    }
    coefficient = static_cast<std::int16_t>(coefficient + (1 << low));
    return true;
}

// A first AC scan's band of one block, or one block of a run of ends of
// band (`endRun` counts the blocks still to skip).
bool DecodeAcFirst(BitReader& reader, const HuffmanTable& ac, const Scan& scan, int& endRun,
                   std::int16_t* coefficients, std::uint64_t& nonzero)
{
    if (endRun > 0) {
        --endRun;
        return true;
    }
    for (int k = scan.start; k <= scan.end;) {
        reader.Fill();
        const std::int32_t whole = ac.coefficient[reader.Peek(kLookupBits)];
        if (whole != 0 && ((whole >> 8) & 0xFF) != kEndOfBlock && (whole >> 16) != 0) {
            // A run and a coefficient, given whole by the lookup.
            reader.Skip(whole & 0xFF);
            k += (whole >> 8) & 0xFF;
            const int value = (whole >> 16) * (1 << scan.low);
            if (k > scan.end || !Fits16(value)) {
                return false;
            }
            coefficients[kNaturalOrder[k]] = static_cast<std::int16_t>(value);
            nonzero |= std::uint64_t{1} << k;
            ++k;
            continue;
        }
        const int symbol = DecodeSymbol(reader, ac);
        if (symbol < 0) {
            return false;
        }
        const int run = symbol >> 4;
        const int size = symbol & 15;
        reader.Fill();
        if (size == 0) {
            if (run < 15) {
                endRun = (1 << run) - 1;
                if (run != 0) {
                    endRun += static_cast<int>(reader.Take(run));
                }
                return true;
            }
            k += 16;
            if (k > scan.end + 1) {
                return false;
            }
            continue;
        }
        k += run;
        if (k > scan.end || size > 10) {
            return false;
        }
        const int value = Extend(reader.Take(size), size) * (1 << scan.low);
        if (!Fits16(value)) {
            return false;
        }
        coefficients[kNaturalOrder[k]] = static_cast<std::int16_t>(value);
        nonzero |= std::uint64_t{1} << k;
        ++k;
    }
    return true;
}

inline int LowestBit(std::uint64_t set)
{
#if defined(__GNUC__)
    return __builtin_ctzll(set);
#else
    int k = 0;
    while ((set & 1) == 0) {
        set >>= 1;
        ++k;
    }
    return k;
#endif
}

// The positions k and up of a 64-bit set (none for k of 64).
inline std::uint64_t From(int k)
{
    return k > 63 ? 0 : ~std::uint64_t{0} << k;
}

// One correction bit each, in the order of the band, for the coefficients
// at the positions `which` (all already other than zero): where the bit is
// set and the coefficient's bit at Al is not, its magnitude grows by it.
// The bits come next to each other in the data, so they are read 32 at a
// time.
bool Correct(BitReader& reader, int bit, std::int16_t* coefficients, std::uint64_t which)
{
    while (which != 0) {
        reader.Fill();
        const std::uint32_t corrections = reader.Peek(32);
        int used = 0;
        for (; which != 0 && used < 32; ++used) {
            std::int16_t& coefficient = coefficients[kNaturalOrder[LowestBit(which)]];
            which &= which - 1;
            // Without a branch on the bit, which is as likely set as not.
            const int before = coefficient;
            const int grows = static_cast<int>((corrections << used) >> 31) & static_cast<int>((before & bit) == 0);
            const int value = before + (before >= 0 ? grows * bit : -grows * bit);
            if (!Fits16(value)) {
                return false;
            }
            coefficient = static_cast<std::int16_t>(value);
        }
        reader.Skip(used);
    }
    return true;
}

// An AC refinement scan's band of one block. `nonzero` holds the positions
// of the block's coefficients other than zero, in band order.
bool DecodeAcRefine(BitReader& reader, const HuffmanTable& ac, const Scan& scan, int& endRun,
                    std::int16_t* coefficients, std::uint64_t& nonzero)
{
    const int bit = 1 << scan.low;
    const std::uint64_t band = From(scan.start) & ~From(scan.end + 1);
    int k = scan.start;
    if (endRun == 0) {
        while (k <= scan.end) {
            const int symbol = DecodeSymbol(reader, ac);
            if (symbol < 0) {
                return false;
            }
            const int run = symbol >> 4;
            const int size = symbol & 15;
            int value = 0;
            reader.Fill();
            if (size == 0) {
                if (run < 15) {
                    endRun = 1 << run;
                    if (run != 0) {
                        endRun += static_cast<int>(reader.Take(run));
                    }
                    break;
                }
            } else {
                if (size != 1) {
                    return false;
                }
                value = reader.Take(1) != 0 ? bit : -bit;
            }
            // Skip `run` coefficients still zero, correcting those that are
            // not on the way, and put the new one on the next zero.
            std::uint64_t zeros = ~nonzero & band & From(k);
            for (int r = 0; r < run && zeros != 0; ++r) {
                zeros &= zeros - 1;
            }
            if (zeros == 0) {
                return false;
            }
            const int target = LowestBit(zeros);
            if (!Correct(reader, bit, coefficients, nonzero & From(k) & ~From(target))) {
                return false;
            }
            if (value != 0) {
                coefficients[kNaturalOrder[target]] = static_cast<std::int16_t>(value);
                nonzero |= std::uint64_t{1} << target;
            }
            k = target + 1;
        }
    }
    if (endRun > 0) {
        if (!Correct(reader, bit, coefficients, nonzero & band & From(k))) {
            return false;
        }
        --endRun;
    }
    return true;
}

// Whether every column of the block adds up to at most kSafeColumnSum in
// magnitude (see DecodeBlock).
bool ColumnsSafe(const std::int16_t* block)
{
    for (int column = 0; column < 8; ++column) {
        int columnSum = 0;
        for (int row = 0; row < 8; ++row) {
            columnSum += std::abs(block[row * 8 + column]);
        }
        if (columnSum > kSafeColumnSum) {
            return false;
        }
    }
    return true;
}

// A block of a progressive frame's coefficients, its first `dc` and the
// others in `coefficients` (whose first is not read), dequantised into
// `block` (`quant` in natural order), with DecodeBlock's return and its
// checks. `quant16` is the same steps in 16 bits, or null where one is
// larger.
int DequantizeBlock(std::int16_t dc, const std::int16_t* coefficients, const std::int32_t* quant,
                    const std::int16_t* quant16, std::int16_t* block)
{
#if defined(__SSE2__)
    if (quant16 != nullptr) {
        // The products' high halves must be their low halves' sign; the
        // columns' magnitudes add up without wrapping (saturating at
        // 65535, far above the limit).
        const __m128i zero = _mm_setzero_si128();
        __m128i wrong = zero;
        __m128i columns = zero;
        __m128i others = zero;
        for (int row = 0; row < 8; ++row) {
            __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(coefficients + 8 * row));
            if (row == 0) {
                c = _mm_insert_epi16(c, dc, 0);
            }
            const __m128i q = _mm_loadu_si128(reinterpret_cast<const __m128i*>(quant16 + 8 * row));
            const __m128i low = _mm_mullo_epi16(c, q);
            const __m128i high = _mm_mulhi_epi16(c, q);
            wrong = _mm_or_si128(wrong, _mm_xor_si128(high, _mm_srai_epi16(low, 15)));
            _mm_store_si128(reinterpret_cast<__m128i*>(block + 8 * row), low);
            columns = _mm_adds_epu16(columns, _mm_max_epi16(low, _mm_sub_epi16(zero, low)));
            others = _mm_or_si128(others, row == 0 ? _mm_slli_si128(_mm_srli_si128(low, 2), 2) : low);
        }
        const __m128i over = _mm_subs_epu16(columns, _mm_set1_epi16(kSafeColumnSum));
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_or_si128(wrong, over), zero)) != 0xFFFF) {
            return -1;
        }
        return _mm_movemask_epi8(_mm_cmpeq_epi16(others, zero)) == 0xFFFF ? 0 : 1;
    }
#else
    static_cast<void>(quant16);
#endif
    std::uint32_t outside = 0;
    bool onlyDc = true;
    for (int i = 0; i < 64; ++i) {
        const int value = (i == 0 ? dc : coefficients[i]) * quant[i];
        outside |= static_cast<std::uint32_t>(value + 32768);
        block[i] = static_cast<std::int16_t>(value);
        onlyDc = onlyDc && (i == 0 || value == 0);
    }
    if ((outside >> 16) != 0 || !ColumnsSafe(block)) {
        return -1;
    }
    return onlyDc ? 0 : 1;
}

// DequantizeBlock of a block whose coefficients but the first are all zero,
// without reading them: only the first is written, all that InverseDct
// reads of such a block.
int DequantizeDc(std::int16_t dc, const std::int32_t* quant, std::int16_t* block)
{
    const int value = dc * quant[0];
    if (!Fits16(value) || std::abs(value) > kSafeColumnSum) {
        return -1;
    }
    block[0] = static_cast<std::int16_t>(value);
    return 0;
}

// The inverse DCT's multipliers: each factor times 4096, rounded as the
// codec library rounds it (a negative one toward zero).
constexpr int Fixed(double factor)
{
    return static_cast<int>(factor * 4096 + 0.5);
}

inline std::uint8_t Clamp(int value)
{
    return static_cast<std::uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
}

// One 8-point inverse DCT of in[0], in[step], ... in fixed point, its
// results before the final shift into out[0..7] (x0..x3 plus t3..t0).
template <typename In>
inline void Idct8(const In* in, int step, int bias, int* out)
{
    const int s0 = in[0];
    const int s1 = in[step];
    const int s2 = in[2 * step];
    const int s3 = in[3 * step];
    const int s4 = in[4 * step];
    const int s5 = in[5 * step];
    const int s6 = in[6 * step];
    const int s7 = in[7 * step];
    // Even part.
    int p1 = (s2 + s6) * Fixed(0.5411961);
    const int t2 = p1 + s6 * Fixed(-1.847759065);
    const int t3 = p1 + s2 * Fixed(0.765366865);
    const int t0 = (s0 + s4) * 4096 + bias;
    const int t1 = (s0 - s4) * 4096 + bias;
    const int x0 = t0 + t3;
    const int x3 = t0 - t3;
    const int x1 = t1 + t2;
    const int x2 = t1 - t2;
    // Odd part.
    const int q3 = s7 + s3;
    const int q4 = s5 + s1;
    p1 = s7 + s1;
    int p2 = s5 + s3;
    const int p5 = (q3 + q4) * Fixed(1.175875602);
    int o0 = s7 * Fixed(0.298631336);
    int o1 = s5 * Fixed(2.053119869);
    int o2 = s3 * Fixed(3.072711026);
    int o3 = s1 * Fixed(1.501321110);
    p1 = p5 + p1 * Fixed(-0.899976223);
    p2 = p5 + p2 * Fixed(-2.562915447);
    const int r3 = q3 * Fixed(-1.961570560);
    const int r4 = q4 * Fixed(-0.390180644);
    o3 += p1 + r4;
    o2 += p2 + r3;
    o1 += p2 + r4;
    o0 += p1 + r3;
    out[0] = x0 + o3;
    out[7] = x0 - o3;
    out[1] = x1 + o2;
    out[6] = x1 - o2;
    out[2] = x2 + o1;
    out[5] = x2 - o1;
    out[3] = x3 + o0;
    out[4] = x3 - o0;
}

#if defined(__SSE2__)
// Two 16-bit factors for _mm_madd_epi16: over lanes interleaved from x and y
// it gives x * a + y * b in 32 bits.
inline __m128i Factors(int a, int b)
{
    return _mm_set1_epi32(static_cast<int>(static_cast<unsigned>(b) << 16 | (static_cast<unsigned>(a) & 0xFFFF)));
}

// The 8-point inverse DCT of Idct8 on eight lanes at once: v[k] holds input
// k of each lane, and gets output k shifted right by `shift`. The products
// are summed as Idct8 sums them, folded into one factor per input, which
// gives the same integers; the results fit in 16 bits for the blocks that
// DecodeBlock lets through.
inline void IdctPass(__m128i* v, int bias, int shift)
{
    constexpr int c0 = Fixed(0.5411961);
    constexpr int c1 = Fixed(-1.847759065);
    constexpr int c2 = Fixed(0.765366865);
    constexpr int c3 = Fixed(1.175875602);
    constexpr int c4 = Fixed(-0.899976223);
    constexpr int c5 = Fixed(-2.562915447);
    constexpr int c6 = Fixed(-1.961570560);
    constexpr int c7 = Fixed(-0.390180644);
    constexpr int c8 = Fixed(1.501321110);
    constexpr int c9 = Fixed(3.072711026);
    constexpr int c10 = Fixed(2.053119869);
    constexpr int c11 = Fixed(0.298631336);
    const __m128i biasVector = _mm_set1_epi32(bias);
    const __m128i shiftCount = _mm_cvtsi32_si128(shift);
    __m128i results[2][8];
    for (int half = 0; half < 2; ++half) {
        const auto interleave = [half](__m128i a, __m128i b) {
            return half == 0 ? _mm_unpacklo_epi16(a, b) : _mm_unpackhi_epi16(a, b);
        };
        const __m128i s26 = interleave(v[2], v[6]);
        const __m128i s04 = interleave(v[0], v[4]);
        const __m128i s13 = interleave(v[1], v[3]);
        const __m128i s57 = interleave(v[5], v[7]);
        const __m128i t2 = _mm_madd_epi16(s26, Factors(c0, c0 + c1));
        const __m128i t3 = _mm_madd_epi16(s26, Factors(c0 + c2, c0));
        const __m128i t0 = _mm_add_epi32(_mm_madd_epi16(s04, Factors(4096, 4096)), biasVector);
        const __m128i t1 = _mm_add_epi32(_mm_madd_epi16(s04, Factors(4096, -4096)), biasVector);
        const __m128i x0 = _mm_add_epi32(t0, t3);
        const __m128i x3 = _mm_sub_epi32(t0, t3);
        const __m128i x1 = _mm_add_epi32(t1, t2);
        const __m128i x2 = _mm_sub_epi32(t1, t2);
        const __m128i o3 = _mm_add_epi32(_mm_madd_epi16(s13, Factors(c8 + c3 + c4 + c7, c3)),
                                         _mm_madd_epi16(s57, Factors(c3 + c7, c3 + c4)));
        const __m128i o2 = _mm_add_epi32(_mm_madd_epi16(s13, Factors(c3, c9 + c3 + c5 + c6)),
                                         _mm_madd_epi16(s57, Factors(c3 + c5, c3 + c6)));
        const __m128i o1 = _mm_add_epi32(_mm_madd_epi16(s13, Factors(c3 + c7, c3 + c5)),
                                         _mm_madd_epi16(s57, Factors(c10 + c3 + c5 + c7, c3)));
        const __m128i o0 = _mm_add_epi32(_mm_madd_epi16(s13, Factors(c3 + c4, c3 + c6)),
                                         _mm_madd_epi16(s57, Factors(c3, c11 + c3 + c4 + c6)));
        __m128i* out = results[half];
        out[0] = _mm_sra_epi32(_mm_add_epi32(x0, o3), shiftCount);
        out[7] = _mm_sra_epi32(_mm_sub_epi32(x0, o3), shiftCount);
        out[1] = _mm_sra_epi32(_mm_add_epi32(x1, o2), shiftCount);
        out[6] = _mm_sra_epi32(_mm_sub_epi32(x1, o2), shiftCount);
        out[2] = _mm_sra_epi32(_mm_add_epi32(x2, o1), shiftCount);
        out[5] = _mm_sra_epi32(_mm_sub_epi32(x2, o1), shiftCount);
        out[3] = _mm_sra_epi32(_mm_add_epi32(x3, o0), shiftCount);
        out[4] = _mm_sra_epi32(_mm_sub_epi32(x3, o0), shiftCount);
    }
    for (int k = 0; k < 8; ++k) {
        v[k] = _mm_packs_epi32(results[0][k], results[1][k]);
    }
}

// Rows become columns.
inline void Transpose(__m128i* v)
{
    const __m128i a0 = _mm_unpacklo_epi16(v[0], v[1]);
    const __m128i a1 = _mm_unpackhi_epi16(v[0], v[1]);
    const __m128i a2 = _mm_unpacklo_epi16(v[2], v[3]);
    const __m128i a3 = _mm_unpackhi_epi16(v[2], v[3]);
    const __m128i a4 = _mm_unpacklo_epi16(v[4], v[5]);
    const __m128i a5 = _mm_unpackhi_epi16(v[4], v[5]);
    const __m128i a6 = _mm_unpacklo_epi16(v[6], v[7]);
    const __m128i a7 = _mm_unpackhi_epi16(v[6], v[7]);
    const __m128i b0 = _mm_unpacklo_epi32(a0, a2);
    const __m128i b1 = _mm_unpackhi_epi32(a0, a2);
    const __m128i b2 = _mm_unpacklo_epi32(a1, a3);
    const __m128i b3 = _mm_unpackhi_epi32(a1, a3);
    const __m128i b4 = _mm_unpacklo_epi32(a4, a6);
    const __m128i b5 = _mm_unpackhi_epi32(a4, a6);
    const __m128i b6 = _mm_unpacklo_epi32(a5, a7);
    const __m128i b7 = _mm_unpackhi_epi32(a5, a7);
    v[0] = _mm_unpacklo_epi64(b0, b4);
    v[1] = _mm_unpackhi_epi64(b0, b4);
    v[2] = _mm_unpacklo_epi64(b1, b5);
    v[3] = _mm_unpackhi_epi64(b1, b5);
    v[4] = _mm_unpacklo_epi64(b2, b6);
    v[5] = _mm_unpackhi_epi64(b2, b6);
    v[6] = _mm_unpacklo_epi64(b3, b7);
    v[7] = _mm_unpackhi_epi64(b3, b7);
}
#endif

// The block's samples, into 8 rows of `stride` bytes at `out`. `onlyDc`
// when every coefficient but the first is zero.
void InverseDct(const std::int16_t* block, bool onlyDc, std::uint8_t* out, int stride)
{
    if (onlyDc) {
        const std::uint8_t sample = Clamp(128 + ((block[0] + 4) >> 3));
        for (int y = 0; y < 8; ++y) {
            std::memset(out + y * stride, sample, 8);
        }
        return;
    }
#if defined(__SSE2__)
    __m128i v[8];
    for (int k = 0; k < 8; ++k) {
        v[k] = _mm_load_si128(reinterpret_cast<const __m128i*>(block + 8 * k));
    }
    IdctPass(v, 512, 10);
    Transpose(v);
    IdctPass(v, 65536 + (128 << 17), 17);
    Transpose(v);
    for (int y = 0; y < 8; y += 2) {
        const __m128i two = _mm_packus_epi16(v[y], v[y + 1]);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + y * stride), two);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + (y + 1) * stride), _mm_srli_si128(two, 8));
    }
#else
    int columns[64];
    int result[8];
    for (int x = 0; x < 8; ++x) {
        Idct8(block + x, 8, 512, result);
        for (int y = 0; y < 8; ++y) {
            columns[y * 8 + x] = result[y] >> 10;
        }
    }
    for (int y = 0; y < 8; ++y) {
        Idct8(columns + y * 8, 1, 65536 + (128 << 17), result);
        for (int x = 0; x < 8; ++x) {
            out[y * stride + x] = Clamp(result[x] >> 17);
        }
    }
#endif
}

#if defined(JPEG_DECODER_AVX2)
bool HasAvx2()
{
    static const bool has = __builtin_cpu_supports("avx2") != 0;
    return has;
}

// UpsampleBoth's SSE2 loop on 16 samples at a time, from sample `i` on;
// returns where it stopped.
__attribute__((target("avx2"))) int UpsampleBothAvx2(const std::uint8_t* nearer, const std::uint8_t* farther,
                                                       int width, std::uint8_t* out, int i)
{
    const __m256i eight = _mm256_set1_epi16(8);
    for (; i + 16 <= width; i += 16) {
        const __m256i n = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(nearer + i)));
        const __m256i f = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(farther + i)));
        const __m256i nb = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(nearer + i - 1)));
        const __m256i fb = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(farther + i - 1)));
        const __m256i current = _mm256_add_epi16(_mm256_add_epi16(n, _mm256_add_epi16(n, n)), f);
        const __m256i before = _mm256_add_epi16(_mm256_add_epi16(nb, _mm256_add_epi16(nb, nb)), fb);
        const __m256i odd = _mm256_srli_epi16(
            _mm256_add_epi16(_mm256_add_epi16(before, _mm256_add_epi16(before, before)), _mm256_add_epi16(current, eight)),
            4);
        const __m256i even = _mm256_srli_epi16(
            _mm256_add_epi16(_mm256_add_epi16(current, _mm256_add_epi16(current, current)), _mm256_add_epi16(before, eight)),
            4);
        // The pairs interleave within each half, and the pack puts the
        // halves' bytes back in order.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * i - 1),
                            _mm256_packus_epi16(_mm256_unpacklo_epi16(odd, even), _mm256_unpackhi_epi16(odd, even)));
    }
    return i;
}
#endif

// A row of `width` samples doubled across: each output sample three parts
// its own sample and one part its neighbour on that side; the ends copy
// their sample. The codec library weighs the last sample but one the other
// way round (three parts the sample before the last, one part the last), and
// so does this, to give its pixels.
void UpsampleAcross(const std::uint8_t* in, int width, std::uint8_t* out)
{
    if (width == 1) {
        out[0] = out[1] = in[0];
        return;
    }
    out[0] = in[0];
    out[1] = static_cast<std::uint8_t>((3 * in[0] + in[1] + 2) >> 2);
    for (int i = 1; i < width - 1; ++i) {
        const int near = 3 * in[i] + 2;
        out[2 * i] = static_cast<std::uint8_t>((near + in[i - 1]) >> 2);
        out[2 * i + 1] = static_cast<std::uint8_t>((near + in[i + 1]) >> 2);
    }
    out[2 * width - 2] = static_cast<std::uint8_t>((3 * in[width - 2] + in[width - 1] + 2) >> 2);
    out[2 * width - 1] = in[width - 1];
}

// A row between two: three parts the nearer row, one part the farther.
void UpsampleDown(const std::uint8_t* nearer, const std::uint8_t* farther, int width, std::uint8_t* out)
{
    for (int i = 0; i < width; ++i) {
        out[i] = static_cast<std::uint8_t>((3 * nearer[i] + farther[i] + 2) >> 2);
    }
}

// Both at once, in one rounding: the rows weighed 3 to 1 first, then
// across.
void UpsampleBoth(const std::uint8_t* nearer, const std::uint8_t* farther, int width, std::uint8_t* out)
{
    int previous = 3 * nearer[0] + farther[0];
    if (width == 1) {
        out[0] = out[1] = static_cast<std::uint8_t>((previous + 2) >> 2);
        return;
    }
    out[0] = static_cast<std::uint8_t>((previous + 2) >> 2);
    int i = 1;
#if defined(JPEG_DECODER_AVX2)
    if (HasAvx2()) {
        i = UpsampleBothAvx2(nearer, farther, width, out, i);
    }
#endif
#if defined(__SSE2__)
    // Eight samples at a time: each and the one before it, weighed down,
    // give the two output samples between them.
    const __m128i zero = _mm_setzero_si128();
    const __m128i eight = _mm_set1_epi16(8);
    const auto weighed = [&zero](const std::uint8_t* n, const std::uint8_t* f) {
        const __m128i nv = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(n)), zero);
        const __m128i fv = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(f)), zero);
        return _mm_add_epi16(_mm_add_epi16(nv, _mm_add_epi16(nv, nv)), fv);
    };
    for (; i + 8 <= width; i += 8) {
        const __m128i current = weighed(nearer + i, farther + i);
        const __m128i before = weighed(nearer + i - 1, farther + i - 1);
        const __m128i odd = _mm_srli_epi16(
            _mm_add_epi16(_mm_add_epi16(before, _mm_add_epi16(before, before)), _mm_add_epi16(current, eight)), 4);
        const __m128i even = _mm_srli_epi16(
            _mm_add_epi16(_mm_add_epi16(current, _mm_add_epi16(current, current)), _mm_add_epi16(before, eight)), 4);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i - 1),
                         _mm_packus_epi16(_mm_unpacklo_epi16(odd, even), _mm_unpackhi_epi16(odd, even)));
    }
    previous = 3 * nearer[i - 1] + farther[i - 1];
#endif
    for (; i < width; ++i) {
        const int current = 3 * nearer[i] + farther[i];
        out[2 * i - 1] = static_cast<std::uint8_t>((3 * previous + current + 8) >> 4);
        out[2 * i] = static_cast<std::uint8_t>((3 * current + previous + 8) >> 4);
        previous = current;
    }
    out[2 * width - 1] = static_cast<std::uint8_t>((previous + 2) >> 2);
}

#if defined(__SSE2__)
// Four pixels as R, G, B and a zero byte each, squeezed into their twelve
// bytes at the start of the vector (the last four bytes are left zero).
inline __m128i SqueezePixels(__m128i pixels)
{
    // Within each half, the second pixel moves down beside the first...
    const __m128i pairs =
        _mm_or_si128(_mm_and_si128(pixels, _mm_set1_epi64x(0xFFFFFF)),
                     _mm_and_si128(_mm_srli_epi64(pixels, 8), _mm_set1_epi64x(0xFFFFFF000000)));
    // ...and the second half's six bytes beside the first half's.
    return _mm_or_si128(_mm_and_si128(pairs, _mm_set_epi32(0, 0, 0xFFFF, -1)),
                        _mm_and_si128(_mm_srli_si128(pairs, 2), _mm_set_epi32(0, -1, static_cast<int>(0xFFFF0000u), 0)));
}
#endif

// The colour conversion's factors in 20-bit fixed point.
constexpr int kCrToR = Fixed(1.40200) << 8;
constexpr int kCrToG = -(Fixed(0.71414) << 8);
constexpr int kCbToG = -(Fixed(0.34414) << 8);
constexpr int kCbToB = Fixed(1.77200) << 8;

#if defined(JPEG_DECODER_AVX2)
// SqueezePixels in each 16-byte half.
__attribute__((target("avx2"))) inline __m256i SqueezePixels(__m256i pixels)
{
    const __m256i pairs =
        _mm256_or_si256(_mm256_and_si256(pixels, _mm256_set1_epi64x(0xFFFFFF)),
                        _mm256_and_si256(_mm256_srli_epi64(pixels, 8), _mm256_set1_epi64x(0xFFFFFF000000)));
    const __m256i low = _mm256_setr_epi32(-1, 0xFFFF, 0, 0, -1, 0xFFFF, 0, 0);
    const __m256i high = _mm256_setr_epi32(0, static_cast<int>(0xFFFF0000u), -1, 0, 0, static_cast<int>(0xFFFF0000u), -1, 0);
    return _mm256_or_si256(_mm256_and_si256(pairs, low), _mm256_and_si256(_mm256_srli_si256(pairs, 2), high));
}

// ConvertRow's SSE2 loop on 32 pixels at a time, each 16-byte half of the
// registers holding its own 16 of them (the AVX2 unpacks and packs work
// within the halves). Returns how many pixels it converted.
__attribute__((target("avx2"))) int ConvertRowAvx2(const std::uint8_t* y, const std::uint8_t* cb,
                                                     const std::uint8_t* cr, int width, std::uint8_t* out)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i centre = _mm256_set1_epi16(128);
    const __m256i eight = _mm256_set1_epi16(8);
    const __m256i redOffset = _mm256_set1_epi16(5);
    const __m256i redFactor = _mm256_set1_epi16(6588);
    const __m256i blueOffset = _mm256_set1_epi16(9);
    const __m256i blueFactor = _mm256_set1_epi16(3629);
    const __m256i greenFactors = _mm256_set1_epi32(static_cast<int>(256u << 16 | (static_cast<unsigned>(kCrToG >> 8) & 0xFFFF)));
    const __m256i blueToGreen = _mm256_set1_epi16(static_cast<std::int16_t>(kCbToG >> 8));
    int i = 0;
    for (; i + 32 <= width; i += 32) {
        const __m256i luma8 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(y + i));
        const __m256i blue8 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cb + i));
        const __m256i red8 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cr + i));
        __m256i channel[3][2];
        for (int part = 0; part < 2; ++part) {
            const __m256i luma = part == 0 ? _mm256_unpacklo_epi8(luma8, zero) : _mm256_unpackhi_epi8(luma8, zero);
            const __m256i blue = _mm256_sub_epi16(
                part == 0 ? _mm256_unpacklo_epi8(blue8, zero) : _mm256_unpackhi_epi8(blue8, zero), centre);
            const __m256i red = _mm256_sub_epi16(
                part == 0 ? _mm256_unpacklo_epi8(red8, zero) : _mm256_unpackhi_epi8(red8, zero), centre);
            const __m256i redTerm = _mm256_add_epi16(
                red, _mm256_mulhi_epi16(_mm256_add_epi16(_mm256_slli_epi16(red, 2), redOffset), redFactor));
            const __m256i blueTerm =
                _mm256_mulhi_epi16(_mm256_add_epi16(_mm256_slli_epi16(blue, 5), blueOffset), blueFactor);
            const __m256i blueGreen =
                _mm256_add_epi16(_mm256_mulhi_epi16(_mm256_slli_epi16(blue, 8), blueToGreen), eight);
            const __m256i greenLow = _mm256_madd_epi16(_mm256_unpacklo_epi16(red, blueGreen), greenFactors);
            const __m256i greenHigh = _mm256_madd_epi16(_mm256_unpackhi_epi16(red, blueGreen), greenFactors);
            const __m256i greenTerm =
                _mm256_packs_epi32(_mm256_srai_epi32(greenLow, 12), _mm256_srai_epi32(greenHigh, 12));
            channel[0][part] = _mm256_add_epi16(luma, redTerm);
            channel[1][part] = _mm256_add_epi16(luma, greenTerm);
            channel[2][part] = _mm256_add_epi16(luma, blueTerm);
        }
        const __m256i r = _mm256_packus_epi16(channel[0][0], channel[0][1]);
        const __m256i g = _mm256_packus_epi16(channel[1][0], channel[1][1]);
        const __m256i b = _mm256_packus_epi16(channel[2][0], channel[2][1]);
        const __m256i rgLow = _mm256_unpacklo_epi8(r, g);
        const __m256i rgHigh = _mm256_unpackhi_epi8(r, g);
        const __m256i bLow = _mm256_unpacklo_epi8(b, zero);
        const __m256i bHigh = _mm256_unpackhi_epi8(b, zero);
        // Each holds four pixels in each half: the first half's from the
        // first 16 pixels, the second half's from the next 16.
        const __m256i fours[4] = {SqueezePixels(_mm256_unpacklo_epi16(rgLow, bLow)),
                                  SqueezePixels(_mm256_unpackhi_epi16(rgLow, bLow)),
                                  SqueezePixels(_mm256_unpacklo_epi16(rgHigh, bHigh)),
                                  SqueezePixels(_mm256_unpackhi_epi16(rgHigh, bHigh))};
        std::uint8_t* to = out + 3 * i;
        for (int k = 0; k < 4; ++k) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 12 * k), _mm256_castsi256_si128(fours[k]));
        }
        for (int k = 0; k < 3; ++k) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 48 + 12 * k), _mm256_extracti128_si256(fours[k], 1));
        }
        const __m128i last = _mm256_extracti128_si256(fours[3], 1);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(to + 84), last);
        const auto lastFour = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(last, 8)));
        std::memcpy(to + 92, &lastFour, 4);
    }
    return i;
}
#endif

// YCbCr to RGB in 20-bit fixed point, rounded as the codec library rounds:
// each channel is the luma plus a term of the chroma alone,
// (luma << 20 + 1 << 19 + chroma * factor) >> 20 being
// luma + (chroma * factor + 1 << 19) >> 20 exactly. Writes 3 * width bytes.
void ConvertRow(const std::uint8_t* y, const std::uint8_t* cb, const std::uint8_t* cr, int width, std::uint8_t* out)
{
    int i = 0;
#if defined(JPEG_DECODER_AVX2)
    if (HasAvx2()) {
        i = ConvertRowAvx2(y, cb, cr, width, out);
    }
#endif
#if defined(__SSE2__)
    // Sixteen pixels at a time, each term in 16 bits. Red's and blue's
    // terms come from the high half of one product: red's is
    // red + ((red << 2) + 5) * 6588 >> 16 and blue's
    // ((blue << 5) + 9) * 3629 >> 16, which give
    // (red * kCrToR + 1 << 19) >> 20 and its blue counterpart for every
    // chroma value. Green's is (red * -2925 + 256 * blueGreen + 2048) >> 12
    // from one multiply-add of the pairs (red, blueGreen + 8) and (-2925,
    // 256), where blueGreen, (blue * kCbToG) >> 16 the low 16 bits cleared
    // as the codec library clears them, is the high half of
    // (blue << 8) * -1410.
    const __m128i zero = _mm_setzero_si128();
    const __m128i centre = _mm_set1_epi16(128);
    const __m128i eight = _mm_set1_epi16(8);
    const __m128i redOffset = _mm_set1_epi16(5);
    const __m128i redFactor = _mm_set1_epi16(6588);
    const __m128i blueOffset = _mm_set1_epi16(9);
    const __m128i blueFactor = _mm_set1_epi16(3629);
    const __m128i greenFactors = Factors(kCrToG >> 8, 256);
    const __m128i blueToGreen = _mm_set1_epi16(static_cast<std::int16_t>(kCbToG >> 8));
    for (; i + 16 <= width; i += 16) {
        const __m128i luma8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + i));
        const __m128i blue8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cb + i));
        const __m128i red8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cr + i));
        __m128i channel[3][2];
        for (int part = 0; part < 2; ++part) {
            const __m128i luma = part == 0 ? _mm_unpacklo_epi8(luma8, zero) : _mm_unpackhi_epi8(luma8, zero);
            const __m128i blue =
                _mm_sub_epi16(part == 0 ? _mm_unpacklo_epi8(blue8, zero) : _mm_unpackhi_epi8(blue8, zero), centre);
            const __m128i red =
                _mm_sub_epi16(part == 0 ? _mm_unpacklo_epi8(red8, zero) : _mm_unpackhi_epi8(red8, zero), centre);
            const __m128i redTerm = _mm_add_epi16(
                red, _mm_mulhi_epi16(_mm_add_epi16(_mm_slli_epi16(red, 2), redOffset), redFactor));
            const __m128i blueTerm = _mm_mulhi_epi16(_mm_add_epi16(_mm_slli_epi16(blue, 5), blueOffset), blueFactor);
            const __m128i blueGreen = _mm_add_epi16(_mm_mulhi_epi16(_mm_slli_epi16(blue, 8), blueToGreen), eight);
            const __m128i greenLow = _mm_madd_epi16(_mm_unpacklo_epi16(red, blueGreen), greenFactors);
            const __m128i greenHigh = _mm_madd_epi16(_mm_unpackhi_epi16(red, blueGreen), greenFactors);
            const __m128i greenTerm = _mm_packs_epi32(_mm_srai_epi32(greenLow, 12), _mm_srai_epi32(greenHigh, 12));
            channel[0][part] = _mm_add_epi16(luma, redTerm);
            channel[1][part] = _mm_add_epi16(luma, greenTerm);
            channel[2][part] = _mm_add_epi16(luma, blueTerm);
        }
        const __m128i r = _mm_packus_epi16(channel[0][0], channel[0][1]);
        const __m128i g = _mm_packus_epi16(channel[1][0], channel[1][1]);
        const __m128i b = _mm_packus_epi16(channel[2][0], channel[2][1]);
        const __m128i rgLow = _mm_unpacklo_epi8(r, g);
        const __m128i rgHigh = _mm_unpackhi_epi8(r, g);
        const __m128i bLow = _mm_unpacklo_epi8(b, zero);
        const __m128i bHigh = _mm_unpackhi_epi8(b, zero);
        // Sixteen bytes stored for each four pixels' twelve, each store's
        // last four overwritten by the next; the last store writes its
        // twelve alone.
        std::uint8_t* to = out + 3 * i;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to), SqueezePixels(_mm_unpacklo_epi16(rgLow, bLow)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 12), SqueezePixels(_mm_unpackhi_epi16(rgLow, bLow)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 24), SqueezePixels(_mm_unpacklo_epi16(rgHigh, bHigh)));
        const __m128i last = SqueezePixels(_mm_unpackhi_epi16(rgHigh, bHigh));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(to + 36), last);
        const auto lastFour = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(last, 8)));
        std::memcpy(to + 44, &lastFour, 4);
    }
#endif
    for (; i < width; ++i) {
        const int luma = (y[i] << 20) + (1 << 19);
        const int blue = cb[i] - 128;
        const int red = cr[i] - 128;
        const int r = (luma + red * kCrToR) >> 20;
        const int g = (luma + red * kCrToG + static_cast<int>(static_cast<unsigned>(blue * kCbToG) & 0xFFFF0000u)) >> 20;
        const int b = (luma + blue * kCbToB) >> 20;
        out[3 * i] = Clamp(r);
        out[3 * i + 1] = Clamp(g);
        out[3 * i + 2] = Clamp(b);
    }
}

inline void ClearBlock(std::int16_t* block)
{
#if defined(__SSE2__)
    for (int i = 0; i < 64; i += 8) {
        _mm_store_si128(reinterpret_cast<__m128i*>(block + i), _mm_setzero_si128());
    }
#else
    std::memset(block, 0, 64 * sizeof *block);
#endif
}

// The decode of one opened file: the strips of the MCU row being output
// and of the next, and the rows it upsamples and converts into.
// A block from calloc, given back with free.
struct FreeBlock {
    void operator()(void* block) const { std::free(block); }
};

// How many bytes of a whole image's memory are faulted in at a time.
constexpr std::size_t kFaultedAhead = std::size_t{4} << 20;

// How many MCUs (or a lone component's blocks) a progressive scan decodes
// between two polls: a few milliseconds' work at most.
constexpr long long kUnitsBetweenPolls = 4096;

class Decoding {
public:
    Decoding(const Frame& frame, const std::uint8_t* bytes, std::size_t size, const std::function<void()>& poll)
        : frame(frame), bytes(bytes), end(bytes + size), reader(bytes + frame.scanStart, bytes + size), poll(poll)
    {
        for (int c = 0; c < frame.count; ++c) {
            const Component& component = frame.components[c];
            const std::size_t stripSize = static_cast<std::size_t>(component.stride) * component.v * 8 + kImageRowSlack;
            current[c].assign(stripSize, 0);
            next[c].assign(stripSize, 0);
            above[c].assign(static_cast<std::size_t>(component.stride) + kImageRowSlack, 0);
            upsampled[c].assign(static_cast<std::size_t>(component.stride) * 2 + kImageRowSlack, 0);
        }
        output.assign(static_cast<std::size_t>(frame.width) * frame.count + kImageRowSlack, 0);
        if (frame.progressive) {
            for (int c = 0; c < frame.count; ++c) {
                const Component& component = frame.components[c];
                // Zeroed by calloc, whose fresh pages cost nothing until the
                // scans write them, rather than cleared here in one go.
                const std::size_t count =
                    static_cast<std::size_t>(component.stride / 8) * frame.mcuRows * component.v * 64;
                planes[c].reset(static_cast<std::int16_t*>(std::calloc(count, sizeof(std::int16_t))));
                nonzero[c].reset(static_cast<std::uint64_t*>(std::calloc(count / 64, sizeof(std::uint64_t))));
                dcs[c].reset(static_cast<std::int16_t*>(std::calloc(count / 64, sizeof(std::int16_t))));
                if (!planes[c] || !nonzero[c] || !dcs[c]) {
                    throw std::bad_alloc();
                }
                quant16Fits[c] = true;
                for (int k = 0; k < 64; ++k) {
                    const std::int32_t step = frame.quant[component.table][k];
                    naturalQuant[c][kNaturalOrder[k]] = step;
                    naturalQuant16[c][kNaturalOrder[k]] = static_cast<std::int16_t>(step);
                    quant16Fits[c] = quant16Fits[c] && step <= 32767;
                }
            }
        }
    }

    // Decodes into `rows`, or, where `image` is given, into its rows one
    // after the other, without the sink's copy of each row.
    bool Run(ImageRowSink* rows, std::uint8_t* image)
    {
        if (rows != nullptr && !rows->Start(frame.width, frame.height, frame.count)) {
            return false;
        }
        const std::size_t rowSize = static_cast<std::size_t>(frame.width) * frame.count;
        std::size_t faulted = 0;
        if (frame.progressive && !DecodeScans()) {
            return false;
        }
        Poll();
        if (!FillStrip(0, current)) {
            return false;
        }
        for (int m = 0; m < frame.mcuRows; ++m) {
            Poll();
            if (m + 1 < frame.mcuRows && !FillStrip(m + 1, next)) {
                return false;
            }
            if (m + 1 == frame.mcuRows && !frame.progressive && !reader.EndsAt(0xD9)) {
                return false;
            }
            const int first = m * frame.vMax * 8;
            const int last = std::min(first + frame.vMax * 8, frame.height);
            // The image's fresh pages are faulted in a few mebibytes ahead
            // of the rows, never more.
            const std::size_t written = rowSize * static_cast<std::size_t>(last);
            if (image != nullptr && written > faulted) {
                const std::size_t to = std::min(rowSize * static_cast<std::size_t>(frame.height),
                                                std::max(written, faulted + kFaultedAhead));
                FaultInImageMemory(image + faulted, to - faulted);
                faulted = to;
            }
            for (int y = first; y < last; ++y) {
                if (image != nullptr) {
                    OutputRow(m, y, image + rowSize * static_cast<std::size_t>(y));
                } else if (!rows->Row(OutputRow(m, y))) {
                    return false;
                }
            }
            for (int c = 0; c < frame.count; ++c) {
                const Component& component = frame.components[c];
                std::memcpy(above[c].data(),
                            current[c].data() + static_cast<std::size_t>(component.stride) * (component.v * 8 - 1),
                            component.stride);
                std::swap(current[c], next[c]);
            }
        }
        return true;
    }

    // Ends a decode that an exception (a poll's) cut short: a progressive
    // frame's coefficients, 2 bytes a sample, are freed aside, so that the
    // exception reaches the caller at once.
    void FreeCoefficientsAside() noexcept
    {
        std::vector<void*> blocks;
        try {
            blocks.reserve(planes.size() + nonzero.size() + dcs.size());
        } catch (const std::exception&) {
            return;  // the planes then go with the decoding, here
        }
        for (Plane& plane : planes) {
            if (plane) {
                blocks.push_back(plane.release());
            }
        }
        for (Positions& positions : nonzero) {
            if (positions) {
                blocks.push_back(positions.release());
            }
        }
        for (Plane& plane : dcs) {
            if (plane) {
                blocks.push_back(plane.release());
            }
        }
        FreeImageMemoryAside(std::move(blocks));
    }

private:
    using Strips = std::array<std::vector<std::uint8_t>, 3>;
    using Plane = std::unique_ptr<std::int16_t[], FreeBlock>;
    using Positions = std::unique_ptr<std::uint64_t[], FreeBlock>;

    void Poll() const
    {
        if (poll) {
            poll();
        }
    }

    // MCU row `m`'s samples into `strips`: decoded from the entropy data, or
    // from the coefficients that a progressive frame's scans left.
    bool FillStrip(int m, Strips& strips)
    {
        return frame.progressive ? TransformStrip(m, strips) : DecodeStrip(m, strips);
    }

    // Every scan of a progressive frame, and the markers between them, up
    // to its end marker; its coefficients go to `planes`.
    bool DecodeScans()
    {
        tables = std::make_unique<Frame>(frame);
        const std::uint8_t* at = bytes + frame.scanStart;
        bool scanned = false;
        for (;;) {
            Poll();
            if (end - at < 2 || at[0] != 0xFF) {
                return false;
            }
            const std::uint8_t marker = at[1];
            if (marker == 0xD9) {
                return scanned;
            }
            if (end - at < 4) {
                return false;
            }
            const std::size_t length = Big16(at + 2);
            if (length < 2 || static_cast<std::size_t>(end - at) < 2 + length) {
                return false;
            }
            const std::uint8_t* segment = at + 4;
            const std::size_t segmentSize = length - 2;
            at += 2 + length;
            if (marker == 0xC4) {
                if (!ReadHuffmanTables(segment, segmentSize, *tables)) {
                    return false;
                }
            } else if (marker == 0xDD) {
                if (segmentSize != 2) {
                    return false;
                }
                tables->restartInterval = static_cast<int>(Big16(segment));
            } else if (marker == 0xDA) {
                Scan scan;
                if (!ReadScan(segment, segmentSize, scan)) {
                    return false;
                }
                BitReader scanReader(at, end);
                if (!DecodeScan(scan, scanReader) || !scanReader.EndsClean()) {
                    return false;
                }
                at = scanReader.Position();
                scanned = true;
            } else if ((marker < 0xE0 || marker > 0xEF || marker == 0xEE) && marker != 0xFE) {
                // Only APPn (not APP14) and COM are passed between scans.
                return false;
            }
        }
    }

    // An SOS segment of a progressive frame. False for one this decoder
    // does not take: components out of the frame's order, a band that is
    // not the DC alone or AC of one component, a refinement of more than
    // one bit, a table not defined.
    bool ReadScan(const std::uint8_t* segment, std::size_t segmentSize, Scan& scan) const
    {
        if (segmentSize < 1) {
            return false;
        }
        scan.count = segment[0];
        if (scan.count < 1 || scan.count > frame.count || segmentSize != 4 + 2 * static_cast<std::size_t>(scan.count)) {
            return false;
        }
        int previous = -1;
        for (int i = 0; i < scan.count; ++i) {
            int index = -1;
            for (int c = 0; c < frame.count; ++c) {
                if (frame.components[c].id == segment[1 + 2 * i]) {
                    index = c;
                }
            }
            if (index <= previous) {
                return false;
            }
            previous = index;
            scan.components[i] = index;
            scan.dcTables[i] = segment[2 + 2 * i] >> 4;
            scan.acTables[i] = segment[2 + 2 * i] & 15;
            if (scan.dcTables[i] > 3 || scan.acTables[i] > 3) {
                return false;
            }
        }
        const std::uint8_t* band = segment + 1 + 2 * scan.count;
        scan.start = band[0];
        scan.end = band[1];
        scan.high = band[2] >> 4;
        scan.low = band[2] & 15;
        if (scan.start > scan.end || scan.end > 63 || (scan.start == 0 && scan.end != 0) ||
            (scan.start != 0 && scan.count != 1) || scan.low > 13 || (scan.high != 0 && scan.low != scan.high - 1)) {
            return false;
        }
        for (int i = 0; i < scan.count; ++i) {
            if (scan.start == 0 ? scan.high == 0 && !tables->dc[scan.dcTables[i]].defined
                                : !tables->ac[scan.acTables[i]].defined) {
                return false;
            }
        }
        return true;
    }

    // Where component `c`'s block at (x, y) is kept in its planes.
    std::size_t BlockIndex(int c, int x, int y) const
    {
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(frame.components[c].stride / 8) +
               static_cast<std::size_t>(x);
    }

    bool DecodeUnit(const Scan& scan, int i, BitReader& bits, int x, int y, std::array<int, 3>& dcPredictors,
                    int& endRun)
    {
        const int c = scan.components[i];
        const std::size_t index = BlockIndex(c, x, y);
        if (scan.start == 0) {
            std::int16_t& dc = dcs[c][index];
            return scan.high == 0 ? DecodeDcFirst(bits, tables->dc[scan.dcTables[i]], scan.low, dcPredictors[c], dc)
                                  : DecodeDcRefine(bits, scan.low, dc);
        }
        std::int16_t* coefficients = planes[c].get() + index * 64;
        std::uint64_t& positions = nonzero[c][index];
        const HuffmanTable& ac = tables->ac[scan.acTables[i]];
        return scan.high == 0 ? DecodeAcFirst(bits, ac, scan, endRun, coefficients, positions)
                              : DecodeAcRefine(bits, ac, scan, endRun, coefficients, positions);
    }

    // One scan's entropy data: a component's blocks over its own area when
    // it is alone in the scan, the MCUs of the whole frame otherwise.
    bool DecodeScan(const Scan& scan, BitReader& bits)
    {
        std::array<int, 3> dcPredictors{};
        int endRun = 0;
        long long units = 0;
        int restarts = 0;
        const int interval = tables->restartInterval;
        const Component& alone = frame.components[scan.components[0]];
        const int across = scan.count == 1 ? (alone.width + 7) / 8 : frame.mcusAcross;
        const int down = scan.count == 1 ? (alone.height + 7) / 8 : frame.mcuRows;
        const long long total = static_cast<long long>(across) * down;
        for (int y = 0; y < down; ++y) {
            for (int x = 0; x < across; ++x) {
                if (scan.count == 1) {
                    if (!DecodeUnit(scan, 0, bits, x, y, dcPredictors, endRun)) {
                        return false;
                    }
                } else {
                    for (int i = 0; i < scan.count; ++i) {
                        const Component& component = frame.components[scan.components[i]];
                        for (int by = 0; by < component.v; ++by) {
                            for (int bx = 0; bx < component.h; ++bx) {
                                if (!DecodeUnit(scan, i, bits, x * component.h + bx, y * component.v + by,
                                                dcPredictors, endRun)) {
                                    return false;
                                }
                            }
                        }
                    }
                }
                if (bits.Overrun()) {
                    return false;
                }
                ++units;
                if (units % kUnitsBetweenPolls == 0) {
                    Poll();
                }
                if (interval != 0 && units < total && units % interval == 0) {
                    if (!bits.EndsAt(static_cast<std::uint8_t>(0xD0 + restarts % 8))) {
                        return false;
                    }
                    ++restarts;
                    dcPredictors = {};
                    endRun = 0;
                }
            }
        }
        return true;
    }

    // MCU row `m` of a progressive frame: its blocks dequantised and
    // transformed.
    bool TransformStrip(int m, Strips& strips)
    {
        alignas(16) std::int16_t block[64];
        for (int c = 0; c < frame.count; ++c) {
            const Component& component = frame.components[c];
            const int blocksAcross = component.stride / 8;
            for (int by = 0; by < component.v; ++by) {
                for (int bx = 0; bx < blocksAcross; ++bx) {
                    const std::size_t index = BlockIndex(c, bx, m * component.v + by);
                    const int coefficients =
                        nonzero[c][index] == 0
                            ? DequantizeDc(dcs[c][index], naturalQuant[c].data(), block)
                            : DequantizeBlock(dcs[c][index], planes[c].get() + index * 64, naturalQuant[c].data(),
                                              quant16Fits[c] ? naturalQuant16[c].data() : nullptr, block);
                    if (coefficients < 0) {
                        return false;
                    }
                    InverseDct(block, coefficients == 0,
                               strips[c].data() + static_cast<std::size_t>(by) * 8 * component.stride +
                                   static_cast<std::size_t>(bx) * 8,
                               component.stride);
                }
            }
        }
        return true;
    }

    // Decodes MCU row `m` into `strips`; false where the data is damaged.
    bool DecodeStrip(int m, Strips& strips)
    {
        alignas(16) std::int16_t block[64];
        for (int x = 0; x < frame.mcusAcross; ++x) {
            for (int c = 0; c < frame.count; ++c) {
                const Component& component = frame.components[c];
                const HuffmanTable& dc = frame.dc[component.dcTable];
                const HuffmanTable& ac = frame.ac[component.acTable];
                const std::int32_t* quant = frame.quant[component.table].data();
                for (int by = 0; by < component.v; ++by) {
                    for (int bx = 0; bx < component.h; ++bx) {
                        ClearBlock(block);
                        const int coefficients = DecodeBlock(reader, dc, ac, quant, predictors[c], block);
                        if (coefficients < 0) {
                            return false;
                        }
                        InverseDct(block, coefficients == 0,
                                   strips[c].data() + static_cast<std::size_t>(by) * 8 * component.stride +
                                       (static_cast<std::size_t>(x) * component.h + bx) * 8,
                                   component.stride);
                    }
                }
            }
            if (reader.Overrun()) {
                return false;
            }
            ++mcusDone;
            const bool lastMcu = m + 1 == frame.mcuRows && x + 1 == frame.mcusAcross;
            if (frame.restartInterval != 0 && !lastMcu && mcusDone % frame.restartInterval == 0) {
                if (!reader.EndsAt(static_cast<std::uint8_t>(0xD0 + restartsDone % 8))) {
                    return false;
                }
                ++restartsDone;
                predictors = {};
            }
        }
        return true;
    }

    // Component `c`'s row `r` (clamped to its rows) while MCU row `m` is
    // output: from the strip before, this one or the next.
    const std::uint8_t* ComponentRow(int c, int m, int r) const
    {
        const Component& component = frame.components[c];
        r = std::max(0, std::min(r, component.height - 1));
        const int stripRows = component.v * 8;
        const int first = m * stripRows;
        if (r < first) {
            return above[c].data();
        }
        if (r >= first + stripRows) {
            return next[c].data() + static_cast<std::size_t>(r - first - stripRows) * component.stride;
        }
        return current[c].data() + static_cast<std::size_t>(r - first) * component.stride;
    }

    // Component `c`'s samples for output row `y`, upsampled to the image's
    // width where they cover more than a pixel.
    const std::uint8_t* SampleRow(int c, int m, int y)
    {
        const Component& component = frame.components[c];
        const int nearRow = y / component.vs;
        const std::uint8_t* nearer = ComponentRow(c, m, nearRow);
        if (component.vs == 1 && component.hs == 1) {
            return nearer;
        }
        std::uint8_t* out = upsampled[c].data();
        if (component.vs == 1) {
            UpsampleAcross(nearer, component.width, out);
            return out;
        }
        const std::uint8_t* farther = ComponentRow(c, m, (y & 1) != 0 ? nearRow + 1 : nearRow - 1);
        if (component.hs == 1) {
            UpsampleDown(nearer, farther, component.width, out);
        } else {
            UpsampleBoth(nearer, farther, component.width, out);
        }
        return out;
    }

    // Output row `y`: in a buffer of the decoder's, or written to `into`
    // (the row's own width, no slack) when given.
    const std::uint8_t* OutputRow(int m, int y, std::uint8_t* into = nullptr)
    {
        if (frame.count == 1) {
            const std::uint8_t* grey = SampleRow(0, m, y);
            if (into == nullptr) {
                return grey;
            }
            std::memcpy(into, grey, static_cast<std::size_t>(frame.width));
            return into;
        }
        const std::uint8_t* luma = SampleRow(0, m, y);
        const std::uint8_t* cb = SampleRow(1, m, y);
        const std::uint8_t* cr = SampleRow(2, m, y);
        std::uint8_t* out = into != nullptr ? into : output.data();
        ConvertRow(luma, cb, cr, frame.width, out);
        return out;
    }

    const Frame& frame;
    const std::uint8_t* bytes;
    const std::uint8_t* end;
    BitReader reader;
    const std::function<void()>& poll;
    // A progressive frame's coefficients, each component's blocks over its
    // MCUs; its tables as the scans change them; its quantisation steps in
    // natural order.
    std::array<Plane, 3> planes;
    // Each block's positions of coefficients other than zero, in the
    // order of the entropy data (bit k for its k-th coefficient), and its
    // first coefficient, kept apart so that the DC scans and the blocks with
    // no other coefficient do not touch the block's 128 bytes.
    std::array<Positions, 3> nonzero;
    std::array<Plane, 3> dcs;
    std::unique_ptr<Frame> tables;
    std::array<std::array<std::int32_t, 64>, 3> naturalQuant{};
    std::array<std::array<std::int16_t, 64>, 3> naturalQuant16{};
    std::array<bool, 3> quant16Fits{};
    Strips current;
    Strips next;
    Strips above;      // each component's last row of the strip before
    Strips upsampled;  // each component's row at the image's width
    std::vector<std::uint8_t> output;
    std::array<int, 3> predictors{};
    long long mcusDone = 0;
    int restartsDone = 0;
};

// Gives back DecodeJpeg's image memory.
struct FreeImage {
    void operator()(std::uint8_t* block) const { ReleaseImageMemory(block); }
};

}  // namespace

bool MayBeJpeg(const std::uint8_t* start, std::size_t size)
{
    return size >= 3 && start[0] == 0xFF && start[1] == 0xD8 && start[2] == 0xFF;
}

JpegRows::JpegRows() = default;

JpegRows::~JpegRows() = default;

bool JpegRows::Open(const std::uint8_t* data, std::size_t dataSize)
{
    frame.clear();
    bytes = nullptr;
    size = 0;
    std::vector<Frame> read(1);
    if (!ReadHeaders(data, dataSize, read[0]) || !LayOut(read[0])) {
        return false;
    }
    frame = std::move(read);
    bytes = data;
    size = dataSize;
    return true;
}

bool JpegRows::Decode(ImageRowSink& rows, const std::function<void()>& poll) const
{
    return Decode(&rows, nullptr, poll);
}

bool JpegRows::Decode(ImageRowSink* rows, std::uint8_t* image, const std::function<void()>& poll) const
{
    if (frame.empty()) {
        return false;
    }
    Decoding decoding(frame[0], bytes, size, poll);
    try {
        return decoding.Run(rows, image);
    } catch (...) {
        decoding.FreeCoefficientsAside();
        throw;
    }
}

std::int32_t JpegRows::Width() const
{
    return frame.empty() ? 0 : frame[0].width;
}

std::int32_t JpegRows::Height() const
{
    return frame.empty() ? 0 : frame[0].height;
}

std::int32_t JpegRows::Components() const
{
    return frame.empty() ? 0 : frame[0].count;
}

bool JpegRows::Progressive() const
{
    return !frame.empty() && frame[0].progressive;
}

std::uint8_t* DecodeJpeg(const std::uint8_t* bytes, std::size_t size, std::int32_t& width, std::int32_t& height,
                         std::int32_t& components, const std::function<void()>& poll)
{
    JpegRows file;
    if (!file.Open(bytes, size)) {
        return nullptr;
    }
    std::unique_ptr<std::uint8_t, FreeImage> image(static_cast<std::uint8_t*>(AllocateWrittenImageMemory(
        static_cast<std::size_t>(file.Width()) * static_cast<std::size_t>(file.Height()) * file.Components())));
    if (!image || !file.Decode(nullptr, image.get(), poll)) {
        return nullptr;
    }
    width = file.Width();
    height = file.Height();
    components = file.Components();
    return image.release();
}
