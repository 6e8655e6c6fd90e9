// The media verbs of the lumo command: probe, sample, still, pcm.

#include <gtest/gtest.h>

#include <string>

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

}  // namespace
}  // namespace lumo
