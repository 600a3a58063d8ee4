// Temporaries on Windows: named files, made exclusively, noted for removal
// and moved into place when complete.
#include <windows.h>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include "platform/temporary_files.h"

namespace {

constexpr unsigned MOST_NAME_ATTEMPTS = 100;

void Delete(const char *name) {
    DeleteFileA(name);
}

// Runs on a thread of its own when the console is interrupted or closed;
// FALSE lets the default handler end the program.
BOOL WINAPI RemoveAll(DWORD) {
    RemoveNotedTemporaries(Delete);
    return FALSE;
}

}  // namespace

// GetEnvironmentVariableA answers 0 for an unset or empty variable, and the size it needs, above
// MAX_PATH, for a value too long for the buffer. Both cases fall back to GetTempPathA; if that
// gives nothing usable either, the path is empty and becomes ".".
TemporaryFolder ChosenTemporaryFolder() {
    char folder[MAX_PATH + 1];
    DWORD length = GetEnvironmentVariableA("TMPDIR", folder, sizeof folder);
    const bool fromTmpdir = length > 0 && length <= MAX_PATH;
    if (!fromTmpdir) length = GetTempPathA(sizeof folder, folder);
    std::string path(folder, length <= MAX_PATH ? length : 0);
    while (path.size() > 1 && (path.back() == '\\' || path.back() == '/')) path.pop_back();
    return TemporaryFolder{path.empty() ? "." : path, fromTmpdir};
}

void InstallTemporaryRemoval() {
    SetConsoleCtrlHandler(RemoveAll, TRUE);
}

bool CreateTemporaryFile(const TemporaryFolder &folder, const std::string &prefix, TemporaryUse use,
                         TemporaryFile *file, std::string *problem) {
    *file = TemporaryFile{};
    file->folder = folder;
    file->namePrefix = folder.path + "\\" + prefix;
    // Claims a name by creating an empty file under it. In process 1234 at tick 5000 the names
    // tried end in 1234-5000, then 1234-5001, so a collision moves on without waiting for the
    // clock.
    TemporaryMaker make = [&](std::string *made, std::string *why) {
        for (unsigned attempt = 0; attempt < MOST_NAME_ATTEMPTS; ++attempt) {
            std::string name = file->namePrefix + std::to_string(GetCurrentProcessId()) + "-" +
                               std::to_string(GetTickCount() + attempt);
            // _O_EXCL makes the open fail when the name exists, so an existing file is not taken
            // over. Only EEXIST leads to another attempt; other errors end the loop with errno
            // still set for the message.
            int fd = _open(name.c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY, _S_IREAD | _S_IWRITE);
            if (fd < 0 && errno == EEXIST) continue;
            if (fd < 0) break;
            _close(fd);
            *made = name;
            return true;
        }
        *why = TemporaryFailure(use, "made", folder, std::strerror(errno));
        return false;
    };
    if (!MakeNotedTemporary(make, &file->path, problem)) return false;
    file->named = true;
    return true;
}

bool PlaceTemporaryFile(TemporaryFile *file, const std::string &target) {
    // The move and the forgetting, where no removal comes between.
    const bool placed = WithoutRemoval([&] {
        // Without MOVEFILE_COPY_ALLOWED a move to another volume fails, and the file then stays
        // noted and named.
        if (MoveFileExA(file->path.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING) == 0) return false;
        ForgetTemporary(file->path);
        return true;
    });
    // From here the file belongs to the target, so a later DiscardTemporaryFile only clears the
    // record.
    if (placed) file->named = false;
    return placed;
}

void DiscardTemporaryFile(TemporaryFile *file) {
    if (file->named) {
        // Deleted before it is forgotten, so that an interruption between the two still finds the
        // name noted.
        DeleteFileA(file->path.c_str());
        ForgetTemporary(file->path);
    }
    file->path.clear();
    file->named = false;
}
