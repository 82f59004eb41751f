// The two checksums of zlib's interface that the PNG writer takes from zlib
// (png/PngWriter.cpp: each chunk's CRC-32; png/RunDeflate.cpp: the zlib
// stream's Adler-32), for the WebAssembly build, for which Debian has
// neither zlib nor libdeflate. Only these two functions: the writer's
// compressor is the project's own. Computed in Checksums.cpp.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

typedef unsigned int uInt;
typedef unsigned long uLong;
typedef unsigned char Bytef;

// zlib's meaning: the checksum `crc` (or `adler`) continued over `len` bytes
// at `buf`; 0 (1 for Adler-32) starts one.
uLong crc32(uLong crc, const Bytef* buf, uInt len);
uLong adler32(uLong adler, const Bytef* buf, uInt len);

#ifdef __cplusplus
}
#endif
