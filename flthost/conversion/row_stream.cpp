/*
 * Passes rows from a producer thread to a taker through a ring of slots, with one mutex and one
 * condition variable for the state they share. Start launches the producer, which calls Announce
 * to size the ring and then Put for each row, while the taker waits in WaitForLayout and Take.
 * Finish, which the destructor also calls, turns the producer away and joins it.
 */
#include "conversion/row_stream.h"

#include <algorithm>
#include <cstring>

namespace {

// Enough rows to smooth the two threads' pace.
constexpr size_t MOST_QUEUED_ROWS = 64;

// At least 2 slots, even where they exceed the budget: 1000 bytes give 3 slots for rows of 300
// bytes, and 2 for rows of 800. The inner max keeps empty rows from dividing by zero.
size_t QueueSlots(size_t queueBytes, size_t rowBytes) {
    return std::clamp<size_t>(queueBytes / std::max<size_t>(rowBytes, 1), 2, MOST_QUEUED_ROWS);
}

}  // namespace

size_t RowStreamQueueBytes(size_t queueBytes, size_t rowBytes) {
    return QueueSlots(queueBytes, rowBytes) * rowBytes;
}

RowStream::~RowStream() {
    std::string ignored;
    Finish(&ignored);
}

void RowStream::Start(size_t queueBytes, Producer produce) {
    queueBytes_ = queueBytes;
    producer_ = std::thread([this, produce = std::move(produce)] {
        std::string problem;
        const bool succeeded = produce(this, &problem);
        std::lock_guard<std::mutex> guard(lock_);
        produced_ = true;
        succeeded_ = succeeded;
        problem_ = problem;
        changed_.notify_all();
    });
}

void RowStream::Announce(const Image &layout) {
    std::lock_guard<std::mutex> guard(lock_);
    layout_ = layout;
    rowBytes_ = static_cast<size_t>(layout.stride);
    slots_ = QueueSlots(queueBytes_, rowBytes_);
    rows_.assign(rowBytes_ * slots_, 0);
    announced_ = true;
    changed_.notify_all();
}

bool RowStream::Put(const uint8_t *row) {
    std::unique_lock<std::mutex> guard(lock_);
    // Both counts only grow, so their difference is the number of rows waiting. Until Announce,
    // slots_ is 0 and no row gets in.
    changed_.wait(guard, [this] { return takerGone_ || put_ - taken_ < slots_; });
    if (takerGone_) return false;
    // Rows of a picture of width 0 are empty: nothing to copy.
    if (rowBytes_ > 0) std::memcpy(rows_.data() + (put_ % slots_) * rowBytes_, row, rowBytes_);
    ++put_;
    changed_.notify_all();
    return true;
}

bool RowStream::EndedWithout(std::string *problem) {
    *problem = succeeded_ ? "the input ended early" : problem_;
    return false;
}

bool RowStream::WaitForLayout(Image *layout, std::string *problem) {
    std::unique_lock<std::mutex> guard(lock_);
    changed_.wait(guard, [this] { return announced_ || produced_; });
    if (!announced_) return EndedWithout(problem);
    *layout = layout_;
    return true;
}

bool RowStream::Take(uint8_t *row, std::string *problem) {
    std::unique_lock<std::mutex> guard(lock_);
    changed_.wait(guard, [this] { return produced_ || put_ > taken_; });
    // Rows still queued when the producer ends are handed out first.
    if (put_ == taken_) return EndedWithout(problem);
    if (rowBytes_ > 0) std::memcpy(row, rows_.data() + (taken_ % slots_) * rowBytes_, rowBytes_);
    ++taken_;
    changed_.notify_all();
    return true;
}

bool RowStream::Finish(std::string *problem) {
    {
        // The lock must be released before the join: the producer needs it to leave Put and to
        // record its outcome.
        std::lock_guard<std::mutex> guard(lock_);
        takerGone_ = true;
        changed_.notify_all();
    }
    if (producer_.joinable()) producer_.join();
    if (!succeeded_) *problem = problem_;
    return succeeded_;
}
