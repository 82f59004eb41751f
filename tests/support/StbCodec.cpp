// The codec library for the tests' own use: writing fixture images in every
// format and decoding what the tool wrote, independently of the tool's copy.
//
// Its allocations start zeroed, as the tool's copy's do (codec/ImageCodec.cpp
// says why): a file that makes the decoder read memory it never wrote (a
// progressive JPEG whose scans leave coefficients out) then decodes as the
// tool decodes it, whatever the memory held before.
#include <cstdlib>
#define STBI_MALLOC(size) std::calloc(1, size)
#define STBI_REALLOC(block, size) std::realloc(block, size)
#define STBI_FREE(block) std::free(block)
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image.h>
#include <stb_image_write.h>
