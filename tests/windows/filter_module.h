// bmpfilter.dll as a 32-bit Windows host loads it: LoadLibrary, then the
// entry points by export number only.
#ifndef TESTS_WINDOWS_FILTER_MODULE_H
#define TESTS_WINDOWS_FILTER_MODULE_H

#include <windows.h>

#include <cstdint>
#include <vector>

#include "bmpfilter.h"

constexpr WORD DLLMAIN_EXPORT = 1;
constexpr WORD FLT_INFO_EXPORT = 100;
constexpr WORD FLT_LOAD_EXPORT = 101;
constexpr WORD FLT_SAVE_EXPORT = 102;

using FltInfoEntry = int32_t(FLT_CALL *)(FltInfoQuery *);
using FltLoadEntry = int32_t(FLT_CALL *)(const FltLoadRequest *);
using FltSaveEntry = int32_t(FLT_CALL *)(FltSaveRequest *);

struct FilterModule {
    HMODULE handle;
    FltInfoEntry info;
    FltLoadEntry load;
    FltSaveEntry save;
};

// Loads bmpfilter.dll from the program's folder. Every member is null when
// the library or one of its three entry points cannot be found.
FilterModule LoadFilterModule();
void FreeFilterModule(FilterModule *module);

// The address exported under `number`, or null.
FARPROC ExportByNumber(HMODULE module, WORD number);

// The import-lookup entries a loaded module holds for `dllName`, as stored
// in its image (by-number entries have IMAGE_ORDINAL_FLAG32 set).
std::vector<uint32_t> ImportEntries(HMODULE module, const char *dllName);

#endif  // TESTS_WINDOWS_FILTER_MODULE_H
