// The codec library for the tests' own use: writing fixture images in every
// format and decoding what the tool wrote, independently of the tool's copy.
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image.h>
#include <stb_image_write.h>
