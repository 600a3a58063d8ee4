// The Linux platform layer with the real loader: process attach when the
// shared object is loaded, a record for each thread at its first compressed
// load, freed when the thread ends, and the loading thread's record freed
// when the shared object is unloaded. The reference kernel counts the blocks.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <thread>

#include "bmpfilter.h"
#include "imgkernel_extras.h"
#include "reference_images.h"

namespace {

using LoadEntry = int32_t(FLT_CALL *)(const FltLoadRequest *);

int32_t FLT_CALL CountRow(void *, FltBitmap *, uint8_t *, uint32_t, int32_t, int32_t, void *data) {
    ++*static_cast<int *>(data);
    return FLT_OK;
}

// Takes the entry point as a pointer because the test finds it with dlsym. A failed load gives -1,
// which cannot be mistaken for a count of rows.
int LoadRows(LoadEntry load, const std::string &path) {
    int rows = 0;
    FltBitmap bitmap{};
    bitmap.bitsPerPixel = 8;
    FltLoadRequest request{};
    request.fileName = path.c_str();
    request.bitmap = &bitmap;
    request.rowCallback = CountRow;
    request.callbackData = &rows;
    request.readBufferSize = 4096;
    return load(&request) == FLT_OK ? rows : -1;
}

// The name must match one from EveryReadableVariant exactly; an unknown one gives an empty path
// and writes nothing. Hashing the name gives each variant its own file in the directory.
std::string VariantFile(const std::string &dir, const std::string &name) {
    for (const Variant &v : EveryReadableVariant()) {
        if (v.name == name) {
            std::string path = dir + "/" + std::to_string(std::hash<std::string>()(name)) + ".bmp";
            WriteFile(path, BuildBmp(v.file));
            return path;
        }
    }
    return {};
}

TEST(ModuleLifecycle, RecordsFollowTheLoaderAndTheThreads) {
    std::string dir = MakeTempDir();
    std::string rle = VariantFile(dir, "Windows RLE8");
    std::string plain = VariantFile(dir, "Windows 8-bit");
    // Taken before dlopen, since loading the module already allocates a record.
    const int32_t baseline = KernelLiveBlockCount();

    // RTLD_NOW makes an unresolved symbol fail here instead of at the first call, and RTLD_LOCAL
    // keeps the module's symbols out of global lookup, so the entry is fetched through the handle.
    void *module = dlopen(MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    EXPECT_EQ(KernelLiveBlockCount(), baseline + 1) << "the loading thread's record";
    LoadEntry load = reinterpret_cast<LoadEntry>(dlsym(module, "fltLoad"));
    ASSERT_NE(load, nullptr);
    EXPECT_EQ(LoadRows(load, rle), 6) << "the loading thread has its record";
    EXPECT_EQ(KernelLiveBlockCount(), baseline + 1);

    int32_t duringPlain = 0, duringCompressed = 0;
    std::thread worker([&] {
        // The uncompressed load has to come first: after a compressed one the thread would already
        // have its record. The second compressed load must reuse that record, or the count would
        // reach baseline + 3.
        EXPECT_EQ(LoadRows(load, plain), 5);
        duringPlain = KernelLiveBlockCount();
        EXPECT_EQ(LoadRows(load, rle), 6);
        EXPECT_EQ(LoadRows(load, rle), 6);
        // Sampled inside the thread, because the record is gone once the thread has ended.
        duringCompressed = KernelLiveBlockCount();
    });
    worker.join();
    EXPECT_EQ(duringPlain, baseline + 1) << "an uncompressed load makes no record";
    EXPECT_EQ(duringCompressed, baseline + 2) << "one record for the thread, made at its first compressed load";
    EXPECT_EQ(KernelLiveBlockCount(), baseline + 1) << "freed when the thread ended";

    // `load` points into the module and must not be called after this.
    EXPECT_EQ(dlclose(module), 0);
    EXPECT_EQ(KernelLiveBlockCount(), baseline) << "freed at unload";
    RemoveTree(dir);
}

}  // namespace
