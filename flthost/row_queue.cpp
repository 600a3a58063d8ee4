#include "row_queue.h"

#include <cstring>

void OpenRowQueue(RowQueue *queue, size_t rowBytes, size_t slots) {
    queue->rowBytes = rowBytes;
    queue->slots = slots;
    queue->rows.assign(rowBytes * slots, 0);
}

bool PutQueuedRow(RowQueue *queue, const uint8_t *row) {
    std::unique_lock<std::mutex> guard(queue->lock);
    queue->changed.wait(guard, [queue] { return queue->consumerGone || queue->put - queue->taken < queue->slots; });
    if (queue->consumerGone) return false;
    std::memcpy(queue->rows.data() + (queue->put % queue->slots) * queue->rowBytes, row, queue->rowBytes);
    ++queue->put;
    queue->changed.notify_all();
    return true;
}

bool TakeQueuedRow(RowQueue *queue, uint8_t *row) {
    std::unique_lock<std::mutex> guard(queue->lock);
    queue->changed.wait(guard, [queue] { return queue->producerDone || queue->put > queue->taken; });
    if (queue->put == queue->taken) return false;
    std::memcpy(row, queue->rows.data() + (queue->taken % queue->slots) * queue->rowBytes, queue->rowBytes);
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
    queue->consumerGone = true;
    queue->changed.notify_all();
}
