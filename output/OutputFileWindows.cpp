// OutputFile on Windows: a temporary file beside the target, flushed, then
// moved over it with MoveFileExW; devices such as NUL written in place.
//
// The path arrives as the narrow text of the command line, in the ANSI code
// page, as the C library's fopen would read it; it is widened once and only
// the wide file calls are used from there on.

// rand_s is declared only when this is defined before the C headers.
#define _CRT_RAND_S
#include <stdlib.h>

#include "OutputFile.h"

#include <windows.h>

#include <utility>
#include <vector>

namespace {

constexpr int kMaxNameAttempts = 16;

HANDLE AsHandle(std::intptr_t handle)
{
    return reinterpret_cast<HANDLE>(handle);
}

bool Widen(const std::string& text, std::wstring& wide)
{
    if (text.empty()) {
        return false;
    }
    const int length = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (length <= 0) {
        return false;
    }
    wide.assign(static_cast<std::size_t>(length), L'\0');
    return MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), &wide[0], length) == length;
}

// Everything up to and including the last separator (or the drive colon);
// empty for a bare file name, which lives in the current folder.
std::wstring FolderPrefix(const std::wstring& path)
{
    const auto end = path.find_last_of(L"\\/:");
    return end == std::wstring::npos ? std::wstring() : path.substr(0, end + 1);
}

// Sixteen hex digits from the system's random source, so that nobody can
// guess the temporary name and place something there first.
bool RandomName(std::wstring& name)
{
    static const wchar_t kHex[] = L"0123456789abcdef";
    name.clear();
    for (int i = 0; i < 2; ++i) {
        unsigned int value = 0;
        if (rand_s(&value) != 0) {
            return false;
        }
        for (int digit = 0; digit < 8; ++digit) {
            name += kHex[(value >> (4 * digit)) & 0xF];
        }
    }
    return true;
}

// The kind of thing the path names, links followed. For a disk file, also its
// final path, so that replacing a symbolic link replaces the file it names.
enum class Existing { None, DiskFile, Folder, Device };

Existing Inspect(const std::wstring& path, std::wstring& finalPath)
{
    const HANDLE file = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return Existing::None;
    }
    Existing kind = Existing::Device;
    if (GetFileType(file) == FILE_TYPE_DISK) {
        BY_HANDLE_FILE_INFORMATION info {};
        const bool folder = GetFileInformationByHandle(file, &info) != 0 &&
                            (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        kind = folder ? Existing::Folder : Existing::DiskFile;
        std::vector<wchar_t> buffer(MAX_PATH);
        for (;;) {
            const DWORD length = GetFinalPathNameByHandleW(file, buffer.data(), static_cast<DWORD>(buffer.size()),
                                                          FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
            if (length == 0) {
                break;  // keep the path as given
            }
            if (length < buffer.size()) {
                finalPath.assign(buffer.data(), length);
                break;
            }
            buffer.resize(length + 1);
        }
    }
    CloseHandle(file);
    return kind;
}

}  // namespace

void OutputFile::Abandon()
{
    if (handle != -1) {
        CloseHandle(AsHandle(handle));
        handle = -1;
    }
    if (!tempPath.empty()) {
        DeleteFileW(tempPath.c_str());
        tempPath.clear();
    }
}

bool OutputFile::Open()
{
    std::wstring wide;
    if (!Widen(path, wide)) {
        failed = true;
        return false;
    }
    std::wstring finalPath;
    const Existing kind = Inspect(wide, finalPath);
    targetPath = finalPath.empty() ? wide : finalPath;

    if (kind == Existing::Folder) {
        failed = true;
        return false;
    }
    if (kind == Existing::Device) {
        const HANDLE file = CreateFileW(targetPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            failed = true;
            return false;
        }
        handle = reinterpret_cast<std::intptr_t>(file);
        return true;
    }

    const std::wstring folder = FolderPrefix(targetPath);
    std::wstring name;
    for (int attempt = 0; attempt < kMaxNameAttempts && handle == -1; ++attempt) {
        if (!RandomName(name)) {
            break;
        }
        const std::wstring candidate = folder + L".Velkamo-" + name + L".tmp";
        // Others may read it meanwhile, but not write, rename or delete it.
        const HANDLE file = CreateFileW(candidate.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            handle = reinterpret_cast<std::intptr_t>(file);
            tempPath = candidate;
        } else if (GetLastError() != ERROR_FILE_EXISTS) {
            break;
        }
    }
    if (handle == -1) {
        failed = true;
        return false;
    }
    return true;
}

bool OutputFile::WriteBytes(const void* data, std::size_t size)
{
    if (failed || handle == -1) {
        failed = true;
        return false;
    }
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    while (size > 0) {
        const DWORD chunk = size < (std::size_t{1} << 30) ? static_cast<DWORD>(size) : (DWORD{1} << 30);
        DWORD written = 0;
        if (!WriteFile(AsHandle(handle), bytes, chunk, &written, nullptr) || written == 0) {
            failed = true;
            return false;
        }
        bytes += written;
        size -= written;
    }
    return true;
}

bool OutputFile::Commit()
{
    if (failed || handle == -1 || committed) {
        Abandon();
        return false;
    }
    const HANDLE file = AsHandle(handle);
    if (tempPath.empty()) {
        // Written in place: a device has nothing to flush to disk.
        handle = -1;
        committed = CloseHandle(file) != 0;
        return committed;
    }
    const bool flushed = FlushFileBuffers(file) != 0;
    handle = -1;
    const bool closed = CloseHandle(file) != 0;
    if (!flushed || !closed ||
        !MoveFileExW(tempPath.c_str(), targetPath.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        Abandon();
        failed = true;
        return false;
    }
    tempPath.clear();
    committed = true;
    return true;
}
