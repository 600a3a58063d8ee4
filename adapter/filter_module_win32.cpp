// Windows: bmpfilter.dll is loaded from the program's own folder and its
// entry points are found by export number, as the host toolkit finds them.
#include <windows.h>

#include "adapter/filter_module.h"

namespace {

std::string ModulePathBesideProgram() {
    char program[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, program, MAX_PATH);
    std::string path(program, length < MAX_PATH ? length : 0);
    size_t folderEnd = path.find_last_of("\\/");
    return (folderEnd == std::string::npos ? std::string() : path.substr(0, folderEnd + 1)) + "bmpfilter.dll";
}

// The system's words for an error code, without the closing full stop and line break.
std::string SystemErrorText(DWORD error) {
    char text[256];
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text,
                                  sizeof text, nullptr);
    while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r' || text[length - 1] == '.')) --length;
    return std::string(text, length);
}

// void (*)() converts to and from every function pointer type without a warning.
typedef void (*AnyFunction)();

AnyFunction ExportByNumber(HMODULE library, WORD number) {
    return reinterpret_cast<AnyFunction>(GetProcAddress(library, MAKEINTRESOURCEA(number)));
}

}  // namespace

bool OpenFilterModule(FilterModule *module, std::string *problem) {
    *module = FilterModule{};
    std::string path = ModulePathBesideProgram();
    HMODULE library = LoadLibraryA(path.c_str());
    if (library == nullptr) {
        DWORD error = GetLastError();
        *problem =
            path + " could not be loaded: " + SystemErrorText(error) + " (Windows error " + std::to_string(error) + ")";
        return false;
    }
    AnyFunction info = ExportByNumber(library, FLT_EXPORT_INFO);
    AnyFunction load = ExportByNumber(library, FLT_EXPORT_LOAD);
    AnyFunction save = ExportByNumber(library, FLT_EXPORT_SAVE);
    if (info == nullptr || load == nullptr || save == nullptr) {
        *problem = path + " lacks one of the entry points numbered " + std::to_string(FLT_EXPORT_INFO) + ", " +
                   std::to_string(FLT_EXPORT_LOAD) + " and " + std::to_string(FLT_EXPORT_SAVE);
        FreeLibrary(library);
        return false;
    }
    *module = FilterModule{library, reinterpret_cast<FltInfoEntry>(info), reinterpret_cast<FltLoadEntry>(load),
                           reinterpret_cast<FltSaveEntry>(save)};
    return true;
}

void CloseFilterModule(FilterModule *module) {
    if (module->library != nullptr) FreeLibrary(static_cast<HMODULE>(module->library));
    *module = FilterModule{};
}
