// What the fuzz targets share: the module attached once, each input run
// against a fresh test kernel with a cap on allocations, the input's option
// bytes taken in order, and the checks that end every input.
#ifndef FUZZ_FUZZ_SUPPORT_H
#define FUZZ_FUZZ_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// KernelAllocate refuses more than this, so that absurd widths fail cleanly.
constexpr uint32_t FUZZ_ALLOCATION_CEILING = 2u << 20;

// The input's option bytes, taken one after another; once they are used up
// every further option reads as 0.
struct OptionBytes {
    const uint8_t *data;
    size_t size;
    size_t used = 0;

    uint32_t U8();
    uint32_t U16();
    uint32_t U32();
    // One of `choices`, picked by the next byte.
    template <typename T, size_t N>
    T Pick(const T (&choices)[N]) {
        return choices[U8() % N];
    }
    // The bytes after the options.
    std::vector<uint8_t> Rest() const;
};

// Performs the module's process attach the first time it is called.
void AttachModuleOnce();

// A fresh test kernel for one input: no files, no faults, no call log, and
// the allocation ceiling.
void StartInput();

// Ends the input: every block allocated during it freed, every handle closed,
// no close of a handle that was not open and no free of a block that was not
// live. Anything else aborts with a message naming what was left.
void FinishInput();

// Aborts with `what` unless `condition` holds.
void Require(bool condition, const char *what);

#endif  // FUZZ_FUZZ_SUPPORT_H
