// The Studio's state and media library on real media: construction, the derived values, add with
// its rules and limits, remove, clear, load, and the job rules of an add.

#include <gtest/gtest.h>

#include <filesystem>

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QUuid>
#include <regex>

#include "harness.h"
#include "support/fixtures.h"

namespace lumo {
namespace {

using namespace studio_test;

TEST(StudioState, ANewStudioStartsEmpty) {
    Bench bench;
    const Studio& s = *bench.studio;
    EXPECT_EQ(s.active(), -1);
    EXPECT_EQ(s.selected(), 0);
    EXPECT_EQ(s.length(), 15);
    EXPECT_EQ(s.rhythm(), 1);
    EXPECT_EQ(s.ratio(), "16:9");
    EXPECT_EQ(s.name(), "未命名影片");
    EXPECT_TRUE(s.jobs()->busy().isEmpty());
    EXPECT_TRUE(s.error().isEmpty());
    EXPECT_FALSE(s.current().has_value());
    EXPECT_TRUE(s.thumbs().isEmpty());
    EXPECT_TRUE(s.files().isEmpty());
    EXPECT_FALSE(s.transport()->playing());
    EXPECT_EQ(s.transport()->position(), 0);
    EXPECT_EQ(s.transport()->duration(), 0);
    EXPECT_FALSE(s.transport()->hasPhoto());
    EXPECT_TRUE(s.exporting()->saved().isEmpty());
    EXPECT_EQ(s.reel(), nullptr);
    EXPECT_EQ(s.jobs()->job(), nullptr);
    EXPECT_FALSE(s.property("current").isValid());
    EXPECT_TRUE(bench.player->tick) << "the time observer is registered at construction";
}

TEST(StudioState, EachStudioHasItsOwnWorkingDirectory) {
    Bench first;
    Bench second;
    const std::regex shape("Lumo-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}");
    for (const Bench* bench : {&first, &second}) {
        const QFileInfo info(bench->studio->cache());
        EXPECT_TRUE(info.isDir()) << info.filePath().toStdString();
        EXPECT_EQ(info.absolutePath(), QFileInfo(QDir::tempPath()).absoluteFilePath());
        EXPECT_TRUE(std::regex_match(info.fileName().toStdString(), shape))
            << info.fileName().toStdString();
    }
    EXPECT_NE(first.studio->cache(), second.studio->cache());
}

TEST(StudioLibrary, AFirstImportNamesTheMovieSelectsAndLoadsTheFirstFile) {
    Bench bench;
    const QString sea = video("海边.MOV", 3);
    const QStringList files = {sea, photo("b.jpg"), photo("c.png")};
    QSignalSpy filesChanged(bench.studio.get(), &Studio::filesChanged);
    bench.addAndWait(files);
    const Studio& s = *bench.studio;
    EXPECT_EQ(bench.busyTexts, QStringList({"读取素材", ""}));
    EXPECT_TRUE(s.error().isEmpty()) << s.error().toStdString();
    EXPECT_EQ(s.files(), files);
    ASSERT_EQ(s.previews().size(), 3);
    // Previews: longer side 360 (a 320 × 240 video → 360 × 270, a 64 × 48 photo → 360 × 270).
    for (const QImage& preview : s.previews()) EXPECT_EQ(preview.size(), QSize(360, 270));
    EXPECT_EQ(s.thumbs(), s.previews());
    EXPECT_EQ(s.name(), "海边");
    EXPECT_EQ(s.selected(), 0);
    EXPECT_EQ(bench.player->item, sea) << "file 0 is in the player";
    EXPECT_EQ(bench.player->plays, 0) << "loading does not start playback";
    EXPECT_NEAR(s.transport()->duration(), 3.0, 0.05);
    EXPECT_FALSE(s.transport()->hasPhoto());
    EXPECT_EQ(filesChanged.count(), 1);
    ASSERT_NE(s.jobs()->job(), nullptr);
    EXPECT_TRUE(s.jobs()->job()->finished());
    // The pictures reach the app's image source under their ids.
    EXPECT_EQ(s.pictures()->image("thumb/2?7"), s.previews()[2]);
    EXPECT_EQ(s.pictures()->image("preview/1"), s.previews()[1]);
    EXPECT_TRUE(s.pictures()->image("preview/3").isNull());
}

TEST(StudioLibrary, AddMergesWithoutRepeatsAndRemakesEveryPreview) {
    Bench bench;
    const QString a = photo("a.jpg"), b = photo("b.png"), c = photo("c.jpg");
    bench.addAndWait({a, b});
    bench.studio->setName("春游");
    const QImage oldPreview = bench.studio->previews()[0];
    bench.addAndWait({b, c, c});
    const Studio& s = *bench.studio;
    EXPECT_EQ(s.files(), QStringList({a, b, c}));
    EXPECT_EQ(s.previews().size(), 3);
    EXPECT_NE(s.previews()[0].cacheKey(), oldPreview.cacheKey()) << "all previews are made again";
    EXPECT_EQ(s.previews()[0], oldPreview) << "of the same file, the same picture";
    EXPECT_EQ(s.name(), "春游") << "a later import does not rename";
    EXPECT_EQ(s.reel(), nullptr);
}

TEST(StudioLibrary, TheTwentyFileLimitRefusesTheWholeAdd) {
    Bench bench;
    QStringList nineteen;
    for (int i = 0; i < 19; ++i) nineteen.append(photo("p" + std::to_string(i) + ".png"));
    bench.addAndWait(nineteen);
    ASSERT_EQ(bench.studio->files().size(), 19);
    bench.busyTexts.clear();
    bench.studio->add({photo("x.png"), photo("y.png")});
    // The sentence, and the files it kept out.
    EXPECT_EQ(bench.studio->error(), "最多导入 20 个文件（x.png、y.png 没有导入）");
    EXPECT_TRUE(bench.busyTexts.isEmpty()) << "no job started";
    EXPECT_EQ(bench.studio->files().size(), 19);
    bench.studio->setError({});
    bench.addAndWait({photo("x.png")});
    EXPECT_EQ(bench.studio->files().size(), 20);
    EXPECT_TRUE(bench.studio->error().isEmpty());
}

TEST(StudioLibrary, OneUnreadableFileFailsTheWholeAdd) {
    Bench bench;
    const QString a = photo("a.jpg");
    bench.addAndWait({a});
    const QString broken = QString::fromStdString(folder() + "/broken.mp4");
    testing::writeFile(broken.toStdString(), std::string("not a movie"));
    const QString tooLong = [] {
        testing::VideoOptions options;
        options.seconds = 181;
        options.fps = 2;
        options.width = 64;
        options.height = 48;
        return QString::fromStdString(testing::makeVideo(folder(), "long.mp4", options));
    }();
    struct Case {
        QString file;
        std::string message;
    };
    // With several files the sentence names the one that failed.
    for (const Case& row : {Case{tooLong, "long.mp4：视频长度须在三分钟内"},
                            Case{broken, "broken.mp4：无法读取视频轨"}}) {
        bench.studio->setError({});
        bench.addAndWait({photo("b.png"), row.file});
        const Studio& s = *bench.studio;
        EXPECT_EQ(s.error().toStdString(), row.message);
        EXPECT_EQ(s.files(), QStringList({a}));
        EXPECT_EQ(s.previews().size(), 1);
        EXPECT_EQ(s.name(), "a");
    }
}

TEST(StudioState, TheLimitsArePublishedFromTheEngine) {
    const QVariantMap limits = Studio::limits();
    Bench bench;
    EXPECT_EQ(bench.studio->property("limits").toMap(), limits) << "the property is the same map";
    EXPECT_EQ(limits.value("maxFiles").toInt(), 20);
    EXPECT_EQ(limits.value("maxVideoSeconds").toInt(), 180);
    EXPECT_EQ(limits.value("lengths").toList(),
              QVariantList({15, 20, 25, 30, 35, 40, 45}));
    EXPECT_EQ(limits.value("defaultLength").toInt(), bench.studio->length());
    EXPECT_EQ(limits.value("defaultRhythm").toInt(), bench.studio->rhythm());
    EXPECT_EQ(limits.value("captionCharacters").toInt(), 24);
    EXPECT_EQ(limits.value("briefScalars").toInt(), 600);
    EXPECT_EQ(limits.value("rhythms").toStringList(), QStringList({"舒缓", "自然", "紧凑"}));
    EXPECT_EQ(limits.value("ratios").toStringList(), QStringList({"16:9", "9:16"}));
    EXPECT_EQ(limits.value("collectionLimits").toString(), "最多 20 个素材   ·   视频合计 3 分钟以内");
    const QStringList extensions = limits.value("extensions").toStringList();
    for (const char* extension : {".mp4", ".mov", ".m4v", ".jpg", ".jpeg", ".png", ".heic", ".heif"}) {
        EXPECT_TRUE(extensions.contains(extension)) << extension;
    }
}

TEST(StudioState, ARatioThatIsNoneOfTheLimitsIsRefused) {
    Bench bench;
    Studio& s = *bench.studio;
    QSignalSpy changes(&s, &Studio::ratioChanged);
    for (const char* ratio : {"4:3", "", "16:9 ", "9：16", "16/9"}) {
        s.setRatio(QString::fromUtf8(ratio));
        EXPECT_EQ(s.ratio(), "16:9") << ratio;
    }
    EXPECT_EQ(changes.count(), 0);
    s.setRatio("9:16");
    EXPECT_EQ(s.ratio(), "9:16");
    s.setRatio("4:3");
    EXPECT_EQ(s.ratio(), "9:16");
    EXPECT_EQ(changes.count(), 1);
}

TEST(StudioState, ModeAndStripFollowTheLibrary) {
    Bench bench;
    Studio& s = *bench.studio;
    QSignalSpy modes(&s, &Studio::modeChanged);
    EXPECT_EQ(s.mode(), "empty");
    EXPECT_EQ(s.strip()->rowCount(), 0);
    bench.addAndWait({photo("海边.PNG"), video("strip.mp4", 2)});
    EXPECT_EQ(s.mode(), "sources");
    EXPECT_EQ(modes.count(), 1);
    QAbstractListModel& strip = *s.strip();
    ASSERT_EQ(strip.rowCount(), 2);
    const QHash<int, QByteArray> roles = strip.roleNames();
    const auto value = [&](int row, const char* role) {
        return strip.data(strip.index(row), roles.key(role));
    };
    EXPECT_EQ(value(0, "kind").toString(), "file");
    EXPECT_EQ(value(0, "title").toString(), "海边");
    EXPECT_EQ(value(0, "extension").toString(), "PNG");
    EXPECT_EQ(value(1, "path").toString(), video("strip.mp4", 2));
    EXPECT_NEAR(value(1, "seconds").toDouble(), 2.0, 0.05) << "the facts probed at import";
    // Each row's picture is served under its id and differs from the other row's.
    const QString first = value(0, "pictureId").toString();
    const QString second = value(1, "pictureId").toString();
    EXPECT_FALSE(first.isEmpty());
    EXPECT_NE(first, second);
    EXPECT_EQ(value(0, "picture").toString(), "image://lumo/picture/" + first);
    EXPECT_EQ(s.pictures()->image("picture/" + first), s.previews()[0]);
    EXPECT_TRUE(s.pictures()->image("picture/12345").isNull());
    // A selection does not change the rows; a new import makes new pictures, so new ids.
    s.select(1);
    EXPECT_EQ(value(0, "pictureId").toString(), first);
    bench.addAndWait({photo("more.jpg")});
    ASSERT_EQ(strip.rowCount(), 3);
    EXPECT_NE(value(0, "pictureId").toString(), first);
    EXPECT_TRUE(s.pictures()->image("picture/" + first).isNull()) << "the old picture is let go";
    s.clear();
    EXPECT_EQ(s.mode(), "empty");
    EXPECT_EQ(strip.rowCount(), 0);
}

TEST(StudioLibrary, FilesHandedInDuringAJobAreAddedWhenItEnds) {
    Bench bench;
    Studio& s = *bench.studio;
    s.add({photo("a.jpg")});
    ASSERT_EQ(s.jobs()->busy(), "读取素材");
    s.add({photo("b.jpg"), photo("a.jpg")});  // a drop or a second launch during the job
    s.add({photo("b.jpg")});                  // the same file again: queued once
    EXPECT_EQ(s.jobs()->queued(), QStringList({photo("b.jpg"), photo("a.jpg")}));
    EXPECT_EQ(s.files(), QStringList()) << "nothing changes before the job ends";
    s.pick();  // ignored while a job runs: no panel
    EXPECT_EQ(bench.panels->opened, 0);
    ASSERT_TRUE(bench.idle());
    EXPECT_EQ(s.files(), QStringList({photo("a.jpg"), photo("b.jpg")}));
    EXPECT_EQ(s.previews().size(), 2);
    EXPECT_TRUE(s.jobs()->queued().isEmpty());
    EXPECT_TRUE(s.error().isEmpty());
    EXPECT_EQ(s.name(), "a");
    // One job for the queue, run after the first: two "读取素材" and two "".
    EXPECT_EQ(bench.busyTexts, QStringList({"读取素材", "", "读取素材", ""}));

    // A cancelled pick changes nothing; a confirmed one adds in the panel's order.
    bench.panels->opens = {std::nullopt, QStringList{photo("c.png"), photo("b.jpg")}};
    s.pick();
    ASSERT_TRUE(bench.idle());
    EXPECT_TRUE(s.jobs()->busy().isEmpty());
    EXPECT_EQ(s.files().size(), 2);
    s.pick();
    s.pick();  // a panel is open already: not asked again
    ASSERT_TRUE(bench.idle());
    EXPECT_EQ(bench.panels->opened, 2);
    EXPECT_EQ(s.files(), QStringList({photo("a.jpg"), photo("b.jpg"), photo("c.png")}));
}

TEST(StudioLibrary, QueuedFilesFollowTheRulesOfAnAddWhenTheyAreTaken) {
    // 19 files, then 2 more during a job: the queue is refused as a whole, as an add would be.
    Bench bench;
    Studio& s = *bench.studio;
    QStringList nineteen;
    for (int i = 0; i < 19; ++i) nineteen.append(photo("q" + std::to_string(i) + ".png"));
    s.add(nineteen);
    s.add({photo("q19.png"), photo("q20.png")});
    ASSERT_TRUE(bench.idle());
    EXPECT_EQ(s.files(), nineteen);
    EXPECT_EQ(s.error(), "最多导入 20 个文件（q19.png、q20.png 没有导入）");
    EXPECT_TRUE(s.jobs()->queued().isEmpty());
}

TEST(StudioLibrary, NothingChangesTheLibraryWhileAJobRuns) {
    Bench bench;
    Studio& s = *bench.studio;
    bench.addAndWait({photo("a.jpg"), photo("b.jpg")});
    s.add({photo("c.jpg")});
    ASSERT_FALSE(s.jobs()->busy().isEmpty());
    s.select(1);
    s.remove();  // refused: the add's files were taken before
    s.clear();   // refused too
    s.make();    // and a second job
    ASSERT_TRUE(bench.idle());
    EXPECT_EQ(s.files(), QStringList({photo("a.jpg"), photo("b.jpg"), photo("c.jpg")}));
    EXPECT_TRUE(s.versions().isEmpty());
    EXPECT_EQ(bench.busyTexts.count(QStringLiteral("准备素材")), 0);
}

TEST(StudioLibrary, ACancelledAddChangesNothingAndSaysNothing) {
    Bench bench;
    bench.addAndWait({photo("a.jpg")});
    const std::shared_ptr<Job> done = bench.studio->jobs()->job();
    done->cancel();  // after its end: nothing
    EXPECT_FALSE(done->cancelled());

    bench.studio->add({video("v.mp4", 3), photo("b.png")});
    bench.studio->jobs()->cancel();
    ASSERT_TRUE(bench.idle());
    EXPECT_EQ(bench.studio->files(), QStringList({photo("a.jpg")}));
    EXPECT_EQ(bench.studio->previews().size(), 1);
    EXPECT_TRUE(bench.studio->error().isEmpty());
    EXPECT_TRUE(bench.studio->jobs()->job()->finished());
    EXPECT_TRUE(bench.studio->jobs()->job()->cancelled());
    EXPECT_NE(bench.studio->jobs()->job(), done);
}

TEST(StudioLibrary, RemoveSelectsTheFileThatMovedUpOrTheNewLast) {
    Bench bench;
    QStringList five;
    for (int i = 0; i < 5; ++i) five.append(photo("r" + std::to_string(i) + ".png"));
    bench.addAndWait(five);
    Studio& s = *bench.studio;
    s.select(2);
    s.remove();
    EXPECT_EQ(s.files(), QStringList({five[0], five[1], five[3], five[4]}));
    EXPECT_EQ(s.previews().size(), 4);
    EXPECT_EQ(s.selected(), 2);
    ASSERT_TRUE(bench.idle());
    EXPECT_TRUE(s.transport()->hasPhoto()) << "the selection loads the photo";
    s.select(3);
    s.remove();
    EXPECT_EQ(s.selected(), 2);
    EXPECT_EQ(s.files().back(), five[3]);
    s.select(7);  // outside the strip: nothing
    EXPECT_EQ(s.selected(), 2);
    s.select(-1);
    EXPECT_EQ(s.selected(), 2);
    while (!s.files().isEmpty()) s.remove();
    EXPECT_EQ(s.name(), "未命名影片");
    EXPECT_EQ(s.selected(), 0);
    EXPECT_FALSE(s.transport()->hasPhoto());
}

TEST(StudioLibrary, LoadShowsAPhotoOrPutsAVideoInThePlayer) {
    Bench bench;
    Studio& s = *bench.studio;
    // The window's Image asks the picture table for `photoPicture` as soon as it changes: the
    // table must already hold the new photo then.
    int announced = 0;
    int found = 0;
    QObject::connect(s.transport(), &Transport::photoChanged, [&] {
        if (!s.transport()->hasPhoto()) return;
        ++announced;
        const QString id =
            s.transport()->photoPicture().section(QStringLiteral("image://lumo/"), 1);
        if (s.pictures()->image(id) == s.transport()->photo()) ++found;
    });
    s.load(photo("a.jpg"));
    EXPECT_TRUE(s.transport()->loading()) << "a photo is opened and decoded on a worker";
    EXPECT_FALSE(s.transport()->hasPhoto());
    ASSERT_TRUE(bench.idle());
    EXPECT_FALSE(s.transport()->loading());
    EXPECT_TRUE(s.transport()->hasPhoto());
    EXPECT_FALSE(s.transport()->photoPicture().isEmpty());
    EXPECT_EQ(std::max(s.transport()->photo().width(), s.transport()->photo().height()), 1500);
    EXPECT_FALSE(bench.player->hasItem) << "a photo empties the player";
    EXPECT_EQ(s.transport()->duration(), 0);
    EXPECT_FALSE(s.pictures()->image("photo").isNull());
    EXPECT_EQ(announced, 1);
    EXPECT_EQ(found, 1) << "the picture table lagged behind photoChanged";

    const QString clip = video("load.mp4", 2);
    s.load(clip);
    EXPECT_FALSE(s.transport()->hasPhoto());
    ASSERT_TRUE(bench.idle());
    EXPECT_EQ(bench.player->item, clip);
    EXPECT_NEAR(s.transport()->duration(), 2.0, 0.05);
    EXPECT_EQ(bench.player->plays, 0);
    EXPECT_FALSE(s.transport()->playing());

    // A file that cannot be opened: the error, an empty player, the duration as it was.
    s.load(QString::fromStdString(folder() + "/missing.mp4"));
    ASSERT_TRUE(bench.idle());
    EXPECT_FALSE(s.error().isEmpty());
    EXPECT_FALSE(bench.player->hasItem);
    EXPECT_NEAR(s.transport()->duration(), 2.0, 0.05);
    EXPECT_FALSE(s.transport()->hasPhoto());
}

TEST(StudioLibrary, ALoadOnTheWorkerCountsOnlyWhileItIsTheLatest) {
    Bench bench;
    Studio& s = *bench.studio;
    testing::PhotoOptions large;
    large.width = 6000;
    large.height = 4000;
    const QString big = QString::fromStdString(testing::makePhoto(folder(), "large.png", large));
    const QString clip = video("latest.mp4", 2);

    // The big photo is decoded on the worker: load() returns before it is; a video loaded right
    // after it wins, whatever order the worker finishes in.
    s.load(big);
    EXPECT_TRUE(s.transport()->loading());
    EXPECT_FALSE(s.transport()->hasPhoto());
    s.load(clip);
    ASSERT_TRUE(bench.idle());
    EXPECT_FALSE(s.transport()->hasPhoto()) << "the photo's late result was dropped";
    EXPECT_EQ(bench.player->item, clip);
    EXPECT_NEAR(s.transport()->duration(), 2.0, 0.05);
    EXPECT_TRUE(s.error().isEmpty());

    // The other way round: the photo, loaded last, is what shows.
    s.load(clip);
    s.load(big);
    ASSERT_TRUE(bench.idle());
    EXPECT_TRUE(s.transport()->hasPhoto());
    EXPECT_EQ(std::max(s.transport()->photo().width(), s.transport()->photo().height()), 1500);
    EXPECT_FALSE(bench.player->hasItem);
    EXPECT_EQ(s.transport()->duration(), 0);

    // A failure that is no longer wanted says nothing.
    s.load(QString::fromStdString(folder() + "/gone.mp4"));
    s.load(big);
    ASSERT_TRUE(bench.idle());
    EXPECT_TRUE(s.error().isEmpty());
    EXPECT_TRUE(s.transport()->hasPhoto());
}

TEST(StudioLibrary, SelectingAnImportedVideoOpensNothingAgain) {
    Bench bench;
    Studio& s = *bench.studio;
    const QString clip = video("known.mp4", 2);
    bench.addAndWait({photo("k.png"), clip});
    // The file is moved away: a select that reopened it would fail; the probed facts suffice.
    const QString aside = clip + ".aside";
    ASSERT_TRUE(QFile::rename(clip, aside));
    s.select(1);
    EXPECT_FALSE(s.transport()->loading()) << "nothing to open";
    EXPECT_EQ(bench.player->item, clip);
    EXPECT_NEAR(s.transport()->duration(), 2.0, 0.05);
    EXPECT_TRUE(s.error().isEmpty());
    ASSERT_TRUE(QFile::rename(aside, clip));
}

TEST(StudioLibrary, PathsKeepTheirBytesWhetherOrNotTheyAreUtf8) {
    const std::string cases[] = {
        "/tmp/plain.mp4",
        "/tmp/海边.mov",
        "/tmp/a\xff\xfe b\xe9.png",        // Latin-1 and stray bytes
        "/tmp/\xe6\xb5\xb7\xe8.jpg",       // a UTF-8 sequence cut short
        "/tmp/\xed\xa0\x80x.png",          // an encoded surrogate is not UTF-8
        "/tmp/\xc0\xaf.png",               // an overlong form neither
        "/tmp/\xf0\x9f\x8e\xac\x80.mp4",   // an emoji, then a stray continuation byte
    };
    for (const std::string& bytes : cases) {
        EXPECT_EQ(nativePath(fromNative(bytes)), bytes) << bytes;
        const QString shown = shownName(fromNative(bytes));
        EXPECT_EQ(shown.toUtf8().toStdString(), QString::fromUtf8(bytes).toUtf8().toStdString())
            << "shown as a UTF-8 decoder shows it: " << bytes;
    }
    EXPECT_EQ(fromNative(std::string("/tmp/海边.mov")), QStringLiteral("/tmp/海边.mov"));
    EXPECT_EQ(fromUrl(QUrl::fromEncoded("file:///tmp/a%FF.png")).size(), 11);
    EXPECT_EQ(nativePath(fromUrl(QUrl::fromEncoded("file:///tmp/a%FF%20b.png"))), "/tmp/a\xff b.png");
    EXPECT_TRUE(fromUrl(QUrl("https://example.com/a.png")).isEmpty());
    EXPECT_EQ(toUrl(fromNative(std::string("/tmp/a\xff.png"))).toEncoded(), "file:///tmp/a%FF.png");
}

TEST(StudioLibrary, AFileWhoseNameIsNotUtf8ImportsRendersAndShowsReplacementCharacters) {
    Bench bench;
    Studio& s = *bench.studio;
    const std::string bytes = folder() + "/\xe6\xb5\xb7\xff\xfe.png";  // 海, then two stray bytes
    std::filesystem::copy_file(photo("bytes-source.png").toStdString(), bytes,
                               std::filesystem::copy_options::overwrite_existing);
    const QUrl dropped = QUrl::fromEncoded(
        "file://" + QByteArray::fromStdString(bytes).toPercentEncoding("/"));
    s.addUrls({dropped});
    ASSERT_TRUE(bench.idle());
    ASSERT_TRUE(s.error().isEmpty()) << s.error().toStdString();
    ASSERT_EQ(s.files().size(), 1);
    EXPECT_EQ(nativePath(s.files()[0]), bytes) << "kept byte for byte";
    EXPECT_EQ(s.name(), QString::fromUtf8("海\uFFFD\uFFFD"));
    const QAbstractListModel& strip = *s.strip();
    EXPECT_EQ(strip.data(strip.index(0), strip.roleNames().key("title")).toString(),
              QString::fromUtf8("海\uFFFD\uFFFD"));
    EXPECT_TRUE(s.transport()->hasPhoto() || bench.idle());
    EXPECT_TRUE(s.transport()->hasPhoto()) << "a photo, never called a video";
    bench.makeAndWait("cut");
    ASSERT_TRUE(s.error().isEmpty()) << s.error().toStdString();
    ASSERT_EQ(s.versions().size(), 1);
    EXPECT_EQ(totalFrames(s.versions()[0].plan()), 450);
    std::filesystem::remove(bytes);
}

TEST(StudioLibrary, MutedFollowsTheControlAndSurvivesLoading) {
    Bench bench;
    bench.studio->transport()->setMuted(true);
    EXPECT_TRUE(bench.studio->transport()->muted());
    EXPECT_TRUE(bench.player->muted);
    bench.studio->load(video("m.mp4", 2));
    ASSERT_TRUE(bench.idle());
    EXPECT_TRUE(bench.studio->transport()->muted());
}

}  // namespace
}  // namespace lumo
