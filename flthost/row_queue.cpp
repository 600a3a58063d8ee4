/*
 * Passes rows between two threads through a ring of slots under one mutex. `put` and `taken` only
 * grow; their difference is the number of rows waiting and stays within 0 to `slots`. Both sides
 * sleep on the same condition variable, so each change of state notifies it.
 */
#include "row_queue.h"

#include <cstring>

namespace {

// Row number n lives in slot n modulo the slots.
uint8_t *Slot(RowQueue *queue, uint64_t row) {
    // With 4 slots, rows 3, 4 and 5 lie in slots 3, 0 and 1.
    return queue->rows.data() + (row % queue->slots) * queue->rowBytes;
}

}  // namespace

// Takes no lock, so call it before the threads share the queue; `slots` must be at least 1, or a
// put finds no room.
void OpenRowQueue(RowQueue *queue, size_t rowBytes, size_t slots) {
    queue->rowBytes = rowBytes;
    queue->slots = slots;
    queue->rows.assign(rowBytes * slots, 0);
}

bool PutQueuedRow(RowQueue *queue, const uint8_t *row) {
    std::unique_lock<std::mutex> guard(queue->lock);
    queue->changed.wait(guard, [queue] { return queue->consumerGone || queue->put - queue->taken < queue->slots; });
    if (queue->consumerGone) return false;
    // Rows of a picture of width 0 are empty: nothing to copy.
    if (queue->rowBytes > 0) std::memcpy(Slot(queue, queue->put), row, queue->rowBytes);
    ++queue->put;
    queue->changed.notify_all();
    return true;
}

bool TakeQueuedRow(RowQueue *queue, uint8_t *row) {
    std::unique_lock<std::mutex> guard(queue->lock);
    queue->changed.wait(guard, [queue] { return queue->producerDone || queue->put > queue->taken; });
    // Rows still queued when the producer ends are handed out first.
    if (queue->put == queue->taken) return false;
    if (queue->rowBytes > 0) std::memcpy(row, Slot(queue, queue->taken), queue->rowBytes);
    ++queue->taken;
    queue->changed.notify_all();
    return true;
}

void EndProducing(RowQueue *queue) {
    std::lock_guard<std::mutex> guard(queue->lock);
    queue->producerDone = true;
    queue->changed.notify_all();
}

void EndConsuming(RowQueue *queue) {
    std::lock_guard<std::mutex> guard(queue->lock);
    // Also wakes a producer waiting on a full queue, which would otherwise sleep on.
    queue->consumerGone = true;
    queue->changed.notify_all();
}
