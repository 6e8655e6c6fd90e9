// The `lumo render` and `lumo cut` verbs: files as asset keys, failures as the last line of
// standard error, and a whole automatic cut rendered from generated media.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <ctime>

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

// What can be known before any media is opened is refused first, with the messages the cut and
// the render give at the end: the media named here does not even exist, so a verb that opened it
// first would say "无法读取视频轨".
TEST(CutVerb, RefusedBeforeAnyMediaIsOpened) {
    const std::string folder = test::freshFolder("cli-early");
    const std::string missing = quote(folder + "/missing.mp4");
    std::ofstream(folder + "/taken.mp4") << "x";
    const std::string movie = quote(folder + "/m.mp4");
    std::string many;
    for (int i = 0; i < 21; ++i) many += " " + missing;
    struct Row {
        std::string arguments;
        std::string message;
    } rows[] = {
        {"cut " + missing + " -o " + movie + " --length 14", "片长或画幅无效"},
        {"cut " + missing + " -o " + movie + " --length 46", "片长或画幅无效"},
        {"cut " + missing + " -o " + movie + " --ratio 4:3", "片长或画幅无效"},
        {"cut " + missing + " -o " + quote(folder + "/taken.mp4"), "目标文件已存在"},
        {"cut " + missing + " -o " + quote(folder + "/none/m.mp4"),
         "无法写入目标文件：No such file or directory"},
        {"cut " + missing + " -o " + quote(folder + "/" + std::string(300, 'a') + ".mp4"),
         "无法写入目标文件：File name too long"},
        {"cut " + missing + " -o " + movie + " --caption " + quote("0=响铃\a"),
         "字幕不能包含换行、制表符等控制字符。"},
        {"cut " + missing + " -o " + movie + " --caption " + quote("0=\x1b[1m粗"),
         "字幕不能包含换行、制表符等控制字符。"},
        {"cut " + missing + " -o " + movie + " --caption " + quote("0=a\rb"),
         "字幕不能包含换行、制表符等控制字符。"},
        {"cut" + many + " -o " + movie, "最多导入 20 个文件"},
        {"render --plan " + quote(writePlan(folder, "0")) + " -o " +
             quote(folder + "/taken.mp4") + " " + missing,
         "目标文件已存在"},
        {"render --plan " + quote(writePlan(folder, "3")) + " -o " + movie + " " + missing,
         "素材不存在"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.arguments);
        const Outcome outcome = lumo(row.arguments, folder);
        EXPECT_EQ(outcome.exit, 1);
        EXPECT_EQ(lastLine(outcome.err), row.message);
    }
    // A plan whose caption holds a control character, before its media is opened.
    const std::string plan = folder + "/bell.json";
    std::ofstream(plan) << R"({"ratio":"16:9","shots":[{"asset":"0","start":0,"frames":450,)"
                        << R"("focusX":0.5,"focusY":0.5,"gain":1,"caption":"叮\u0007"}]})";
    const Outcome bell = lumo("render --plan " + quote(plan) + " -o " + movie + " " + missing, folder);
    EXPECT_EQ(bell.exit, 1);
    EXPECT_EQ(lastLine(bell.err), "字幕不能包含换行、制表符等控制字符。");
}

// With several input files the one that failed is named on the line before the sentence.
TEST(CutVerb, SeveralFilesNameTheOneThatFailed) {
    const std::string folder = test::freshFolder("cli-which");
    const std::string bad = folder + "/bad.gif";
    std::ofstream(bad) << "GIF89a";
    const Outcome outcome = lumo("cut " + quote(fixtures().photo) + " " + quote(bad) + " -o " +
                                     quote(folder + "/m.mp4"),
                                 folder);
    EXPECT_EQ(outcome.exit, 1);
    std::string err = outcome.err;
    while (!err.empty() && err.back() == '\n') err.pop_back();
    EXPECT_EQ(lastLine(err), "无法读取视频轨");
    EXPECT_EQ(lastLine(err.substr(0, err.rfind('\n'))), bad) << outcome.err;
}

// A render stopped by Ctrl-C, a termination request or a closed terminal removes its working
// file and exits with 128 + the signal's number.
TEST(CutVerb, SignalsStopCleanly) {
    for (const int signal : {SIGHUP, SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        const std::string folder = test::freshFolder("cli-signal-" + std::to_string(signal));
        const std::string err = folder + "/stderr.txt";
        const std::string movie = folder + "/m.mp4";
        const char* argv[] = {LUMO_CLI, "cut", fixtures().counter30.c_str(),
                              fixtures().photo.c_str(), "-o", movie.c_str(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT, 0644);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        pid_t child = 0;
        ASSERT_EQ(posix_spawn(&child, LUMO_CLI, &actions, nullptr, const_cast<char**>(argv),
                              environ),
                  0);
        posix_spawn_file_actions_destroy(&actions);
        // Wait until the movie is being written.
        bool writing = false;
        for (int i = 0; i < 30000 && !writing; ++i) {  // up to 10 minutes on a loaded machine
            std::ifstream in(err);
            std::stringstream text;
            text << in.rdbuf();
            writing = text.str().find("30/450 frames") != std::string::npos;
            if (!writing) ::usleep(20000);
        }
        ::kill(child, signal);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(writing);
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 128 + signal);
        EXPECT_EQ(test::listFolder(folder), std::vector<std::string>{"stderr.txt"});
    }
}

// Working files of renders that were killed (no process holds their lock) are removed by the
// next render into that folder; one that a live render holds, or that is being made right now,
// is left alone.
TEST(RenderVerb, RemovesWorkingFilesThatNoLiveRenderHolds) {
    const std::string folder = test::freshFolder("cli-stale");
    const std::string stale = folder + "/.0A1B2C3D-0000-4000-8000-000000000001.mp4";
    const std::string held = folder + "/.0A1B2C3D-0000-4000-8000-000000000002.mp4";
    const std::string recent = folder + "/.0A1B2C3D-0000-4000-8000-000000000003.mp4";
    const std::string other = folder + "/.not-ours.mp4";
    for (const std::string& path : {stale, held, recent, other}) std::ofstream(path) << "x";
    const struct timeval old[2] = {{::time(nullptr) - 600, 0}, {::time(nullptr) - 600, 0}};
    for (const std::string& path : {stale, held, other}) ASSERT_EQ(::utimes(path.c_str(), old), 0);
    const int lock = ::open(held.c_str(), O_RDONLY);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);

    const Outcome outcome = lumo("render --plan " + quote(writePlan(folder, "0")) + " -o " +
                                     quote(folder + "/m.mp4") + " " + quote(fixtures().photo),
                                 folder);
    ::close(lock);
    ASSERT_EQ(outcome.exit, 0) << outcome.err;
    std::vector<std::string> left = test::listFolder(folder);
    std::sort(left.begin(), left.end());
    const std::vector<std::string> expected = {
        ".0A1B2C3D-0000-4000-8000-000000000002.mp4", ".0A1B2C3D-0000-4000-8000-000000000003.mp4",
        ".not-ours.mp4", "m.mp4", "plan.json"};
    EXPECT_EQ(left, expected);
}

}  // namespace
}  // namespace lumo
