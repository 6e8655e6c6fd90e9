/*
 * Runs Reel::index on small media files made on the spot and checks what ends up in the reel. A
 * source's key is its position in the list as decimal text, and order, sources, points and infos
 * are checked against those keys or their number. The tests fix a sequence: the whole list is
 * opened first, then one progress report is made per source as it is analysed, and the reel is
 * replaced at the end. A failure at either stage must therefore leave the earlier contents as they
 * were.
 */
#include <gtest/gtest.h>

#include <stop_token>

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

}  // namespace
}  // namespace lumo
