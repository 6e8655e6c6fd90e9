#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "reel/reel.h"
#include "reel_fixtures.h"

namespace lumo {
namespace {

using testing::addSource;
using testing::moment;
using testing::photo;
using testing::video;

// The search written the plain way, every step spelled out, recomputing the
// nearest observation of each used shot for every moment scored.
std::optional<Shot> referenceCandidate(const Reel& reel, int64_t frames,
                                       const std::vector<Shot>& used) {
    int64_t half = frames / 2;
    double best = -std::numeric_limits<double>::infinity();
    std::optional<Shot> winner;
    double rms = 0;
    for (const std::string& key : reel.order) {
        if (!reel.infos.count(key) || !reel.points.count(key)) continue;
        const Info& info = reel.infos.at(key);
        int64_t total = static_cast<int64_t>(info.seconds * 30);
        std::vector<Shot> mine;
        for (const Shot& u : used) {
            if (u.asset == key) mine.push_back(u);
        }
        if (info.still && !mine.empty()) continue;
        if (!info.still && total < frames) continue;
        for (const Observation& o : reel.points.at(key)) {
            int64_t start = 0;
            if (!info.still) {
                start = static_cast<int64_t>(o.at * 30) - half;
                if (start > total - frames) start = total - frames;
                if (start < 0) start = 0;
            }
            bool collides = false;
            for (const Shot& u : mine) {
                if (start < u.start + u.frames && u.start < start + frames) collides = true;
            }
            if (collides) continue;
            double novelty = 50;
            if (!used.empty()) {
                novelty = std::numeric_limits<double>::infinity();
                for (const Shot& u : used) {
                    double distance = 0;
                    auto found = reel.points.find(u.asset);
                    if (found != reel.points.end() && !found->second.empty()) {
                        double mid = static_cast<double>(u.start + u.frames / 2) / 30;
                        const Observation* p = &found->second[0];
                        for (const Observation& q : found->second) {
                            if (std::fabs(q.at - mid) < std::fabs(p->at - mid)) p = &q;
                        }
                        int64_t sum = 0;
                        size_t n = std::min(o.signature.size(), p->signature.size());
                        for (size_t k = 0; k < n; ++k) {
                            sum += std::llabs(o.signature[k] - p->signature[k]);
                        }
                        distance = static_cast<double>(sum) / 48;
                    }
                    novelty = std::min(novelty, distance);
                }
            }
            double score = (12 * static_cast<double>(o.confidence) + std::min(o.detail, 25.0)) +
                           std::min(40 * o.rms, 10.0) + 0.64 * std::min(novelty, 45.0) -
                           0.1 * std::fabs(110 - o.luma);
            if (o.label == "document") score -= 21;
            if (mine.empty()) score += 18;
            if (score > best) {
                best = score;
                winner = Shot{key, start, frames, o.focusX, o.focusY, 1.0, ""};
                rms = o.rms;
            }
        }
    }
    if (winner) winner->gain = rms > 0.001 ? std::min(0.16 / rms, 1.0) : 1.0;
    return winner;
}

TEST(Candidate, EmptyReelOrNoPointsFindsNothing) {
    Reel empty;
    EXPECT_FALSE(empty.candidate(100, {}).has_value());

    Reel unanalysed;
    unanalysed.order = {"0", "1"};
    unanalysed.infos["0"] = video(20);
    unanalysed.infos["1"] = photo();
    EXPECT_FALSE(unanalysed.candidate(100, {}).has_value());

    // Observations without an Info (no source) are skipped too.
    Reel sourceless;
    sourceless.order = {"0"};
    sourceless.points["0"] = {moment(1)};
    EXPECT_FALSE(sourceless.candidate(100, {}).has_value());
}

TEST(Candidate, StartIsCentredAndKeptInsideTheSource) {
    struct Case {
        double seconds;
        double at;
        int64_t frames;
        int64_t start;
    } cases[] = {
        {10, 0.5, 100, 0},    // 15 − 50 raised to 0
        {10, 9.5, 100, 200},  // 285 − 50 = 235, limited to 300 − 100
        {10, 5.0, 100, 100},  // centred
        {10, 4.99, 100, 99},  // 149.7 truncated to 149, minus 50
        {10, 7.0, 300, 0},    // a video of exactly the shot's length
        {10, 5.0, 101, 100},  // half is 50 in integer division
    };
    for (const Case& c : cases) {
        Reel reel;
        addSource(reel, video(c.seconds), {moment(c.at)});
        auto shot = reel.candidate(c.frames, {});
        ASSERT_TRUE(shot.has_value()) << c.at;
        EXPECT_EQ(shot->start, c.start) << c.at << " " << c.frames;
        EXPECT_EQ(shot->frames, c.frames);
        EXPECT_EQ(shot->asset, "0");
        EXPECT_EQ(shot->caption, "");
    }
}

TEST(Candidate, VideoShorterThanTheShotIsSkipped) {
    Reel reel;
    addSource(reel, video(3.3), {moment(1)});  // 99 frames
    EXPECT_FALSE(reel.candidate(100, {}).has_value());
    EXPECT_TRUE(reel.candidate(99, {}).has_value());
}

TEST(Candidate, NeverCollidesWithUsedShotsOfTheSameVideo) {
    // The moment at 4.9 s would start at 97 and scores best; it collides with frames 0 … 99.
    Reel reel;
    Observation early = moment(4.9);
    early.detail = 25;
    addSource(reel, video(10), {early, moment(5.0)});
    std::vector<Shot> used{Shot{"0", 0, 100, 0.5, 0.5, 1, ""}};

    auto free = reel.candidate(100, {});
    ASSERT_TRUE(free.has_value());
    EXPECT_EQ(free->start, 97);

    auto shot = reel.candidate(100, used);
    ASSERT_TRUE(shot.has_value());
    EXPECT_EQ(shot->start, 100);  // touching the used shot is allowed

    used.push_back(Shot{"0", 100, 200, 0.5, 0.5, 1, ""});
    EXPECT_FALSE(reel.candidate(100, used).has_value());
}

TEST(Candidate, PhotoIsReturnedOnlyWhileUnused) {
    Reel reel;
    addSource(reel, photo(), {moment(0)});
    auto shot = reel.candidate(1000, {});  // a photo has no length limit
    ASSERT_TRUE(shot.has_value());
    EXPECT_EQ(shot->start, 0);
    EXPECT_EQ(shot->frames, 1000);
    EXPECT_FALSE(reel.candidate(1000, {*shot}).has_value());
    // A shot of another source does not use the photo.
    EXPECT_TRUE(reel.candidate(1000, {Shot{"7", 0, 30, 0.5, 0.5, 1, ""}}).has_value());
}

TEST(Candidate, DocumentPenaltyNeedsTheExactLabel) {
    // The first moment has 20 more points of detail; as a "document" it loses 21 and the second
    // wins by 1.
    struct Case {
        std::string label;
        bool firstWins;
    } cases[] = {{"document", false}, {"Document", true}, {"documents", true}, {"", true}};
    for (const Case& c : cases) {
        Reel reel;
        Observation first = moment(0);
        first.detail = 20;
        first.label = c.label;
        first.focusX = 0.25;
        Observation second = moment(0);
        second.detail = 0;
        second.focusX = 0.75;
        addSource(reel, photo(), {first, second});
        auto shot = reel.candidate(60, {});
        ASSERT_TRUE(shot.has_value());
        EXPECT_EQ(shot->focusX, c.firstWins ? 0.25 : 0.75) << c.label;
    }
}

TEST(Candidate, UnusedSourceGainsEighteenPoints) {
    // Source "0" already has a shot; its best moment is `lead` points better than the moment of
    // the unused source "1". All signatures are equal, so novelty adds nothing.
    struct Case {
        double lead;
        std::string winner;
    } cases[] = {{17.5, "1"}, {18.5, "0"}};
    for (const Case& c : cases) {
        Reel reel;
        Observation better = moment(8);
        better.detail = 0;
        better.confidence = static_cast<float>(c.lead / 12);
        Observation plain = moment(0);
        plain.detail = 0;
        addSource(reel, video(10), {better});
        addSource(reel, photo(), {plain});
        std::vector<Shot> used{Shot{"0", 0, 60, 0.5, 0.5, 1, ""}};
        auto shot = reel.candidate(60, used);
        ASSERT_TRUE(shot.has_value());
        EXPECT_EQ(shot->asset, c.winner) << c.lead;
    }
}

TEST(Candidate, TiesKeepTheEarliestAndNaNNeverWins) {
    Reel reel;
    Observation nan = moment(0);
    nan.luma = std::numeric_limits<double>::quiet_NaN();
    nan.detail = 25;
    Observation a = moment(0);
    a.focusX = 0.1;
    Observation b = moment(0);
    b.focusX = 0.2;
    addSource(reel, photo(), {nan, a, b});
    Observation c = moment(0);
    c.focusX = 0.3;
    addSource(reel, photo(), {c});
    auto shot = reel.candidate(30, {});
    ASSERT_TRUE(shot.has_value());
    EXPECT_EQ(shot->asset, "0");
    EXPECT_EQ(shot->focusX, 0.1);

    Reel onlyNaN;
    addSource(onlyNaN, photo(), {nan});
    EXPECT_FALSE(onlyNaN.candidate(30, {}).has_value());
}

TEST(Candidate, NoveltyUsesTheObservationNearestTheUsedShotsMiddle) {
    // Source "0" (used) has moments at 1 s (signature 10) and 3 s (signature 200). The used shot
    // covers frames 30 … 89, whose middle is 2 s: equally far from both, so the earlier moment
    // (10) stands for it. On the photo "1", the moment unlike 10 is new and wins.
    Reel reel;
    addSource(reel, video(10), {moment(1, 10), moment(3, 200)});
    Observation like10 = moment(0, 10);
    like10.focusX = 0.1;
    Observation like200 = moment(0, 200);
    like200.focusX = 0.2;
    addSource(reel, photo(), {like10, like200});
    std::vector<Shot> used{Shot{"0", 30, 60, 0.5, 0.5, 1, ""}};
    auto shot = reel.candidate(60, used);
    ASSERT_TRUE(shot.has_value());
    EXPECT_EQ(shot->asset, "1");
    EXPECT_EQ(shot->focusX, 0.2);

    // A used shot whose source has no observations makes every distance 0: a tie, the first wins.
    used.push_back(Shot{"5", 0, 60, 0.5, 0.5, 1, ""});
    shot = reel.candidate(60, used);
    ASSERT_TRUE(shot.has_value());
    EXPECT_EQ(shot->focusX, 0.1);
}

TEST(Candidate, NoveltyIsCappedAtFortyFive) {
    // Against a used moment of signature 0, the first photo moment is 45 away and the second 60
    // away; capped, both score the same and the first wins.
    Reel reel;
    addSource(reel, photo(), {moment(0, 0)});
    Observation near = moment(0, 45);
    near.focusX = 0.1;
    Observation far = moment(0, 60);
    far.focusX = 0.2;
    addSource(reel, photo(), {near, far});
    std::vector<Shot> used{Shot{"0", 0, 60, 0.5, 0.5, 1, ""}};
    auto shot = reel.candidate(60, used);
    ASSERT_TRUE(shot.has_value());
    EXPECT_EQ(shot->focusX, 0.1);

    // Below the cap the farther one wins.
    reel.points["1"][0].signature.assign(48, 30);
    shot = reel.candidate(60, used);
    ASSERT_TRUE(shot.has_value());
    EXPECT_EQ(shot->focusX, 0.2);
}

TEST(Candidate, GainFollowsTheWinnersLoudness) {
    struct Case {
        double rms;
        double gain;
    } cases[] = {{0.32, 0.5}, {0.2, 0.8}, {0.16, 1.0}, {0.1, 1.0}, {0.001, 1.0}, {0, 1.0}};
    for (const Case& c : cases) {
        Reel reel;
        Observation o = moment(0);
        o.rms = c.rms;
        addSource(reel, photo(), {o});
        auto shot = reel.candidate(30, {});
        ASSERT_TRUE(shot.has_value());
        EXPECT_DOUBLE_EQ(shot->gain, c.gain) << c.rms;
    }
}

TEST(Candidate, MatchesThePlainSearchOnRandomReels) {
    std::mt19937 random(20240611);
    std::uniform_int_distribution<int> sourceCount(1, 8);
    std::uniform_real_distribution<double> unit(0, 1);
    for (int round = 0; round < 300; ++round) {
        Reel reel;
        int n = sourceCount(random);
        for (int i = 0; i < n; ++i) {
            std::string key = std::to_string(i);
            reel.order.push_back(key);
            bool still = unit(random) < 0.3;
            double seconds = still ? 0 : 1 + 20 * unit(random);
            if (unit(random) < 0.9) reel.infos[key] = still ? photo() : video(seconds);
            if (unit(random) < 0.9) {
                auto points = testing::sampled(still ? 0 : seconds, 0.3 + unit(random), random);
                if (unit(random) < 0.1) points.clear();
                // Now and then a shorter signature.
                for (auto& o : points) {
                    if (unit(random) < 0.05) o.signature.resize(40);
                }
                reel.points[key] = std::move(points);
            }
        }
        std::shuffle(reel.order.begin(), reel.order.end(), random);
        std::vector<Shot> used;
        int uses = static_cast<int>(6 * unit(random));
        for (int u = 0; u < uses; ++u) {
            int64_t frames = 24 + static_cast<int64_t>(100 * unit(random));
            if (auto shot = reel.candidate(frames, used); shot && unit(random) < 0.8) {
                used.push_back(*shot);
            } else {
                used.push_back(Shot{std::to_string(static_cast<int>(10 * unit(random))),
                                    static_cast<int64_t>(300 * unit(random)), frames, 0.5, 0.5, 1,
                                    ""});
            }
        }
        for (int64_t frames : {24, 61, 96, 145, 400}) {
            auto fast = reel.candidate(frames, used);
            auto plain = referenceCandidate(reel, frames, used);
            ASSERT_EQ(fast.has_value(), plain.has_value()) << round << " " << frames;
            if (fast) {
                EXPECT_EQ(*fast, *plain) << round << " " << frames;
            }
        }
    }
}

}  // namespace
}  // namespace lumo
