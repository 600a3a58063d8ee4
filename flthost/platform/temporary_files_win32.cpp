#include <windows.h>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include "platform/temporary_files.h"

namespace {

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

void InstallTemporaryRemoval() {
    SetConsoleCtrlHandler(RemoveAll, TRUE);
}

void RemoveTemporary(const std::string &path) {
    DeleteFileA(path.c_str());
    ForgetTemporary(path);
}

bool CreateTemporary(const std::string &prefix, std::string *path, std::string *problem) {
    TemporaryMaker make = [&prefix](std::string *made, std::string *why) {
        for (unsigned attempt = 0; attempt < 100; ++attempt) {
            std::string name =
                prefix + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(GetTickCount() + attempt);
            int fd = _open(name.c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY, _S_IREAD | _S_IWRITE);
            if (fd < 0 && errno == EEXIST) continue;
            if (fd < 0) break;
            _close(fd);
            *made = name;
            return true;
        }
        *why = std::string("the file could not be created: ") + std::strerror(errno);
        return false;
    };
    return MakeNotedTemporary(make, path, problem);
}
