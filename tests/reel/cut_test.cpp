#include <gtest/gtest.h>

#include <limits>
#include <random>

#include "common/failure.h"
#include "reel/fill.h"
#include "reel/reel.h"
#include "reel_fixtures.h"

namespace lumo {
namespace {

using testing::addSource;
using testing::moment;
using testing::photo;
using testing::video;

const std::string kNotEnough = "可用片段不足。请缩短成片时长或再加一些视频、照片。";

using testing::failureOf;

// What every cut must satisfy, whatever the reel.
void expectWellFormed(const Reel& reel, const Plan& plan, int64_t seconds) {
    int64_t sum = 0;
    for (const Shot& shot : plan.shots) sum += shot.frames;
    EXPECT_EQ(sum, 30 * seconds);
    EXPECT_LE(plan.shots.size(), 24u);
    for (size_t i = 0; i < plan.shots.size(); ++i) {
        const Shot& shot = plan.shots[i];
        const Info& info = reel.infos.at(shot.asset);
        EXPECT_EQ(shot.caption, "");
        EXPECT_GT(shot.frames, 0);
        if (info.still) {
            EXPECT_EQ(shot.start, 0);
            for (size_t j = i + 1; j < plan.shots.size(); ++j) {
                EXPECT_NE(plan.shots[j].asset, shot.asset) << "photo used twice";
            }
        } else {
            EXPECT_GE(shot.start, 0);
            EXPECT_LE(shot.start + shot.frames, static_cast<int64_t>(info.seconds * 30));
        }
        if (i > 0) {
            const Shot& previous = plan.shots[i - 1];
            int64_t a = std::stoll(previous.asset);
            int64_t b = std::stoll(shot.asset);
            EXPECT_LE(a, b) << "shots out of source order";
            if (a == b) {
                EXPECT_LE(previous.start + previous.frames, shot.start) << "overlap";
            }
        }
    }
}

TEST(Cut, ZeroSecondsGivesAnEmptyPlan) {
    Reel reel;
    addSource(reel, video(20), {moment(5)});
    Plan plan = reel.cut(0, "9:16", 1);
    EXPECT_EQ(plan.ratio, "9:16");
    EXPECT_TRUE(plan.shots.empty());
    EXPECT_TRUE(Reel{}.cut(0, "16:9", 2).shots.empty());
}

TEST(Cut, NotEnoughFootageFails) {
    Reel tenSeconds;
    addSource(tenSeconds, video(10), {moment(2), moment(5), moment(8)});
    Reel empty;
    struct Case {
        const Reel* reel;
        int64_t seconds;
    } cases[] = {
        {&tenSeconds, 15},                                   // 300 frames cannot make 450
        {&tenSeconds, -1},                                   // a negative length
        {&empty, 15},                                        // nothing at all
        {&tenSeconds, std::numeric_limits<int64_t>::max()},  // frames beyond 64 bits
        {&tenSeconds, std::numeric_limits<int64_t>::min()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(failureOf([&] { c.reel->cut(c.seconds, "16:9", 1); }), kNotEnough) << c.seconds;
    }
}

TEST(Cut, LonePhotoTakesTheWholeLength) {
    Reel reel;
    Observation o = moment(0);
    o.focusX = 0.3;
    o.focusY = 0.7;
    o.rms = 0.32;
    addSource(reel, photo(), {o});
    Plan plan = reel.cut(10, "16:9", 1);
    ASSERT_EQ(plan.shots.size(), 1u);
    EXPECT_EQ(plan.shots[0], (Shot{"0", 0, 300, 0.3, 0.7, 0.5, ""}));
}

TEST(Cut, AmpleFootageGivesNineShotsOfHundredFramesForThirtySeconds) {
    // Nine long videos with one moment each: every search succeeds at 100 frames.
    Reel reel;
    for (int i = 0; i < 9; ++i) addSource(reel, video(60), {moment(30, 20 * i)});
    Plan plan = reel.cut(30, "16:9", 1);
    ASSERT_EQ(plan.shots.size(), 9u);
    for (size_t i = 0; i < plan.shots.size(); ++i) {
        EXPECT_EQ(plan.shots[i].asset, std::to_string(i));
        EXPECT_EQ(plan.shots[i].frames, 100);
        EXPECT_EQ(plan.shots[i].start, 900 - 50);
    }
}

TEST(Cut, ShorterLengthsAreTriedInStepsOfEight) {
    // One 3-second video (90 frames) and one photo, 10 s at rhythm 1: the first search (100
    // frames) takes the photo; the next finds nothing at 100 or 92 and takes the video at 84;
    // nothing else fits, so filling grows the video to all 90 frames and the photo takes 210.
    Reel reel;
    addSource(reel, video(3), {moment(1.5)});
    addSource(reel, photo(), {moment(0)});
    Plan plan = reel.cut(10, "16:9", 1);
    expectWellFormed(reel, plan, 10);
    ASSERT_EQ(plan.shots.size(), 2u);
    EXPECT_EQ(plan.shots[0].asset, "0");
    EXPECT_EQ(plan.shots[0].start, 0);
    EXPECT_EQ(plan.shots[0].frames, 90);
    EXPECT_EQ(plan.shots[1].asset, "1");
    EXPECT_EQ(plan.shots[1].frames, 210);
}

TEST(Cut, ShotCountRoundsHalvesAwayFromZero) {
    // 8 s at rhythm 1: 240 ÷ 96 = 2.5 rounds to 3 shots of 80 frames, which photos fill exactly.
    Reel reel;
    for (int i = 0; i < 5; ++i) addSource(reel, photo(), {moment(0, 40 * i)});
    Plan plan = reel.cut(8, "16:9", 1);
    ASSERT_EQ(plan.shots.size(), 3u);
    for (const Shot& shot : plan.shots) EXPECT_EQ(shot.frames, 80);
}

TEST(Cut, FailedSearchesStepDownByEight) {
    // Photo "0" takes the first 100 frames. The next step wants 100 of the 97-frame video "1",
    // which fits only 92 (100 − 8). Filling gives the photo, which comes first, all the rest, so
    // the video keeps the length it was chosen at.
    Reel reel;
    addSource(reel, photo(), {moment(0)});
    addSource(reel, video(3.24), {moment(1.5)});
    Plan plan = reel.cut(10, "16:9", 1);
    ASSERT_EQ(plan.shots.size(), 2u);
    EXPECT_EQ(plan.shots[0], (Shot{"0", 0, 208, 0.5, 0.5, 1, ""}));
    EXPECT_EQ(plan.shots[1].start, 0);
    EXPECT_EQ(plan.shots[1].frames, 92);
}

TEST(Cut, AtMostTwentyFourShots) {
    // Thirty 31-frame videos fit the last length ≥ 24 of every search, so only the shot limit
    // ends the choosing; the photo "0" (chosen first) takes the rest.
    Reel reel;
    addSource(reel, photo(), {moment(0)});
    for (int i = 0; i < 30; ++i) addSource(reel, video(1.04), {moment(0.5, 8 * i)});
    Plan plan = reel.cut(45, "16:9", 2);
    expectWellFormed(reel, plan, 45);
    ASSERT_EQ(plan.shots.size(), 24u);
    EXPECT_EQ(plan.shots[0].asset, "0");
    for (size_t i = 1; i < plan.shots.size(); ++i) {
        EXPECT_GE(plan.shots[i].frames, 24);
        EXPECT_LE(plan.shots[i].frames, 31);
    }
}

TEST(Cut, NoShotShorterThanTwentyFourIsAskedFor) {
    // 22-frame videos would fit only a search below 24 frames; the photo takes everything.
    Reel reel;
    addSource(reel, photo(), {moment(0)});
    for (int i = 0; i < 5; ++i) addSource(reel, video(0.74), {moment(0.3, 8 * i)});
    Plan plan = reel.cut(45, "16:9", 2);
    ASSERT_EQ(plan.shots.size(), 1u);
    EXPECT_EQ(plan.shots[0].frames, 1350);
}

TEST(Cut, ShotsAreOrderedBySourceNumber) {
    Reel reel;
    for (int i = 0; i < 12; ++i) {
        Observation o = moment(0, 20 * i);
        o.detail = 25 - 2 * i;  // later sources score lower, so "10" and "11" are chosen last
        addSource(reel, photo(), {o});
    }
    Plan plan = reel.cut(45, "16:9", 2);
    expectWellFormed(reel, plan, 45);
    ASSERT_EQ(plan.shots.size(), 12u);
    for (size_t i = 0; i < plan.shots.size(); ++i) {
        EXPECT_EQ(plan.shots[i].asset, std::to_string(i));
    }
}

TEST(Cut, RejectsUnknownRhythmsAndNonDecimalKeys) {
    Reel reel;
    addSource(reel, photo(), {moment(0)});
    for (int64_t rhythm : {-1, 3, 100}) {
        std::string message = failureOf([&] { reel.cut(10, "16:9", rhythm); });
        EXPECT_NE(message.find("节奏"), std::string::npos) << rhythm;
    }
    for (std::string key : {"a", "-1", "1x", "", " 1", "99999999999999999999"}) {
        Reel odd = reel;
        odd.order.push_back(key);
        odd.infos[key] = photo();
        odd.points[key] = {moment(0)};
        std::string message = failureOf([&] { odd.cut(10, "16:9", 1); });
        EXPECT_NE(message.find("不是十进制整数"), std::string::npos) << key;
    }
}

TEST(Cut, EveryShotHasAnEmptyCaption) {
    // The search never captions, and the filling pass clears what it touches.
    Reel reel;
    std::mt19937 random(7);
    addSource(reel, video(30), testing::sampled(30, 1, random));
    Plan plan = reel.cut(20, "16:9", 0);
    expectWellFormed(reel, plan, 20);
    EXPECT_FALSE(plan.shots.empty());
}

TEST(Cut, RandomReelsGiveWellFormedPlansOrTheFailure) {
    std::mt19937 random(99);
    std::uniform_real_distribution<double> unit(0, 1);
    int made = 0;
    for (int round = 0; round < 200; ++round) {
        Reel reel;
        int n = 1 + static_cast<int>(12 * unit(random));
        for (int i = 0; i < n; ++i) {
            bool still = unit(random) < 0.3;
            double seconds = still ? 0 : 2 + 25 * unit(random);
            addSource(reel, still ? photo() : video(seconds),
                      testing::sampled(seconds, 0.5 + unit(random), random));
        }
        int64_t seconds = 15 + static_cast<int64_t>(31 * unit(random));
        int64_t rhythm = static_cast<int64_t>(3 * unit(random));
        try {
            Plan plan = reel.cut(seconds, "16:9", rhythm);
            expectWellFormed(reel, plan, seconds);
            ++made;
        } catch (const Failure& failure) {
            EXPECT_EQ(failure.errorDescription(), kNotEnough);
        }
    }
    EXPECT_GT(made, 100);  // most random reels are long enough
}

// The filling pass on its own.
TEST(Fill, VideoGrowsForwardFirst) {
    std::map<std::string, Info> infos{{"0", video(10)}};
    std::vector<Shot> shots{Shot{"0", 0, 96, 0.5, 0.5, 1, ""}};
    EXPECT_EQ(fillShots(shots, 150, infos), 0);
    EXPECT_EQ(shots[0].start, 0);
    EXPECT_EQ(shots[0].frames, 246);  // frames 0 … 245
}

TEST(Fill, VideoGrowsBackwardWhenForwardIsFull) {
    std::map<std::string, Info> infos{{"0", video(10)}};
    std::vector<Shot> shots{Shot{"0", 150, 100, 0.5, 0.5, 1, "x"}};
    EXPECT_EQ(fillShots(shots, 80, infos), 0);
    EXPECT_EQ(shots[0].start, 120);  // 50 forward to the end, 30 backward
    EXPECT_EQ(shots[0].frames, 180);
    EXPECT_EQ(shots[0].caption, "");
}

TEST(Fill, ShotsOfOneVideoNeverOverlap) {
    // Two shots with a gap of 40 frames between them and 1000 frames to place: the first grows
    // to the second's start, the second grows backward only to the first's new end.
    std::map<std::string, Info> infos{{"0", video(10)}};
    std::vector<Shot> shots{Shot{"0", 50, 60, 0.5, 0.5, 1, ""},
                            Shot{"0", 150, 60, 0.5, 0.5, 1, ""}};
    EXPECT_EQ(fillShots(shots, 1000, infos), 1000 - 40 - 50 - 90);
    EXPECT_EQ(shots[0].start, 0);
    EXPECT_EQ(shots[0].frames, 150);
    EXPECT_EQ(shots[1].start, 150);
    EXPECT_EQ(shots[1].frames, 150);
}

TEST(Fill, PhotosShareTheRemainderInIntegerPortions) {
    std::map<std::string, Info> infos{{"0", video(4)}, {"1", photo()}, {"2", photo()}};
    std::vector<Shot> shots{Shot{"1", 0, 60, 0.5, 0.5, 1, ""}, Shot{"2", 0, 60, 0.5, 0.5, 1, ""}};
    EXPECT_EQ(fillShots(shots, 101, infos), 0);
    EXPECT_EQ(shots[0].frames, 60 + 50);
    EXPECT_EQ(shots[1].frames, 60 + 51);

    // A video before them takes what its footage allows first.
    std::vector<Shot> mixed{Shot{"0", 0, 100, 0.5, 0.5, 1, ""}, Shot{"1", 0, 60, 0.5, 0.5, 1, ""},
                            Shot{"2", 0, 60, 0.5, 0.5, 1, ""}};
    EXPECT_EQ(fillShots(mixed, 121, infos), 0);
    EXPECT_EQ(mixed[0].frames, 120);
    EXPECT_EQ(mixed[1].frames, 60 + 50);
    EXPECT_EQ(mixed[2].frames, 60 + 51);
}

TEST(Fill, StopsOnceNothingRemains) {
    std::map<std::string, Info> infos{{"0", video(10)}, {"1", video(10)}};
    std::vector<Shot> shots{Shot{"0", 100, 50, 0.5, 0.5, 1, ""},
                            Shot{"1", 100, 50, 0.5, 0.5, 1, "kept"}};
    EXPECT_EQ(fillShots(shots, 30, infos), 0);
    EXPECT_EQ(shots[0].frames, 80);
    EXPECT_EQ(shots[1], (Shot{"1", 100, 50, 0.5, 0.5, 1, "kept"}));

    std::vector<Shot> none;
    EXPECT_EQ(fillShots(none, 30, infos), 30);
}

}  // namespace
}  // namespace lumo
