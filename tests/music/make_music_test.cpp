// The make pipeline with music, as the faces call it: a cut says "分析音乐" only while the beats
// are still being found, comes out on the beat and reports where the movie starts in the music;
// a caption change with the version's start keeps the plan's boundaries and finds no beats.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "make/make.h"
#include "music/songs.h"
#include "support/fixtures.h"

namespace lumo {
namespace {

using lumo::testing::TempDir;

TEST(MakeWithMusic, CutOnTheBeatThenACaptionKeepsIt) {
    TempDir dir;
    const std::string a = lumo::testing::makeVideo(
        dir.path(), "a.mp4", {.seconds = 12, .sound = lumo::testing::Sound::Stereo48k});
    const std::string b = lumo::testing::makeVideo(
        dir.path(), "b.mp4", {.seconds = 10, .sound = lumo::testing::Sound::Stereo48k});
    lumo::testing::Song song;
    song.tempos = {{0, 128}};
    song.seconds = 30;
    song.intro = 1.2;
    const auto rendered = lumo::testing::synthesize(song);
    const std::string music = dir.file("song.wav");
    lumo::testing::writeWave(music, rendered.mono, rendered.rate);

    make::Request request;
    request.files = {a, b};
    request.destination = dir.file("one.mp4");
    request.rhythm = 2;
    request.music = music;
    request.mix = Mix::music;
    std::vector<std::string> said;
    const make::Result made =
        make::makeVersion(request, [&](const std::string& text) { said.push_back(text); });
    ASSERT_TRUE(made.plan.music.has_value());
    EXPECT_NEAR(made.plan.music->start, 1.2, 0.05);
    EXPECT_EQ(made.plan.music->mix, Mix::music);
    EXPECT_TRUE(std::filesystem::exists(request.destination));
    // Every boundary within a frame (and the beat finder's few milliseconds) of a true beat.
    int64_t frames = 0;
    for (size_t i = 0; i + 1 < made.plan.shots.size(); ++i) {
        frames += made.plan.shots[i].frames;
        const double at = made.plan.music->start + static_cast<double>(frames) / 30;
        double nearest = 1e9;
        for (double beat : rendered.beats) nearest = std::min(nearest, std::fabs(beat - at));
        EXPECT_LE(nearest, 1.0 / 30 + 0.015) << "boundary " << i;
    }
    EXPECT_EQ(totalFrames(made.plan), 450);
    // "分析音乐" comes only between indexing and rendering, if at all.
    const auto analysing = std::find(said.begin(), said.end(), "分析音乐");
    if (analysing != said.end()) {
        EXPECT_LT(std::find(said.begin(), said.end(), "合成影片") - said.begin(),
                  said.end() - said.begin());
        EXPECT_GT(std::find(said.begin(), said.end(), "合成影片"), analysing);
    }

    make::Request caption = request;
    caption.reel = made.reel;
    caption.action = make::Action::Caption;
    caption.current = made.plan;
    caption.selected = 0;
    caption.caption = "开场";
    caption.musicStart = made.plan.music->start;
    caption.destination = dir.file("two.mp4");
    said.clear();
    const make::Result again =
        make::makeVersion(caption, [&](const std::string& text) { said.push_back(text); });
    EXPECT_EQ(again.plan.music, made.plan.music);
    ASSERT_EQ(again.plan.shots.size(), made.plan.shots.size());
    for (size_t i = 0; i < made.plan.shots.size(); ++i) {
        EXPECT_EQ(again.plan.shots[i].frames, made.plan.shots[i].frames);
        EXPECT_EQ(again.plan.shots[i].start, made.plan.shots[i].start);
    }
    EXPECT_EQ(again.plan.shots[0].caption, "开场");
    EXPECT_EQ(std::find(said.begin(), said.end(), "分析音乐"), said.end());
    EXPECT_TRUE(std::filesystem::exists(caption.destination));
    EXPECT_FALSE(made.unsteadyBeat);
    EXPECT_FALSE(again.unsteadyBeat);
}

// Music without a beat: the cut is the one without music (the music still laid under it), and
// the result says so; a silent music file fails the make and leaves no movie.
TEST(MakeWithMusic, NoBeatCutsAsWithoutAndSilenceIsRefused) {
    TempDir dir;
    const std::string a = lumo::testing::makeVideo(
        dir.path(), "a.mp4", {.seconds = 18, .sound = lumo::testing::Sound::Stereo48k});
    const std::string noise = dir.file("noise.wav");
    lumo::testing::runOrThrow({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                               "anoisesrc=d=20:c=pink:a=0.3", noise});
    make::Request request;
    request.files = {a};
    request.seconds = 15;
    request.rhythm = 2;
    request.destination = dir.file("plain.mp4");
    const make::Result plain = make::makeVersion(request);
    request.music = noise;
    request.destination = dir.file("noise.mp4");
    const make::Result made = make::makeVersion(request);
    EXPECT_TRUE(made.unsteadyBeat);
    EXPECT_EQ(made.plan.shots, plain.plan.shots);
    EXPECT_TRUE(made.plan.music.has_value());
    EXPECT_TRUE(std::filesystem::exists(request.destination));

    const std::string silent = dir.file("silent.wav");
    lumo::testing::runOrThrow({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                               "anullsrc=d=10", silent});
    request.music = silent;
    request.destination = dir.file("silent.mp4");
    try {
        make::makeVersion(request);
        FAIL() << "silent music was taken";
    } catch (const Failure& failure) {
        EXPECT_NE(std::string(failure.what()).find("音乐文件没有声音"), std::string::npos)
            << failure.what();
    }
    EXPECT_FALSE(std::filesystem::exists(request.destination));
}

}  // namespace
}  // namespace lumo
