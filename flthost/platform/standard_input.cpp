#include "platform/standard_input.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

#include "platform/spool_file.h"
#include "platform/temporary_files.h"

namespace {

constexpr size_t COPY_BLOCK = 1u << 20;

}  // namespace

bool CopyStandardInput(std::string *path, std::string *problem) {
#if defined(_WIN32)
    _setmode(_fileno(stdin), _O_BINARY);
    const char *separator = "\\";
#else
    const char *separator = "/";
#endif
    if (!CreateTemporary(TemporaryFolder() + separator + "flthost-input-", path, problem)) return false;
    std::FILE *copy = std::fopen(path->c_str(), "wb");
    if (copy == nullptr) {
        *problem = std::string("the copy of standard input could not be made: ") + std::strerror(errno);
        return false;
    }
    std::vector<char> block(COPY_BLOCK);
    bool written = true;
    size_t got;
    while (written && (got = std::fread(block.data(), 1, block.size(), stdin)) > 0)
        written = std::fwrite(block.data(), 1, got, copy) == got;
    int error = errno;
    bool readFailed = std::ferror(stdin) != 0;
    written = std::fclose(copy) == 0 && written;
    if (readFailed) *problem = std::string("standard input could not be read: ") + std::strerror(error);
    else if (!written)
        *problem = std::string("the copy of standard input could not be written: ") + std::strerror(errno);
    return written && !readFailed;
}
