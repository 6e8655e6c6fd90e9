// The music faces of the lumo command: `lumo beats`, hostile music files refused without
// anything else opened, plans cut on the beat with their "music" key (and without it when no
// music is chosen), and movies whose sound the ffmpeg command measures: −14 LUFS within 1 LU,
// true peak at most −1 dBTP, the clips ducked by the mix. A plan rendered without music is the
// same movie byte for byte whether or not it carries a "music" key.

#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

#include "music/songs.h"
#include "support/fixtures.h"

namespace lumo {
namespace {

using Json = nlohmann::json;
using lumo::testing::runOrThrow;
using lumo::testing::ebur128;
using lumo::testing::Loudness;
using lumo::testing::TempDir;
using lumo::testing::toneIn;

std::string lastLine(const std::string& text) {
    std::string line, last;
    std::istringstream lines(text);
    while (std::getline(lines, line)) {
        if (!line.empty()) last = line;
    }
    return last;
}

// A clip with a steady tone of `frequency` as its sound.
std::string toneClip(const TempDir& dir, const std::string& name, double seconds, double frequency) {
    const std::string path = dir.file(name);
    runOrThrow({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                "testsrc2=s=320x240:r=30:d=" + std::to_string(seconds), "-f", "lavfi", "-i",
                "sine=f=" + std::to_string(frequency) + ":d=" + std::to_string(seconds), "-c:v",
                "libx264", "-preset", "ultrafast", "-c:a", "aac", "-shortest", path});
    return path;
}

// A song at `bpm` after a 1.5 s near-silent intro, as MP3; its true beats.
std::vector<double> song(const std::string& path, double bpm, double seconds) {
    lumo::testing::Song song;
    song.tempos = {{0, bpm}};
    song.seconds = seconds;
    song.intro = 1.5;
    const auto rendered = lumo::testing::synthesize(song);
    const std::string wav = path + ".wav";
    lumo::testing::writeWave(wav, rendered.mono, rendered.rate);
    runOrThrow({"ffmpeg", "-nostdin", "-v", "error", "-i", wav, "-c:a", "libmp3lame", "-b:a",
                "192k", path});
    return rendered.beats;
}

double fMeasure(const Json& beats, const std::vector<double>& truth) {
    std::vector<double> found;
    for (const Json& at : beats) found.push_back(at.get<double>());
    return lumo::testing::fMeasure(found, truth);
}

TEST(MusicCli, BeatsAsJson) {
    TempDir dir;
    const std::vector<double> truth = song(dir.file("song.mp3"), 124, 30);
    const Json beats = Json::parse(runOrThrow({LUMO_CLI, "beats", dir.file("song.mp3")}));
    EXPECT_NEAR(beats.at("tempo").get<double>(), 124, 1);
    EXPECT_NEAR(beats.at("start").get<double>(), 1.5, 0.05);
    EXPECT_GE(beats.at("confidence").get<double>(), 0);
    EXPECT_LE(beats.at("confidence").get<double>(), 1);
    EXPECT_GE(fMeasure(beats.at("beats"), truth), 0.9);
    // Bars of four, each bar line one of the beats.
    EXPECT_EQ(beats.at("meter").get<int>(), 4);
    const Json& bars = beats.at("downbeats");
    ASSERT_GE(bars.size(), 10u);
    for (const Json& bar : bars) {
        EXPECT_NE(std::find(beats.at("beats").begin(), beats.at("beats").end(), bar),
                  beats.at("beats").end());
    }
    EXPECT_EQ(beats.size(), 6u);
}

TEST(MusicCli, HostileMusicIsRefusedAndNothingElseOpened) {
    TempDir dir;
    const std::string target = dir.file("target.mp3");
    song(target, 120, 3);
    lumo::testing::writeFile(dir.file("list.mp3"),
                             "#EXTM3U\n#EXTINF:2,\n" + target + "\n#EXT-X-ENDLIST\n");
    lumo::testing::writeFile(dir.file("concat.m4a"),
                             "ffconcat version 1.0\nfile '" + target + "'\n");
    for (const char* name : {"list.mp3", "concat.m4a", "missing.wav"}) {
        SCOPED_TRACE(name);
        const std::string path = dir.file(name);
        const std::string log = dir.file("strace.log");
        const auto result = lumo::testing::run({"strace", "-f", "-qq", "-e",
                                                "trace=open,openat,openat2", "-o", log, LUMO_CLI,
                                                "beats", path});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(lastLine(result.err), "无法读取音乐文件");
        std::ifstream lines(log);
        for (std::string line; std::getline(lines, line);) {
            EXPECT_EQ(line.find(target), std::string::npos) << line;
        }
    }
    // The verbs that take music refuse it before any other work.
    const std::string clip = toneClip(dir, "clip.mp4", 2, 1000);
    const auto cut = lumo::testing::run({LUMO_CLI, "cut", clip, "-o", dir.file("out.mp4"),
                                         "--music", dir.file("list.mp3")});
    EXPECT_EQ(cut.status, 1);
    EXPECT_EQ(lastLine(cut.err), "无法读取音乐文件");
    EXPECT_EQ(cut.err.find("分析素材"), std::string::npos);
    const auto mix = lumo::testing::run(
        {LUMO_CLI, "plan", clip, "--music", target, "--mix", "loud"});
    EXPECT_EQ(mix.status, 2);
    const auto lone = lumo::testing::run({LUMO_CLI, "plan", clip, "--mix", "平衡"});
    EXPECT_EQ(lone.status, 2);
}

// Everything a plan and a render do with music, on one pair of clips.
class MusicMovie : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir = new TempDir;
        clips = {toneClip(*dir, "a.mp4", 14, 1000), toneClip(*dir, "b.mp4", 12, 1000)};
        truth = song(dir->file("song.mp3"), 124, 40);
        // A pure low tone as music, to tell the clips' tone from the music in the movie.
        runOrThrow({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                    "sine=f=150:d=30", "-af", "volume=0.5", dir->file("hum.wav")});
    }
    static void TearDownTestSuite() { delete dir; }

    static std::string plan(const std::vector<std::string>& extra) {
        std::vector<std::string> argv = {LUMO_CLI, "plan", clips[0], clips[1], "--length", "15"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        const std::string text = runOrThrow(argv);
        return text;
    }

    static std::string render(const std::string& planText, const std::string& name,
                              const std::vector<std::string>& extra) {
        const std::string planPath = dir->file(name + ".json");
        lumo::testing::writeFile(planPath, planText);
        std::vector<std::string> argv = {LUMO_CLI, "render", "--plan", planPath, "-o",
                                         dir->file(name), clips[0], clips[1]};
        argv.insert(argv.end(), extra.begin(), extra.end());
        runOrThrow(argv);
        return dir->file(name);
    }

    static TempDir* dir;
    static std::vector<std::string> clips;
    static std::vector<double> truth;
};

TempDir* MusicMovie::dir = nullptr;
std::vector<std::string> MusicMovie::clips;
std::vector<double> MusicMovie::truth;

TEST_F(MusicMovie, PlansCarryTheirMusicOnlyWhenChosen) {
    const Json plain = Json::parse(plan({"--rhythm", "2"}));
    std::vector<std::string> keys;
    for (const auto& [key, value] : plain.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"ratio", "shots"}));

    const Json cut = Json::parse(plan({"--rhythm", "2", "--music", dir->file("song.mp3"),
                                       "--mix", "音乐"}));
    ASSERT_TRUE(cut.contains("music"));
    EXPECT_EQ(cut["music"]["mix"], "音乐");
    const double start = cut["music"]["start"].get<double>();
    EXPECT_NEAR(start, 1.5, 0.05);
    EXPECT_EQ(cut["shots"].size(), plain["shots"].size());
    // The boundaries fall within a frame of the true beats (counted from the music's start).
    int64_t frames = 0;
    int onBeat = 0;
    for (size_t i = 0; i + 1 < cut["shots"].size(); ++i) {
        frames += cut["shots"][i]["frames"].get<int64_t>();
        const double at = start + static_cast<double>(frames) / 30;
        double nearest = 1e9;
        for (double beat : truth) nearest = std::min(nearest, std::fabs(beat - at));
        if (nearest <= 1.0 / 30 + 0.015) ++onBeat;
    }
    EXPECT_GE(onBeat, static_cast<int>(cut["shots"].size()) - 2);
    EXPECT_EQ(frames + cut["shots"].back()["frames"].get<int64_t>(), 450);
}

// Music without a beat (noise) is laid under the cut made without it, and stderr says so; music
// with nothing audible is refused.
TEST_F(MusicMovie, NoBeatNoCutOnItAndNoSoundNoMusic) {
    const std::string noise = dir->file("noise.wav");
    runOrThrow({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                "anoisesrc=d=30:c=pink:a=0.3", noise});
    const Json plain = Json::parse(plan({"--rhythm", "2"}));
    std::vector<std::string> argv = {LUMO_CLI, "plan",    clips[0], clips[1], "--length",
                                     "15",     "--rhythm", "2",     "--music",  noise};
    const auto result = lumo::testing::run(argv);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.err.find("这段音乐的节拍不明显，已按原节奏剪辑\n"), std::string::npos)
        << result.err;
    const Json cut = Json::parse(result.out);
    EXPECT_EQ(cut["shots"], plain["shots"]);
    ASSERT_TRUE(cut.contains("music"));
    // A song with a beat says nothing of the kind.
    const auto song = lumo::testing::run({LUMO_CLI, "plan", clips[0], clips[1], "--length", "15",
                                          "--music", dir->file("song.mp3")});
    EXPECT_EQ(song.err.find("节拍不明显"), std::string::npos) << song.err;

    const std::string silent = dir->file("silent.wav");
    runOrThrow({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                "anoisesrc=d=10:a=0.0003", silent});
    for (const std::vector<std::string>& verb :
         {std::vector<std::string>{LUMO_CLI, "beats", silent},
          std::vector<std::string>{LUMO_CLI, "plan", clips[0], clips[1], "--music", silent}}) {
        const auto refused = lumo::testing::run(verb);
        EXPECT_EQ(refused.status, 1);
        EXPECT_EQ(lastLine(refused.err), "音乐文件没有声音") << refused.err;
    }
}

TEST_F(MusicMovie, WithoutMusicTheMovieIsTheSame) {
    const std::string plainText = plan({});
    Json keyed = Json::parse(plainText);
    keyed["music"] = Json{{"start", 1.5}, {"mix", "平衡"}};
    const std::string plain = render(plainText, "plain.mp4", {});
    const std::string withKey = render(keyed.dump(), "keyed.mp4", {});
    EXPECT_EQ(lumo::testing::readFile(plain), lumo::testing::readFile(withKey));
    // A malformed key is refused as the plan's data.
    keyed["music"]["mix"] = "loud";
    const std::string badPath = dir->file("bad.json");
    lumo::testing::writeFile(badPath, keyed.dump());
    const auto bad = lumo::testing::run({LUMO_CLI, "render", "--plan", badPath, "-o",
                                         dir->file("bad.mp4"), clips[0], clips[1], "--music",
                                         dir->file("song.mp3")});
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(lastLine(bad.err).find("plan.music.mix"), std::string::npos) << bad.err;
}

// `lumo cut` makes its movie through the make pipeline: with music, cut on the beat, mixed and
// normalised, the saved plan carrying its music; without, the very movie `lumo render` makes of
// the plan `lumo plan` cuts.
TEST_F(MusicMovie, CutWithAndWithoutMusic) {
    const auto cut = [&](const std::string& name, const std::vector<std::string>& extra) {
        std::vector<std::string> argv = {LUMO_CLI,  "cut",        clips[0], clips[1],
                                         "--length", "15",        "-o",     dir->file(name),
                                         "--save-plan", dir->file(name + ".json")};
        argv.insert(argv.end(), extra.begin(), extra.end());
        const auto result = lumo::testing::run(argv);
        EXPECT_EQ(result.status, 0) << result.err;
        return result;
    };
    cut("cut-music.mp4", {"--rhythm", "2", "--music", dir->file("song.mp3"), "--mix", "原声"});
    const Json saved = Json::parse(runOrThrow({"cat", dir->file("cut-music.mp4.json")}));
    ASSERT_TRUE(saved.contains("music"));
    EXPECT_EQ(saved["music"]["mix"], "原声");
    EXPECT_NEAR(saved["music"]["start"].get<double>(), 1.5, 0.05);
    EXPECT_EQ(Json::parse(plan({"--rhythm", "2", "--music", dir->file("song.mp3"), "--mix",
                                "原声"}))["shots"],
              saved["shots"]);
    const Loudness measured = ebur128(dir->file("cut-music.mp4"));
    std::printf("lumo cut with music: %.1f LUFS, true peak %.1f dBTP\n", measured.integrated,
                measured.truePeak);
    EXPECT_NEAR(measured.integrated, -14, 1);
    EXPECT_LE(measured.truePeak, -1.0);

    cut("cut-plain.mp4", {});
    const std::string plainPlan = runOrThrow({"cat", dir->file("cut-plain.mp4.json")});
    EXPECT_FALSE(Json::parse(plainPlan).contains("music"));
    const std::string rendered = render(plan({}), "plain-render.mp4", {});
    EXPECT_EQ(lumo::testing::readFile(dir->file("cut-plain.mp4")), lumo::testing::readFile(rendered));
}

TEST_F(MusicMovie, LoudnessAndDucking) {
    // The song: −14 LUFS and the true-peak ceiling, measured by the ffmpeg command.
    const std::string cut = plan({"--music", dir->file("song.mp3")});
    const Loudness song = ebur128(render(cut, "song.mp4", {"--music", dir->file("song.mp3")}));
    std::printf("song under 平衡: %.1f LUFS, true peak %.1f dBTP\n", song.integrated, song.truePeak);
    EXPECT_NEAR(song.integrated, -14, 1);
    EXPECT_LE(song.truePeak, -1.0);

    // The hum: the clips' 1 kHz tone against the music's 150 Hz, for each mix.
    const std::string plainText = plan({});
    double ratios[3] = {0, 0, 0};
    const char* mixes[3] = {"原声", "平衡", "音乐"};
    for (int m = 0; m < 3; ++m) {
        const std::string movie = render(plainText, std::string("hum") + std::to_string(m) + ".mp4",
                                         {"--music", dir->file("hum.wav"), "--mix", mixes[m]});
        const Loudness measured = ebur128(movie);
        std::printf("hum under %s: %.1f LUFS, true peak %.1f dBTP\n", mixes[m],
                    measured.integrated, measured.truePeak);
        EXPECT_NEAR(measured.integrated, -14, 1);
        EXPECT_LE(measured.truePeak, -1.0);
        ratios[m] = toneIn(movie, 1000, 3, 12) / toneIn(movie, 150, 3, 12);
    }
    EXPECT_NEAR(ratios[1] / ratios[0], 0.35, 0.035);
    EXPECT_LT(ratios[2] / ratios[0], 0.02);
    // The music fades in: its first 50 ms are far quieter than its middle.
    const std::string hum = dir->file("hum2.mp4");
    EXPECT_LT(toneIn(hum, 150, 0, 0.05), 0.3 * toneIn(hum, 150, 3, 12));
}

}  // namespace
}  // namespace lumo
