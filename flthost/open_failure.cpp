/*
 * Finds the reason by trial: the file's type is looked at first, then a real open supplies errno.
 */
#include "open_failure.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

std::string WhyNotOpened(const std::string &path) {
    std::error_code error;
    std::filesystem::file_status status = std::filesystem::status(path, error);
    if (status.type() == std::filesystem::file_type::not_found) return "no such file";
    // Must precede the open, since some systems let fopen open a directory for reading.
    if (status.type() == std::filesystem::file_type::directory) return "it is a directory";
    // Cleared so that an older error is not reported.
    errno = 0;
    std::FILE *file = std::fopen(path.c_str(), "rb");
    if (file != nullptr) {
        std::fclose(file);
        return std::string();
    }
    return errno != 0 ? std::strerror(errno) : std::string();
}
