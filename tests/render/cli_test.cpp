// The `lumo render` and `lumo cut` verbs: files as asset keys, failures as the last line of
// standard error, and a whole automatic cut rendered from generated media.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures.h"

namespace lumo {
namespace {

using test::fixtures;
using test::quote;

struct Outcome {
    int exit = 0;
    std::string out, err;
};

Outcome lumo(const std::string& arguments, const std::string& folder) {
    const std::string out = folder + "/stdout.txt", err = folder + "/stderr.txt";
    const int status = std::system((std::string(LUMO_CLI) + " " + arguments + " >" + quote(out) +
                                    " 2>" + quote(err) + " </dev/null")
                                       .c_str());
    auto read = [](const std::string& path) {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    };
    Outcome outcome{WIFEXITED(status) ? WEXITSTATUS(status) : -1, read(out), read(err)};
    std::remove(out.c_str());
    std::remove(err.c_str());
    return outcome;
}

std::string lastLine(const std::string& text) {
    std::string trimmed = text;
    while (!trimmed.empty() && trimmed.back() == '\n') trimmed.pop_back();
    const size_t at = trimmed.rfind('\n');
    return at == std::string::npos ? trimmed : trimmed.substr(at + 1);
}

std::string writePlan(const std::string& folder, const std::string& asset) {
    const std::string path = folder + "/plan.json";
    std::ofstream(path)
        << R"({"ratio":"16:9","shots":[{"asset":")" << asset
        << R"(","start":0,"frames":450,"focusX":0.5,"focusY":0.5,"gain":1,"caption":""}]})";
    return path;
}

TEST(RenderVerb, RefusalsAreTheLastLineOfStandardError) {
    const std::string folder = test::freshFolder("cli-render");
    // Asset keys are positions in the file list: "1" names no file when only one is given.
    Outcome missing = lumo("render --plan " + quote(writePlan(folder, "1")) + " -o " +
                               quote(folder + "/movie.mp4") + " " + quote(fixtures().photo),
                           folder);
    EXPECT_EQ(missing.exit, 1);
    EXPECT_EQ(lastLine(missing.err), "素材不存在");

    std::ofstream(folder + "/taken.mp4") << "x";
    Outcome taken = lumo("render --plan " + quote(writePlan(folder, "0")) + " -o " +
                             quote(folder + "/taken.mp4") + " " + quote(fixtures().photo),
                         folder);
    EXPECT_EQ(taken.exit, 1);
    EXPECT_EQ(lastLine(taken.err), "目标文件已存在");

    Outcome usage = lumo("render -o " + quote(folder + "/x.mp4"), folder);
    EXPECT_EQ(usage.exit, 2);
    const std::vector<std::string> expected = {"plan.json", "taken.mp4"};
    std::vector<std::string> left = test::listFolder(folder);
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, expected);
}

TEST(CutVerb, CaptionOfTwentyFiveCharactersIsRefused) {
    const std::string folder = test::freshFolder("cli-caption");
    std::string text;
    for (int i = 0; i < 25; ++i) text += "字";
    Outcome outcome = lumo("cut " + quote(fixtures().photo) + " -o " + quote(folder + "/m.mp4") +
                               " --caption " + quote("0=" + text),
                           folder);
    EXPECT_EQ(outcome.exit, 1);
    EXPECT_EQ(lastLine(outcome.err), "字幕最多 24 个字符");
    EXPECT_TRUE(test::listFolder(folder).empty());
}

TEST(CutVerb, CutsAndRendersAMovie) {
    const std::string folder = test::freshFolder("cli-cut");
    const std::string movie = folder + "/cut.mp4";
    Outcome outcome = lumo("cut " + quote(fixtures().counter30) + " " + quote(fixtures().photo) +
                               " -o " + quote(movie) + " --ratio 9:16 --caption 0=你好",
                           folder);
    ASSERT_EQ(outcome.exit, 0) << outcome.err;
    EXPECT_EQ(outcome.out, movie + "\n");
    // Not a terminal: the plain progress texts and the render's own lines.
    EXPECT_NE(outcome.err.find("分析素材  1 / 2\n"), std::string::npos) << outcome.err;
    EXPECT_NE(outcome.err.find("分析素材  2 / 2\n"), std::string::npos);
    EXPECT_NE(outcome.err.find("450/450 frames\n"), std::string::npos);
    const std::string size = test::capture(
        "ffprobe -v error -select_streams v:0 -count_packets -show_entries "
        "stream=width,height,nb_read_packets -of csv=p=0 " +
        quote(movie));
    EXPECT_EQ(size, "1080,1920,450\n");
}

}  // namespace
}  // namespace lumo
