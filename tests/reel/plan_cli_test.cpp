// `lumo plan` and `lumo replace` run as a user runs them: a subprocess with its exit code, its
// standard output (the plan as JSON) and the last line of its standard error.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "records/json.h"
#include "reel/reel_file.h"
#include "reel_fixtures.h"

namespace lumo {
namespace {

namespace fs = std::filesystem;

// The code stays -1 unless the process exited normally, so a crash can't pass for the exit codes
// 0, 1 and 2 that the tests expect.
struct Outcome {
    int code = -1;
    std::string out;
    std::string err;

    // Drops trailing newlines first, so "usage\nbad\n\n" gives "bad" and not an empty line. Text
    // without a newline comes back whole, and empty text stays empty.
    std::string lastErrorLine() const {
        std::string text = err;
        while (!text.empty() && text.back() == '\n') text.pop_back();
        auto newline = text.rfind('\n');
        return newline == std::string::npos ? text : text.substr(newline + 1);
    }
};

// Inside single quotes the shell takes every character literally except the quote itself, so each
// quote closes the string, adds an escaped quote and reopens it: it's becomes 'it'\''s'. Empty
// text gives '', which still counts as one argument.
std::string quoted(const std::string& text) {
    std::string result = "'";
    for (char c : text) {
        if (c == '\'')
            result += "'\\''";
        else
            result += c;
    }
    return result + "'";
}

// Reads bytes without newline translation. A file that cannot be opened yields an empty string,
// not an error.
std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class PlanCli : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // The process id keeps test programs running at the same time out of each other's folder.
        directory_ = fs::temp_directory_path() / ("lumo-plan-cli-" + std::to_string(::getpid()));
        fs::create_directories(directory_);
    }
    static void TearDownTestSuite() { fs::remove_all(directory_); }

    // Every call reuses the same two capture files, so both are read into the Outcome before
    // returning; the next call overwrites them.
    static Outcome lumo(const std::vector<std::string>& args) {
        std::string command = quoted(LUMO_CLI);
        for (const std::string& arg : args) command += " " + quoted(arg);
        fs::path out = directory_ / "stdout";
        fs::path err = directory_ / "stderr";
        // With standard input at /dev/null, a command that tries to read gets end of file instead
        // of waiting on the terminal.
        command += " >" + quoted(out.string()) + " 2>" + quoted(err.string()) + " </dev/null";
        int status = std::system(command.c_str());
        Outcome run;
        // std::system returns a wait status, not the exit code, so the code has to be unpacked,
        // and only when the exit was normal.
        run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        run.out = slurp(out);
        run.err = slurp(err);
        return run;
    }

    static std::string write(const std::string& name, const std::string& text) {
        fs::path path = directory_ / name;
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before a subprocess is given its path.
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }

    static std::string demoReel() { return std::string(LUMO_SOURCE_DIR) + "/demo/reel.json"; }

    static inline fs::path directory_;
};

TEST_F(PlanCli, CutsTheDemoReelWithDefaults) {
    Outcome run = lumo({"plan", "--reel", demoReel()});
    // Asserted, not just expected: on failure the test stops here with the error text instead of
    // parsing output that may be empty.
    ASSERT_EQ(run.code, 0) << run.err;
    Plan plan = planFromJson(Json::parse(run.out));
    EXPECT_EQ(plan.ratio, "16:9");
    EXPECT_EQ(totalFrames(plan), 15 * 30);
    // Exactly the engine's cut of the same reel.
    Reel reel = readReelFile(demoReel()).reel;
    EXPECT_EQ(plan, reel.cut(15, "16:9", 1));
}

TEST_F(PlanCli, OptionsReachTheCut) {
    Reel reel = readReelFile(demoReel()).reel;
    // Each row pairs the options with the cut arguments they must produce. Omitted options fall
    // back to 16:9 and rhythm 1, the words 舒缓, 自然 and 紧凑 stand for rhythms 0, 1 and 2, and both
    // "--name value" and "--name=value" are covered.
    struct Case {
        std::vector<std::string> options;
        int64_t seconds;
        std::string ratio;
        int64_t rhythm;
    } cases[] = {
        {{"--length", "30", "--ratio", "9:16", "--rhythm", "2"}, 30, "9:16", 2},
        {{"--rhythm", "紧凑", "--length", "30", "--ratio", "9:16"}, 30, "9:16", 2},
        {{"--rhythm", "舒缓", "--length", "20"}, 20, "16:9", 0},
        {{"--rhythm=自然", "--length=0"}, 0, "16:9", 1},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"plan", "--reel", demoReel()};
        args.insert(args.end(), c.options.begin(), c.options.end());
        Outcome run = lumo(args);
        ASSERT_EQ(run.code, 0) << run.err;
        EXPECT_EQ(planFromJson(Json::parse(run.out)), reel.cut(c.seconds, c.ratio, c.rhythm));
    }
}

TEST_F(PlanCli, UsageErrorsExitTwoAndHelpExitsZero) {
    // No test writes p.json, so the replace rows expect the arguments to be refused, with exit 2,
    // without a readable plan.
    const std::vector<std::vector<std::string>> usage{
        {"plan", "--reel", demoReel(), "--ratio", "4:3"},
        {"plan", "--reel", demoReel(), "--rhythm", "3"},
        {"plan", "--reel", demoReel(), "--rhythm", "fast"},
        {"plan", "--reel", demoReel(), "--length", "15.5"},
        {"plan", "--reel", demoReel(), "--length"},
        {"plan", "--reel", demoReel(), "--frobnicate"},
        {"plan"},
        {"plan", "--reel", demoReel(), "clip.mov"},
        {"replace", "--reel", demoReel(), "--plan", "p.json"},
        {"replace", "--reel", demoReel(), "--plan", "p.json", "--shot", "one"},
    };
    for (const auto& args : usage) {
        Outcome run = lumo(args);
        EXPECT_EQ(run.code, 2) << args.back();
        // The first argument is the verb, so the usage shown must belong to the command that was
        // called.
        EXPECT_NE(run.err.find("usage: lumo " + args[0]), std::string::npos) << args.back();
        EXPECT_TRUE(run.out.empty());
    }
    for (std::string verb : {"plan", "replace"}) {
        Outcome run = lumo({verb, "--help"});
        EXPECT_EQ(run.code, 0);
        // rfind with position 0 matches only at the very start, so this is a prefix check. Help
        // goes to standard output, whereas the usage after an error goes to standard error.
        EXPECT_EQ(run.out.rfind("usage: lumo " + verb, 0), 0u) << run.out;
    }
}

TEST_F(PlanCli, AMisspelledRatioIsRefusedNamingTheRatiosThereAre) {
    for (const std::string ratio : {"4:3", "16:09", "9:16 ", "9\xEF\xBC\x9A16", "16/9"}) {
        Outcome run = lumo({"plan", "--reel", demoReel(), "--ratio", ratio});
        EXPECT_EQ(run.code, 2) << ratio;
        // The message must open standard error and repeat the rejected value unchanged between
        // quotes, which makes a trailing space visible.
        EXPECT_EQ(run.err.rfind("lumo plan: --ratio takes 16:9 or 9:16, not \"" + ratio + "\"\n", 0),
                  0u)
            << run.err;
        EXPECT_TRUE(run.out.empty());
    }
}

TEST_F(PlanCli, FailuresPrintTheSentenceLastAndExitOne) {
    std::string missing = (directory_ / "missing.json").string();
    std::string notJson = write("not.json", "this is no json");
    std::string wrongKind = write("kind.json", R"({"sources": [{"info": []}]})");
    Reel small;
    // One 5 s video with a single moment cannot fill the 15 s asked for below. The negative length
    // and the largest int64_t, whose frame count at 30 per second would overflow, must end in the
    // same sentence.
    testing::addSource(small, testing::video(5), {testing::moment(2)});
    std::string smallReel = write("small.json", reelFileJson(small, {}).dump());
    struct Case {
        std::vector<std::string> args;
        std::string last;
    } cases[] = {
        {{"plan", "--reel", missing}, "无法读取文件 " + missing + "：No such file or directory"},
        {{"plan", "--reel", notJson}, notJson + " 不是有效的 JSON。"},
        {{"plan", "--reel", wrongKind}, "数据格式错误：reel.sources[0].info 应为对象。"},
        {{"plan", "--reel", smallReel, "--length", "15"},
         "可用片段不足。请缩短成片时长或再加一些视频、照片。"},
        {{"plan", "--reel", smallReel, "--length", "-3"},
         "可用片段不足。请缩短成片时长或再加一些视频、照片。"},
        {{"plan", "--reel", smallReel, "--length", "9223372036854775807"},
         "可用片段不足。请缩短成片时长或再加一些视频、照片。"},
    };
    for (const Case& c : cases) {
        Outcome run = lumo(c.args);
        EXPECT_EQ(run.code, 1) << c.last;
        // Only the last line is compared, so other output may come before it.
        EXPECT_EQ(run.lastErrorLine(), c.last);
        EXPECT_TRUE(run.out.empty());
    }
}

TEST_F(PlanCli, ReplacesOneShot) {
    Outcome cut = lumo({"plan", "--reel", demoReel(), "--length", "20"});
    ASSERT_EQ(cut.code, 0) << cut.err;
    Plan plan = planFromJson(Json::parse(cut.out));
    // Shot 1 is edited and replaced below, so the plan needs at least two shots.
    ASSERT_GE(plan.shots.size(), 2u);
    // A caption the cut did not write shows whether the replacement carries it over.
    plan.shots[1].caption = "午后的海";
    std::string planPath = write("plan.json", toJson(plan).dump());

    Outcome run = lumo({"replace", "--reel", demoReel(), "--plan", planPath, "--shot", "1"});
    ASSERT_EQ(run.code, 0) << run.err;
    Plan replaced = planFromJson(Json::parse(run.out));
    Reel reel = readReelFile(demoReel()).reel;
    EXPECT_EQ(replaced, replaceShot(reel, plan, 1));
    EXPECT_EQ(replaced.shots[1].caption, "午后的海");
    // The captions are equal, as just checked, so the difference must lie in another field of the
    // shot.
    EXPECT_NE(replaced.shots[1], plan.shots[1]);

    // Shots count from 0, so the number of shots is the first index past the end.
    const std::string outside =
        shotOutsidePlan(std::to_string(plan.shots.size()), plan.shots.size());
    struct Case {
        std::string shot;
        std::string last;
    } cases[] = {
        {std::to_string(plan.shots.size()), outside},
        {"-1", shotOutsidePlan("-1", plan.shots.size())},
    };
    for (const Case& c : cases) {
        Outcome bad = lumo({"replace", "--reel", demoReel(), "--plan", planPath, "--shot", c.shot});
        EXPECT_EQ(bad.code, 1);
        EXPECT_EQ(bad.lastErrorLine(), c.last);
    }

    // A plan file that is not a plan.
    std::string brokenPlan =
        write("broken-plan.json", R"({"ratio": "16:9", "shots": [{"asset": "0"}]})");
    // Shot 0 exists in this file but has only an asset, so the error must name the first missing
    // field and not the shot number.
    Outcome broken = lumo({"replace", "--reel", demoReel(), "--plan", brokenPlan, "--shot", "0"});
    EXPECT_EQ(broken.code, 1);
    EXPECT_EQ(broken.lastErrorLine(), "数据格式错误：plan.shots[0] 缺少 \"start\"。");
}

TEST_F(PlanCli, ReplaceWithoutOtherFootageFails) {
    Reel reel;
    // The reel's only source is one photo, which leaves nothing to swap in for the shot.
    testing::addSource(reel, testing::photo(), {testing::moment(0)});
    std::string reelPath = write("photo.json", reelFileJson(reel, {"a.png"}).dump());
    std::string planPath = write("photo-plan.json", toJson(reel.cut(6, "16:9", 1)).dump());
    Outcome run = lumo({"replace", "--reel", reelPath, "--plan", planPath, "--shot", "0"});
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.lastErrorLine(), "找不到同样时长的备用片段。请添加新素材再试。");
}

TEST_F(PlanCli, IndexesMediaFilesGivenInsteadOfAReel) {
    fs::path clip = directory_ / "clip.mp4";
    fs::path picture = directory_ / "picture.png";
    // Makes a 6 s clip at 30 fps with a tone, and a one-frame picture. The && runs the second
    // command only if the first succeeded, so one exit status covers both.
    std::string make =
        "ffmpeg -loglevel error -y -f lavfi -i testsrc2=size=320x240:rate=30:duration=6 "
        "-f lavfi -i sine=frequency=440:duration=6 -c:v libx264 -pix_fmt yuv420p -c:a aac "
        "-shortest " +
        quoted(clip.string()) +
        " && ffmpeg -loglevel error -y -f lavfi -i testsrc=size=320x240 -frames:v 1 " +
        quoted(picture.string());
    ASSERT_EQ(std::system(make.c_str()), 0);

    Outcome run = lumo({"plan", clip.string(), picture.string(), "--length", "8", "--rhythm", "2"});
    ASSERT_EQ(run.code, 0) << run.err;
    // All of standard error is compared, so anything beyond one progress line per file fails the
    // test.
    EXPECT_EQ(run.err, "分析素材  1 / 2\n分析素材  2 / 2\n");
    Plan plan = planFromJson(Json::parse(run.out));
    // 8 s at 30 frames per second.
    EXPECT_EQ(totalFrames(plan), 240);

    // The same cut as from the reel file that indexing the same files writes.
    std::string reelPath = (directory_ / "media-reel.json").string();
    Outcome index = lumo({"index", clip.string(), picture.string(), "-o", reelPath});
    ASSERT_EQ(index.code, 0) << index.err;
    Outcome fromReel = lumo({"plan", "--reel", reelPath, "--length", "8", "--rhythm", "2"});
    ASSERT_EQ(fromReel.code, 0) << fromReel.err;
    // The parsed plans are compared, so differences in JSON layout would not matter.
    EXPECT_EQ(planFromJson(Json::parse(fromReel.out)), plan);

    // A file that cannot be opened fails before anything is analysed.
    Outcome missing = lumo({"plan", picture.string(), (directory_ / "none.mov").string()});
    EXPECT_EQ(missing.code, 1);
    EXPECT_TRUE(missing.out.empty());
    // The readable picture is given first, so opening and analysing file by file would already
    // have printed its progress line before reaching none.mov.
    EXPECT_EQ(missing.err.find("分析素材"), std::string::npos);
    EXPECT_FALSE(missing.lastErrorLine().empty());
}

}  // namespace
}  // namespace lumo
