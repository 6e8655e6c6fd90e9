#pragma once
// PictureQueue — the framed pictures of a render on their way from the thread that reads and
// frames them to the thread that encodes them: a fixed pool of canvas-size frames, handed back
// and forth, so that the decoders go on with the next frames (a shot's lead-in from its key
// frame, say) while the encoder works on the last ones, and neither waits for the other.
//
// The producer takes a free frame (`acquire`), fills it and queues it (`push`), and finally
// `close`s the queue, with the exception that ended it if one did. The consumer takes the queued
// frames in order (`pop`) and gives each back (`release`) once the encoder has taken its copy.
// Either side may give up: `abandon` (the consumer) makes `acquire` return nullptr; a producer's
// failure reaches the consumer at its next `pop`, before the frames still queued.
//
// Thread-safety: one producer thread and one consumer thread; every call may block only in
// `acquire` and `pop`. Ownership: the queue owns its frames; a frame handed out stays the
// queue's and is valid until the queue goes.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <vector>

#include "media/ffmpeg.h"

namespace lumo {

class PictureQueue {
  public:
    // `frames` frames made by `make` (each a writable picture of the canvas).
    template <typename Make>
    PictureQueue(size_t frames, Make&& make) {
        for (size_t i = 0; i < frames; ++i) {
            pool_.push_back(make());
            free_.push_back(pool_.back().get());
        }
    }
    PictureQueue(const PictureQueue&) = delete;
    PictureQueue& operator=(const PictureQueue&) = delete;

    struct Item {
        AVFrame* frame = nullptr;
        bool key = false;  // the first frame of a shot
    };

    // A free frame, made writable; nullptr once the consumer abandoned the queue (or when the
    // frame cannot be made writable: then the caller fails as it sees fit).
    AVFrame* acquire();
    void push(Item item);
    // No more frames: `error` is what ended the producer, if something did.
    void close(std::exception_ptr error = nullptr);

    // The next queued frame; nothing after the last one. Rethrows the producer's failure first.
    std::optional<Item> pop();
    void release(AVFrame* frame);
    void abandon();

  private:
    std::vector<media::FramePtr> pool_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<AVFrame*> free_;
    std::deque<Item> queued_;
    bool closed_ = false;
    bool abandoned_ = false;
    std::exception_ptr error_;
};

}  // namespace lumo
