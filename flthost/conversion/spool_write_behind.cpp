/*
 * Double-buffers the writes to a spool file: the caller fills one block while a second thread
 * writes the other. WriteBehindAt copies rows into the gathered block, and HandOver swaps the two
 * blocks once the thread has nothing pending. FinishSpoolWriteBehind must be the last call, since
 * it flushes the rest, joins the thread and frees the state.
 */
#include "conversion/spool_write_behind.h"

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

struct SpoolBlock {
    std::vector<uint8_t> bytes;
    uint64_t offset = 0;
    size_t used = 0;
};

// `gathering` is the caller's alone and is filled without the lock. `writing` is the thread's
// while `pending` is true, and the caller's to swap once it is false.
struct SpoolWriteBehind {
    SpoolFile *spool = nullptr;
    SpoolBlock gathering;
    SpoolBlock writing;
    std::mutex lock;
    std::condition_variable changed;
    bool pending = false;  // `writing` waits for the thread or is being written
    bool ending = false;
    bool failed = false;
    std::string problem;
    std::thread writer;
};

namespace {

void WriteBlocks(SpoolWriteBehind *behind) {
    std::unique_lock<std::mutex> held(behind->lock);
    for (;;) {
        behind->changed.wait(held, [behind] { return behind->pending || behind->ending; });
        // A pending block is written even when `ending` is set too.
        if (!behind->pending) return;
        // The write runs unlocked so that the caller is not held up; `writing` stays put
        // meanwhile, as HandOver swaps only once `pending` is false.
        held.unlock();
        std::string problem;
        const SpoolBlock &block = behind->writing;
        const bool written = WriteSpoolAt(behind->spool, block.offset, block.bytes.data(), block.used, &problem);
        held.lock();
        // The first failure is the one reported; later ones do not replace its reason.
        if (!written && !behind->failed) {
            behind->failed = true;
            behind->problem = problem;
        }
        behind->pending = false;
        behind->changed.notify_all();
    }
}

// Hands the gathered block to the thread once it has written the last one.
bool HandOver(SpoolWriteBehind *behind, std::string *problem) {
    std::unique_lock<std::mutex> held(behind->lock);
    behind->changed.wait(held, [behind] { return !behind->pending; });
    if (behind->failed) {
        *problem = behind->problem;
        return false;
    }
    if (behind->gathering.used == 0) return true;
    std::swap(behind->gathering, behind->writing);
    behind->gathering.used = 0;
    behind->pending = true;
    behind->changed.notify_all();
    return true;
}

}  // namespace

SpoolWriteBehind *StartSpoolWriteBehind(SpoolFile *spool, size_t blockBytes) {
    auto *behind = new SpoolWriteBehind;
    behind->spool = spool;
    behind->gathering.bytes.resize(blockBytes);
    behind->writing.bytes.resize(blockBytes);
    try {
        behind->writer = std::thread(WriteBlocks, behind);
    } catch (const std::system_error &) {
        delete behind;
        return nullptr;
    }
    return behind;
}

bool WriteBehindAt(SpoolWriteBehind *behind, uint64_t offset, const uint8_t *data, size_t count, std::string *problem) {
    SpoolBlock &block = behind->gathering;
    const bool follows = block.used > 0 && offset == block.offset + block.used;
    // With blocks of 100 bytes and 60 used from offset 0, 40 bytes for offset 60 still fit; 41
    // bytes, or a gap in the offsets, send the block off first.
    if ((block.used > 0 && !follows) || block.bytes.size() - block.used < count) {
        if (!HandOver(behind, problem)) return false;
    }
    if (block.used == 0) block.offset = offset;
    std::memcpy(block.bytes.data() + block.used, data, count);
    block.used += count;
    return true;
}

bool FinishSpoolWriteBehind(SpoolWriteBehind *behind, std::string *problem) {
    bool written = HandOver(behind, problem);
    {
        std::unique_lock<std::mutex> held(behind->lock);
        // HandOver has seen the failures of earlier blocks only, so the last block must be waited
        // for before `failed` is read again.
        behind->changed.wait(held, [behind] { return !behind->pending; });
        behind->ending = true;
        behind->changed.notify_all();
        if (written && behind->failed) {
            *problem = behind->problem;
            written = false;
        }
    }
    behind->writer.join();
    delete behind;
    return written;
}
