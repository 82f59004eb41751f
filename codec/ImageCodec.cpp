#include "ImageCodec.h"

#include "DecoderGuard.h"
#include "ImageMemory.h"
#include "JpegDecoder.h"
#include "LeastFileSize.h"
#include "OutputFile.h"
#include "PngDecoder.h"
#include "PngWriter.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

// The decoder reads some memory it has not written: a JPEG scan may use a
// Huffman table that the file never defines, and the decoder then looks
// symbols up in whatever its allocation held before, past the table's end
// when that is garbage. Its allocations therefore start zeroed: such a table
// is empty, its lookups stay inside it, and the result does not depend on
// what the memory held. AllocateImageMemory gives zeroed memory from calloc.
#define STBI_MALLOC(size) AllocateImageMemory(size)
#define STBI_REALLOC(block, size) std::realloc(block, size)
#define STBI_FREE(block) std::free(block)

// The codec is compiled into this file alone, with internal linkage, so it
// cannot clash with another copy of the same library in the process.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>
// Builds with libdeflate or zlib write PNG files with PngWriter; the codec's
// own writer is for builds with neither.
#if !VELKAMO_HAVE_LIBDEFLATE && !VELKAMO_HAVE_ZLIB
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>
#endif

namespace {

// Why the last DecodeImage of this thread failed, as DecodeFailureReason
// gives it, and the system's error number of its open. Each thread has its
// own, as the decoder has its own reason for each thread: decoding on
// several threads at once needs no lock.
thread_local std::string failureReason;
thread_local int failureSystemError = 0;

// Keeps why the decoding failed: the reason that DecodeImage found itself,
// or else the decoder's. Some reasons quote bytes of the file (an unknown
// PNG chunk's name); any that is not printable ASCII becomes '?', so the
// error stays one line and the file cannot send control sequences to the
// terminal.
std::nullptr_t Failed(const char* refusedReason, int systemError = 0)
{
    const char* reason = refusedReason != nullptr ? refusedReason : stbi_failure_reason();
    failureReason = reason != nullptr && *reason != '\0' ? reason : "unknown reason";
    for (char& c : failureReason) {
        if (c < 0x20 || c > 0x7E) {
            c = '?';
        }
    }
    failureSystemError = systemError;
    return nullptr;
}

// The decoder writes the name of an unknown PNG chunk into one buffer for
// the whole process; files that may make it do so are decoded under this
// lock, and their reason copied before it is let go (DecoderMayNameAChunk).
std::mutex chunkNameBuffer;

using FileHandle = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

struct FreePixels {
    void operator()(stbi_uc* pixels) const { stbi_image_free(pixels); }
};
using Pixels = std::unique_ptr<stbi_uc, FreePixels>;

// A decoded image, or none.
struct Decoded {
    Pixels pixels;
    int width = 0;
    int height = 0;
    int components = 0;
};

// The size of a regular file; -1 for anything else (a pipe, a device).
std::int64_t RegularFileSize(std::FILE* file)
{
#ifdef _WIN32
    struct _stat64 info;
    const bool regular = _fstat64(_fileno(file), &info) == 0 && (info.st_mode & _S_IFMT) == _S_IFREG;
#else
    struct stat info;
    const bool regular = fstat(fileno(file), &info) == 0 && S_ISREG(info.st_mode);
#endif
    return regular ? static_cast<std::int64_t>(info.st_size) : -1;
}

// The rest of a stream, up to the decoder's limit for bytes in memory;
// false when there is more than that.
bool ReadStream(std::FILE* file, std::vector<std::uint8_t>& bytes)
{
    constexpr std::size_t kMaxBytes = INT32_MAX;
    constexpr std::size_t kBlock = 1 << 16;
    std::size_t size = 0;
    for (;;) {
        bytes.resize(size + kBlock);
        const std::size_t read = std::fread(bytes.data() + size, 1, kBlock, file);
        size += read;
        if (size > kMaxBytes) {
            return false;
        }
        if (read < kBlock) {
            bytes.resize(size);
            return true;
        }
    }
}

// The decoder's input, served through its callback interface: an open file,
// or bytes in memory read the way the codec reads a file (a short read at
// the end, a seek for a skip, and end-of-file once a read or a seek has met
// the end). Bytes in memory may be followed by a filling of the value
// `fill`, served as if the file went on with it: a seek may go any distance
// into it, and reads may take `fillBudget` bytes of it before the input
// ends. The source notes whether the decoder asked for a byte that the input
// does not have (a read at the end, or a read of an exact count that the
// input could not fill; the decoder's own buffer asks for 128 bytes at a
// time, and a short read of those near the end is just the last of the
// file).
class InputSource {
public:
    explicit InputSource(std::FILE* file) : file(file) {}
    InputSource(const std::uint8_t* data, std::size_t size, std::uint8_t fill = 0, std::size_t fillBudget = 0)
        : data(data), size(size), fill(fill), fillBudget(fillBudget)
    {
    }

    bool ReadPastEnd() const { return readPastEnd; }

    static int Read(void* user, char* out, int count)
    {
        auto& source = *static_cast<InputSource*>(user);
        const auto wanted = static_cast<std::size_t>(count);
        std::size_t got = 0;
        if (source.file != nullptr) {
            got = std::fread(out, 1, wanted, source.file);
        } else {
            if (source.position < source.size) {
                got = std::min(source.size - source.position, wanted);
                std::memcpy(out, source.data + source.position, got);
            }
            const std::size_t filled = std::min(wanted - got, source.fillBudget - source.fillRead);
            std::memset(out + got, source.fill, filled);
            source.fillRead += filled;
            got += filled;
            source.atEnd = got < wanted;
        }
        source.position += got;
        if (count > 0 && got < wanted && (got == 0 || count != kBufferedRead)) {
            source.readPastEnd = true;
        }
        return static_cast<int>(got);
    }

    static void Skip(void* user, int count)
    {
        auto& source = *static_cast<InputSource*>(user);
        if (source.file != nullptr) {
            // A seek clears end-of-file; reading a byte and putting it back
            // sets it again at the end.
            std::fseek(source.file, count, SEEK_CUR);
            const int c = std::fgetc(source.file);
            if (c != EOF) {
                std::ungetc(c, source.file);
            }
            return;
        }
        source.position += static_cast<std::size_t>(count);
        source.atEnd = source.position >= source.size && source.fillRead == source.fillBudget;
    }

    static int AtEnd(void* user)
    {
        const auto& source = *static_cast<const InputSource*>(user);
        if (source.file != nullptr) {
            return std::feof(source.file) || std::ferror(source.file);
        }
        return source.atEnd;
    }

private:
    static constexpr int kBufferedRead = 128;

    std::FILE* file = nullptr;
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::uint8_t fill = 0;
    std::size_t fillBudget = 0;  // how much of the filling reads may take
    std::size_t fillRead = 0;
    std::size_t position = 0;    // where the decoder is, past the end too
    bool atEnd = false;
    bool readPastEnd = false;
};

// The decoder reads a Softimage PIC into four components and converts the
// picture to three when it has no alpha; when the pixel data is broken it
// converts the image it has just freed, and crashes. Such a file is asked
// for four components, which needs no conversion, and reduced to three here
// afterwards, as the decoder reduces it (alpha dropped). `start` holds the
// file's first bytes.
int ComponentsToAsk(const std::uint8_t* start, std::size_t size)
{
    return IsSoftimagePic(start, size) ? 4 : 0;
}

void KeepTheFilesComponents(Decoded& image, int asked)
{
    if (!image.pixels || asked != 4 || image.components != 3) {
        return;
    }
    stbi_uc* pixels = image.pixels.get();
    const std::size_t count = static_cast<std::size_t>(image.width) * image.height;
    for (std::size_t i = 0; i < count; ++i) {
        std::memmove(pixels + 3 * i, pixels + 4 * i, 3);
    }
}

Decoded DecodeFrom(InputSource& source, int asked)
{
    static const stbi_io_callbacks callbacks = {InputSource::Read, InputSource::Skip, InputSource::AtEnd};
    Decoded image;
    image.pixels.reset(stbi_load_from_callbacks(&callbacks, &source, &image.width, &image.height, &image.components, asked));
    KeepTheFilesComponents(image, asked);
    return image;
}

// Whether the image that the decoder made after asking for bytes past the
// end of `bytes` owes nothing to them: decoded again, through the same
// callbacks, with the file followed by a filling of one value, and then of
// another, it comes out the same each time. The filling reaches however far
// the decoder seeks (a length it reads there may send it anywhere), so that
// whatever it reads past the end comes from the filling. A file whose
// pixels are all there but that lacks a closing marker passes; one cut
// inside its pixels does not, as the missing pixels then come from the
// filling.
bool OwesNothingToMissingBytes(const std::vector<std::uint8_t>& bytes, const Decoded& image, int asked)
{
    constexpr std::size_t kFillBudget = 1 << 16;
    const std::size_t imageBytes = static_cast<std::size_t>(image.width) * image.height * image.components;
    for (const std::uint8_t fill : {0x55, 0xAA}) {
        InputSource filled(bytes.data(), bytes.size(), fill, kFillBudget);
        const Decoded again = DecodeFrom(filled, asked);
        if (!again.pixels || again.width != image.width || again.height != image.height ||
            again.components != image.components ||
            std::memcmp(again.pixels.get(), image.pixels.get(), imageBytes) != 0) {
            return false;
        }
    }
    return true;
}

// The whole of a regular file of `regularSize` bytes, read from where it
// stands, which is then put back at the file's start for the codec library.
// Null when the file is too large for the decoders or could not be read.
std::unique_ptr<std::uint8_t[]> ReadWholeFile(std::FILE* file, std::int64_t regularSize)
{
    if (regularSize > INT32_MAX) {
        return nullptr;
    }
    const auto size = static_cast<std::size_t>(regularSize);
    std::unique_ptr<std::uint8_t[]> whole(new std::uint8_t[size]);
    const std::size_t read = std::fread(whole.get(), 1, size, file);
    std::rewind(file);
    return read == size ? std::move(whole) : nullptr;
}

// The PNG fast path, tried before the codec library: bytes already in
// memory are decoded where they are; a regular file is read whole only when
// its first bytes promise a kind the fast decoder takes, and its position is
// left at the start for the library. Null when it declines, or when it
// finds a palette index without an entry (`indexWithoutEntry` set).
std::uint8_t* DecodeCommonPngInput(std::FILE* file, std::int64_t regularSize, const std::vector<std::uint8_t>& bytes,
                                   const std::uint8_t* start, std::size_t startSize, std::int32_t& width,
                                   std::int32_t& height, std::int32_t& components, bool& indexWithoutEntry)
{
    if (!MayBeCommonPng(start, startSize)) {
        return nullptr;
    }
    if (regularSize < 0) {
        return DecodeCommonPng(bytes.data(), bytes.size(), width, height, components, &indexWithoutEntry);
    }
    std::unique_ptr<std::uint8_t[]> whole = ReadWholeFile(file, regularSize);
    return whole ? DecodeCommonPng(std::move(whole), static_cast<std::size_t>(regularSize), width, height,
                                   components, &indexWithoutEntry)
                 : nullptr;
}

// The project's JPEG decoder, tried before the codec library in the same
// way: null when it declines, and the library then decodes the file.
std::uint8_t* DecodeJpegInput(std::FILE* file, std::int64_t regularSize, const std::vector<std::uint8_t>& bytes,
                              const std::uint8_t* start, std::size_t startSize, std::int32_t& width,
                              std::int32_t& height, std::int32_t& components)
{
    if (!MayBeJpeg(start, startSize)) {
        return nullptr;
    }
    if (regularSize < 0) {
        return DecodeJpeg(bytes.data(), bytes.size(), width, height, components);
    }
    const std::unique_ptr<std::uint8_t[]> whole = ReadWholeFile(file, regularSize);
    return whole ? DecodeJpeg(whole.get(), static_cast<std::size_t>(regularSize), width, height, components)
                 : nullptr;
}

// The decoder's inflater as its PNG loader calls it, for PngPaletteRefusal.
std::uint8_t* InflateAsTheDecoder(const std::uint8_t* data, std::size_t size, std::size_t sizeGuess, bool zlibHeader,
                                  std::size_t& inflatedSize)
{
    int length = 0;
    char* inflated = stbi_zlib_decode_malloc_guesssize_headerflag(reinterpret_cast<const char*>(data),
                                                                  static_cast<int>(size), static_cast<int>(sizeGuess),
                                                                  &length, zlibHeader ? 1 : 0);
    inflatedSize = inflated != nullptr ? static_cast<std::size_t>(length) : 0;
    return reinterpret_cast<std::uint8_t*>(inflated);
}

}  // namespace

std::uint8_t* DecodeImage(const std::string& path, std::int32_t& width, std::int32_t& height,
                          std::int32_t& components)
{
    width = height = components = 0;
    failureReason.clear();
    failureSystemError = 0;
    // A reason left from an earlier call of this thread is not this call's.
    stbi__g_failure_reason = nullptr;
    const FileHandle file(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!file) {
        // The decoder opens it again and gives its reason.
        const int openError = errno;
        int w = 0;
        int h = 0;
        int c = 0;
        if (std::uint8_t* pixels = stbi_load(path.c_str(), &w, &h, &c, 0)) {
            return pixels;
        }
        return Failed(nullptr, openError);
    }
    // Files whose headers the decoder would mishandle, that are too short
    // for what their headers declare, or whose BMP palette lacks an entry
    // that a pixel uses, are refused first. The checks read a
    // regular file before the decoder reads it again from its start; anything
    // else (a pipe, a device) is read once into memory, which the checks and
    // the decoder both read.
    std::vector<std::uint8_t> bytes;
    const std::int64_t regularSize = RegularFileSize(file.get());
    const bool regular = regularSize >= 0;
    const char* refusedReason = nullptr;
    if (regular) {
        refusedReason = DecoderRefusal(file.get());
    } else if (!ReadStream(file.get(), bytes)) {
        refusedReason = "too large";
    } else {
        refusedReason = DecoderRefusal(bytes.data(), bytes.size());
    }
    if (refusedReason != nullptr) {
        return Failed(refusedReason);
    }
    std::uint8_t start[92];
    std::size_t startSize = 0;
    if (regular) {
        std::rewind(file.get());
        startSize = std::fread(start, 1, sizeof start, file.get());
        std::rewind(file.get());
    } else {
        startSize = std::min(bytes.size(), sizeof start);
        std::copy_n(bytes.begin(), startSize, start);
    }
    if (std::uint8_t* pixels =
            DecodeJpegInput(file.get(), regularSize, bytes, start, startSize, width, height, components)) {
        return pixels;
    }
    bool indexWithoutEntry = false;
    if (std::uint8_t* pixels = DecodeCommonPngInput(file.get(), regularSize, bytes, start, startSize, width, height,
                                                    components, indexWithoutEntry)) {
        return pixels;
    }
    // A paletted PNG with an index past its palette: the decoder would give
    // that pixel whatever its palette's memory held. The fast path sees it
    // in the files it decodes; the others are looked at here.
    if (indexWithoutEntry) {
        return Failed(kNoPaletteEntryReason);
    }
    if (const char* problem = regular ? PngPaletteRefusal(file.get(), InflateAsTheDecoder)
                                      : PngPaletteRefusal(bytes.data(), bytes.size(), InflateAsTheDecoder)) {
        return Failed(problem);
    }
    const int asked = ComponentsToAsk(start, startSize);
    std::unique_lock<std::mutex> chunkNames(chunkNameBuffer, std::defer_lock);
    if (regular ? DecoderMayNameAChunk(file.get()) : DecoderMayNameAChunk(bytes.data(), bytes.size())) {
        chunkNames.lock();
    }
    if (regular) {
        std::rewind(file.get());
    }
    InputSource source = regular ? InputSource(file.get()) : InputSource(bytes.data(), bytes.size());
    Decoded image = DecodeFrom(source, asked);
    if (!image.pixels) {
        return Failed(nullptr);
    }
    // The decoder takes a missing byte for 0 and goes on: an image decoded
    // after it asked for one must not depend on that.
    if (source.ReadPastEnd()) {
        if (regular) {
            std::rewind(file.get());
        }
        if ((regular && !ReadStream(file.get(), bytes)) || !OwesNothingToMissingBytes(bytes, image, asked)) {
            return Failed("truncated");
        }
    }
    width = image.width;
    height = image.height;
    components = image.components;
    return image.pixels.release();
}

ImageRowsFile::ImageRowsFile() : png(std::make_unique<CommonPngRows>()) {}

ImageRowsFile::~ImageRowsFile() = default;

bool ImageRowsFile::Open(const std::string& path, double mostFileShare)
{
    png = std::make_unique<CommonPngRows>();
    jpeg.reset();
    jpegBytes.reset();
    // Anything but a regular file is left unopened: a pipe's bytes would be
    // gone for the decode that follows.
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) {
        return false;
    }
    // The same steps as DecodeImage's for a regular file, as far as its fast
    // path: the checks before the decoder, the first bytes, the whole file.
    const FileHandle file(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!file) {
        return false;
    }
    // The file's share of its image data is read from its first bytes
    // before the checks, which a file left to DecodeImage meets there again.
    const std::int64_t regularSize = RegularFileSize(file.get());
    if (regularSize < 0 || regularSize > INT32_MAX) {
        return false;
    }
    std::uint8_t start[92];
    const std::size_t startSize = std::fread(start, 1, sizeof start, file.get());
    if (MayBeJpeg(start, startSize)) {
        return mostFileShare == std::numeric_limits<double>::infinity() && OpenJpeg(file.get(), regularSize);
    }
    const std::uint64_t inflated = CommonPngInflatedSize(start, startSize);
    if (inflated == 0 || static_cast<double>(regularSize) > mostFileShare * static_cast<double>(inflated) ||
        DecoderRefusal(file.get()) != nullptr) {
        return false;
    }
    std::rewind(file.get());
    const auto size = static_cast<std::size_t>(regularSize);
    std::unique_ptr<std::uint8_t[]> whole(new std::uint8_t[size]);
    if (std::fread(whole.get(), 1, size, file.get()) != size) {
        return false;
    }
    return png->Open(std::move(whole), size);
}

bool ImageRowsFile::OpenJpeg(std::FILE* file, std::int64_t regularSize)
{
    if (DecoderRefusal(file) != nullptr) {
        return false;
    }
    std::rewind(file);
    std::unique_ptr<std::uint8_t[]> whole = ReadWholeFile(file, regularSize);
    auto rows = std::make_unique<JpegRows>();
    if (!whole || !rows->Open(whole.get(), static_cast<std::size_t>(regularSize))) {
        return false;
    }
    jpegBytes = std::move(whole);
    jpeg = std::move(rows);
    return true;
}

bool ImageRowsFile::Decode(ImageRowSink& rows) const
{
    return jpeg ? jpeg->Decode(rows) : png->Decode(rows);
}

std::int32_t ImageRowsFile::Width() const
{
    return jpeg ? jpeg->Width() : png->Width();
}

std::int32_t ImageRowsFile::Height() const
{
    return jpeg ? jpeg->Height() : png->Height();
}

std::int32_t ImageRowsFile::Components() const
{
    return jpeg ? jpeg->Components() : png->Components();
}

bool DecodeImageRows(const std::string& path, ImageRowSink& rows)
{
    ImageRowsFile file;
    return file.Open(path) && file.Decode(rows);
}

std::string DecodeFailureReason()
{
    return failureReason.empty() ? "unknown reason" : failureReason;
}

int DecodeFailureSystemError()
{
    return failureSystemError;
}

void FreeDecodedImage(std::uint8_t* pixels)
{
    ReleaseImageMemory(pixels);
}

namespace {

#if VELKAMO_HAVE_LIBDEFLATE || VELKAMO_HAVE_ZLIB
// PngWriter counts in size_t and needs no limit of its own. The tool keeps
// the one the codec's writer has with a library compressor, whose buffer
// sizes are ints: the filtered image (each row one filter byte longer) and
// the file's framing within an int.
constexpr std::int64_t kMaxFilteredBytes = INT32_MAX - 64;
#else
// Every row is written with the Sub filter (each byte minus the byte one pixel
// to its left) instead of the encoder trying all five filters on every row and
// keeping the one that looks smallest: a fifth of the filtering work, and the
// compressed file comes out about as small. Decoded pixels are the same
// either way.
[[maybe_unused]] const bool kRowFilterFixed = (stbi_write_force_png_filter = 1, true);

// The encoder's write callback: hands the bytes to the output file, which
// remembers any failure for Commit.
void WriteToOutputFile(void* context, void* data, int size)
{
    static_cast<OutputFile*>(context)->Write(data, static_cast<std::size_t>(size));
}

// The encoder sizes its buffers in int: the filtered image and the file
// around the compressed stream. Its compressor also doubles an int-sized
// buffer as its output grows, and that output can be an eighth larger than
// its input. A larger image is not saved rather than overflowing those sizes.
constexpr std::int64_t kMaxFilteredBytes = (std::int64_t{1} << 30) * 4 / 5;
#endif

}  // namespace

bool PngFitsTheEncoder(std::int32_t width, std::int32_t height, std::int32_t components)
{
    const std::int64_t filtered = (std::int64_t{width} * components + 1) * height;
    return width > 0 && height > 0 && filtered <= kMaxFilteredBytes;
}

namespace {

// A save through an OutputFile at `path`, by EncodePng and EncodePngRows
// alike: the file is kept when `write` fills it and returns true, and
// otherwise removed, with the error number of the call that failed.
template <class Write>
bool SaveThrough(const std::string& path, const std::function<void()>& betweenBlocks, int* systemError,
                 const Write& write)
{
    OutputFile file(path, betweenBlocks);
    const bool saved = file.Open() && write(file) && file.Commit();
    if (!saved && systemError != nullptr) {
        *systemError = file.SystemError();
    }
    return saved;
}

}  // namespace

bool EncodePng(const std::string& path, std::int32_t width, std::int32_t height, std::int32_t components,
               const std::uint8_t* pixels, const std::function<void()>& betweenBlocks, int* systemError)
{
    if (systemError != nullptr) {
        *systemError = 0;
    }
    if (!PngFitsTheEncoder(width, height, components)) {
        return false;
    }
#if VELKAMO_HAVE_LIBDEFLATE || VELKAMO_HAVE_ZLIB
    // The writer hands the file one chunk of the stream at a time.
    return SaveThrough(path, betweenBlocks, systemError,
                       [&](OutputFile& file) { return WritePng(file, width, height, components, pixels); });
#else
    // The codec's writer holds its own buffers, which an exception thrown
    // from its write callback would leave behind: it is asked once before.
    if (betweenBlocks) {
        betweenBlocks();
    }
    return SaveThrough(path, {}, systemError, [&](OutputFile& file) {
        return stbi_write_png_to_func(WriteToOutputFile, &file, width, height, components, pixels,
                                      width * components) != 0;
    });
#endif
}

bool PngSavesRowByRow()
{
    return PngWriterAvailable();
}

bool EncodePngRows(const std::string& path, std::int32_t width, std::int32_t height, std::int32_t components,
                   const std::function<bool(ImageRowSink&)>& rows, const std::function<void()>& betweenBlocks,
                   int* systemError)
{
    if (systemError != nullptr) {
        *systemError = 0;
    }
    if (!PngSavesRowByRow() || !PngFitsTheEncoder(width, height, components)) {
        return false;
    }
    // The rows must be the image that was announced, every one of them.
    class CheckedRows final : public ImageRowSink {
    public:
        CheckedRows(PngRowWriter& writer, std::int32_t width, std::int32_t height, std::int32_t components)
            : writer(writer), width(width), height(height), components(components)
        {
        }
        bool Start(std::int32_t w, std::int32_t h, std::int32_t c) override
        {
            return w == width && h == height && c == components && writer.Start(w, h, c);
        }
        bool Row(const std::uint8_t* pixels) override { return writer.Row(pixels); }

    private:
        PngRowWriter& writer;
        const std::int32_t width;
        const std::int32_t height;
        const std::int32_t components;
    };
    return SaveThrough(path, betweenBlocks, systemError, [&](OutputFile& file) {
        PngRowWriter writer(file);
        CheckedRows checked(writer, width, height, components);
        return rows(checked) && writer.Done();
    });
}
