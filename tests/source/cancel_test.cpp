// Cancellation of the source operations: a stop requested on the token ends each of them with
// Cancelled — before it starts and between two samples of a walk — and a token that is never
// stopped changes nothing.

#include <gtest/gtest.h>

#include <functional>
#include <stop_token>
#include <string>
#include <vector>

#include "records/errors.h"
#include "source/source.h"
#include "support/fixtures.h"

namespace lumo {
namespace {

using testing::makeVideo;
using testing::TempDir;

// Runs each operation twice on the same source: with a stopped token it must throw Cancelled, with
// an ordinary one it must finish.
TEST(Cancel, EveryDecodingOperationHonoursAStoppedToken) {
    TempDir dir;
    // Six seconds at 30 frames each make 180 frames, fewer than the key frame interval of 250, so
    // reaching a late time such as 4.0 can mean decoding a long run of frames.
    const std::string clip = makeVideo(dir.path(), "clip.mp4",
                                       {.width = 320,
                                        .height = 180,
                                        .fps = 30,
                                        .seconds = 6,
                                        .sound = testing::Sound::Stereo48k,
                                        .keyframeInterval = 250,
                                        .bFrames = 3});
    const Source source(clip);
    std::stop_source stopped;
    // Requested before any operation begins, so this test covers the check at the start.
    stopped.request_stop();
    const std::stop_token stop = stopped.get_token();
    const Shot shot{"0", 30, 90, 0.5, 0.5, 1.0, ""};
    struct Case {
        const char* name;
        std::function<void(std::stop_token)> run;
    } cases[] = {
        {"sample", [&](std::stop_token t) { source.sample(4.0, 64, 36, t); }},
        {"Sampler", [&](std::stop_token t) { Sampler(source, t).sample(4.0, 64, 36); }},
        {"matte", [&](std::stop_token t) { source.matte(shot, Size{1080, 1920}, t); }},
        {"pcm", [&](std::stop_token t) { source.pcm(1.0, 3.0, t); }},
        {"still", [&](std::stop_token t) { still(clip, 3.0, 160, t); }},
        {"SampleWalk",
         [&](std::stop_token t) {
             // Making the walk and stepping through it share one lambda, so the exception may come
             // from either. There are six times and six calls, which uses the walk up exactly.
             SampleWalk walk(source, {0.5, 1.5, 2.5, 3.5, 4.5, 5.5}, 64, 36, t);
             for (int i = 0; i < 6; ++i) walk.next();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(c.run(stop), Cancelled);
        // A default-made token has no stop source behind it and can never report a stop.
        EXPECT_NO_THROW(c.run(std::stop_token{}));
    }
}

TEST(Cancel, AWalkStoppedBetweenTwoSamples) {
    TempDir dir;
    const std::string clip = makeVideo(dir.path(), "walk.mp4",
                                       {.width = 320,
                                        .height = 180,
                                        .fps = 30,
                                        .seconds = 10,
                                        .keyframeInterval = 60,
                                        .bFrames = 3});
    const Source source(clip);
    std::vector<double> times;
    // Gives 19 times from 0.5 to 9.5; steps of one half are exact in binary, so no rounding error
    // builds up.
    for (double at = 0.5; at < 10; at += 0.5) times.push_back(at);
    std::stop_source stop;
    SampleWalk walk(source, times, 64, 36, stop.get_token());
    // The first sample must succeed and equal a direct one byte for byte, which proves that the
    // walk was working before the stop.
    EXPECT_EQ(walk.next().jpeg, source.sample(times[0], 64, 36).jpeg);
    stop.request_stop();
    EXPECT_THROW(walk.next(), Cancelled);
    // A Sampler whose token is stopped after a sample stops at its next one.
    std::stop_source later;
    // Needs a stop source of its own, because a requested stop cannot be taken back.
    Sampler sampler(source, later.get_token());
    sampler.sample(1.0, 64, 36);
    later.request_stop();
    EXPECT_THROW(sampler.sample(2.0, 64, 36), Cancelled);
}

}  // namespace
}  // namespace lumo
