// The rows of a picture kept for a conversion that needs them in another
// order than they come: in memory while they fit what the budget allows,
// else in a spool file.
#ifndef FLTHOST_CONVERSION_ROW_STORE_H
#define FLTHOST_CONVERSION_ROW_STORE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/spool_file.h"

struct SpoolWriteBehind;

// Kept rows that fill a huge page are asked for in huge pages, rounded up,
// where the system offers them on request (Linux's transparent huge pages):
// filling them then costs a page fault every 2 MiB instead of every 4 KiB.
constexpr size_t ROWS_HUGE_PAGE = size_t{2} << 20;

struct RowStore {
    size_t rowBytes = 0;
    int32_t rows = 0;
    bool spooled = false;
    uint8_t *memory = nullptr;
    SpoolFile spool;
    // Spooled rows put one after another are written a block at a time on a
    // second thread until the first get.
    SpoolWriteBehind *writeBehind = nullptr;
    size_t blockBytes = 0;  // each of its blocks, and the read-back's; 0: rows go one by one
    // Spooled rows are read back a block at a time, in the direction the
    // gets go: rows blockFirst to blockFirst + blockRows - 1, kept up to
    // date by the puts that follow.
    std::vector<uint8_t> block;
    int32_t blockFirst = 0;
    int32_t blockRows = 0;
    int32_t lastGot = -1;
};

// Rows never put read as zeros when `zeroed`; else they must be put before
// they are read (which spares a pass over the memory).
bool OpenRowStore(RowStore *store, size_t rowBytes, int32_t rows, uint64_t memoryAllowed, bool zeroed,
                  std::string *problem);
// A failed write of the spool may be reported by a later put or by the
// first get.
bool PutStoredRow(RowStore *store, int32_t index, const uint8_t *row, std::string *problem);
bool GetStoredRow(RowStore *store, int32_t index, uint8_t *row, std::string *problem);
void CloseRowStore(RowStore *store);

#endif  // FLTHOST_CONVERSION_ROW_STORE_H
