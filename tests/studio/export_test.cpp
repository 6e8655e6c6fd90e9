// Export on a real rendered version: the suggested names, the byte copy, the refusals (a source by
// any path — also a symbolic or hard link — and the version's own movie), replacing an unrelated
// file completely, and a failing write that leaves the destination as it was.

#include "studio/export.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <csignal>

#include "editlist/editlist.h"
#include "harness.h"
#include "support/fixtures.h"

namespace lumo {
namespace {

using namespace studio_test;

QByteArray bytesOf(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

void write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// The names in a folder, hidden ones included.
QStringList entries(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

class Export : public ::testing::Test {
  protected:
    // One Studio with two versions of a lone photo for the whole suite (two renders).
    static void SetUpTestSuite() {
        bench = new Bench;
        source = QString::fromStdString(folder() + "/lone.png");
        testing::makePhoto(folder(), "lone.png");
        bench->addAndWait({source});
        bench->makeAndWait("cut");
        bench->studio->setCaption("第二版");
        bench->makeAndWait("caption");
    }
    static void TearDownTestSuite() {
        delete bench;
        bench = nullptr;
    }
    void SetUp() override {
        ASSERT_EQ(studio().versions().size(), 2) << studio().error().toStdString();
        studio().setError({});
        studio().exporting()->setSaved({});
        studio().setName("未命名影片");
        studio().show(0, 0);
    }

    static Studio& studio() { return *bench->studio; }
    static ScriptedPanels::State& panels() { return *bench->panels; }
    QString movie() const { return studio().versions()[studio().active()].movie(); }

    static Bench* bench;
    static QString source;
    testing::TempDir out;
};

Bench* Export::bench = nullptr;
QString Export::source;

TEST_F(Export, TheSuggestedNameCarriesTheMovieNameAndVersionNumber) {
    panels().saves = {std::nullopt};
    studio().exportMovie();
    ASSERT_TRUE(bench->idle());
    EXPECT_EQ(panels().suggested, "未命名影片 - V1.mp4");
    studio().setName("春游/海边");
    studio().show(1, 0);
    panels().saves = {std::nullopt};
    studio().exportMovie();
    ASSERT_TRUE(bench->idle());
    EXPECT_EQ(panels().suggested, "春游-海边 - V2.mp4");
    EXPECT_TRUE(studio().exporting()->saved().isEmpty()) << "a cancelled panel changes nothing";
    EXPECT_TRUE(studio().error().isEmpty());
}

TEST_F(Export, AnExportIsAByteCopyRememberedUntilAnotherVersionIsShown) {
    const QString destination = QString::fromStdString(out.file("片子.mp4"));
    panels().saves = {destination};
    studio().exportMovie();
    ASSERT_TRUE(bench->idle());
    ASSERT_TRUE(studio().error().isEmpty()) << studio().error().toStdString();
    EXPECT_EQ(studio().exporting()->saved(), destination);
    EXPECT_EQ(bytesOf(destination), bytesOf(movie()));
    EXPECT_EQ(entries(QString::fromStdString(out.path())), QStringList({"片子.mp4"}))
        << "no temporary file left";
    studio().show(1, 0);
    EXPECT_TRUE(studio().exporting()->saved().isEmpty());
    panels().saves = {destination};
    studio().exportMovie();
    ASSERT_TRUE(bench->idle());
    // The file exists now: our own question first, nothing written until the user agrees.
    EXPECT_EQ(studio().exporting()->replacing(), destination);
    EXPECT_TRUE(studio().exporting()->saved().isEmpty());
    EXPECT_NE(bytesOf(destination), bytesOf(movie()));
    studio().exporting()->replace(true);
    ASSERT_TRUE(bench->idle());
    EXPECT_TRUE(studio().exporting()->replacing().isEmpty());
    EXPECT_EQ(studio().exporting()->saved(), destination);
    EXPECT_EQ(bytesOf(destination), bytesOf(movie())) << "version 2 replaced version 1";
    EXPECT_TRUE(QFile::exists(studio().versions()[0].movie())) << "the versions are untouched";
}

TEST_F(Export, AnUnrelatedFileIsReplacedCompletely) {
    const QString destination = QString::fromStdString(out.file("old.mp4"));
    const QByteArray junk(static_cast<int>(bytesOf(movie()).size() + 100000), 'x');
    write(destination, junk);
    // Asked, and told no: the file stays as it was, and a new export may be asked for.
    panels().saves = {destination};
    studio().exportMovie();
    ASSERT_TRUE(bench->idle());
    EXPECT_EQ(studio().exporting()->replacing(), destination);
    studio().exportMovie();  // nothing while the question waits
    EXPECT_EQ(panels().saves.size(), 0U);
    studio().exporting()->replace(false);
    ASSERT_TRUE(bench->idle());
    EXPECT_TRUE(studio().exporting()->replacing().isEmpty());
    EXPECT_EQ(bytesOf(destination), junk);
    EXPECT_TRUE(studio().exporting()->saved().isEmpty());
    // Asked again, and told yes.
    panels().saves = {destination};
    studio().exportMovie();
    ASSERT_TRUE(bench->idle());
    studio().exporting()->replace(true);
    ASSERT_TRUE(bench->idle());
    ASSERT_TRUE(studio().error().isEmpty()) << studio().error().toStdString();
    EXPECT_EQ(bytesOf(destination), bytesOf(movie()));
}

TEST_F(Export, NeitherASourceNorTheMovieItselfIsEverOverwritten) {
    const QString dir = QString::fromStdString(folder());
    QDir(dir).mkpath("sub");
    const QString symbolic = dir + "/symbolic.png";
    const QString hard = dir + "/hard.png";
    const QString movieLink = QString::fromStdString(out.file("movie-link.mp4"));
    QFile::remove(symbolic);
    QFile::remove(hard);
    ASSERT_EQ(::symlink(source.toUtf8().constData(), symbolic.toUtf8().constData()), 0);
    ASSERT_EQ(::link(source.toUtf8().constData(), hard.toUtf8().constData()), 0);
    ASSERT_EQ(::symlink(movie().toUtf8().constData(), movieLink.toUtf8().constData()), 0);
    const QByteArray original = bytesOf(source);
    const QByteArray cached = bytesOf(movie());

    struct Case {
        QString destination;
        const char* message;
    };
    const Case cases[] = {
        {source, kKeepSources},
        {dir + "/./lone.png", kKeepSources},
        {dir + "/sub/../lone.png", kKeepSources},
        {symbolic, kKeepSources},
        {hard, kKeepSources},
        {movie(), kKeepMovie},
        {movieLink, kKeepMovie},
    };
    studio().exporting()->setSaved("earlier");
    for (const Case& row : cases) {
        studio().setError({});
        panels().saves = {row.destination};
        studio().exportMovie();
    ASSERT_TRUE(bench->idle());
        EXPECT_EQ(studio().error().toStdString(), row.message) << row.destination.toStdString();
        EXPECT_TRUE(studio().exporting()->replacing().isEmpty()) << "refused before any question";
        EXPECT_EQ(studio().exporting()->saved(), "earlier") << "saved keeps its value";
    }
    EXPECT_EQ(bytesOf(source), original);
    EXPECT_EQ(bytesOf(movie()), cached);
    EXPECT_EQ(entries(dir + "/sub"), QStringList());
}

TEST_F(Export, AFailingWriteLeavesTheDestinationAsItWas) {
    const QString destination = QString::fromStdString(out.file("keep.mp4"));
    const QByteArray before("an earlier export");
    write(destination, before);

    // Files may grow to 64 KiB only: the copy fails part way with the system's "File too large".
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto* previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    panels().saves = {destination};
    studio().exportMovie();
    ASSERT_TRUE(bench->idle());
    studio().exporting()->replace(true);
    ASSERT_TRUE(bench->idle());
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);

    // The system's reason, in our words.
    EXPECT_EQ(studio().error().toStdString(), "无法写入目标文件：文件太大");
    EXPECT_TRUE(studio().exporting()->saved().isEmpty());
    EXPECT_EQ(bytesOf(destination), before);
    EXPECT_EQ(entries(QString::fromStdString(out.path())), QStringList({"keep.mp4"}));

    // A folder that does not exist: the system's message, nothing written anywhere.
    studio().setError({});
    panels().saves = {QString::fromStdString(out.file("missing/x.mp4"))};
    studio().exportMovie();
    ASSERT_TRUE(bench->idle());
    EXPECT_EQ(studio().error().toStdString(), "无法写入目标文件：找不到文件或文件夹");

    // The cached movie gone from the working directory: the reading side says so.
    const QString cached = movie();
    const QString aside = cached + ".aside";
    ASSERT_TRUE(QFile::rename(cached, aside));
    studio().setError({});
    panels().saves = {destination};
    studio().exportMovie();
    ASSERT_TRUE(bench->idle());
    studio().exporting()->replace(true);
    ASSERT_TRUE(bench->idle());
    QFile::rename(aside, cached);
    EXPECT_EQ(studio().error().toStdString(), "无法读取版本影片：找不到文件或文件夹");
    EXPECT_EQ(bytesOf(destination), before);
}

TEST_F(Export, NoPanelInTheSourcesViewOrWhileAJobRuns) {
    const int asked = panels().saved;
    studio().show(-1, 0);
    studio().exportMovie();
    EXPECT_EQ(panels().saved, asked);
    studio().show(0, 0);
    studio().setCaption("忙");
    studio().make("caption");
    ASSERT_FALSE(studio().jobs()->busy().isEmpty());
    studio().exportMovie();
    EXPECT_EQ(panels().saved, asked);
    studio().jobs()->cancel();
    ASSERT_TRUE(bench->idle());
    EXPECT_EQ(studio().versions().size(), 2);
}

// A version's edit list is written from the sources the reel holds open, so a file changed on
// disk since the make is not opened again; once files are added (the reel is let go) the files
// the plan names are opened afresh.
TEST(ExportEditList, FromTheReelsOpenSourcesAndWithoutAReelFromTheFiles) {
    testing::TempDir dir;
    const QString photo = QString::fromStdString(testing::makePhoto(dir.path(), "海边.png"));
    const QByteArray picture = bytesOf(photo);
    Bench bench;
    Studio& studio = *bench.studio;
    bench.addAndWait({photo});
    bench.makeAndWait("cut");
    ASSERT_EQ(studio.versions().size(), 1) << studio.error().toStdString();
    const QByteArray url =
        QByteArray::fromStdString(fileUrl(QFile::encodeName(photo).toStdString()));

    // The photo no longer decodes: a fresh open would refuse it.
    write(photo, "not a picture any more");
    const QString fromReel = QString::fromStdString(dir.file("一.otio"));
    bench.panels->saves = {fromReel};
    studio.exportEditList();
    ASSERT_TRUE(bench.idle());
    EXPECT_TRUE(studio.error().isEmpty()) << studio.error().toStdString();
    EXPECT_EQ(studio.exporting()->saved(), fromReel);
    EXPECT_TRUE(bytesOf(fromReel).contains(url));

    // A file added lets the reel go; the export opens the plan's files itself.
    write(photo, picture);
    studio.show(-1, 0);  // files are added in the sources' view
    bench.addAndWait({QString::fromStdString(testing::makePhoto(dir.path(), "山.png"))});
    ASSERT_EQ(studio.files().size(), 2);
    studio.show(0, 0);
    const QString fromFiles = QString::fromStdString(dir.file("二.otio"));
    bench.panels->saves = {fromFiles};
    studio.exportEditList();
    ASSERT_TRUE(bench.idle());
    EXPECT_TRUE(studio.error().isEmpty()) << studio.error().toStdString();
    EXPECT_TRUE(bytesOf(fromFiles).contains(url));

    write(photo, "not a picture any more");
    const QString refused = QString::fromStdString(dir.file("三.otio"));
    bench.panels->saves = {refused};
    studio.exportEditList();
    ASSERT_TRUE(bench.idle());
    EXPECT_FALSE(studio.error().isEmpty()) << "the changed file was opened afresh";
    EXPECT_FALSE(QFile::exists(refused));
}

}  // namespace
}  // namespace lumo
