// The OpenTimelineIO and CMX 3600 forms read back (our own strict readers) and checked against
// the plan; how the files are written and refused; the `lumo edit-list` verb.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "common/failure.h"
#include "editlist/editlist.h"
#include "editlist/fixtures.h"
#include "editlist/otio_reader.h"
#include "records/json.h"
#include "support/fixtures.h"

namespace lumo {
namespace {

namespace fs = std::filesystem;
using test::editFixtures;
using testing::failureOf;
using testing::TempDir;

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The movie frame each shot starts at.
std::vector<int64_t> starts(const Plan& plan) {
    std::vector<int64_t> at;
    int64_t total = 0;
    for (const Shot& shot : plan.shots) {
        at.push_back(total);
        total += shot.frames;
    }
    return at;
}

std::string written(const Plan& plan, EditListFormat format, const TempDir& dir,
                    const std::string& name = "片名 - V2") {
    const std::string path = dir.file(name + editListExtension(format));
    writeEditList(plan, editFixtures().sources, format, path, name);
    return slurp(path);
}

// --- OpenTimelineIO --------------------------------------------------------------------------

class OtioTest : public ::testing::TestWithParam<const char*> {};

TEST_P(OtioTest, EveryRangeIsThePlansInTheSourcesOwnRate) {
    const Plan plan = std::string(GetParam()) == "9:16" ? test::portraitPlan() : test::widePlan();
    const auto& f = editFixtures();
    TempDir dir;
    const test::OtioTimeline timeline = test::readOtio(written(plan, EditListFormat::otio, dir));
    EXPECT_EQ(timeline.name, "片名 - V2");
    EXPECT_EQ(timeline.metadata["lumo"]["ratio"], plan.ratio);
    EXPECT_EQ(timeline.metadata["lumo"]["frames"], 450);
    ASSERT_EQ(timeline.tracks.size(), 2u);
    const test::OtioTrack& video = timeline.tracks[0];
    const test::OtioTrack& audio = timeline.tracks[1];
    EXPECT_EQ(video.kind, "Video");
    EXPECT_EQ(audio.kind, "Audio");
    ASSERT_EQ(video.items.size(), plan.shots.size());
    ASSERT_EQ(audio.items.size(), plan.shots.size());
    const Size canvas = plan.ratio == "9:16" ? Size{1080, 1920} : Size{1920, 1080};

    double seconds = 0;
    for (size_t i = 0; i < plan.shots.size(); ++i) {
        SCOPED_TRACE("shot " + std::to_string(i));
        const Shot& shot = plan.shots[i];
        const Source& source = f.sources.at(shot.asset);
        const Info& info = source.info();
        const test::OtioItem& clip = video.items[i];
        ASSERT_EQ(clip.schema, "Clip.2");
        // The source where it lies, its Chinese name intact.
        EXPECT_EQ(test::pathOfFileUrl(clip.url), fs::absolute(source.path()).string());
        EXPECT_EQ(clip.name, fs::path(source.path()).filename().string());
        EXPECT_EQ(clip.referenceName, clip.name);

        const double rate = info.still ? 30.0 : info.fps;
        EXPECT_EQ(clip.range.start.rate, rate);
        EXPECT_EQ(clip.range.duration.rate, rate);
        EXPECT_EQ(clip.available.start.rate, rate);
        // Exact on the 30 fps clock once converted back.
        EXPECT_NEAR(clip.range.start.value / rate * 30, static_cast<double>(shot.start), 1e-9);
        EXPECT_NEAR(clip.range.duration.value / rate * 30, static_cast<double>(shot.frames), 1e-9);
        EXPECT_EQ(clip.available.start.value, 0);
        if (info.still) {
            EXPECT_TRUE(clip.referenceMetadata["lumo"]["still"].get<bool>());
            EXPECT_EQ(clip.available.duration.value, static_cast<double>(shot.frames));
        } else {
            EXPECT_FALSE(clip.referenceMetadata["lumo"]["still"].get<bool>());
            EXPECT_NEAR(clip.available.duration.value / rate, info.seconds, 1e-6);
            // The range lies inside what the source offers.
            EXPECT_LE(clip.range.start.value + clip.range.duration.value,
                      clip.available.duration.value + 1e-6);
        }
        seconds += clip.range.duration.value / rate;

        // The shot's own values and its framing, in our namespace.
        const nlohmann::json& lumo = clip.metadata["lumo"];
        EXPECT_EQ(lumo["shot"], i);
        EXPECT_EQ(lumo["asset"], shot.asset);
        EXPECT_EQ(lumo["start"], shot.start);
        EXPECT_EQ(lumo["frames"], shot.frames);
        EXPECT_EQ(lumo["focusX"], shot.focusX);
        EXPECT_EQ(lumo["focusY"], shot.focusY);
        EXPECT_EQ(lumo["gain"], shot.gain);
        EXPECT_EQ(lumo["caption"], shot.caption);
        const nlohmann::json& crop = lumo["framing"]["crop"];
        const int left = crop["left"], top = crop["top"], width = crop["width"],
                  height = crop["height"];
        // Inside the upright picture, and of the canvas's shape.
        EXPECT_GE(left, 0);
        EXPECT_GE(top, 0);
        EXPECT_LE(left + width, info.width);
        EXPECT_LE(top + height, info.height);
        EXPECT_NEAR(static_cast<double>(width) / height,
                    static_cast<double>(canvas.width) / static_cast<double>(canvas.height), 0.02);
        const double trim = lumo["framing"]["trim"];
        EXPECT_TRUE(width == info.width || std::abs(height - (info.height - 2 * trim)) <= 1)
            << "covers, never shrinks";
        if (shot.asset == "3" && plan.ratio == "9:16") {
            // The letterbox rows are never shown on the portrait canvas.
            EXPECT_GE(lumo["framing"]["trim"].get<double>(), 59.0);
            EXPECT_GE(top, 59);
            EXPECT_LE(top + height, 421);
        }

        if (shot.caption.empty()) {
            EXPECT_TRUE(clip.markers.empty());
        } else {
            ASSERT_EQ(clip.markers.size(), 1u);
            const test::OtioMarker& marker = clip.markers[0];
            EXPECT_EQ(marker.name, shot.caption);
            EXPECT_EQ(marker.comment, shot.caption);
            // Over the whole clip, in the clip's own time.
            EXPECT_EQ(marker.range.start.value, clip.range.start.value);
            EXPECT_EQ(marker.range.duration.value, clip.range.duration.value);
            EXPECT_EQ(marker.range.start.rate, rate);
        }

        // Sound where the source has it, silence of the same length where not.
        const test::OtioItem& sound = audio.items[i];
        if (info.audio) {
            ASSERT_EQ(sound.schema, "Clip.2");
            EXPECT_EQ(sound.url, clip.url);
            EXPECT_EQ(sound.range.start.value, clip.range.start.value);
            EXPECT_EQ(sound.range.duration.value, clip.range.duration.value);
            EXPECT_EQ(sound.metadata["lumo"]["gain"], shot.gain);
        } else {
            EXPECT_EQ(sound.schema, "Gap.1");
            EXPECT_EQ(sound.range.duration.rate, 30);
            EXPECT_EQ(sound.range.duration.value, static_cast<double>(shot.frames));
        }
    }
    EXPECT_NEAR(seconds, 15.0, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Ratios, OtioTest, ::testing::Values("9:16", "16:9"));

TEST(Otio, ReaderRefusesWhatTheSchemaDoesNotHold) {
    TempDir dir;
    const std::string text = written(test::portraitPlan(), EditListFormat::otio, dir);
    ASSERT_NO_THROW(test::readOtio(text));
    // The reader is strict: one field too many, or one missing, fails.
    nlohmann::json extra = nlohmann::json::parse(text);
    extra["tracks"]["children"][0]["children"][0]["surprise"] = 1;
    EXPECT_THROW(test::readOtio(extra.dump()), std::runtime_error);
    nlohmann::json missing = nlohmann::json::parse(text);
    missing["tracks"]["children"][0]["children"][0]["source_range"].erase("duration");
    EXPECT_THROW(test::readOtio(missing.dump()), std::runtime_error);
    EXPECT_THROW(test::pathOfFileUrl("file:///a b"), std::runtime_error);
}

TEST(FileUrl, PercentEncodesEverythingButThePlainCharacters) {
    const struct {
        std::string path;
        std::string url;
    } cases[] = {
        {"/tmp/a.mp4", "file:///tmp/a.mp4"},
        {"/tmp/中文 素材.mp4", "file:///tmp/%E4%B8%AD%E6%96%87%20%E7%B4%A0%E6%9D%90.mp4"},
        {"/tmp/夜景 #1&2.mov", "file:///tmp/%E5%A4%9C%E6%99%AF%20%231%262.mov"},
        {"/tmp/100%?.jpg", "file:///tmp/100%25%3F.jpg"},
        {"/tmp/x/../y_~-.png", "file:///tmp/y_~-.png"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fileUrl(c.path), c.url);
        EXPECT_EQ(test::pathOfFileUrl(c.url), fs::path(c.path).lexically_normal().string());
    }
    // A relative path is made absolute against the current folder.
    EXPECT_EQ(test::pathOfFileUrl(fileUrl("clip.mp4")), (fs::current_path() / "clip.mp4").string());
}

// --- CMX 3600 --------------------------------------------------------------------------------

struct EdlEvent {
    int number = 0;
    std::string reel;
    std::string channels;
    int64_t sourceIn = 0, sourceOut = 0, recordIn = 0, recordOut = 0;
    std::vector<std::string> comments;
};

int64_t frames(const std::string& tc) {
    std::smatch m;
    const std::regex form(R"((\d\d):(\d\d):(\d\d):(\d\d))");
    if (!std::regex_match(tc, m, form)) throw std::runtime_error("not a timecode: " + tc);
    const int64_t h = std::stoi(m[1]), mi = std::stoi(m[2]), s = std::stoi(m[3]),
                  f = std::stoi(m[4]);
    if (mi > 59 || s > 59 || f > 29) throw std::runtime_error("timecode out of range: " + tc);
    return ((h * 60 + mi) * 60 + s) * 30 + f;
}

std::string timecode(int64_t n) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d:%02d", static_cast<int>(n / 30 / 3600),
                  static_cast<int>(n / 30 / 60 % 60), static_cast<int>(n / 30 % 60),
                  static_cast<int>(n % 30));
    return text;
}

// A strict CMX 3600 reader: the title, the frame-count mode, then events and their comments.
std::vector<EdlEvent> readEdl(const std::string& text, std::string& title) {
    std::istringstream in(text);
    std::string line;
    std::getline(in, line);
    if (line.rfind("TITLE: ", 0) != 0) throw std::runtime_error("no title");
    title = line.substr(7);
    std::getline(in, line);
    if (line != "FCM: NON-DROP FRAME") throw std::runtime_error("not non-drop: " + line);
    const std::regex event(
        R"((\d{3})  ([A-Z0-9]{1,8}) +(V|AA/V) +C {8}(\S{11}) (\S{11}) (\S{11}) (\S{11}))");
    std::vector<EdlEvent> events;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        std::smatch m;
        if (std::regex_match(line, m, event)) {
            // The reel field is 8 columns wide.
            if (line.substr(5, 8).find_last_not_of(' ') + 1 != static_cast<size_t>(m[2].length()) || line[13] != ' ') {
                throw std::runtime_error("reel field not 8 wide: " + line);
            }
            events.push_back(EdlEvent{std::stoi(m[1]), m[2], m[3], frames(m[4]), frames(m[5]),
                                      frames(m[6]), frames(m[7]), {}});
        } else if (line.rfind("* ", 0) == 0 && !events.empty()) {
            events.back().comments.push_back(line.substr(2));
        } else {
            throw std::runtime_error("not an EDL line: " + line);
        }
    }
    return events;
}

TEST(Edl, EveryTimecodeIsThePlans) {
    const Plan plan = test::portraitPlan();
    const auto& f = editFixtures();
    TempDir dir;
    std::string title;
    const std::vector<EdlEvent> events = readEdl(written(plan, EditListFormat::edl, dir), title);
    EXPECT_EQ(title, "片名 - V2");
    ASSERT_EQ(events.size(), plan.shots.size());
    const std::vector<int64_t> at = starts(plan);
    std::map<std::string, std::string> reelOf;  // asset → reel
    std::set<std::string> reels;
    for (size_t i = 0; i < events.size(); ++i) {
        SCOPED_TRACE("event " + std::to_string(i + 1));
        const EdlEvent& e = events[i];
        const Shot& shot = plan.shots[i];
        const Info& info = f.sources.at(shot.asset).info();
        EXPECT_EQ(e.number, static_cast<int>(i + 1));
        EXPECT_EQ(e.sourceIn, shot.start);
        EXPECT_EQ(e.sourceOut, shot.start + shot.frames);
        EXPECT_EQ(e.recordIn, 108000 + at[i]);  // from 01:00:00:00, without gaps
        EXPECT_EQ(e.recordOut, 108000 + at[i] + shot.frames);
        EXPECT_EQ(e.channels, info.audio ? "AA/V" : "V");
        // One reel per source, unique, at most 8 characters.
        auto [known, fresh] = reelOf.emplace(shot.asset, e.reel);
        EXPECT_EQ(known->second, e.reel);
        if (fresh) {
            EXPECT_TRUE(reels.insert(e.reel).second) << e.reel << " used twice";
        }
        const std::string name = fs::path(f.files[std::stoul(shot.asset)]).filename().string();
        const std::string path = fs::absolute(f.files[std::stoul(shot.asset)]).string();
        ASSERT_GE(e.comments.size(), 3u);
        EXPECT_EQ(e.comments[0], "FROM CLIP NAME: " + name);
        EXPECT_EQ(e.comments[1], "FROM FILE: " + path);
        EXPECT_EQ(e.comments[2], "SOURCE FILE: " + path);
        const bool located = std::find(e.comments.begin(), e.comments.end(),
                                       "LOC: " + timecode(108000 + at[i]) + " YELLOW  " +
                                           shot.caption) != e.comments.end();
        EXPECT_EQ(located, !shot.caption.empty());
    }
    EXPECT_EQ(events.back().recordOut, 108000 + 450);
    EXPECT_EQ(reels.size(), 5u);
}

// --- writing ---------------------------------------------------------------------------------

TEST(Write, EveryFormatIsWrittenWhole_AndNothingElseIsLeft) {
    TempDir dir;
    for (EditListFormat format : {EditListFormat::otio, EditListFormat::mlt, EditListFormat::edl}) {
        const std::string text = written(test::portraitPlan(), format, dir);
        EXPECT_FALSE(text.empty());
        EXPECT_EQ(text.back(), '\n');
        // Every source is named by its Chinese name in every form.
        for (const std::string& file : editFixtures().files) {
            std::string name = fs::path(file).filename().string();
            if (format == EditListFormat::mlt) name = std::regex_replace(name, std::regex("&"), "&amp;");
            EXPECT_NE(text.find(name), std::string::npos) << file;
        }
    }
    EXPECT_EQ(namesIn(dir.path()),
              (std::vector<std::string>{"片名 - V2.edl", "片名 - V2.mlt", "片名 - V2.otio"}));
}

TEST(Write, AnExistingDestinationIsRefusedAndKept) {
    TempDir dir;
    const std::string path = dir.file("片名 - V2.otio");
    testing::writeFile(path, std::string("mine"));
    EXPECT_EQ(failureOf([&] {
                  writeEditList(test::portraitPlan(), editFixtures().sources, EditListFormat::otio,
                                path, "x");
              }),
              "目标文件已存在");
    EXPECT_EQ(slurp(path), "mine");
    // A dangling link is something there too.
    const std::string link = dir.file("link.edl");
    fs::create_symlink(dir.file("nowhere"), link);
    EXPECT_EQ(failureOf([&] {
                  writeEditList(test::portraitPlan(), editFixtures().sources, EditListFormat::edl,
                                link, "x");
              }),
              "目标文件已存在");
    EXPECT_FALSE(fs::exists(dir.file("nowhere")));
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"link.edl", "片名 - V2.otio"}));
}

TEST(Write, APlanRenderWouldRefuseIsRefusedAlike) {
    const struct {
        const char* what;
        Shot shot;
        const char* message;
    } cases[] = {
        {"unknown source", Shot{"9", 0, 60, 0.5, 0.5, 1, ""}, "素材不存在"},
        {"past the video's end", Shot{"1", 250, 60, 0.5, 0.5, 1, ""}, "源片长度不足"},
        {"a photo from frame 3", Shot{"4", 3, 60, 0.5, 0.5, 1, ""}, "源片长度不足"},
        {"gain above 1", Shot{"0", 0, 60, 0.5, 0.5, 1.5, ""}, "镜头参数无效"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Plan plan = test::portraitPlan();
        plan.shots.back() = c.shot;  // 60 frames like the shot it replaces
        TempDir dir;
        EXPECT_EQ(failureOf([&] {
                      writeEditList(plan, editFixtures().sources, EditListFormat::mlt,
                                    dir.file("a.mlt"), "a");
                  }),
                  c.message);
        EXPECT_TRUE(namesIn(dir.path()).empty());
    }
    Plan shortPlan = test::portraitPlan();
    shortPlan.shots.pop_back();
    EXPECT_EQ(failureOf([&] { describeEdit(shortPlan, editFixtures().sources, "a"); }),
              "片长或画幅无效");
}

TEST(Write, ANameXmlCannotCarryIsRefusedByMlt_AndTravelsEncodedElsewhere) {
    TempDir dir;
    // A control character in a file name: legal on Linux, impossible in XML 1.0.
    const std::string odd = dir.file("a\x01" "b.mp4");
    fs::copy_file(editFixtures().files[1], odd);
    const std::map<std::string, Source> sources{{"0", Source(odd)}};
    const Plan plan{"16:9", {Shot{"0", 0, 150, 0.5, 0.5, 1, ""}, Shot{"0", 150, 150, 0.5, 0.5, 1, ""},
                             Shot{"0", 0, 150, 0.5, 0.5, 1, ""}}};
    EXPECT_EQ(failureOf([&] {
                  writeEditList(plan, sources, EditListFormat::mlt, dir.file("x.mlt"), "x");
              }),
              "素材的文件名无法写入 MLT 项目");
    EXPECT_FALSE(fs::exists(dir.file("x.mlt")));
    writeEditList(plan, sources, EditListFormat::otio, dir.file("x.otio"), "x");
    const test::OtioTimeline timeline = test::readOtio(slurp(dir.file("x.otio")));
    EXPECT_NE(timeline.tracks[0].items[0].url.find("a%01b.mp4"), std::string::npos);
    EXPECT_EQ(test::pathOfFileUrl(timeline.tracks[0].items[0].url), odd);
}

// --- lumo edit-list --------------------------------------------------------------------------

struct Cli {
    int status;
    std::string out;
    std::string err;
};

Cli lumo(std::vector<std::string> args) {
    args.insert(args.begin(), LUMO_CLI);
    const testing::RunResult r = testing::run(args);
    return {r.status, r.out, r.err};
}

std::string lastLine(const std::string& text) {
    std::string trimmed = text;
    while (!trimmed.empty() && trimmed.back() == '\n') trimmed.pop_back();
    return trimmed.substr(trimmed.find_last_of('\n') + 1);
}

TEST(Cli, WritesEachFormat_RefusesAnExistingFile_AndSaysWhatItWants) {
    const auto& f = editFixtures();
    TempDir dir;
    const std::string plan = dir.file("plan.json");
    testing::writeFile(plan, toJson(test::portraitPlan()).dump());
    auto args = [&](std::vector<std::string> front) {
        front.insert(front.end(), f.files.begin(), f.files.end());
        return front;
    };
    for (const char* format : {"otio", "mlt", "edl"}) {
        const std::string out = dir.file(std::string("剪辑.") + format);
        const Cli done = lumo(args({"edit-list", "--plan", plan, "--format", format, "-o", out}));
        EXPECT_EQ(done.status, 0) << done.err;
        EXPECT_EQ(done.out, out + "\n");
        if (std::string(format) == "otio") {
            EXPECT_EQ(test::readOtio(slurp(out)).name, "剪辑");
        }
        // Again onto the file just written: refused, the file kept as it is.
        const std::string before = slurp(out);
        const Cli again = lumo(args({"edit-list", "--plan", plan, "--format", format, "-o", out}));
        EXPECT_EQ(again.status, 1);
        EXPECT_EQ(lastLine(again.err), "目标文件已存在");
        EXPECT_EQ(slurp(out), before);
    }
    // The extension names the format when --format is left out.
    const Cli inferred = lumo(args({"edit-list", "--plan", plan, "-o", dir.file("b.edl")}));
    EXPECT_EQ(inferred.status, 0) << inferred.err;
    EXPECT_EQ(slurp(dir.file("b.edl")).rfind("TITLE: b\n", 0), 0u);
    // Usage errors exit 2.
    EXPECT_EQ(lumo(args({"edit-list", "--plan", plan, "--format", "aaf", "-o", dir.file("c")}))
                  .status,
              2);
    EXPECT_EQ(lumo(args({"edit-list", "--plan", plan, "-o", dir.file("c.txt")})).status, 2);
    EXPECT_EQ(lumo({"edit-list", "--plan", plan, "-o", dir.file("d.otio")}).status, 2);
    EXPECT_EQ(lumo(args({"edit-list", "-o", dir.file("d.otio")})).status, 2);
    // A plan naming a file that was not given fails before anything is written.
    const Cli missing = lumo({"edit-list", "--plan", plan, "-o", dir.file("e.otio"), f.files[0]});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(lastLine(missing.err), "素材不存在");
    EXPECT_FALSE(fs::exists(dir.file("e.otio")));
}

}  // namespace
}  // namespace lumo
