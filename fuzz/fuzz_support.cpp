/*
 * Gives a fuzz target its option values and brackets each input between StartInput and
 * FinishInput. FinishInput counts live blocks from the reset made in StartInput, so the two must
 * be called in that order; a failed check aborts, which a fuzzer records as a crash.
 */
#include "fuzz_support.h"

#include <cstdio>
#include <cstdlib>

#include "module/dll_main.h"
#include "test_kernel.h"

uint32_t OptionBytes::U8() {
    return used < size ? data[used++] : 0u;
}

uint32_t OptionBytes::U16() {
    // Read in a statement of its own because the operands of | have no fixed order of evaluation;
    // bytes 0x34 0x12 give 0x1234, and a lone 0x34 gives 0x0034.
    uint32_t low = U8();
    return low | (U8() << 8);
}

uint32_t OptionBytes::U32() {
    uint32_t low = U16();
    return low | (U16() << 16);
}

std::vector<uint8_t> OptionBytes::Rest() const {
    return used < size ? std::vector<uint8_t>(data + used, data + size) : std::vector<uint8_t>{};
}

void AttachModuleOnce() {
    static bool attached = false;
    if (attached) return;
    Require(DllMain(nullptr, FLT_DLL_PROCESS_ATTACH, nullptr) == 1, "process attach failed");
    attached = true;
}

void StartInput() {
    testkernel::Reset();
    testkernel::SetLogging(false);
    testkernel::SetAllocationCeiling(FUZZ_ALLOCATION_CEILING);
}

void FinishInput() {
    Require(testkernel::LiveBlocksSinceReset() == 0, "a block allocated during the input was not freed");
    Require(testkernel::OpenHandles() == 0, "a file opened during the input was not closed");
    Require(testkernel::BadCloses() == 0, "a handle that was not open was closed");
    Require(testkernel::BadFrees() == 0, "a block that was not live was freed");
}

void Require(bool condition, const char *what) {
    if (condition) return;
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}
