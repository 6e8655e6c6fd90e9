// The media verbs of the lumo command: probe, sample, still, pcm.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "media/jpeg.h"
#include "support/fixtures.h"

namespace lumo {
namespace {

using testing::run;
using testing::TempDir;

std::string lastLine(const std::string& text) {
    std::string trimmed = text;
    while (!trimmed.empty() && trimmed.back() == '\n') trimmed.pop_back();
    size_t newline = trimmed.find_last_of('\n');
    return newline == std::string::npos ? trimmed : trimmed.substr(newline + 1);
}

TEST(Verbs, Probe) {
    TempDir dir;
    std::string clip =
        testing::makeVideo(dir.path(), "c.mp4", {.width = 64, .height = 48, .seconds = 1});
    std::string photo = testing::makePhoto(dir.path(), "p.png", {.width = 20, .height = 10});
    testing::RunResult ok = run({LUMO_CLI, "probe", clip, photo});
    EXPECT_EQ(ok.status, 0);
    EXPECT_EQ(ok.out,
              "{\"audio\":false,\"fps\":30.0,\"height\":48,\"seconds\":1.0,\"still\":false,"
              "\"width\":64}\n"
              "{\"audio\":false,\"fps\":0.0,\"height\":10,\"seconds\":0.0,\"still\":true,\"width\":"
              "20}\n");
    std::string bad = dir.file("bad.gif");
    testing::writeFile(bad, std::string("GIF89a"));
    testing::RunResult mixed = run({LUMO_CLI, "probe", clip, bad});
    EXPECT_EQ(mixed.status, 1);
    EXPECT_EQ(mixed.err, bad + ": 无法读取视频轨\n");
    testing::RunResult one = run({LUMO_CLI, "probe", bad});
    EXPECT_EQ(one.status, 1);
    EXPECT_EQ(lastLine(one.err), "无法读取视频轨");
    EXPECT_EQ(run({LUMO_CLI, "probe"}).status, 2);
}

TEST(Verbs, SampleStillPcm) {
    TempDir dir;
    std::string clip = testing::makeVideo(
        dir.path(), "c.mp4",
        {.width = 64, .height = 48, .seconds = 1, .sound = testing::Sound::Stereo48k});
    testing::RunResult sample =
        run({LUMO_CLI, "sample", clip, "--at", "0.01", "--size", "32x24", "-o", dir.file("s.jpg")});
    ASSERT_EQ(sample.status, 0) << sample.err;
    EXPECT_EQ(sample.out, "0.000000\n");
    media::Image image = media::decodeJpeg(testing::readFile(dir.file("s.jpg")));
    EXPECT_EQ(image.width(), 32);
    EXPECT_EQ(image.height(), 24);

    testing::RunResult late =
        run({LUMO_CLI, "sample", clip, "--at", "1", "--size", "32x24", "-o", dir.file("x.jpg")});
    EXPECT_EQ(late.status, 1);
    EXPECT_EQ(lastLine(late.err), "时间超出视频");
    EXPECT_EQ(run({LUMO_CLI, "sample", clip, "--at", "0", "--size", "32", "-o", dir.file("x.jpg")})
                  .status,
              2);

    ASSERT_EQ(run({LUMO_CLI, "still", clip, "--side", "32", "-o", dir.file("t.jpg")}).status, 0);
    image = media::decodeJpeg(testing::readFile(dir.file("t.jpg")));
    EXPECT_EQ(image.width(), 32);
    EXPECT_EQ(image.height(), 24);

    ASSERT_EQ(run({LUMO_CLI, "pcm", clip, "--start", "0.25", "--duration", "0.5", "-o",
                   dir.file("a.wav")})
                  .status,
              0);
    EXPECT_EQ(testing::readFile(dir.file("a.wav")).size(), 44u + 96000u);
    testing::RunResult wrong =
        run({LUMO_CLI, "pcm", clip, "--start", "0", "--duration", "46", "-o", dir.file("b.wav")});
    EXPECT_EQ(wrong.status, 1);
    EXPECT_EQ(lastLine(wrong.err), "音频区间错误");
}

// still, sample, pcm and index -o write a new file or nothing: never over an existing one (their
// own input least of all), never through a link planted at the destination, never into a folder
// that is not there, and no working file is left behind.
TEST(Verbs, OutputsNeverReplaceAnything) {
    TempDir dir;
    const std::string clip = testing::makeVideo(
        dir.path(), "c.mp4",
        {.width = 64, .height = 48, .seconds = 1, .sound = testing::Sound::Stereo48k});
    const testing::Bytes original = testing::readFile(clip);
    auto verb = [&](const std::string& name, const std::string& out) {
        if (name == "still") return run({LUMO_CLI, "still", clip, "-o", out});
        if (name == "sample") return run({LUMO_CLI, "sample", clip, "--at", "0", "--size", "8x8", "-o", out});
        if (name == "pcm") {
            return run({LUMO_CLI, "pcm", clip, "--start", "0", "--duration", "0.1", "-o", out});
        }
        return run({LUMO_CLI, "index", clip, "-o", out});
    };
    const std::string target = dir.file("target.txt");
    ASSERT_EQ(::symlink(target.c_str(), dir.file("link.out").c_str()), 0);
    for (const std::string name : {"still", "sample", "pcm", "index"}) {
        SCOPED_TRACE(name);
        testing::RunResult itself = verb(name, clip);
        EXPECT_EQ(itself.status, 1);
        EXPECT_EQ(lastLine(itself.err), "目标文件已存在");
        EXPECT_EQ(testing::readFile(clip), original);

        testing::RunResult linked = verb(name, dir.file("link.out"));
        EXPECT_EQ(linked.status, 1);
        EXPECT_EQ(lastLine(linked.err), "目标文件已存在");
        EXPECT_FALSE(std::filesystem::exists(target));

        testing::RunResult nowhere = verb(name, dir.file("none/out"));
        EXPECT_EQ(nowhere.status, 1);
        EXPECT_EQ(lastLine(nowhere.err), "无法写入目标文件：No such file or directory");

        const std::string fresh = dir.file("fresh-" + name);
        ASSERT_EQ(verb(name, fresh).status, 0);
        EXPECT_FALSE(testing::readFile(fresh).empty());
    }
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        left.push_back(entry.path().filename().string());
    }
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"c.mp4", "fresh-index", "fresh-pcm", "fresh-sample",
                                              "fresh-still", "link.out"}));
}

TEST(Verbs, StillSideBelowOneAndSampleHelp) {
    TempDir dir;
    const std::string photo = testing::makePhoto(dir.path(), "p.png");
    for (const char* side : {"0", "-4"}) {
        EXPECT_EQ(run({LUMO_CLI, "still", photo, "--side", side, "-o", dir.file("t.jpg")}).status, 2)
            << side;
        EXPECT_FALSE(std::filesystem::exists(dir.file("t.jpg")));
    }
    EXPECT_EQ(run({LUMO_CLI, "still", photo, "--side", "1", "-o", dir.file("t.jpg")}).status, 0);
    // The help says which frame sample takes.
    const std::string help = run({LUMO_CLI, "sample", "--help"}).out;
    EXPECT_NE(help.find("cheapest to decode"), std::string::npos) << help;
    EXPECT_EQ(help.find("nearest SECONDS (within"), std::string::npos) << help;
}

}  // namespace
}  // namespace lumo
