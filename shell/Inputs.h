// The files a run of `velkamo` works on, from its arguments: files as named,
// the images in directories (with -r), and standard input ("-").
#pragma once

#include <functional>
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
// lives, so that "-" can be read like any file (and more than once). Where
// the system allows it (Linux) the file has no name in the temporary folder
// and is read through its descriptor's /proc/self/fd name, so that nothing
// is left behind whatever ends the process; elsewhere it has a name, which
// the destructor removes.
class ShellStdinCopy {
public:
    // `stopped`, when given, is asked while standard input is read: once it
    // says yes, the copy ends, failed.
    explicit ShellStdinCopy(std::function<bool()> stopped = {});
    ShellStdinCopy(const ShellStdinCopy&) = delete;
    ShellStdinCopy& operator=(const ShellStdinCopy&) = delete;
    ~ShellStdinCopy();

    // The path to open to read the copy, made and filled on the first call.
    // When that fails, throws std::runtime_error with the reason, which
    // names standard input, on that call and on every later one, and
    // nothing of the copy is kept.
    const std::string& Path();

    // Removes the copy's name in the temporary folder, if it has one, for a
    // process about to end without running destructors; a thread that has
    // the copy open reads on.
    void RemoveName();

private:
    std::string Make();  // the failure's reason, empty when the copy is made
    void Discard();

    std::function<bool()> stopped;
    bool made = false;    // Path was called
    int descriptor = -1;  // the copy, while it has no name or is being written
    std::string name;     // its name in the temporary folder, while it has one
    std::string path;     // what Path gives
    std::string failure;
};

// Whether a file name ends in one of the extensions of the formats the
// library reads (any case): .png .jpg .jpeg .jpe .bmp .gif .psd .tga .hdr
// .pic .pgm .ppm .pnm.
bool ShellIsImageName(const std::string& name);

// The inputs of the arguments in their order. A directory gives, with
// `recursive`, every file with an image extension under it, at any depth,
// in byte order of the names within each directory (symbolic links to
// directories are not followed), and an error for each such name that is,
// or links to, a FIFO, a socket or a device; without it, an error. "-" is
// standard input. A file named in the arguments is opened as given,
// whatever it is (`<(cat a.png)`, /dev/stdin).
std::vector<ShellInput> ShellGatherInputs(const std::vector<std::string>& arguments, bool recursive,
                                          ShellStdinCopy& stdinCopy);
