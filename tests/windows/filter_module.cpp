/*
 * Maps bmpfilter.dll into the process, resolves its three entry points by export number, and reads
 * the import table of a loaded image. Loading is all or nothing, so a non-null handle means the
 * three pointers are callable until FreeFilterModule unloads the library.
 */
#include "filter_module.h"

#include <cstring>

FARPROC ExportByNumber(HMODULE module, WORD number) {
    return GetProcAddress(module, MAKEINTRESOURCEA(number));
}

FilterModule LoadFilterModule() {
    FilterModule module{};
    HMODULE handle = LoadLibraryA("bmpfilter.dll");
    if (handle == nullptr) return module;
    FARPROC info = ExportByNumber(handle, FLT_INFO_EXPORT);
    FARPROC load = ExportByNumber(handle, FLT_LOAD_EXPORT);
    FARPROC save = ExportByNumber(handle, FLT_SAVE_EXPORT);
    // One missing export rejects the library, which is unloaded here because the empty module
    // returned carries no handle to free later.
    if (info == nullptr || load == nullptr || save == nullptr) {
        FreeLibrary(handle);
        return module;
    }
    module.handle = handle;
    module.info = reinterpret_cast<FltInfoEntry>(reinterpret_cast<void *>(info));
    module.load = reinterpret_cast<FltLoadEntry>(reinterpret_cast<void *>(load));
    module.save = reinterpret_cast<FltSaveEntry>(reinterpret_cast<void *>(save));
    return module;
}

void FreeFilterModule(FilterModule *module) {
    // An empty module is accepted, and the reset below makes a second call do nothing.
    if (module->handle != nullptr) FreeLibrary(module->handle);
    *module = FilterModule{};
}

std::vector<uint32_t> ImportEntries(HMODULE module, const char *dllName) {
    // An HMODULE is the address the image is mapped at, so the image's relative addresses become
    // pointers by adding them to it.
    const uint8_t *base = reinterpret_cast<const uint8_t *>(module);
    const auto *dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(base);
    const auto *nt = reinterpret_cast<const IMAGE_NT_HEADERS32 *>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY &imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    std::vector<uint32_t> entries;
    if (imports.VirtualAddress == 0) return entries;
    for (const auto *d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR *>(base + imports.VirtualAddress);
         d->Name != 0; ++d) {
        if (_stricmp(reinterpret_cast<const char *>(base + d->Name), dllName) != 0) continue;
        // The lookup table keeps what the linker wrote; the address table
        // beside it has been overwritten by the loader.
        const auto *thunk = reinterpret_cast<const IMAGE_THUNK_DATA32 *>(base + d->OriginalFirstThunk);
        for (; thunk->u1.Ordinal != 0; ++thunk) entries.push_back(thunk->u1.Ordinal);
    }
    return entries;
}
