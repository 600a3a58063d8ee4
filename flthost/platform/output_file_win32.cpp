#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <io.h>

#include "platform/output_file.h"
#include "platform/temporary_files.h"

namespace {

constexpr size_t COPY_BLOCK = 1u << 20;

std::string FolderOf(const std::string &path) {
    size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

std::string NameOf(const std::string &path) {
    size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string WindowsReason(DWORD error) {
    char text[256];
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text,
                                  sizeof text, nullptr);
    while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r' || text[length - 1] == '.')) --length;
    return std::string(text, length);
}

bool CopyToStandardOutput(const OutputFile &output, std::string *problem) {
    std::FILE *source = std::fopen(output.temporary.path.c_str(), "rb");
    if (source == nullptr) {
        *problem = TemporaryFailure(TemporaryUse::OUTPUT, "read back", output.temporary.folder, std::strerror(errno));
        return false;
    }
    _setmode(_fileno(stdout), _O_BINARY);
    std::vector<char> block(COPY_BLOCK);
    bool copied = true;
    size_t got;
    while (copied && (got = std::fread(block.data(), 1, block.size(), source)) > 0)
        copied = std::fwrite(block.data(), 1, got, stdout) == got;
    copied = copied && std::fflush(stdout) == 0 && !std::ferror(source);
    std::fclose(source);
    if (!copied) *problem = std::string("standard output could not be written in full: ") + std::strerror(errno);
    return copied;
}

}  // namespace

bool PrepareOutput(const std::string &named, OutputFile *output, std::string *problem) {
    *output = OutputFile{};
    output->path = named;
    if (named == "-") {
        output->toStandardOutput = true;
        return CreateTemporaryFile(ChosenTemporaryFolder(), "flthost-output-", TemporaryUse::OUTPUT, &output->temporary,
                                   problem);
    }
    DWORD attributes = GetFileAttributesA(named.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        output->existed = true;
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
            *problem = "the file could not be created: it is a directory";
            return false;
        }
        if (attributes & FILE_ATTRIBUTE_READONLY) {
            *problem = "the file is read-only, and is not replaced";
            return false;
        }
    } else if (GetLastError() != ERROR_FILE_NOT_FOUND && GetLastError() != ERROR_PATH_NOT_FOUND) {
        *problem = "the file could not be examined: " + WindowsReason(GetLastError());
        return false;
    }
    return CreateTemporaryFile(TemporaryFolder{FolderOf(named), false}, "." + NameOf(named) + ".flthost-",
                               TemporaryUse::OUTPUT, &output->temporary, problem);
}

bool CommitOutput(OutputFile *output, std::string *problem) {
    bool committed;
    if (output->toStandardOutput) {
        committed = CopyToStandardOutput(*output, problem);
    } else {
        committed = PlaceTemporaryFile(&output->temporary, output->path);
        if (!committed) *problem = "the finished file could not take its name: " + WindowsReason(GetLastError());
    }
    AbandonOutput(output);
    return committed;
}

void AbandonOutput(OutputFile *output) {
    DiscardTemporaryFile(&output->temporary);
}

void DiscardOutput(const std::string &path) {
    DeleteFileA(path.c_str());
}
