// Making versions on real media with real renders: the automatic cut with its progress texts and
// thumbnails, caption changes, replaced shots, the paths chosen by the action, failures, and
// cancellation at each checkpoint leaving no movie and no error behind.

#include <gtest/gtest.h>

#include <filesystem>

#include <QDir>
#include <QFileInfo>
#include <QMetaProperty>
#include <regex>

#include "harness.h"
#include "support/fixtures.h"
#include "render/text.h"
#include "source/source.h"
#include "studio/picture.h"

namespace lumo {
namespace {

using namespace studio_test;

// Four sources that can fill a 15 s cut with room for a replacement.
QStringList collection() {
    return {video("a.mp4", 8), video("b.mp4", 6), photo("p.jpg"), video("c.mp4", 20)};
}

// The texts of a render of `frames` frames: every 15 pictures.
QStringList renderTexts(int64_t frames) {
    QStringList texts{"合成影片"};
    for (int64_t done = 15; done <= frames; done += 15) {
        texts.append(QStringLiteral("合成影片  %1%").arg(done * 100 / frames));
    }
    return texts;
}

class Make : public ::testing::Test {
  protected:
    void SetUp() override {
        bench.addAndWait(collection());
        ASSERT_TRUE(bench.studio->error().isEmpty()) << bench.studio->error().toStdString();
        bench.busyTexts.clear();
    }

    Studio& studio() { return *bench.studio; }
    const Version& version(int i) { return studio().versions()[i]; }

    Bench bench;
};

TEST_F(Make, ACutIndexesPlansRendersTakesThumbnailsAndShowsTheVersion) {
    bench.makeAndWait("cut");
    ASSERT_TRUE(studio().error().isEmpty()) << studio().error().toStdString();
    ASSERT_EQ(studio().versions().size(), 1);
    const Version& made = version(0);
    EXPECT_EQ(totalFrames(made.plan()), 450);
    EXPECT_EQ(made.plan().ratio, "16:9");

    QStringList expected{"准备素材", "分析素材  1 / 4", "分析素材  2 / 4", "分析素材  3 / 4", "分析素材  4 / 4"};
    expected += renderTexts(450);
    expected += QStringList{"检查成片", ""};
    EXPECT_EQ(bench.busyTexts, expected);

    // The movie: in the working directory, named by an upper-case UUID, 15 s long.
    const QFileInfo movie(made.movie());
    EXPECT_EQ(movie.absolutePath(), QFileInfo(studio().cache()).absoluteFilePath());
    EXPECT_TRUE(std::regex_match(movie.fileName().toStdString(),
                                 std::regex("[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\\.mp4")));
    EXPECT_EQ(bench.movies(), QStringList({movie.fileName()})) << "no working file left";
    EXPECT_NEAR(Source(made.movie().toStdString()).info().seconds, 15.0, 0.05);

    // One thumbnail per shot: the middle frame of the shot in the new movie.
    ASSERT_EQ(made.thumbs().size(), static_cast<qsizetype>(made.plan().shots.size()));
    int64_t elapsed = 0;
    for (size_t i = 0; i < made.plan().shots.size(); ++i) {
        const Shot& shot = made.plan().shots[i];
        const double at = static_cast<double>(elapsed + shot.frames / 2) / 30.0;
        EXPECT_EQ(made.thumbs()[static_cast<qsizetype>(i)],
                  toQImage(still(made.movie().toStdString(), at, 360)))
            << "shot " << i;
        elapsed += shot.frames;
    }
    EXPECT_EQ(made.thumbs()[0].width(), 360);

    // Shown: version 0, shot 0, its movie in the paused player, the strip its thumbnails.
    EXPECT_EQ(studio().active(), 0);
    EXPECT_EQ(studio().selected(), 0);
    EXPECT_EQ(studio().current(), made);
    EXPECT_EQ(studio().thumbs(), made.thumbs());
    EXPECT_EQ(bench.player->item, made.movie());
    EXPECT_EQ(bench.player->rate, 0);
    EXPECT_FALSE(studio().transport()->playing());
    EXPECT_NEAR(studio().transport()->duration(), 15.0, 0.05);
    EXPECT_NE(studio().reel(), nullptr);
    EXPECT_EQ(studio().pictures()->image("thumb/1"), made.thumbs()[1]);
    EXPECT_EQ(studio().pictures()->image("version/0/1"), made.thumbs()[1]);
    const QVariant current = studio().property("current");
    ASSERT_TRUE(current.canConvert<Version>());
    EXPECT_EQ(current.value<Version>().shots(), static_cast<int>(made.plan().shots.size()));
    // QML reads a Version's fields through its meta-object, as here.
    const QMetaObject* meta = current.metaType().metaObject();
    ASSERT_NE(meta, nullptr);
    const QMetaProperty frames = meta->property(meta->indexOfProperty("frames"));
    ASSERT_TRUE(frames.isValid());
    EXPECT_EQ(frames.readOnGadget(current.constData()).value<QList<int>>().size(),
              static_cast<qsizetype>(made.plan().shots.size()));
    const QVariantList listed = studio().property("versions").toList();
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(listed[0].value<Version>(), made);
}

TEST_F(Make, CaptionsAndReplacementsReuseTheReelAndKeepTheRestOfThePlan) {
    bench.makeAndWait("cut");
    ASSERT_EQ(studio().versions().size(), 1);
    const Plan first = version(0).plan();
    ASSERT_GE(first.shots.size(), 3u);

    // A caption on shot 1: version 2 equals version 1 but for that caption, shown at shot 1.
    studio().select(1);
    studio().setCaption("海浪");
    bench.busyTexts.clear();
    bench.makeAndWait("caption");
    ASSERT_TRUE(studio().error().isEmpty()) << studio().error().toStdString();
    ASSERT_EQ(studio().versions().size(), 2);
    Plan expected = first;
    expected.shots[1].caption = "海浪";
    EXPECT_EQ(version(1).plan(), expected);
    EXPECT_EQ(studio().active(), 1);
    EXPECT_EQ(studio().selected(), 1);
    EXPECT_EQ(studio().caption(), "海浪");
    EXPECT_FALSE(bench.busyTexts.join("|").contains("分析素材")) << "the reel is reused";

    // With version 1 on show again, a caption of exactly 24 characters makes version 3.
    studio().show(0, 2);
    const QString longest = QString("春").repeated(24);
    studio().setCaption(longest);
    bench.makeAndWait("caption");
    ASSERT_EQ(studio().versions().size(), 3);
    expected = first;
    expected.shots[2].caption = longest.toStdString();
    EXPECT_EQ(version(2).plan(), expected);
    EXPECT_EQ(studio().selected(), 2);

    // Captions that cannot be drawn are refused before any job starts.
    struct Refused {
        QString caption;
        const char* message;
    };
    for (const Refused& row : {Refused{QString("春").repeated(25), "字幕最多 24 个字符"},
                               Refused{"海\n浪", "字幕不能包含换行、制表符等控制字符。"},
                               Refused{"海\x1b[31m", "字幕不能包含换行、制表符等控制字符。"}}) {
        studio().setCaption(row.caption);
        bench.busyTexts.clear();
        bench.makeAndWait("caption");
        EXPECT_EQ(studio().error().toStdString(), row.message);
        EXPECT_TRUE(bench.busyTexts.isEmpty()) << "no job started";
        EXPECT_EQ(studio().versions().size(), 3);
        EXPECT_EQ(bench.movies().size(), 3);
        EXPECT_EQ(studio().active(), 2) << "the version on show is kept";
        studio().setError({});
    }

    // Replacing shot 2 of version 3: the same length, the old caption, nothing else changed.
    studio().select(2);
    bench.makeAndWait("replace");
    ASSERT_TRUE(studio().error().isEmpty()) << studio().error().toStdString();
    ASSERT_EQ(studio().versions().size(), 4);
    const Plan& replaced = version(3).plan();
    ASSERT_EQ(replaced.shots.size(), first.shots.size());
    EXPECT_EQ(replaced.ratio, first.ratio);
    for (size_t i = 0; i < replaced.shots.size(); ++i) {
        if (i == 2) continue;
        EXPECT_EQ(replaced.shots[i], version(2).plan().shots[i]) << i;
    }
    const Shot& fresh = replaced.shots[2];
    EXPECT_EQ(fresh.frames, first.shots[2].frames);
    EXPECT_EQ(fresh.caption, longest.toStdString());
    EXPECT_FALSE(fresh.asset == first.shots[2].asset && fresh.start == first.shots[2].start);
    EXPECT_EQ(studio().selected(), 2);
    EXPECT_EQ(bench.movies().size(), 4);
}

TEST_F(Make, TheActionCutIgnoresTheVersionOnShowAndTheOthersCutInTheSourcesView) {
    // "caption" and "replace" without a version on show make an automatic cut.
    studio().setCaption("不会用到");
    bench.makeAndWait("caption");
    ASSERT_EQ(studio().versions().size(), 1);
    EXPECT_EQ(totalFrames(version(0).plan()), 450);
    for (const Shot& shot : version(0).plan().shots) EXPECT_EQ(shot.caption, "");

    // "cut" with a version on show cuts the whole collection anew at the current settings.
    studio().select(1);
    studio().setLength(20);
    studio().setRatio("9:16");
    bench.makeAndWait("cut");
    ASSERT_EQ(studio().versions().size(), 2);
    EXPECT_EQ(totalFrames(version(1).plan()), 600);
    EXPECT_EQ(version(1).plan().ratio, "9:16");
    EXPECT_EQ(studio().selected(), 0);
    EXPECT_EQ(studio().active(), 1);
}

TEST_F(Make, NothingHappensWithoutFilesOrWhileAJobRuns) {
    studio().make("cut");
    ASSERT_EQ(studio().jobs()->busy(), "准备素材");
    const auto running = studio().jobs()->job();
    studio().make("cut");  // ignored
    studio().exportMovie();
    EXPECT_EQ(studio().jobs()->job(), running);
    studio().jobs()->cancel();
    ASSERT_TRUE(bench.idle());

    Bench empty;
    empty.studio->make("cut");
    EXPECT_TRUE(empty.busyTexts.isEmpty());
    EXPECT_EQ(empty.studio->jobs()->job(), nullptr);
}

TEST_F(Make, AnActionThatIsNoneOfTheViewsIsRefusedNotTakenForAReplacement) {
    bench.makeAndWait("cut");
    ASSERT_EQ(studio().versions().size(), 1);
    const Plan before = version(0).plan();
    const auto ended = studio().jobs()->job();
    bench.busyTexts.clear();
    for (const char* action : {"cutt", "Cut", "", "replace ", "again", "regenerate", "替换"}) {
        studio().make(QString::fromUtf8(action));
        EXPECT_EQ(studio().jobs()->job(), ended) << action << ": no job started";
        EXPECT_TRUE(studio().jobs()->busy().isEmpty()) << action;
        EXPECT_TRUE(studio().error().isEmpty()) << action;
    }
    EXPECT_TRUE(bench.busyTexts.isEmpty());
    ASSERT_EQ(studio().versions().size(), 1);
    EXPECT_EQ(version(0).plan(), before);
    // The same make spelled right does replace the shot.
    bench.makeAndWait("replace");
    EXPECT_EQ(studio().versions().size(), 2);
}

TEST(MakeFailures, AFailedMakeKeepsNothingAndTheNextMakeIndexesAgain) {
    Bench bench;
    bench.addAndWait({video("alone.mp4", 12)});  // too little footage for 15 s
    bench.busyTexts.clear();
    bench.makeAndWait("cut");
    EXPECT_EQ(bench.studio->error(), "可用片段不足。请缩短成片时长或再加一些视频、照片。");
    EXPECT_TRUE(bench.studio->versions().isEmpty());
    EXPECT_EQ(bench.studio->reel(), nullptr);
    EXPECT_TRUE(bench.movies().isEmpty());
    EXPECT_EQ(bench.busyTexts, QStringList({"准备素材", "分析素材  1 / 1", ""}));

    bench.studio->setError({});
    bench.busyTexts.clear();
    bench.makeAndWait("cut");
    EXPECT_TRUE(bench.busyTexts.contains("分析素材  1 / 1")) << "indexed again";
    EXPECT_FALSE(bench.studio->error().isEmpty());
}

TEST(MakeFailures, WithSeveralSourcesTheSentenceNamesTheFileThatFailed) {
    Bench bench;
    const QString good = video("named-good.mp4", 8);
    const std::string broken = folder() + "/山路.mp4";
    std::filesystem::copy_file(video("named-source.mp4", 8).toStdString(), broken,
                               std::filesystem::copy_options::overwrite_existing);
    bench.addAndWait({good, QString::fromStdString(broken), photo("named.png")});
    ASSERT_TRUE(bench.studio->error().isEmpty()) << bench.studio->error().toStdString();
    // The file goes bad after it was imported: the make's indexing meets it.
    testing::writeFile(broken, std::string("no longer a movie"));
    bench.makeAndWait("cut");
    EXPECT_EQ(bench.studio->error(), "山路.mp4：无法读取视频轨");
    EXPECT_TRUE(bench.studio->versions().isEmpty());
    EXPECT_TRUE(bench.movies().isEmpty());
}

TEST(WorkingFolder, OverItsBudgetTheOldestMoviesGoAndComeBackOnDemand) {
    StudioSettings settings = fastSettings();
    settings.cacheBudget = 1;  // room for the movie on show only
    Bench bench(settings);
    Studio& s = *bench.studio;
    bench.addAndWait({video("budget.mp4", 20), photo("budget.png")});
    bench.makeAndWait("cut");
    ASSERT_EQ(s.versions().size(), 1) << s.error().toStdString();
    EXPECT_FALSE(s.versions()[0].pruned()) << "never the version on show";
    const QString first = s.versions()[0].movie();
    bench.makeAndWait("cut");
    ASSERT_EQ(s.versions().size(), 2) << s.error().toStdString();
    EXPECT_TRUE(s.versions()[0].pruned());
    EXPECT_FALSE(QFile::exists(first));
    EXPECT_FALSE(s.versions()[1].pruned());
    EXPECT_EQ(bench.movies().size(), 1);
    EXPECT_TRUE(s.property("versions").toList().at(0).value<Version>().pruned()) << "QML reads it";

    // Shown, it plays nothing and cannot be exported; regenerate renders its plan again.
    s.show(0, 1);
    EXPECT_FALSE(bench.player->hasItem);
    EXPECT_EQ(s.transport()->duration(), 0);
    EXPECT_EQ(s.selected(), 1);
    const int asked = bench.panels->saved;
    s.exportMovie();
    EXPECT_EQ(bench.panels->saved, asked);
    const Plan plan = s.versions()[0].plan();
    const QList<QImage> thumbs = s.versions()[0].thumbs();
    bench.busyTexts.clear();
    s.regenerate();
    ASSERT_TRUE(bench.idle());
    ASSERT_TRUE(s.error().isEmpty()) << s.error().toStdString();
    EXPECT_FALSE(bench.busyTexts.contains("分析素材  1 / 2")) << "the reel is reused";
    EXPECT_TRUE(bench.busyTexts.contains("合成影片"));
    ASSERT_EQ(s.versions().size(), 2) << "no version added";
    EXPECT_FALSE(s.versions()[0].pruned());
    EXPECT_EQ(s.versions()[0].plan(), plan);
    EXPECT_EQ(s.versions()[0].thumbs(), thumbs);
    EXPECT_TRUE(QFile::exists(s.versions()[0].movie()));
    EXPECT_EQ(bench.player->item, s.versions()[0].movie());
    EXPECT_EQ(s.active(), 0);
    EXPECT_EQ(s.selected(), 1);
    EXPECT_NEAR(s.transport()->duration(), totalFrames(plan) / 30.0, 1e-9);
    EXPECT_TRUE(s.versions()[1].pruned()) << "now the other one is over the budget";
    EXPECT_EQ(bench.movies().size(), 1);
    s.regenerate();  // not pruned: nothing
    EXPECT_TRUE(s.jobs()->busy().isEmpty());
}

TEST(WorkingFolder, TheDefaultBudgetKeepsEveryMovieOfAFewVersions) {
    Bench bench;
    Studio& s = *bench.studio;
    bench.addAndWait({video("roomy.mp4", 20)});
    bench.makeAndWait("cut");
    bench.makeAndWait("cut");
    ASSERT_EQ(s.versions().size(), 2) << s.error().toStdString();
    EXPECT_FALSE(s.versions()[0].pruned());
    EXPECT_EQ(bench.movies().size(), 2);
}

TEST(MakeFailures, AReplacementWithoutCandidateSaysSoAndKeepsTheVersion) {
    Bench bench;
    bench.addAndWait({photo("lone.png")});  // one photo: one 450-frame shot, nothing to spare
    bench.makeAndWait("cut");
    ASSERT_EQ(bench.studio->versions().size(), 1);
    const int pausesBefore = bench.player->pauses;
    bench.makeAndWait("replace");
    EXPECT_EQ(bench.studio->error(), "找不到同样时长的备用片段。请添加新素材再试。");
    EXPECT_EQ(bench.studio->versions().size(), 1);
    EXPECT_EQ(bench.studio->active(), 0);
    EXPECT_GT(bench.player->pauses, pausesBefore);
    EXPECT_EQ(bench.player->rate, 0) << "the player stays paused";
    EXPECT_EQ(bench.movies().size(), 1);
}

// Cancelling when a given text shows: the make ends with no version, no movie (and no working
// file) in the cache, no error, and an empty busy text. Where the cancel lands depends on the
// text: in an indexing report, at the check after indexing (the last indexing text), in the
// render's progress, and at the thumbnails (or on the result, if they were done already).
TEST_F(Make, CancellingAtEachCheckpointLeavesNothingAndSaysNothing) {
    struct Case {
        QString when;  // cancel when busy starts with this
    };
    for (const Case& row : {Case{"分析素材  2 / 4"}, Case{"分析素材  4 / 4"}, Case{"合成影片"},
                            Case{"合成影片  33%"}, Case{"检查成片"}}) {
        Bench fresh;
        fresh.addAndWait(collection());
        if (row.when == "检查成片") {
            // Index first so that the cancel does not race the analysis.
            fresh.makeAndWait("cut");
            ASSERT_EQ(fresh.studio->versions().size(), 1);
            fresh.studio->show(-1, 0);
        }
        const qsizetype versions = fresh.studio->versions().size();
        const QStringList moviesBefore = fresh.movies();
        auto connection = QObject::connect(fresh.studio->jobs(), &Jobs::busyChanged, [&] {
            if (fresh.studio->jobs()->busy() == row.when) fresh.studio->jobs()->cancel();
        });
        fresh.busyTexts.clear();
        fresh.studio->make("cut");
        ASSERT_TRUE(fresh.idle()) << row.when.toStdString();
        QObject::disconnect(connection);
        EXPECT_TRUE(fresh.busyTexts.contains(row.when)) << row.when.toStdString();
        EXPECT_EQ(fresh.busyTexts.back(), "");
        EXPECT_EQ(fresh.studio->versions().size(), versions) << row.when.toStdString();
        EXPECT_TRUE(fresh.studio->error().isEmpty())
            << row.when.toStdString() << ": " << fresh.studio->error().toStdString();
        EXPECT_EQ(fresh.movies(), moviesBefore) << row.when.toStdString();
        EXPECT_TRUE(fresh.studio->jobs()->job()->cancelled());
        if (row.when.startsWith("分析素材")) {
            EXPECT_EQ(fresh.studio->reel(), nullptr);
            EXPECT_FALSE(fresh.busyTexts.contains("合成影片")) << "stopped before the render";
        }
    }
}

TEST(MakeLifetime, AStudioDestroyedDuringAMakeLeavesNoMovieBehind) {
    QString cache;
    {
        Bench bench;
        bench.addAndWait(collection());
        bool rendering = false;
        QObject::connect(bench.studio->jobs(), &Jobs::busyChanged, [&] {
            if (bench.studio->jobs()->busy().startsWith("合成影片  ")) rendering = true;
        });
        bench.studio->make("cut");
        ASSERT_TRUE(waitUntil([&] { return rendering; }));
        cache = bench.studio->cache();
        bench.studio.reset();  // mid-render
        EXPECT_TRUE(QDir(cache).entryList({"*.mp4"}, QDir::Files | QDir::Hidden).isEmpty());
        // Queued progress for the gone Studio is dropped without harm.
        QCoreApplication::processEvents();
    }
}

}  // namespace
}  // namespace lumo
