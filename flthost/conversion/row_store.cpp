#include "conversion/row_store.h"

#include "conversion/spool_write_behind.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace {

// Each of the write-behind's two blocks, at most; rows larger than a block
// are written one by one, as they come.
constexpr size_t WRITE_BEHIND_BLOCK = size_t{4} << 20;

uint8_t *AllocateRows(size_t bytes) {
#if defined(__linux__)
    if (bytes >= ROWS_HUGE_PAGE) {
        size_t rounded = (bytes + ROWS_HUGE_PAGE - 1) / ROWS_HUGE_PAGE * ROWS_HUGE_PAGE;
        void *block = std::aligned_alloc(ROWS_HUGE_PAGE, rounded);
        if (block != nullptr) madvise(block, rounded, MADV_HUGEPAGE);
        return static_cast<uint8_t *>(block);
    }
#endif
    return static_cast<uint8_t *>(std::malloc(bytes > 0 ? bytes : 1));
}

uint64_t Offset(const RowStore &store, int32_t index) {
    return static_cast<uint64_t>(index) * store.rowBytes;
}

bool InBlock(const RowStore &store, int32_t index) {
    return index >= store.blockFirst && index < store.blockFirst + store.blockRows;
}

uint8_t *BlockRow(RowStore *store, int32_t index) {
    return store->block.data() + static_cast<size_t>(index - store->blockFirst) * store->rowBytes;
}

// Reads the block that holds row `index`: the rows before it when the gets
// go down (a bitmap's rows from a PNG's store), else the rows after it.
bool ReadBlock(RowStore *store, int32_t index, std::string *problem) {
    const int32_t fitting = static_cast<int32_t>(store->block.size() / store->rowBytes);
    const bool down = store->lastGot >= 0 && index < store->lastGot;
    const int32_t first = down ? std::max(0, index - fitting + 1) : index;
    const int32_t count = std::min(fitting, store->rows - first);
    store->blockRows = 0;
    if (!ReadSpoolAt(&store->spool, Offset(*store, first), store->block.data(),
                     static_cast<size_t>(count) * store->rowBytes, problem))
        return false;
    store->blockFirst = first;
    store->blockRows = count;
    return true;
}

// Ends the write-behind: what follows is read and written directly.
bool EndWriteBehind(RowStore *store, std::string *problem) {
    SpoolWriteBehind *behind = store->writeBehind;
    store->writeBehind = nullptr;
    return behind == nullptr || FinishSpoolWriteBehind(behind, problem);
}

// A row the store has no place for: for a bitmap, a load that brings more
// rows than its headers said hold data.
bool OutsideStore(const RowStore &store, int32_t index, std::string *problem) {
    if (index >= 0 && index < store.rows) return false;
    *problem = "row " + std::to_string(index) + " lies outside the " + std::to_string(store.rows) +
               " rows kept for the picture";
    return true;
}

}  // namespace

bool OpenRowStore(RowStore *store, size_t rowBytes, int32_t rows, uint64_t memoryAllowed, bool zeroed,
                  std::string *problem) {
    store->rowBytes = rowBytes;
    store->rows = rows;
    uint64_t total = static_cast<uint64_t>(rowBytes) * static_cast<uint64_t>(rows);
    store->spooled = total > memoryAllowed;
    if (store->spooled) {
        if (!OpenSpoolFile(&store->spool, problem)) return false;
        // The write-behind's two blocks come out of the memory allowed.
        const uint64_t block = std::min<uint64_t>(WRITE_BEHIND_BLOCK, memoryAllowed / 2);
        store->blockBytes = rowBytes > 0 && rowBytes <= block ? static_cast<size_t>(block / rowBytes * rowBytes) : 0;
        if (store->blockBytes > 0) store->writeBehind = StartSpoolWriteBehind(&store->spool, store->blockBytes);
        return true;
    }
    store->memory = AllocateRows(static_cast<size_t>(total));
    if (store->memory == nullptr) {
        *problem = "not enough memory for " + std::to_string(total) + " bytes of rows";
        return false;
    }
    if (zeroed) std::memset(store->memory, 0, static_cast<size_t>(total));
    return true;
}

bool PutStoredRow(RowStore *store, int32_t index, const uint8_t *row, std::string *problem) {
    if (OutsideStore(*store, index, problem)) return false;
    if (store->writeBehind != nullptr)
        return WriteBehindAt(store->writeBehind, Offset(*store, index), row, store->rowBytes, problem);
    if (store->spooled) {
        if (InBlock(*store, index)) std::memcpy(BlockRow(store, index), row, store->rowBytes);
        return WriteSpoolAt(&store->spool, Offset(*store, index), row, store->rowBytes, problem);
    }
    std::memcpy(store->memory + Offset(*store, index), row, store->rowBytes);
    return true;
}

bool GetStoredRow(RowStore *store, int32_t index, uint8_t *row, std::string *problem) {
    if (OutsideStore(*store, index, problem)) return false;
    if (!EndWriteBehind(store, problem)) return false;
    if (store->spooled) {
        // The write-behind's memory, gone now, serves the reads.
        if (store->block.empty() && store->blockBytes > 0) store->block.resize(store->blockBytes);
        if (store->block.empty())
            return ReadSpoolAt(&store->spool, Offset(*store, index), row, store->rowBytes, problem);
        if (!InBlock(*store, index) && !ReadBlock(store, index, problem)) return false;
        std::memcpy(row, BlockRow(store, index), store->rowBytes);
        store->lastGot = index;
        return true;
    }
    std::memcpy(row, store->memory + Offset(*store, index), store->rowBytes);
    return true;
}

void CloseRowStore(RowStore *store) {
    std::string ignored;
    EndWriteBehind(store, &ignored);
    CloseSpoolFile(&store->spool);
    std::free(store->memory);
    store->memory = nullptr;
    std::vector<uint8_t>().swap(store->block);
}
