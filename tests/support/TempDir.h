// A fresh folder for one test's files, removed with everything in it when the
// object goes.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return path; }
    // The path of a file named `name` inside the folder, as a string.
    std::string File(const std::string& name) const { return (path / name).string(); }

private:
    std::filesystem::path path;
};

// The names in a folder, sorted.
std::vector<std::string> FileNames(const std::filesystem::path& folder);
