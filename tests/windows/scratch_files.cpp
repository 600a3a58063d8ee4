/*
 * Keeps test files in one folder under the system's temporary directory, made on first use and
 * deleted with its contents when static objects are destroyed at exit.
 */
#include "scratch_files.h"

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace {

struct ScratchFolder {
    std::filesystem::path path;
    ~ScratchFolder() {
        std::error_code ignored;
        // The error-code overload keeps a failed removal from throwing out of a destructor.
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
};

const std::filesystem::path &Folder() {
    static ScratchFolder folder;
    if (folder.path.empty()) {
        std::error_code error;
        std::filesystem::path base = std::filesystem::temp_directory_path(error);
        // The process id keeps test programs that run at the same time apart.
        folder.path = base / ("bmpfilter-host-" + std::to_string(GetCurrentProcessId()));
        std::filesystem::create_directories(folder.path, error);
    }
    return folder.path;
}

}  // namespace

std::string ScratchPath(const std::string &name) {
    return (Folder() / name).string();
}

std::string WriteScratchFile(const std::string &name, const std::vector<uint8_t> &bytes) {
    std::string path = ScratchPath(name);
    // The stream is closed on return, so the file is flushed before the caller opens the path.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

std::vector<uint8_t> ReadWholeFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool FileExists(const std::string &path) {
    std::error_code error;
    // An error while checking counts as not existing.
    return std::filesystem::exists(path, error);
}
