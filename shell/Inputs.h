// The files a run of `velkamo` works on, from its arguments: files as named,
// the images in directories (with -r), and standard input ("-").
#pragma once

#include <memory>
#include <string>
#include <vector>

// One file to work on, or an argument that gave none.
struct ShellInput {
    std::string path;      // as the user named it, or as found under a named directory
    std::string openPath;  // the file to open: path, or the copy of standard input
    std::string error;     // when not empty, why the argument gives no file
};

// Standard input's bytes, kept in a temporary file for as long as this
// lives, so that "-" can be read like any file (and more than once).
class ShellStdinCopy {
public:
    ShellStdinCopy() = default;
    ShellStdinCopy(const ShellStdinCopy&) = delete;
    ShellStdinCopy& operator=(const ShellStdinCopy&) = delete;
    ~ShellStdinCopy();

    // The temporary file's path, made and filled on the first call; throws
    // std::runtime_error with the system's reason when that fails.
    const std::string& Path();

private:
    std::string path;
};

// Whether a file name ends in one of the extensions of the formats the
// library reads (any case): .png .jpg .jpeg .jpe .bmp .gif .psd .tga .hdr
// .pic .pgm .ppm .pnm.
bool ShellIsImageName(const std::string& name);

// The inputs of the arguments in their order. A directory gives, with
// `recursive`, every file with an image extension under it, at any depth,
// in byte order of the names within each directory (symbolic links to
// directories are not followed); without it, an error. "-" is standard input.
std::vector<ShellInput> ShellGatherInputs(const std::vector<std::string>& arguments, bool recursive,
                                          ShellStdinCopy& stdinCopy);
