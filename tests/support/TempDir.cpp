/*
 * Creates a uniquely named folder under the system's temporary one, deletes it with its owner, and
 * lists a folder's entries in sorted order.
 */
#include "TempDir.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <system_error>

TempDir::TempDir()
{
    static std::atomic<unsigned> counter{0};
    const auto base = std::filesystem::temp_directory_path();
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto candidate = base / ("velkamo-test-" + std::to_string(stamp) + "-" + std::to_string(counter++));
        std::error_code error;
        // False when the folder already exists, so one made elsewhere is not adopted; the next
        // counter value is tried.
        if (std::filesystem::create_directory(candidate, error)) {
            path = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir()
{
    // Taking the error here keeps a failed removal from throwing out of the destructor.
    std::error_code error;
    std::filesystem::remove_all(path, error);
}

std::vector<std::string> FileNames(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}
