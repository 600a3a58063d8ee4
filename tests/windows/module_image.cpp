/*
 * Loads the filter module for a test and inspects it where the Windows loader mapped it. The
 * module handle is also the image's base address, so each relative address in the PE headers
 * becomes a pointer by adding it to the handle. These pointers hold only while the module stays
 * loaded.
 */
#include "module_image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

HMODULE Handle(const FilterModule &module) {
    return static_cast<HMODULE>(module.library);
}

}  // namespace

FilterModule OpenModuleForTest() {
    FilterModule module{};
    std::string problem;
    if (!OpenFilterModule(&module, &problem)) ADD_FAILURE() << problem;
    return module;
}

FARPROC ExportByNumber(const FilterModule &module, WORD number) {
    return GetProcAddress(Handle(module), MAKEINTRESOURCEA(number));
}

std::vector<uint32_t> ImportEntries(const FilterModule &module, const char *dllName) {
    const uint8_t *base = reinterpret_cast<const uint8_t *>(Handle(module));
    const auto *dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(base);
    const auto *nt = reinterpret_cast<const IMAGE_NT_HEADERS32 *>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY &imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    std::vector<uint32_t> entries;
    // Address 0 means no import directory; without this return the walk would take the DOS header
    // for descriptors.
    if (imports.VirtualAddress == 0) return entries;
    for (const auto *d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR *>(base + imports.VirtualAddress); d->Name != 0;
         ++d) {
        if (_stricmp(reinterpret_cast<const char *>(base + d->Name), dllName) != 0) continue;
        // The lookup table keeps what the linker wrote; the address table
        // beside it has been overwritten by the loader.
        const auto *thunk = reinterpret_cast<const IMAGE_THUNK_DATA32 *>(base + d->OriginalFirstThunk);
        // A zero entry ends the table. By-name entries are kept too, as the relative address of
        // the name.
        for (; thunk->u1.Ordinal != 0; ++thunk) entries.push_back(thunk->u1.Ordinal);
    }
    return entries;
}
