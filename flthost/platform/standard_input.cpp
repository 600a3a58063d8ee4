#include "platform/standard_input.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

namespace {

constexpr size_t COPY_BLOCK = 1u << 20;

}  // namespace

bool CopyStandardInput(TemporaryFile *copy, std::string *problem) {
#if defined(_WIN32)
    _setmode(_fileno(stdin), _O_BINARY);
#endif
    const TemporaryUse use = TemporaryUse::STANDARD_INPUT_COPY;
    if (!CreateTemporaryFile(ChosenTemporaryFolder(), "flthost-input-", use, copy, problem)) return false;
    std::FILE *file = std::fopen(copy->path.c_str(), "wb");
    if (file == nullptr) {
        *problem = TemporaryFailure(use, "opened", copy->folder, std::strerror(errno));
        return false;
    }
    std::vector<char> block(COPY_BLOCK);
    bool written = true;
    size_t got;
    while (written && (got = std::fread(block.data(), 1, block.size(), stdin)) > 0)
        written = std::fwrite(block.data(), 1, got, file) == got;
    int error = errno;
    bool readFailed = std::ferror(stdin) != 0;
    written = std::fclose(file) == 0 && written;
    if (readFailed) *problem = std::string("standard input could not be read: ") + std::strerror(error);
    else if (!written) *problem = TemporaryFailure(use, "written", copy->folder, std::strerror(errno));
    return written && !readFailed;
}
