/*
 * Hands out one locked pool of bytes in the order of asking. Take waits on a condition variable
 * that Give and each served turn signal, and a grant's destructor returns its bytes through Give.
 */
#include "conversion/memory_share.h"

#include <algorithm>

MemoryShare::MemoryShare(uint64_t room, unsigned workers, size_t conversions)
    : room_(room), workers_(std::max(workers, 1u)), free_(room), unfinished_(conversions) {}

// The workers that still have a conversion to run share the room.
uint64_t MemoryShare::ShareLocked() const {
    const uint64_t sharing = std::clamp<uint64_t>(unfinished_, 1, workers_);
    return room_ / sharing;
}

uint64_t MemoryShare::Take(uint64_t least, uint64_t most) {
    std::unique_lock<std::mutex> held(lock_);
    const uint64_t turn = nextTurn_++;
    // A large request at the head holds back later, smaller ones even when they would fit, so they
    // cannot starve it.
    changed_.wait(held, [&] { return turn == servedTurns_ && free_ >= least; });
    const uint64_t wanted = std::min(most, std::max(least, ShareLocked()));
    const uint64_t given = std::min(wanted, free_);
    free_ -= given;
    ++servedTurns_;
    changed_.notify_all();
    return given;
}

void MemoryShare::Give(uint64_t bytes) {
    std::lock_guard<std::mutex> held(lock_);
    free_ += bytes;
    changed_.notify_all();
}

void MemoryShare::EndConversion() {
    std::lock_guard<std::mutex> held(lock_);
    if (unfinished_ > 0) --unfinished_;
}

MemoryGrant::~MemoryGrant() {
    if (share_ != nullptr) share_->Give(bytes_);
}

bool MemoryGrant::Take(MemoryShare *share, uint64_t least, uint64_t most) {
    if (share_ != nullptr) return true;
    // Without this refusal Take would wait forever for more bytes than the room has.
    if (least > share->Room()) return false;
    bytes_ = share->Take(least, most);
    share_ = share;
    return true;
}
