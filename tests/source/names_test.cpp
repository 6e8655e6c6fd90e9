// File names in any bytes: a newline, bytes that are not UTF-8. They open as themselves, the
// command line takes and writes them, and a photo whose name leads nowhere is not called a video.
#include <gtest/gtest.h>

#include <filesystem>

#include "records/errors.h"
#include "records/json.h"
#include "source/source.h"
#include "support/fixtures.h"

using lumo::testing::TempDir;

namespace {

const std::string kOdd = "\xff\xfe latin-1 \xe9 and a\nnewline";

std::string failureOf(const std::string& path) {
    try {
        lumo::Source source(path);
    } catch (const lumo::LibraryError& error) {
        return error.action() + "：" + error.what();
    } catch (const std::exception& error) {
        return error.what();
    }
    return {};
}

}  // namespace

TEST(Names, AnyBytesOpenAsThemselves) {
    TempDir dir;
    const std::string clip = lumo::testing::makeVideo(dir.path(), "clip.mp4", {.width = 64, .height = 48, .seconds = 1});
    const std::string still = lumo::testing::makePhoto(dir.path(), "still.png", {.width = 20, .height = 10});
    const std::string oddClip = dir.file("clip " + kOdd + ".mp4");
    const std::string oddStill = dir.file("still " + kOdd + ".png");
    std::filesystem::rename(clip, oddClip);
    std::filesystem::rename(still, oddStill);
    EXPECT_FALSE(lumo::Source(oddClip).info().still);
    EXPECT_EQ(lumo::Source(oddStill).info().width, 20);
    EXPECT_TRUE(lumo::Source(oddStill).info().still);
}

TEST(Names, APhotoThatCannotBeOpenedIsNeverCalledAVideo) {
    TempDir dir;
    const std::string still = lumo::testing::makePhoto(dir.path(), "still \xff.png", {.width = 20, .height = 10});
    // The same name as a toolkit spells it after a lossy decoding: U+FFFD for the stray byte.
    const std::string mangled = dir.file(lumo::validUtf8("still \xff.png"));
    for (const std::string& path : {mangled, dir.file("gone.JPG"), dir.file("gone.heic")}) {
        const std::string message = failureOf(path);
        EXPECT_EQ(message.find("视频"), std::string::npos) << message;
        EXPECT_EQ(message.rfind(lumo::kCannotOpenPhoto, 0), 0U) << message;
    }
    // A name of a video's kind keeps its sentence.
    EXPECT_EQ(failureOf(dir.file("gone.mp4")), "无法读取视频轨");
}

TEST(Names, TheCommandLineTakesAndWritesAnyName) {
    TempDir dir;
    const std::string clip = dir.file("clip " + kOdd + ".mp4");
    std::filesystem::rename(
        lumo::testing::makeVideo(dir.path(), "c.mp4", {.width = 320, .height = 240, .seconds = 20,
                                                        .sound = lumo::testing::Sound::Stereo48k}),
        clip);
    const std::string still = dir.file("still " + kOdd + ".png");
    std::filesystem::rename(lumo::testing::makePhoto(dir.path(), "s.png"), still);

    lumo::testing::RunResult probe = lumo::testing::run({LUMO_CLI, "probe", clip, still});
    EXPECT_EQ(probe.status, 0) << probe.err;

    const std::string reel = dir.file("reel " + kOdd + ".json");
    lumo::testing::RunResult index = lumo::testing::run({LUMO_CLI, "index", "-o", reel, clip, still});
    ASSERT_EQ(index.status, 0) << index.err;
    const lumo::Json written = lumo::parseJson(lumo::readTextFile(reel), "reel");
    EXPECT_EQ(written["files"][0].get<std::string>(), lumo::validUtf8(clip));

    lumo::testing::RunResult plan =
        lumo::testing::run({LUMO_CLI, "plan", "--reel", reel, "--length", "15"});
    ASSERT_EQ(plan.status, 0) << plan.err;
    const std::string planFile = dir.file("plan " + kOdd + ".json");
    lumo::testing::writeFile(planFile, plan.out);

    const std::string movie = dir.file("movie " + kOdd + ".mp4");
    lumo::testing::RunResult render =
        lumo::testing::run({LUMO_CLI, "render", "--plan", planFile, "-o", movie, clip, still});
    ASSERT_EQ(render.status, 0) << render.err;
    EXPECT_NEAR(lumo::Source(movie).info().seconds, 15, 0.05);

    const std::string cut = dir.file("cut " + kOdd + ".mp4");
    lumo::testing::RunResult made =
        lumo::testing::run({LUMO_CLI, "cut", clip, still, "-o", cut, "--length", "15"});
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_NEAR(lumo::Source(cut).info().seconds, 15, 0.05);
}
