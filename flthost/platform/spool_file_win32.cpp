#include <windows.h>

#include <cstring>

#include "platform/spool_file.h"
#include "platform/temporary_files.h"

namespace {

HANDLE Handle(const SpoolFile &spool) {
    return reinterpret_cast<HANDLE>(spool.handle);
}

std::string Failure(const char *what) {
    return TemporaryFailure(TemporaryUse::ROW_SPOOL, what, ChosenTemporaryFolder(),
                            "Windows error " + std::to_string(GetLastError()));
}

OVERLAPPED At(uint64_t offset) {
    OVERLAPPED position{};
    position.Offset = static_cast<DWORD>(offset);
    position.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return position;
}

// Each piece is at most 1 GiB, well within a DWORD.
constexpr size_t PIECE = size_t{1} << 30;

}  // namespace

bool OpenSpoolFile(SpoolFile *spool, std::string *problem) {
    std::string folder = ChosenTemporaryFolder().path;
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        std::string name = folder + "\\flthost-rows-" + std::to_string(GetCurrentProcessId()) + "-" +
                           std::to_string(GetTickCount() + attempt);
        HANDLE file = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            spool->handle = reinterpret_cast<intptr_t>(file);
            return true;
        }
        if (GetLastError() != ERROR_FILE_EXISTS) break;
    }
    *problem = Failure("made");
    return false;
}

bool WriteSpoolAt(SpoolFile *spool, uint64_t offset, const void *data, size_t count, std::string *problem) {
    const uint8_t *bytes = static_cast<const uint8_t *>(data);
    while (count > 0) {
        DWORD piece = static_cast<DWORD>(count < PIECE ? count : PIECE);
        DWORD put = 0;
        OVERLAPPED position = At(offset);
        if (!WriteFile(Handle(*spool), bytes, piece, &put, &position) || put == 0) {
            *problem = Failure("written");
            return false;
        }
        bytes += put;
        offset += put;
        count -= put;
    }
    return true;
}

bool ReadSpoolAt(SpoolFile *spool, uint64_t offset, void *data, size_t count, std::string *problem) {
    uint8_t *bytes = static_cast<uint8_t *>(data);
    while (count > 0) {
        DWORD piece = static_cast<DWORD>(count < PIECE ? count : PIECE);
        DWORD got = 0;
        OVERLAPPED position = At(offset);
        if (!ReadFile(Handle(*spool), bytes, piece, &got, &position) && GetLastError() != ERROR_HANDLE_EOF) {
            *problem = Failure("read");
            return false;
        }
        if (got == 0) {
            std::memset(bytes, 0, count);
            return true;
        }
        bytes += got;
        offset += got;
        count -= got;
    }
    return true;
}

void CloseSpoolFile(SpoolFile *spool) {
    if (spool->handle != -1) CloseHandle(Handle(*spool));
    spool->handle = -1;
}
