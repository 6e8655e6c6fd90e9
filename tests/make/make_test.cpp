// The make pipeline: its steps and progress sentences, a reel given or indexed, the local plan
// steps, the failing file named, a stop, and the same plan from `lumo cut` and a direct call.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "make/make.h"
#include "records/clock.h"
#include "records/json.h"
#include "support/fixtures.h"

namespace lumo {
namespace {

using testing::TempDir;

struct Media {
    TempDir dir;
    std::string a, b, photo;
    Media() {
        testing::VideoOptions options;
        options.seconds = 8;
        options.sound = testing::Sound::Stereo48k;
        options.keyframeInterval = 30;
        a = testing::makeVideo(dir.path(), "a.mp4", options);
        options.seconds = 6;
        b = testing::makeVideo(dir.path(), "b.mp4", options);
        photo = testing::makePhoto(dir.path(), "p.png");
    }
};

const Media& media() {
    static Media* made = new Media;
    return *made;
}

make::Request fastRequest(std::vector<std::string> files, std::string destination) {
    make::Request request;
    request.files = std::move(files);
    request.destination = std::move(destination);
    request.render.preset = "ultrafast";
    request.render.diagnostics = [](const std::string&) {};
    return request;
}

TEST(MakeVersion, IndexesPlansRendersAndTakesThumbnailsWithItsSentences) {
    TempDir out;
    make::Request request = fastRequest({media().a, media().b, media().photo}, out.file("m.mp4"));
    request.thumbnailSide = 90;
    std::vector<std::string> said;
    const make::Result made = make::makeVersion(request, [&](const std::string& text) {
        said.push_back(text);
    });
    ASSERT_NE(made.reel, nullptr);
    EXPECT_EQ(made.reel->order.size(), 3u);
    EXPECT_EQ(totalFrames(made.plan), 15 * 30);
    EXPECT_EQ(made.plan.ratio, "16:9");
    EXPECT_EQ(made.thumbnails.size(), made.plan.shots.size());
    for (const media::Image& picture : made.thumbnails) {
        EXPECT_EQ(std::max(picture.width(), picture.height()), 90);
    }
    EXPECT_TRUE(std::filesystem::exists(request.destination));

    ASSERT_GE(said.size(), 6u);
    EXPECT_EQ(said.front(), "准备素材");
    EXPECT_EQ(said.back(), "检查成片");
    const auto at = [&](const std::string& text) {
        return std::find(said.begin(), said.end(), text) - said.begin();
    };
    EXPECT_LT(at("分析素材  1 / 3"), at("分析素材  3 / 3"));
    EXPECT_LT(at("分析素材  3 / 3"), at("合成影片"));
    EXPECT_LT(at("合成影片"), at("合成影片  100%"));
    EXPECT_LT(at("合成影片  100%"), static_cast<long>(said.size()) - 1);

    // With the reel given nothing is indexed again; a caption step changes one shot only.
    make::Request caption = fastRequest(request.files, out.file("caption.mp4"));
    caption.reel = made.reel;
    caption.action = make::Action::Caption;
    caption.current = made.plan;
    caption.selected = 1;
    caption.caption = "海边";
    caption.percents = false;
    said.clear();
    const make::Result captioned =
        make::makeVersion(caption, [&](const std::string& text) { said.push_back(text); });
    EXPECT_EQ(said, std::vector<std::string>({"准备素材", "合成影片"}))
        << "no indexing, no percentages, no thumbnails";
    EXPECT_EQ(captioned.reel, made.reel);
    Plan expected = made.plan;
    expected.shots[1].caption = "海边";
    EXPECT_EQ(captioned.plan, expected);
    EXPECT_TRUE(captioned.thumbnails.empty());
}

TEST(MakeVersion, TheLocalStepsRefuseWhatCannotBeMade) {
    TempDir out;
    make::Request request = fastRequest({media().a}, out.file("m.mp4"));
    request.reel = std::make_shared<Reel>();
    request.action = make::Action::Caption;
    Shot shot;
    shot.asset = "0";
    shot.frames = 450;
    request.current = Plan{"16:9", {shot}};
    request.selected = 0;
    request.caption = "一二三四五六七八九十一二三四五六七八九十一二三四五";  // 25
    try {
        make::makeVersion(request);
        FAIL() << "a caption of 25 characters";
    } catch (const Failure& failure) {
        EXPECT_STREQ(failure.what(), "字幕最多 24 个字符");
    }
    request.selected = 3;
    request.caption = "好";
    EXPECT_THROW(make::makeVersion(request), Failure) << "a shot outside the plan";
    EXPECT_FALSE(std::filesystem::exists(request.destination));
}

TEST(MakeVersion, WithSeveralFilesTheFailureNamesTheFileThatFailed) {
    TempDir out;
    const std::string bad = out.file("坏.mp4");
    std::ofstream(bad) << "not a movie at all";
    const make::Request request = fastRequest({media().a, bad}, out.file("m.mp4"));
    try {
        make::makeVersion(request);
        FAIL() << "a broken file was made into a movie";
    } catch (const std::exception& error) {
        EXPECT_EQ(failedFile(error), bad);
        EXPECT_EQ(failureText(error, 2).value_or(""), "坏.mp4：无法读取视频轨");
        EXPECT_EQ(failureText(error, 1).value_or(""), "无法读取视频轨") << "one file: no name";
    }
    EXPECT_FALSE(std::filesystem::exists(request.destination));
}

TEST(MakeVersion, AStopEndsTheWorkAndLeavesNoMovie) {
    TempDir out;
    const make::Request request =
        fastRequest({media().a, media().b, media().photo}, out.file("m.mp4"));
    for (const std::string stopAt : {"分析素材  2 / 3", "合成影片  3%"}) {
        std::stop_source stop;
        EXPECT_THROW(make::makeVersion(
                         request,
                         [&](const std::string& text) {
                             if (text == stopAt) stop.request_stop();
                         },
                         stop.get_token()),
                     Cancelled)
            << stopAt;
        EXPECT_FALSE(std::filesystem::exists(request.destination)) << stopAt;
        for (const auto& entry : std::filesystem::directory_iterator(out.path())) {
            ADD_FAILURE() << "left behind: " << entry.path();
        }
    }
}

TEST(MakeVersion, TheCommandAndADirectCallMakeTheSamePlan) {
    TempDir out;
    const std::string plan = out.file("cut.json");
    const testing::RunResult cut =
        testing::run({LUMO_CLI, "cut", media().a, media().b, media().photo, "-o",
                      out.file("cut.mp4"), "--length", "20", "--ratio", "9:16", "--rhythm", "2",
                      "--caption", "1=山路", "--save-plan", plan});
    ASSERT_EQ(cut.status, 0) << cut.err;
    EXPECT_EQ(cut.out, out.file("cut.mp4") + "\n");
    std::ifstream in(plan);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const Plan fromCommand = planFromJson(parseJson(text, plan), "plan");

    make::Request request =
        fastRequest({media().a, media().b, media().photo}, out.file("direct.mp4"));
    request.seconds = 20;
    request.ratio = "9:16";
    request.rhythm = 2;
    request.adjust = [](Plan& planned) { planned.shots.at(1).caption = "山路"; };
    const make::Result made = make::makeVersion(request);
    EXPECT_EQ(made.plan, fromCommand);
    EXPECT_EQ(totalFrames(made.plan), 600);

    // A plan that is not written when the movie cannot be: the option's file must not exist.
    const testing::RunResult taken =
        testing::run({LUMO_CLI, "cut", media().a, "-o", out.file("again.mp4"), "--save-plan", plan});
    EXPECT_NE(taken.status, 0) << taken.err;
    EXPECT_FALSE(std::filesystem::exists(out.file("again.mp4")));
}

}  // namespace
}  // namespace lumo
