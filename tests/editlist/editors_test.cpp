// What the editors need beyond the plan's shots: the music on its own track in every form, the
// clips' gain under it, camera timecode as the origin of source times, reel names readers do not
// reserve, whole source frames in OpenTimelineIO (or the rounding said), names without line
// breaks, Shotcut's own project form and Kdenlive's document form (bin clips and ids).

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "editlist/editlist.h"
#include "editlist/otio_reader.h"
#include "records/json.h"
#include "support/fixtures.h"

namespace lumo {
namespace {

namespace fs = std::filesystem;
using testing::runOrThrow;
using testing::TempDir;
using namespace test;

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Sources whose names and timecodes matter, and a song:
//  0 "bl.mp4"        24 fps, 10 s, tone, timecode 10:00:00:05 (5 frames at 24 fps)
//  1 "ax\u2028b.mov"  30 fps, 10 s, tone, timecode 00:59:00:00 (a line separator in its name,
//                    which XML carries; it reduces to the reel AXB)
//  2 "AX.mp4"        30 fps, 10 s, no sound, no timecode
//  3 "song.mp3"      the music, 40 s
struct Fixtures {
    TempDir dir;
    std::vector<std::string> files;
    std::map<std::string, Source> sources;
    std::string song;

    Fixtures() {
        auto ffmpeg = [](std::vector<std::string> args) {
            std::vector<std::string> argv = {"ffmpeg", "-v", "error", "-y"};
            argv.insert(argv.end(), args.begin(), args.end());
            runOrThrow(argv);
        };
        files = {dir.file("bl.mp4"), dir.file("ax\xE2\x80\xA8" "b.mov"), dir.file("AX.mp4")};
        ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=320x180:r=24:d=10", "-f", "lavfi", "-i",
                "sine=f=440:d=10", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt",
                "yuv420p", "-ac", "2", "-c:a", "aac", "-shortest", "-timecode", "10:00:00:05",
                files[0]});
        ffmpeg({"-f", "lavfi", "-i", "testsrc=s=320x180:r=30:d=10", "-f", "lavfi", "-i",
                "sine=f=660:d=10", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt",
                "yuv420p", "-ac", "2", "-c:a", "aac", "-shortest", "-timecode", "00:59:00:00",
                files[1]});
        ffmpeg({"-f", "lavfi", "-i", "mandelbrot=s=320x180:r=30,trim=duration=10", "-c:v",
                "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", files[2]});
        song = dir.file("song.mp3");
        ffmpeg({"-f", "lavfi", "-i", "sine=f=220:d=40", "-ac", "2", "-c:a", "libmp3lame", song});
        for (size_t i = 0; i < files.size(); ++i) {
            sources.emplace(std::to_string(i), Source(files[i]));
        }
    }
};

const Fixtures& fixtures() {
    static const Fixtures f;
    return f;
}

// A beat cut's plan: starts and lengths that are no whole number of 24 fps frames.
Plan beatPlan(std::optional<PlanMusic> music = PlanMusic{1.234, Mix::balanced}) {
    Plan plan{"16:9",
              {Shot{"0", 31, 100, 0.5, 0.5, 0.5, ""}, Shot{"1", 30, 121, 0.5, 0.5, 1.0, "你好"},
               Shot{"2", 0, 89, 0.5, 0.5, 1.0, ""}, Shot{"0", 150, 140, 0.5, 0.5, 1.0, ""}}};
    plan.music = music;
    return plan;
}

std::string written(const Plan& plan, EditListFormat format, const TempDir& dir,
                    const std::string& music) {
    static int count = 0;
    const std::string path = dir.file("edit" + std::to_string(++count) + editListExtension(format));
    writeEditList(plan, fixtures().sources, format, path, "片名\n第二行", {}, music);
    return slurp(path);
}

TEST(Names, EveryLineBreakAndControlCharacterBecomesASpace) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"plain 名字.mp4", "plain 名字.mp4"},
        {"a\nb\rc", "a b c"},
        {"a\vb\fc\td", "a b c d"},
        {"a\x1F" "b\x7F" "c", "a b c"},
        {"a\xC2\x85" "b", "a b"},             // NEL
        {"a\xC2\x9F" "b\xC2\xA0" "c", "a b\xC2\xA0" "c"},  // C1 goes, no-break space stays
        {"a\xE2\x80\xA8" "b\xE2\x80\xA9" "c", "a b c"},    // line and paragraph separators
        {"a\xE2\x80\xA7" "b", "a\xE2\x80\xA7" "b"},        // a hyphenation point is no break
        {"a\x85" "b", "a\xEF\xBF\xBD" "b"},                // a stray byte is no NEL
    };
    for (const auto& c : cases) EXPECT_EQ(plainName(c.in), c.out) << c.in;
}

TEST(Timecode, NamesTheFrameAtItsOwnRate) {
    const struct {
        const char* text;
        double fps;
        std::optional<int64_t> frame;
    } cases[] = {
        {"00:00:00:00", 24, 0},
        {"10:00:00:05", 24, 10 * 3600 * 24 + 5},
        {"01:00:00:00", 30000.0 / 1001, 108000},
        {"00:01:00;02", 30000.0 / 1001, 1800},   // drop-frame: ;00 and ;01 are skipped
        {"00:10:00;00", 30000.0 / 1001, 17982},  // every tenth minute keeps them
        {"00:00:01:24", 24, std::nullopt},       // no frame 24 at 24 fps
        {"00:60:00:00", 25, std::nullopt},
        {"bogus", 25, std::nullopt},
        {"00:00:00:00 ", 25, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(timecodeFrames(c.text, c.fps), c.frame) << c.text;
}

TEST(Reels, NeverReservedStillUniqueAndShort) {
    const Edit edit = describeEdit(beatPlan(), fixtures().sources, "x", {}, fixtures().song);
    std::set<std::string> seen;
    for (const auto& [asset, reel] : edit.reels) {
        EXPECT_TRUE(std::regex_match(reel, std::regex("[A-Z0-9]{1,8}"))) << reel;
        for (const char* reserved : {"BL", "BLK", "BLACK", "AX", "AUX"}) EXPECT_NE(reel, reserved);
        EXPECT_TRUE(seen.insert(reel).second) << reel;
    }
    ASSERT_TRUE(edit.music);
    EXPECT_TRUE(seen.insert(edit.music->reel).second);
    EXPECT_EQ(edit.reels.at("0"), "BL2");
    EXPECT_EQ(edit.reels.at("2"), "AX2");
}

TEST(Otio, WholeSourceFramesFromTheTimecode_TheMusicOnItsOwnTrack) {
    const Fixtures& f = fixtures();
    TempDir dir;
    const Plan plan = beatPlan();
    const OtioTimeline timeline = readOtio(written(plan, EditListFormat::otio, dir, f.song));
    EXPECT_EQ(timeline.name, "片名 第二行");
    ASSERT_EQ(timeline.tracks.size(), 3u);
    const OtioTrack& video = timeline.tracks[0];
    ASSERT_EQ(video.items.size(), plan.shots.size());
    int64_t at = 0;
    for (size_t i = 0; i < plan.shots.size(); ++i) {
        SCOPED_TRACE("shot " + std::to_string(i));
        const Shot& shot = plan.shots[i];
        const OtioItem& clip = video.items[i];
        const double rate = clip.range.start.rate;
        EXPECT_EQ(rate, f.sources.at(shot.asset).info().fps);
        // Whole frames, each end within half a frame of the plan's.
        EXPECT_EQ(clip.range.start.value, std::round(clip.range.start.value));
        EXPECT_EQ(clip.range.duration.value, std::round(clip.range.duration.value));
        const double origin = clip.available.start.value;
        EXPECT_NEAR(clip.range.start.value - origin, shot.start * rate / 30, 0.5);
        EXPECT_NEAR(clip.range.duration.value, shot.frames * rate / 30, 1.0);
        const bool exact = std::abs(shot.start * rate / 30 - std::round(shot.start * rate / 30)) <
                               1e-9 &&
                           std::abs(shot.frames * rate / 30 - std::round(shot.frames * rate / 30)) <
                               1e-9 &&
                           std::abs(at * rate / 30 - std::round(at * rate / 30)) < 1e-9;
        EXPECT_EQ(clip.metadata["lumo"].contains("rounding"), !exact);
        // The clips' sound under the music at the mix's level.
        EXPECT_DOUBLE_EQ(clip.metadata["lumo"]["level"].get<double>(), shot.gain * 0.35);
        EXPECT_EQ(clip.name.find("\xE2\x80\xA8"), std::string::npos);
        at += shot.frames;
    }
    // The start timecodes: 10:00:00:05 at 24 fps, 00:59:00:00 at 30 fps, none.
    EXPECT_EQ(video.items[0].available.start.value, 10 * 3600 * 24 + 5);
    EXPECT_EQ(video.items[0].range.start.value, 10 * 3600 * 24 + 5 + 25);  // 31 × 24 / 30 = 24.8
    EXPECT_EQ(video.items[1].available.start.value, 59 * 60 * 30);
    EXPECT_EQ(video.items[2].available.start.value, 0);
    // Together the clips last exactly the movie at every rate.
    double seconds = 0;
    for (const OtioItem& clip : video.items) seconds += clip.range.duration.value / clip.range.duration.rate;
    EXPECT_NEAR(seconds, 450 / 30.0, 1.0 / 48);

    const OtioTrack& music = timeline.tracks[2];
    EXPECT_EQ(music.kind, "Audio");
    ASSERT_EQ(music.items.size(), 1u);
    EXPECT_EQ(pathOfFileUrl(music.items[0].url), fs::absolute(f.song).string());
    EXPECT_EQ(music.items[0].range.start.value, std::round(1.234 * 48000));
    EXPECT_EQ(music.items[0].range.duration.value, 450 / 30 * 48000);

    // Without music: two tracks, the clips at their own gain.
    const OtioTimeline plain = readOtio(written(beatPlan(std::nullopt), EditListFormat::otio, dir, ""));
    ASSERT_EQ(plain.tracks.size(), 2u);
    EXPECT_DOUBLE_EQ(plain.tracks[0].items[0].metadata["lumo"]["level"].get<double>(), 0.5);
}

TEST(Edl, SourceTimecodesFromTheCamera_TheMusicOnChannels3And4) {
    const Fixtures& f = fixtures();
    TempDir dir;
    const std::string text = written(beatPlan(), EditListFormat::edl, dir, f.song);
    for (unsigned char c : text) {
        EXPECT_TRUE(c == '\n' || c >= 0x20) << "control character " << int(c);
    }
    EXPECT_EQ(text.find("\xE2\x80\xA8"), std::string::npos);
    EXPECT_EQ(text.find("\xC2\x85"), std::string::npos);
    const std::regex event(
        R"((\d{3})  ([A-Z0-9 ]{8}) (V    |AA/V |NONE ) C        (\S{11}) (\S{11}) (\S{11}) (\S{11}))");
    std::vector<std::smatch> events;
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::vector<std::vector<std::string>> fields;
    for (size_t i = 0; i < lines.size(); ++i) {
        std::smatch m;
        if (std::regex_match(lines[i], m, event)) {
            fields.push_back({m[2], m[3], m[4], m[5], m[6], m[7]});
            if (std::string(m[3]) == "NONE ") {
                ASSERT_LT(i + 1, lines.size());
                EXPECT_EQ(lines[i + 1], "AUD  3    4");
            }
        }
    }
    ASSERT_EQ(fields.size(), 5u);
    // 10:00:00:05 at 24 fps: its fifth frame lies 6.25 frames of 30 on, taken as 6.
    EXPECT_EQ(fields[0][2], "10:00:01:07");  // + 31 frames
    EXPECT_NE(text.find("LUMO ROUNDING: SOURCE TIMECODE 10:00:00:05 AT 24 FPS TAKEN AS 10:00:00:06"),
              std::string::npos);
    EXPECT_EQ(fields[1][2], "00:59:01:00");
    EXPECT_EQ(fields[2][2], "00:00:00:00");
    // The music from 1.234 s (frame 37) for the whole movie, from the record start.
    EXPECT_EQ(fields[4][1], "NONE ");
    EXPECT_EQ(fields[4][2], "00:00:01:07");
    EXPECT_EQ(fields[4][3], "00:00:16:07");
    EXPECT_EQ(fields[4][4], "01:00:00:00");
    EXPECT_EQ(fields[4][5], "01:00:15:00");
    EXPECT_NE(text.find("* FROM CLIP NAME: song.mp3"), std::string::npos);
    // The clips' sound at the mix's 35 % (times the first shot's own 0.5).
    EXPECT_NE(text.find("* AUDIO LEVEL AT 01:00:00:00 IS -15.14 DB  (REEL BL2 A1)"),
              std::string::npos);
}

// `name="VALUE"` of each `<property>` inside the element starting at `from`.
std::map<std::string, std::string> properties(const std::string& xml, size_t from, size_t to) {
    std::map<std::string, std::string> out;
    const std::regex property(R"re(<property name="([^"]+)">([^<]*)</property>)re");
    const std::string part = xml.substr(from, to - from);
    for (auto it = std::sregex_iterator(part.begin(), part.end(), property);
         it != std::sregex_iterator(); ++it) {
        out.emplace((*it)[1], (*it)[2]);
    }
    return out;
}

TEST(Mlt, ShotcutsOwnForm_BackgroundFiltersAndMusic) {
    const Fixtures& f = fixtures();
    TempDir dir;
    const std::string xml = written(beatPlan(), EditListFormat::mlt, dir, f.song);
    // Track 0 is a black background as long as the movie.
    const size_t tractor = xml.find("<tractor id=\"main\"");
    ASSERT_NE(tractor, std::string::npos);
    const std::regex track(R"re(<track producer="([^"]+)"( hide="video")?/>)re");
    std::vector<std::string> tracks;
    for (auto it = std::sregex_iterator(xml.begin() + tractor, xml.end(), track);
         it != std::sregex_iterator(); ++it) {
        tracks.push_back((*it)[1]);
    }
    ASSERT_EQ(tracks.size(), 3u);
    EXPECT_EQ(tracks[0], "background");
    EXPECT_NE(xml.find("<entry producer=\"black\" in=\"0\" out=\"449\"/>"), std::string::npos);
    // Every filter is one of Shotcut's own, annotated so that its Filters panel lists it.
    const std::regex filter(R"re(<filter id="[^"]+">)re");
    int filters = 0;
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), filter);
         it != std::sregex_iterator(); ++it, ++filters) {
        const size_t from = static_cast<size_t>(it->position());
        const auto p = properties(xml, from, xml.find("</filter>", from));
        const std::string service = p.at("mlt_service");
        const std::string annotation = p.count("shotcut:filter") ? p.at("shotcut:filter") : "";
        const std::map<std::string, std::string> shotcut = {
            {"crop", "crop"}, {"volume", "volume"}, {"dynamictext", "dynamicText"}};
        ASSERT_TRUE(shotcut.count(service)) << service;
        EXPECT_EQ(annotation, shotcut.at(service));
    }
    EXPECT_EQ(filters, 4 + 4 + 1);  // a crop and a volume per shot (all under music), a caption
    // The music on its own audio track, from its start, for the movie.
    EXPECT_NE(xml.find("<entry producer=\"music\" in=\"37\" out=\"486\"/>"), std::string::npos);
    EXPECT_NE(xml.find("<property name=\"shotcut:audio\">1</property>"), std::string::npos);
    // The shots' gain at the mix's 35 %.
    EXPECT_NE(xml.find("<property name=\"level\">-15.1392</property>"), std::string::npos);
    EXPECT_NE(xml.find("<property name=\"shotcut:caption\">ax b.mov</property>"),
              std::string::npos);
}

TEST(Kdenlive, EveryTimelineClipHasItsBinClip) {
    const Fixtures& f = fixtures();
    TempDir dir;
    const Plan plan = beatPlan();
    const std::string xml = written(plan, EditListFormat::kdenlive, dir, f.song);
    // The producers and their bin ids.
    std::map<std::string, std::map<std::string, std::string>> producers;
    const std::regex producer(R"re(<producer id="([^"]+)"[^>]*>)re");
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), producer);
         it != std::sregex_iterator(); ++it) {
        const size_t from = static_cast<size_t>(it->position());
        producers[(*it)[1]] = properties(xml, from, xml.find("</producer>", from));
    }
    // The bin: every source, the music and the caption's title, each with its own id.
    const size_t bin = xml.find("<playlist id=\"main_bin\">");
    ASSERT_NE(bin, std::string::npos);
    const std::string binText = xml.substr(bin, xml.find("</playlist>", bin) - bin);
    const std::regex entry(R"re(<entry producer="([^"]+)")re");
    std::set<std::string> binIds;
    std::set<std::string> binResources;
    for (auto it = std::sregex_iterator(binText.begin(), binText.end(), entry);
         it != std::sregex_iterator(); ++it) {
        const auto& p = producers.at((*it)[1]);
        EXPECT_TRUE(binIds.insert(p.at("kdenlive:id")).second) << "id used twice";
        binResources.insert(p.count("resource") ? p.at("resource") : "");
        if (p.at("mlt_service") == "kdenlivetitle") {
            EXPECT_NE(p.at("xmldata").find("你好"), std::string::npos);
        }
    }
    EXPECT_EQ(binIds.size(), 3u + 1 + 1);
    for (const std::string& file : f.files) EXPECT_TRUE(binResources.count(fs::absolute(file).string()));
    EXPECT_TRUE(binResources.count(fs::absolute(f.song).string()));
    // Every clip on the timeline names a bin clip by the id its producer carries.
    const std::regex clip(R"re(<entry producer="([^"]+)" in="(\d+)" out="(\d+)">\s*<property name="kdenlive:id">(\d+)</property>)re");
    int clips = 0;
    const size_t after = bin + binText.size();
    for (auto it = std::sregex_iterator(xml.begin() + static_cast<long>(after), xml.end(), clip);
         it != std::sregex_iterator(); ++it, ++clips) {
        const std::string id = (*it)[4];
        EXPECT_TRUE(binIds.count(id)) << (*it)[1];
        EXPECT_EQ(producers.at((*it)[1]).at("kdenlive:id"), id);
    }
    // Four shots on V1, three with sound on A1, one title on V2, the music on A2.
    EXPECT_EQ(clips, 4 + 3 + 1 + 1);
    EXPECT_NE(xml.find("<property name=\"kdenlive_id\">crop</property>"), std::string::npos);
    EXPECT_NE(xml.find("<property name=\"kdenlive_id\">volume</property>"), std::string::npos);
    EXPECT_NE(xml.find("<property name=\"kdenlive:docproperties.version\">1.04</property>"),
              std::string::npos);
    // melt plays it for the movie's length (the titles need a display: the bench renders them).
    Plan untitled = plan;
    for (Shot& shot : untitled.shots) shot.caption.clear();
    const std::string project = dir.file("play.kdenlive");
    writeEditList(untitled, f.sources, EditListFormat::kdenlive, project, "play", {}, f.song);
    const std::string movie = dir.file("play.mp4");
    runOrThrow({"melt", "-quiet", project, "-consumer", "avformat:" + movie, "vcodec=libx264",
                "preset=ultrafast", "acodec=aac", "real_time=-2"});
    const std::string frames = runOrThrow({"ffprobe", "-v", "error", "-count_frames", "-select_streams",
                                           "v", "-show_entries", "stream=nb_read_frames", "-of",
                                           "csv=p=0", movie});
    EXPECT_EQ(std::stoi(frames), 450);
}

TEST(Cli, MusicGoesWithAPlanCutToMusic) {
    const Fixtures& f = fixtures();
    TempDir dir;
    const std::string plain = dir.file("plain.json");
    {
        std::ofstream out(plain);
        out << toJson(beatPlan(std::nullopt)).dump();
    }
    const std::string cut = dir.file("cut.json");
    {
        std::ofstream out(cut);
        out << toJson(beatPlan()).dump();
    }
    auto run = [&](std::vector<std::string> args) {
        std::vector<std::string> argv = {LUMO_CLI, "edit-list"};
        argv.insert(argv.end(), args.begin(), args.end());
        return testing::run(argv);
    };
    const auto refused = run({"--plan", plain, "--music", f.song, "-o", dir.file("a.edl"),
                              f.files[0], f.files[1], f.files[2]});
    EXPECT_EQ(refused.status, 2) << refused.err;
    EXPECT_FALSE(fs::exists(dir.file("a.edl")));
    const auto made = run({"--plan", cut, "--music", f.song, "-o", dir.file("b.kdenlive"),
                           f.files[0], f.files[1], f.files[2]});
    EXPECT_EQ(made.status, 0) << made.err;
    EXPECT_NE(slurp(dir.file("b.kdenlive")).find("song.mp3"), std::string::npos);
}

}  // namespace
}  // namespace lumo
