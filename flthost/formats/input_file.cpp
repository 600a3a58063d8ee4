#include "formats/input_file.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "adapter/status_text.h"
#include "bmpfilter.h"
#include "formats/png_reader.h"

std::string WhyNotOpened(const std::string &path) {
    std::error_code error;
    std::filesystem::file_status status = std::filesystem::status(path, error);
    if (status.type() == std::filesystem::file_type::not_found) return "no such file";
    if (status.type() == std::filesystem::file_type::directory) return "it is a directory";
    // A pipe or a device would give its bytes to one reader only, and the
    // file is read more than once.
    if (status.type() != std::filesystem::file_type::regular && !error)
        return "it is not a regular file (give it on standard input, as -)";
    errno = 0;
    std::FILE *file = std::fopen(path.c_str(), "rb");
    if (file != nullptr) {
        std::fclose(file);
        return std::string();
    }
    return errno != 0 ? std::strerror(errno) : std::string();
}

bool OpenInputFile(const std::string &path, InputFile *input, std::string *problem) {
    *input = InputFile{};
    // The size is known only for a regular file: one look at the path
    // finds both.
    std::error_code error;
    const uintmax_t size = std::filesystem::file_size(path, error);
    input->file = error ? nullptr : std::fopen(path.c_str(), "rb");
    if (input->file == nullptr) {
        *problem = DescribeStatus(FLT_ERR_OPEN, WhyNotOpened(path));
        return false;
    }
    input->size = size;
    std::setvbuf(input->file, nullptr, _IOFBF, INPUT_BUFFER);
    uint8_t start[2 * PNG_SIGNATURE_BYTES] = {};
    const size_t got = std::fread(start, 1, sizeof start, input->file);
    input->png = IsPngSignature(start, got);
    input->damagedPng = LooksLikeDamagedPng(start, got);
    std::rewind(input->file);
    return true;
}

void CloseInputFile(InputFile *input) {
    if (input->file != nullptr) std::fclose(input->file);
    input->file = nullptr;
}
