#include <gtest/gtest.h>

#include <cstdio>
#include <stop_token>
#include <thread>

#include "fixtures.h"
#include "reel/reel.h"

namespace lumo {
namespace {

using testing::Sound;

TEST(Index, EmptyListLeavesTheReelEmpty) {
    Reel reel;
    int reports = 0;
    reel.index({}, [&](const std::string&) { ++reports; });
    EXPECT_EQ(reports, 0);
    EXPECT_TRUE(reel.order.empty());
    EXPECT_TRUE(reel.sources.empty());
    EXPECT_TRUE(reel.points.empty());
}

TEST(Index, ProgressKeysAndObservations) {
    testing::TempFolder folder;
    const std::vector<std::string> files = {
        testing::photo(folder, "a.png"),
        testing::clip(folder, "b.mp4", 2.5, Sound::Silent),
        testing::photo(folder, "c.jpg"),
    };
    Reel reel;
    std::vector<std::string> reports;
    reel.index(files, [&](const std::string& text) {
        // The reel being built is handed over only at the end.
        EXPECT_TRUE(reel.order.empty());
        reports.push_back(text);
    });
    EXPECT_EQ(reports,
              (std::vector<std::string>{"分析素材  1 / 3", "分析素材  2 / 3", "分析素材  3 / 3"}));
    EXPECT_EQ(reel.order, (std::vector<std::string>{"0", "1", "2"}));
    ASSERT_EQ(reel.points.size(), 3U);
    EXPECT_EQ(reel.points["0"].size(), 1U);
    // A photo yields one point, while 2.5 s of video yields three, since the length in seconds is
    // rounded to the nearest count with halves going up.
    EXPECT_EQ(reel.points["1"].size(), 3U);
    EXPECT_EQ(reel.points["2"].size(), 1U);
    ASSERT_EQ(reel.infos.size(), 3U);
    EXPECT_TRUE(reel.infos["0"].still);
    EXPECT_FALSE(reel.infos["1"].still);
    EXPECT_EQ(reel.sources.size(), 3U);
}

TEST(Index, TotalVideoLengthIsLimited) {
    testing::TempFolder folder;
    // One frame per second at 32x18 keeps a long clip cheap to encode. The length of 61 s matters:
    // two copies make 122 s and fit, the third brings 183 s and passes the limit of 180 s. A path
    // listed again counts again.
    const std::string minute = testing::clip(folder, "long.mp4", 61, Sound::None, "32x18", 1);
    Reel reel;
    int reports = 0;
    try {
        reel.index({minute, minute, minute}, [&](const std::string&) { ++reports; });
        FAIL() << "183 s of video were accepted";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.errorDescription(), "视频总时长请控制在 3 分钟内");
    }
    // Raised while the third was opened, before any analysis; nothing is kept.
    EXPECT_EQ(reports, 0);
    EXPECT_TRUE(reel.order.empty());
    EXPECT_TRUE(reel.sources.empty());
    EXPECT_TRUE(reel.points.empty());
}

TEST(Index, TwoNinetySecondVideosAndPhotosPass) {
    testing::TempFolder folder;
    // Two copies add up to a nominal 180 s, so the limit has to admit a total of exactly three
    // minutes. The photos between and after them add nothing to it.
    const std::string half = testing::clip(folder, "half.mp4", 90, Sound::None, "32x18", 5);
    const std::string still = testing::photo(folder, "p.png", "color=c=blue:s=32x24");
    std::vector<std::string> files = {half, still, half};
    for (int i = 0; i < 8; ++i) files.push_back(still);
    Reel reel;
    int reports = 0;
    reel.index(files, [&](const std::string&) { ++reports; });
    EXPECT_EQ(reports, 11);
    EXPECT_EQ(reel.points.size(), 11U);
    // Ninety seconds would give 90 points at one per second; the count stops at 60 per source.
    EXPECT_EQ(reel.points["0"].size(), 60U);
    // Sorted as text, "10" would come before "2", so this holds only if order follows the list and
    // not the keys.
    EXPECT_EQ(reel.order.back(), "10");  // the eleventh file
}

TEST(Index, AFailingReportEndsIndexing) {
    testing::TempFolder folder;
    const std::string still = testing::photo(folder, "p.png");
    Reel reel;
    int reports = 0;
    // An exception thrown by the report callback must leave index with its type unchanged. The
    // count of 2 below shows that the third source is not started.
    EXPECT_THROW(reel.index({still, still, still},
                            [&](const std::string&) {
                                if (++reports == 2) throw Cancelled();
                            }),
                 Cancelled);
    EXPECT_EQ(reports, 2);
    // Nothing of the failed indexing is kept: the reel is as it was before.
    EXPECT_TRUE(reel.points.empty());
    EXPECT_TRUE(reel.sources.empty());
    EXPECT_TRUE(reel.infos.empty());
    EXPECT_TRUE(reel.order.empty());
}

TEST(Index, AFailedOrCancelledIndexingKeepsTheReelThatWasThere) {
    testing::TempFolder folder;
    const std::string still = testing::photo(folder, "p.png");
    Reel reel;
    reel.index({still}, {});
    // A full copy, because the same reel object is indexed again below and must still match this
    // state.
    const Reel before = reel;
    // Cancelled while analysing the second source; then a failure at opening.
    std::stop_source stop;
    // The callback only requests the stop and returns normally, so Cancelled has to come from
    // index itself looking at the token after the last report.
    EXPECT_THROW(reel.index(
                     {still, still},
                     [&](const std::string& text) {
                         if (text == "分析素材  2 / 2") stop.request_stop();
                     },
                     {}, stop.get_token()),
                 Cancelled);
    EXPECT_EQ(reel.order, before.order);
    EXPECT_EQ(reel.points, before.points);
    EXPECT_EQ(reel.infos, before.infos);
    EXPECT_EQ(reel.sources.size(), 1U);
    EXPECT_THROW(reel.index({still, folder.file("missing.mp4")}, {}), Failure);
    EXPECT_EQ(reel.order, before.order);
    EXPECT_EQ(reel.points, before.points);
    // A successful indexing replaces it whole.
    reel.index({still, still, still}, {});
    // Appending to the old contents would give 1 + 3 = 4 entries here.
    EXPECT_EQ(reel.order.size(), 3U);
    EXPECT_EQ(reel.points.size(), 3U);
}

TEST(Index, AnUnreadableFileFailsBeforeAnalysis) {
    testing::TempFolder folder;
    const std::string still = testing::photo(folder, "p.png");
    Reel reel;
    int reports = 0;
    try {
        // The readable photo comes first on purpose: without a separate opening pass it would be
        // analysed and reported before the missing file was noticed.
        reel.index({still, folder.file("missing.mp4")}, [&](const std::string&) { ++reports; });
        FAIL() << "a missing file was accepted";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.errorDescription(), "无法读取视频轨");
    }
    EXPECT_EQ(reports, 0);
}


// Sources analysed several at once give the reel one worker gives: the same keys, facts and
// observations (times, pictures' measures, sound), and the progress texts in the files' order.
TEST(Index, ParallelIndexingGivesTheSerialReel) {
    testing::TempFolder folder;
    const std::vector<std::string> files = {
        testing::clip(folder, "a.mov", 4.2, Sound::Tone, "96x54", 25),
        testing::photo(folder, "b.jpg", "testsrc2=size=320x240"),
        testing::clip(folder, "c.mp4", 2.5, Sound::Silent, "64x36", 10),
        testing::photo(folder, "d.png"),
        testing::clip(folder, "e.mp4", 6, Sound::None, "160x90", 30),
        testing::clip(folder, "f.mov", 1.2, Sound::Tone, "48x64", 15),
    };
    Reel serial;
    std::vector<std::string> serialReports;
    serial.index(files, [&](const std::string& text) { serialReports.push_back(text); }, {}, {}, 1);
    for (size_t workers : {2U, 3U, 6U, 0U}) {
        Reel parallel;
        std::vector<std::string> reports;
        const std::thread::id caller = std::this_thread::get_id();
        parallel.index(
            files,
            [&](const std::string& text) {
                EXPECT_EQ(std::this_thread::get_id(), caller);
                reports.push_back(text);
            },
            {}, {}, workers);
        EXPECT_EQ(reports, serialReports) << workers;
        EXPECT_EQ(parallel.order, serial.order) << workers;
        EXPECT_EQ(parallel.infos, serial.infos) << workers;
        EXPECT_EQ(parallel.points, serial.points) << workers;
    }
    // The observations are real ones: every moment of every video, sound where there is some.
    EXPECT_EQ(serial.points.at("0").size(), 4U);
    EXPECT_EQ(serial.points.at("4").size(), 6U);
    EXPECT_GT(serial.points.at("0").front().rms, 0.1);
    EXPECT_EQ(serial.points.at("2").front().rms, 0);
}

// With several sources failing while being analysed at once, the failure raised is the one the
// files' order meets first, as with one worker, and the reel is left as it was.
TEST(Index, ParallelIndexingFailsWithTheFirstFailureInOrder) {
    testing::TempFolder folder;
    const std::string good = testing::clip(folder, "good.mp4", 3, Sound::None);
    // JPEGs whose header reads (they open as photos) but whose frame header names a
    // quantisation table the file does not define, so that their picture does not decode.
    std::vector<std::string> broken;
    for (const char* name : {"x.jpg", "y.jpg"}) {
        const std::string whole = testing::photo(folder, std::string("whole-") + name);
        std::FILE* in = std::fopen(whole.c_str(), "rb");
        ASSERT_NE(in, nullptr);
        std::string bytes(1 << 16, '\0');
        bytes.resize(std::fread(bytes.data(), 1, bytes.size(), in));
        std::fclose(in);
        auto byte = [&](size_t i) { return static_cast<unsigned char>(bytes.at(i)); };
        size_t at = 2;
        while (byte(at + 1) != 0xC0) at += 2 + (size_t{byte(at + 2)} << 8 | byte(at + 3));
        for (int c = 0; c < byte(at + 9); ++c) bytes.at(at + 10 + 3 * c + 2) = 3;
        const std::string path = folder.file(name);
        std::FILE* out = std::fopen(path.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), out);
        std::fclose(out);
        broken.push_back(path);
    }
    for (size_t workers : {1U, 3U}) {
        Reel reel;
        reel.index({good}, {});
        const Reel before = reel;
        try {
            reel.index({good, broken[0], good, broken[1], good}, {}, {}, {}, workers);
            FAIL() << "a photo without picture data was indexed";
        } catch (const Failure& failure) {
            EXPECT_EQ(failure.errorDescription(), kPhotoChanged) << workers;
            EXPECT_EQ(failure.file(), broken[0]) << workers;
        }
        EXPECT_EQ(reel.order, before.order);
        EXPECT_EQ(reel.points, before.points);
    }
}

}  // namespace
}  // namespace lumo
