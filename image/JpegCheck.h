// A check of JPEG files made before the decoder sees them. The decoder of the
// stb_image release in Debian 12 builds each Huffman table from its 16 code
// counts without checking that they add up to at most 256 codes, and writes
// past the table when they do not; such a file is refused here instead.
#pragma once

#include <string>

// True unless the file at `path` is a JPEG (as the decoder recognises one:
// 0xFF bytes, then 0xD8) with a Huffman table of more than 256 codes. A file
// that cannot be read passes, so that the decoder reports it as before.
bool JpegHuffmanTablesFit(const std::string& path);
