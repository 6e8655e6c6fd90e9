// Cutting on the beat, on many generated reels of different shapes (a few long clips, many
// short ones, photos only, a mix) at steady tempos: the total stays exact, every shot stays in
// its footage and clear of the other shots of its source, no shot drops under 1 s, the order is
// kept, and nearly every boundary lands on a cut point. Moves that would break a rule are left.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>

#include "reel/beat.h"
#include "reel/frames.h"
#include "reel/reel.h"
#include "reel/reel_fixtures.h"

namespace lumo {
namespace {

using testing::addSource;
using testing::photo;
using testing::sampled;
using testing::video;

std::vector<double> steadyBeats(double bpm, double first, double seconds) {
    std::vector<double> beats;
    for (double at = first; at < seconds; at += 60.0 / bpm) beats.push_back(at);
    return beats;
}

bool inFootage(const Shot& shot, const Info& info) {
    if (info.still) return shot.start == 0;
    return shot.start >= 0 && shot.start + shot.frames <= frames::fromSeconds(info.seconds);
}

// Half the distance from `at` to its nearest cut point, in frames.
double framesFromPoint(double at, const std::vector<double>& points) {
    double best = 1e9;
    for (double p : points) best = std::min(best, std::fabs(p - at));
    return best * kFramesPerSecond;
}

TEST(BeatCut, ManyReelsKeepEveryRule) {
    std::mt19937 random(19);
    std::uniform_real_distribution<double> unit(0, 1);
    int cuts = 0;
    int boundaries[3] = {0, 0, 0};
    int onPoint[3] = {0, 0, 0};
    for (int round = 0; round < 400; ++round) {
        SCOPED_TRACE(round);
        Reel reel;
        const int shape = round % 4;
        const int sources = shape == 0 ? 2 : shape == 1 ? 12 : shape == 2 ? 5 : 7;
        double videoSeconds = 0;
        for (int i = 0; i < sources; ++i) {
            const bool still = shape == 2 || (shape == 3 && unit(random) < 0.4);
            if (still) {
                addSource(reel, photo(), sampled(0, 1, random));
                continue;
            }
            const double seconds = shape == 0 ? 20 + 60 * unit(random) : 2 + 10 * unit(random);
            if (videoSeconds + seconds > 180) break;
            videoSeconds += seconds;
            addSource(reel, video(seconds), sampled(seconds, 1, random));
        }
        const int64_t seconds = 15 + static_cast<int64_t>(31 * unit(random));
        const int64_t rhythm = round % 3;
        Plan plan;
        try {
            plan = reel.cut(seconds, "16:9", rhythm);
        } catch (const Failure&) {
            continue;
        }
        ++cuts;
        const double bpm = 80 + 80 * unit(random);
        const double start = 3 * unit(random);
        const std::vector<double> points =
            beatPoints(steadyBeats(bpm, start - 60 / bpm * static_cast<int>(3 * unit(random)), 120),
                       start, rhythm);
        const Plan moved = onBeat(plan, reel.infos, points);

        ASSERT_EQ(moved.shots.size(), plan.shots.size());
        EXPECT_EQ(totalFrames(moved), totalFrames(plan));
        EXPECT_EQ(moved.ratio, plan.ratio);
        int64_t boundary = 0;
        for (size_t i = 0; i < moved.shots.size(); ++i) {
            const Shot& was = plan.shots[i];
            const Shot& shot = moved.shots[i];
            EXPECT_EQ(shot.asset, was.asset);
            EXPECT_EQ(shot.focusX, was.focusX);
            EXPECT_EQ(shot.gain, was.gain);
            EXPECT_EQ(shot.caption, was.caption);
            EXPECT_TRUE(inFootage(shot, reel.infos.at(shot.asset))) << i;
            EXPECT_TRUE(shot.frames >= kShortestBeatShot || shot.frames >= was.frames) << i;
            for (size_t j = i + 1; j < moved.shots.size(); ++j) {
                const Shot& other = moved.shots[j];
                if (other.asset != shot.asset || reel.infos.at(shot.asset).still) continue;
                EXPECT_TRUE(shot.start + shot.frames <= other.start) << i << " overlaps " << j;
            }
            if (i > 0) {
                ++boundaries[rhythm];
                if (framesFromPoint(static_cast<double>(boundary) / kFramesPerSecond, points) <=
                    1.0 + 1e-9) {
                    ++onPoint[rhythm];
                }
            }
            boundary += shot.frames;
        }
    }
    EXPECT_GE(cuts, 250);
    for (int rhythm = 0; rhythm < 3; ++rhythm) {
        const double share = static_cast<double>(onPoint[rhythm]) / boundaries[rhythm];
        std::printf("rhythm %d: %d of %d boundaries (%.1f %%) within one frame of a cut point\n",
                    rhythm, onPoint[rhythm], boundaries[rhythm], 100 * share);
        EXPECT_GE(share, 0.9);
    }
}

TEST(BeatCut, CutPointsFollowTheRhythm) {
    // 120 BPM from 1.0 s: beats every 0.5 s; the music starts at the beat at 1.0 s.
    const std::vector<double> beats = steadyBeats(120, 0.0, 10.01);
    const auto points = [&](int64_t rhythm) { return beatPoints(beats, 1.0, rhythm); };
    ASSERT_EQ(points(2).size(), 18u);
    EXPECT_DOUBLE_EQ(points(2)[0], 0.5);
    EXPECT_DOUBLE_EQ(points(1)[0], 1.0);
    EXPECT_DOUBLE_EQ(points(1)[1], 2.0);
    EXPECT_DOUBLE_EQ(points(0)[0], 2.0);  // a bar of four lasts 2 s
    EXPECT_DOUBLE_EQ(points(0)[1], 4.0);
    // At 60 BPM a bar would last 4 s: "舒缓" cuts every second beat instead.
    const std::vector<double> slow = steadyBeats(60, 0.0, 20);
    EXPECT_DOUBLE_EQ(beatPoints(slow, 0.0, 0)[0], 2.0);
    EXPECT_DOUBLE_EQ(beatPoints(slow, 0.0, 0)[1], 4.0);
    EXPECT_TRUE(beatPoints({}, 0, 1).empty());
    EXPECT_TRUE(beatPoints({1.0}, 0, 1).empty());
}

TEST(BeatCut, ImpossibleMovesAreLeft) {
    const std::map<std::string, Info> infos = {
        {"0", video(110.0 / 30)}, {"1", video(20)}, {"2", photo()}, {"3", photo()}};
    auto shot = [](const char* asset, int64_t start, int64_t frames) {
        return Shot{asset, start, frames, 0.5, 0.5, 1.0, ""};
    };
    struct Case {
        const char* what;
        std::vector<Shot> shots;
        double point;  // the one cut point near the first boundary, seconds
        int64_t expectedFirst;
    } cases[] = {
        {"past the end of its video", {shot("0", 0, 100), shot("1", 0, 400)}, 4.0, 100},
        {"the next video before its start and past its end",
         {shot("0", 0, 100), shot("1", 0, 600)}, 2.5, 100},
        {"the next video from later on", {shot("0", 0, 100), shot("1", 50, 400)}, 2.5, 75},
        {"the next video running on further", {shot("0", 0, 100), shot("1", 0, 400)}, 2.5, 75},
        {"its video from earlier on", {shot("0", 10, 100), shot("1", 0, 400)}, 3.5, 105},
        {"a shot under a second", {shot("2", 0, 40), shot("3", 0, 410)}, 0.9, 40},
        {"photos take any length", {shot("2", 0, 40), shot("3", 0, 410)}, 1.5, 45},
        {"into another shot of its video",
         {shot("1", 0, 100), shot("2", 0, 200), shot("1", 130, 150)}, 4.5, 100},
        {"clear of another shot of its video",
         {shot("1", 0, 100), shot("2", 0, 200), shot("1", 130, 150)}, 4.3, 129},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Plan plan{"16:9", c.shots};
        const Plan moved = onBeat(plan, infos, {c.point});
        EXPECT_EQ(moved.shots[0].frames, c.expectedFirst);
        EXPECT_EQ(totalFrames(moved), totalFrames(plan));
        if (c.expectedFirst == plan.shots[0].frames) {
            EXPECT_EQ(moved, plan);
        }
    }
}

}  // namespace
}  // namespace lumo
