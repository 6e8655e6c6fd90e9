/*
 * Hands frame pointers round between two threads under one mutex and one condition variable. Each
 * change is made under the lock and announced after it is dropped. All waiters are woken, because
 * the two sides wait for different conditions on the same variable.
 */
#include "render/queue.h"

namespace lumo {

AVFrame* PictureQueue::acquire() {
    AVFrame* frame = nullptr;
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return abandoned_ || !free_.empty(); });
        if (abandoned_) return nullptr;
        frame = free_.back();
        free_.pop_back();
    }
    // The encoder keeps no reference once it has taken its copy, so this copies nothing.
    if (av_frame_make_writable(frame) < 0) {
        // The lock is gone by now; release takes the same non-recursive mutex and would deadlock
        // inside it.
        release(frame);
        return nullptr;
    }
    return frame;
}

void PictureQueue::push(Item item) {
    {
        std::lock_guard lock(mutex_);
        queued_.push_back(item);
    }
    changed_.notify_all();
}

void PictureQueue::close(std::exception_ptr error) {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        error_ = error;
    }
    changed_.notify_all();
}

std::optional<PictureQueue::Item> PictureQueue::pop() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return error_ || closed_ || !queued_.empty(); });
    if (error_) std::rethrow_exception(error_);
    // Closed and drained: frames queued before a clean close still come out first.
    if (queued_.empty()) return std::nullopt;
    Item item = queued_.front();
    queued_.pop_front();
    return item;
}

void PictureQueue::release(AVFrame* frame) {
    {
        std::lock_guard lock(mutex_);
        free_.push_back(frame);
    }
    changed_.notify_all();
}

void PictureQueue::abandon() {
    {
        std::lock_guard lock(mutex_);
        abandoned_ = true;
    }
    changed_.notify_all();
}

}  // namespace lumo
