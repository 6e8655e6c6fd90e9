// The queue between the render's reading thread and its encoder: frames come out in order, the
// pool bounds how far the producer runs ahead, a producer's failure overtakes the frames still
// queued, and a consumer that gives up releases a producer waiting for a frame.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
}

#include "render/queue.h"

namespace lumo {
namespace {

media::FramePtr smallFrame() {
    media::FramePtr frame(av_frame_alloc());
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = 16;
    frame->height = 16;
    if (av_frame_get_buffer(frame.get(), 0) < 0) throw std::runtime_error("no frame");
    return frame;
}

TEST(PictureQueue, FramesComeOutInOrderAndThePoolBoundsTheProducer) {
    PictureQueue queue(3, smallFrame);
    std::atomic<int> produced{0};
    std::thread producer([&] {
        for (int i = 0; i < 40; ++i) {
            AVFrame* frame = queue.acquire();
            ASSERT_NE(frame, nullptr);
            frame->data[0][0] = static_cast<uint8_t>(i);
            queue.push({frame, i % 10 == 0});
            ++produced;
        }
        queue.close();
    });
    // Nothing taken yet: the producer stops once the pool is used up.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(produced.load(), 3);
    std::vector<int> values;
    std::vector<bool> keys;
    while (std::optional<PictureQueue::Item> item = queue.pop()) {
        values.push_back(item->frame->data[0][0]);
        keys.push_back(item->key);
        queue.release(item->frame);
    }
    producer.join();
    ASSERT_EQ(values.size(), 40u);
    for (int i = 0; i < 40; ++i) {
        EXPECT_EQ(values[i], i);
        EXPECT_EQ(keys[i], i % 10 == 0);
    }
    EXPECT_FALSE(queue.pop().has_value());
}

TEST(PictureQueue, AProducersFailureOvertakesTheQueuedFrames) {
    PictureQueue queue(4, smallFrame);
    queue.push({queue.acquire(), true});
    queue.push({queue.acquire(), false});
    queue.close(std::make_exception_ptr(std::runtime_error("decoder gave up")));
    try {
        queue.pop();
        FAIL() << "a frame came out after the producer failed";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "decoder gave up");
    }
}

TEST(PictureQueue, AbandoningReleasesAProducerWaitingForAFrame) {
    PictureQueue queue(1, smallFrame);
    queue.push({queue.acquire(), true});
    AVFrame* second = reinterpret_cast<AVFrame*>(1);
    std::thread producer([&] { second = queue.acquire(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    queue.abandon();
    producer.join();
    EXPECT_EQ(second, nullptr);
}

}  // namespace
}  // namespace lumo
