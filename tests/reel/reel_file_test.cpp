/*
 * Checks that a reel survives being written as JSON and read back, and that bad input is refused
 * with a message naming the exact place. Reels go through reelFileJson() to text and return
 * through readReelFile(), or through reelFileFromJson() where no file on disk is needed. The
 * refusals are tables of JSON text and expected sentence, covering first the shape of the data and
 * then the range of its values. Files that cannot be read or parsed must be reported by path.
 */
#include "common/failure.h"
#include "reel/reel_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "reel_fixtures.h"

namespace lumo {
namespace {

namespace fs = std::filesystem;
using testing::addSource;
using testing::moment;
using testing::photo;
using testing::video;

using testing::failureOf;

// The directory is made and removed around each test, so no file carries over from one test to the
// next, although all tests of a process use the same path.
class ReelFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        directory_ = fs::temp_directory_path() / ("lumo-reel-file-" + std::to_string(::getpid()));
        fs::create_directories(directory_);
    }
    void TearDown() override { fs::remove_all(directory_); }

    // The stream closes at the end of its statement, so the contents are complete on disk before
    // the returned path is read.
    std::string write(const std::string& name, const std::string& text) {
        fs::path path = directory_ / name;
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }

    fs::path directory_;
};

// The fixed seed makes each call return an equal reel, so a test may call this again instead of
// sharing one. The sources are an analysed video, a photo with one moment and a video without
// analysis.
Reel sampleReel() {
    std::mt19937 random(3);
    Reel reel;
    addSource(reel, video(12.5), testing::sampled(12.5, 1, random));
    addSource(reel, photo(), {moment(0, 77)});
    // A source that was never analysed: no points entry.
    reel.order.push_back("2");
    // Keys continue the numbering of the sources added above, "0" and "1". The key must be in both
    // order and infos, because writing fails for a key that has no info.
    reel.infos["2"] = video(4);
    return reel;
}

// A source without analysis has to stay distinct from one analysed with no result: its "points"
// key is left out of the JSON, and after reading the map has no entry for it, rather than an empty
// list.
TEST_F(ReelFileTest, WritesAndReadsBackTheSameReel) {
    Reel reel = sampleReel();
    std::vector<std::string> files{"/clips/海边.mov", "/photos/a.heic", "/clips/b.mp4"};
    Json json = reelFileJson(reel, files);
    EXPECT_EQ(json["sources"].size(), 3u);
    EXPECT_FALSE(json["sources"][2].contains("points"));
    EXPECT_EQ(json["sources"][1]["points"][0], toJson(reel.points["1"][0]));

    ReelFile read = readReelFile(write("reel.json", json.dump(2)));
    EXPECT_EQ(read.files, files);
    EXPECT_EQ(read.reel.order, reel.order);
    EXPECT_EQ(read.reel.infos, reel.infos);
    EXPECT_EQ(read.reel.points, reel.points);
    EXPECT_EQ(read.reel.points.count("2"), 0u);
    // The file carries infos and points but does not restore sources, and the cut below gives the
    // same plan without them.
    EXPECT_TRUE(read.reel.sources.empty());
    // The same cut from the file as from the reel it was written from.
    EXPECT_EQ(read.reel.cut(15, "16:9", 2), reel.cut(15, "16:9", 2));
}

// An empty list of files is left out of the JSON instead of being written as an empty array.
// Reading accepts that, ignores keys it does not know and takes an empty "sources" as an empty
// reel.
TEST_F(ReelFileTest, FilesAreOptional) {
    Json json = reelFileJson(sampleReel(), {});
    EXPECT_FALSE(json.contains("files"));
    ReelFile read = reelFileFromJson(json);
    EXPECT_TRUE(read.files.empty());
    EXPECT_EQ(read.reel.order.size(), 3u);

    ReelFile empty = reelFileFromJson(Json::parse(R"({"sources": [], "extra": 1})"));
    EXPECT_TRUE(empty.reel.order.empty());
}

// The key "3" is in the order but has no info, so there is nothing to write for it. Failing here
// avoids a file with a gap in its sources.
TEST_F(ReelFileTest, WritingAKeyWithoutInfoFails) {
    Reel reel = sampleReel();
    reel.order.push_back("3");
    EXPECT_THROW(reelFileJson(reel, {}), Failure);
}

// A missing key, a null and a wrong type each get their own sentence, with the path down to the
// array index. Numbers are not converted: a width of 1.5 and a signature entry of "2" are both
// refused as not being integers.
TEST_F(ReelFileTest, StrictReadingNamesWhatIsWrong) {
    const std::string info =
        R"({"width": 10, "height": 10, "seconds": 2, "fps": 30, "audio": true, "still": false})";
    const std::string point =
        R"({"at": 1, "label": "", "confidence": 0.5, "focusX": 0.5, "focusY": 0.5, "luma": 100, "detail": 5, "signature": [1, 2], "rms": 0})";
    // Puts the body in as the only source, which is why the expected paths below start at
    // sources[0].
    auto source = [&](const std::string& body) { return R"({"sources": [)" + body + "]}"; };
    struct Case {
        std::string json;
        std::string message;
    } cases[] = {
        {"[]", "数据格式错误：reel 应为对象。"},
        {"{}", "数据格式错误：reel 缺少 \"sources\"。"},
        {R"({"sources": {}})", "数据格式错误：reel.sources 应为数组。"},
        {R"({"sources": null})", "数据格式错误：reel.sources 不能为 null。"},
        {source("1"), "数据格式错误：reel.sources[0] 应为对象。"},
        {source("{}"), "数据格式错误：reel.sources[0] 缺少 \"info\"。"},
        {source(R"({"info": 3})"), "数据格式错误：reel.sources[0].info 应为对象。"},
        {source(R"({"info": {"width": 10}})"),
         "数据格式错误：reel.sources[0].info 缺少 \"height\"。"},
        {source(
             R"({"info": {"width": 1.5, "height": 10, "seconds": 2, "fps": 30, "audio": true, "still": false}})"),
         "数据格式错误：reel.sources[0].info.width 应为整数。"},
        {source(R"({"info": )" + info + R"(, "points": {}})"),
         "数据格式错误：reel.sources[0].points 应为数组。"},
        {source(R"({"info": )" + info + R"(, "points": null})"),
         "数据格式错误：reel.sources[0].points 不能为 null。"},
        {source(R"({"info": )" + info + R"(, "points": [)" + point + R"(, {"at": 2}]})"),
         "数据格式错误：reel.sources[0].points[1] 缺少 \"label\"。"},
        {source(
             R"({"info": )" + info +
             R"(, "points": [{"at": 1, "label": "", "confidence": 0.5, "focusX": 0.5, "focusY": 0.5, "luma": 100, "detail": 5, "signature": [1, "2"], "rms": 0}]})"),
         "数据格式错误：reel.sources[0].points[0].signature[1] 应为整数。"},
        {R"({"files": "a.mov", "sources": []})", "数据格式错误：reel.files 应为数组。"},
        {R"({"files": ["a.mov", 2], "sources": []})", "数据格式错误：reel.files[1] 应为字符串。"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(failureOf([&] { reelFileFromJson(Json::parse(c.json)); }), c.message) << c.json;
    }
    // The well-formed version of the same source reads.
    ReelFile good = reelFileFromJson(
        Json::parse(source(R"({"info": )" + info + R"(, "points": [)" + point + "]}")));
    // Sources get their keys from their position in the array, so the first is "0".
    ASSERT_EQ(good.reel.points.at("0").size(), 1u);
    EXPECT_EQ(good.reel.points.at("0")[0].signature, (std::vector<int64_t>{1, 2}));
}

// Values a render would refuse later are refused on reading, naming the place, so that
// `plan --reel` and `replace` never report a plan made from them as a success.
TEST_F(ReelFileTest, ValuesOutsideTheirRangeAreRefused) {
    // Values are spliced in as raw JSON text, so the parser sees them exactly as a case spells
    // them, such as 5.0 or -0.1.
    auto reelWith = [](const std::string& info, const std::string& focusX, const std::string& at) {
        return R"({"sources": [{"info": )" + info + R"(, "points": [{"at": )" + at +
               R"(, "label": "", "confidence": 0.5, "focusX": )" + focusX +
               R"(, "focusY": 0.5, "luma": 100, "detail": 5, "signature": [1], "rms": 0}]}]})";
    };
    // This and the photo below hide the fixture functions of the same names inside this test; here
    // they are JSON text, not Info values.
    auto video = [](const std::string& width, const std::string& seconds, const std::string& fps) {
        return R"({"width": )" + width + R"(, "height": 10, "seconds": )" + seconds +
               R"(, "fps": )" + fps + R"(, "audio": true, "still": false})";
    };
    const std::string good = video("10", "20", "30");
    const std::string photo =
        R"({"width": 10, "height": 10, "seconds": 0, "fps": 0, "audio": false, "still": true})";
    // Each case has one source, so every refusal starts with this path.
    const std::string where = "数据格式错误：reel.sources[0]";
    struct Case {
        std::string json;
        std::string message;  // empty: reads
    } cases[] = {
        {reelWith(good, "0.5", "1"), ""},
        {reelWith(good, "1", "20"), ""},
        {reelWith(photo, "0", "0"), ""},
        {reelWith(good, "5.0", "1"), where + ".points[0].focusX 应在 0 到 1 之间。"},
        {reelWith(good, "-0.1", "1"), where + ".points[0].focusX 应在 0 到 1 之间。"},
        {reelWith(video("10", "2000", "30"), "0.5", "1000"),
         where + ".info.seconds 应大于 0 且不超过 180.01。"},
        {reelWith(good, "0.5", "1000"), where + ".points[0].at 应在 0 到 20 之间（素材的时长）。"},
        {reelWith(good, "0.5", "-1"), where + ".points[0].at 应在 0 到 20 之间（素材的时长）。"},
        {reelWith(photo, "0.5", "3"), where + ".points[0].at 应在 0 到 0 之间（素材的时长）。"},
        {reelWith(video("0", "20", "30"), "0.5", "1"), where + ".info.width 应在 1 到 32768 之间。"},
        {reelWith(video("10", "0", "30"), "0.5", "0"),
         where + ".info.seconds 应大于 0 且不超过 180.01。"},
        {reelWith(video("10", "20", "-30"), "0.5", "1"), where + ".info.fps 应为非负数。"},
        {reelWith(R"({"width": 10, "height": 10, "seconds": 3, "fps": 0, "audio": false, "still": true})",
                  "0.5", "0"),
         where + ".info.seconds 应为 0（照片）。"},
    };
    // The bounds are inclusive: a focus of 0 or 1 and a moment at 20 in a 20-second video are
    // read. A photo has length 0, so its moment can only be at 0. The 2000-second case puts its
    // moment at 1000, inside that length, so only the limit on seconds can refuse it.
    for (const Case& c : cases) {
        if (c.message.empty()) {
            EXPECT_NO_THROW(reelFileFromJson(Json::parse(c.json))) << c.json;
        } else {
            EXPECT_EQ(failureOf([&] { reelFileFromJson(Json::parse(c.json)); }), c.message)
                << c.json;
        }
    }
}

// Failures to open or read end with the system's own reason after the path, while text that does
// not parse gets a sentence of its own.
TEST_F(ReelFileTest, MissingOrBrokenFilesFailWithTheirName) {
    std::string missing = (directory_ / "none.json").string();
    EXPECT_EQ(failureOf([&] { readReelFile(missing); }), "无法读取文件 " + missing + "：No such file or directory");
    EXPECT_EQ(failureOf([&] { readReelFile(directory_.string()); }),
              "无法读取文件 " + directory_.string() + "：Is a directory");
    // A FIFO is refused at once instead of waiting for a writer for ever.
    const std::string fifo = (directory_ / "fifo.json").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(failureOf([&] { readReelFile(fifo); }), "无法读取文件 " + fifo + "：Invalid argument");
    // The array is never closed, so the file reads without trouble and only the parsing fails.
    std::string broken = write("broken.json", "{\"sources\": [");
    EXPECT_EQ(failureOf([&] { readReelFile(broken); }), broken + " 不是有效的 JSON。");
}

}  // namespace
}  // namespace lumo
