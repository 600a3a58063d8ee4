// What the Windows loader made of bmpfilter.dll, as the tests look into it:
// its exports by number and the import entries its image holds. The module
// itself is loaded by the loader flthost uses (flthost/filter_module.h).
#ifndef TESTS_WINDOWS_MODULE_IMAGE_H
#define TESTS_WINDOWS_MODULE_IMAGE_H

#include <windows.h>

#include <cstdint>
#include <vector>

#include "adapter/filter_module.h"

// bmpfilter.dll through the shared loader. When it cannot be loaded, the
// loader's reason is reported as a test failure and every member is null.
FilterModule OpenModuleForTest();

// The address the loaded module exports under `number`, or null.
FARPROC ExportByNumber(const FilterModule &module, WORD number);

// The import-lookup entries the loaded module holds for `dllName`, as stored
// in its image (by-number entries have IMAGE_ORDINAL_FLAG32 set).
std::vector<uint32_t> ImportEntries(const FilterModule &module, const char *dllName);

#endif  // TESTS_WINDOWS_MODULE_IMAGE_H
