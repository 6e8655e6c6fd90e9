// The queue between the render's reading thread and its encoder: frames come out in order, the
// pool bounds how far the producer runs ahead, a producer's failure overtakes the frames still
// queued, and a frame given back or a consumer that gives up wakes the producer, whether it is
// already waiting or not yet. Nothing here sleeps: every check holds whichever thread runs first.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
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
    constexpr int kPool = 3, kFrames = 40;
    PictureQueue queue(kPool, smallFrame);
    std::atomic<int> acquired{0};
    std::thread producer([&] {
        for (int i = 0; i < kFrames; ++i) {
            AVFrame* frame = queue.acquire();
            ASSERT_NE(frame, nullptr);
            ++acquired;
            frame->data[0][0] = static_cast<uint8_t>(i);
            queue.push({frame, i % 10 == 0});
        }
        queue.close();
    });
    std::vector<int> values;
    std::vector<bool> keys;
    std::set<AVFrame*> frames;
    int released = 0;
    while (std::optional<PictureQueue::Item> item = queue.pop()) {
        // However far the producer got: never more frames out than the pool holds.
        EXPECT_LE(acquired.load(), released + kPool);
        values.push_back(item->frame->data[0][0]);
        keys.push_back(item->key);
        frames.insert(item->frame);
        queue.release(item->frame);
        ++released;
    }
    producer.join();
    ASSERT_EQ(values.size(), static_cast<size_t>(kFrames));
    for (int i = 0; i < kFrames; ++i) {
        EXPECT_EQ(values[i], i);
        EXPECT_EQ(keys[i], i % 10 == 0);
    }
    EXPECT_EQ(frames.size(), static_cast<size_t>(kPool)) << "only the pool's frames, reused";
    EXPECT_FALSE(queue.pop().has_value());
}

TEST(PictureQueue, AFrameGivenBackWakesTheProducerWhetherOrNotItWaitsYet) {
    // The release may come before the producer asks (it must not then wait for another) or while
    // it waits; both orders happen over the rounds, and either way it gets that frame.
    for (int round = 0; round < 200; ++round) {
        PictureQueue queue(1, smallFrame);
        AVFrame* only = queue.acquire();
        queue.push({only, true});
        AVFrame* next = nullptr;
        std::thread producer([&] { next = queue.acquire(); });
        std::optional<PictureQueue::Item> item = queue.pop();
        ASSERT_TRUE(item.has_value());
        queue.release(item->frame);
        producer.join();
        ASSERT_EQ(next, only) << "round " << round;
    }
}

TEST(PictureQueue, AConsumerWakesForAFrameOrTheEndWhetherOrNotItWaitsYet) {
    for (int round = 0; round < 200; ++round) {
        PictureQueue queue(2, smallFrame);
        std::vector<bool> keys;
        std::thread consumer([&] {
            while (std::optional<PictureQueue::Item> item = queue.pop()) {
                keys.push_back(item->key);
                queue.release(item->frame);
            }
        });
        queue.push({queue.acquire(), true});
        queue.push({queue.acquire(), false});
        queue.close();
        consumer.join();
        ASSERT_EQ(keys, (std::vector<bool>{true, false})) << "round " << round;
    }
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

TEST(PictureQueue, AbandoningReleasesTheProducerWhetherOrNotItWaitsYet) {
    {
        // Abandoned before the producer asks: it is refused at once.
        PictureQueue queue(1, smallFrame);
        queue.push({queue.acquire(), true});
        queue.abandon();
        EXPECT_EQ(queue.acquire(), nullptr);
    }
    {
        // A frame still free is refused too once the consumer has given up.
        PictureQueue queue(2, smallFrame);
        queue.abandon();
        EXPECT_EQ(queue.acquire(), nullptr);
    }
    // Abandoned while the producer waits, or just before it asks: both orders over the rounds.
    for (int round = 0; round < 200; ++round) {
        PictureQueue queue(1, smallFrame);
        queue.push({queue.acquire(), true});
        AVFrame* second = reinterpret_cast<AVFrame*>(1);
        std::thread producer([&] { second = queue.acquire(); });
        queue.abandon();
        producer.join();
        ASSERT_EQ(second, nullptr) << "round " << round;
    }
}

}  // namespace
}  // namespace lumo
