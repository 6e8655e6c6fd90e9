// The Studio's export of the version on show as an edit list: the suggested name, the format
// taken from the chosen name, the refusals, and nothing asked without a version.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "editlist/editlist.h"
#include "studio/harness.h"
#include "support/fixtures.h"

namespace lumo {
namespace {

using namespace studio_test;

QByteArray bytesOf(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

class StudioEditList : public ::testing::Test {
  protected:
    // One Studio with one version of a clip and a photo, both under Chinese names.
    static void SetUpTestSuite() {
        bench = new Bench;
        clip = video("海边 散步.mp4", 8);
        testing::makePhoto(folder(), "合影.png");
        photoPath = QString::fromStdString(folder() + "/合影.png");
        bench->addAndWait({clip, photoPath});
        bench->makeAndWait("cut");
    }
    static void TearDownTestSuite() {
        delete bench;
        bench = nullptr;
    }
    void SetUp() override {
        ASSERT_EQ(studio().versions().size(), 1) << studio().error().toStdString();
        studio().setError({});
        studio().show(0, 0);
    }
    static Studio& studio() { return *bench->studio; }
    static ScriptedPanels::State& panels() { return *bench->panels; }

    static Bench* bench;
    static QString clip;
    static QString photoPath;
    testing::TempDir out;
};

Bench* StudioEditList::bench = nullptr;
QString StudioEditList::clip;
QString StudioEditList::photoPath;

TEST_F(StudioEditList, IsNamedLikeTheMovieAndWrittenInTheChosenFormat) {
    studio().setName("海边 散步");
    const struct {
        const char* name;
        const char* written;  // the file that appears
        const char* start;    // how it begins
    } cases[] = {
        {"剪辑.edl", "剪辑.edl", "TITLE: 剪辑\nFCM: NON-DROP FRAME\n"},
        {"剪辑.mlt", "剪辑.mlt", "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<mlt "},
        {"剪辑.OTIO", "剪辑.OTIO", "{\n    \"OTIO_SCHEMA\": \"Timeline.1\""},
        {"剪辑.kdenlive", "剪辑.kdenlive",
         "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<mlt LC_NUMERIC=\"C\" producer=\"main_bin\""},
        // A name without one of our extensions gets OpenTimelineIO's.
        {"剪辑", "剪辑.otio", "{\n    \"OTIO_SCHEMA\": \"Timeline.1\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString chosen = QString::fromStdString(out.file(c.name));
        panels().saves = {chosen};
        studio().exportEditList();
        EXPECT_TRUE(studio().exporting() || bench->idle());
        ASSERT_TRUE(bench->idle());
        EXPECT_EQ(panels().suggested, "海边 散步 - V1.otio");
        EXPECT_EQ(studio().error(), "");
        const QByteArray text = bytesOf(QString::fromStdString(out.file(c.written)));
        EXPECT_TRUE(text.startsWith(c.start)) << text.left(80).toStdString();
        // The sources are named where they lie.
        EXPECT_TRUE(text.contains("海边 散步.mp4") || text.contains(fileUrl(clip.toStdString()).c_str()));
    }
}

TEST_F(StudioEditList, AnExistingFileIsKept_AndACancelWritesNothing) {
    const QString taken = QString::fromStdString(out.file("已有.edl"));
    {
        QFile file(taken);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("mine");
    }
    panels().saves = {taken};
    studio().exportEditList();
    ASSERT_TRUE(bench->idle());
    EXPECT_EQ(studio().error(), "目标文件已存在");
    EXPECT_EQ(bytesOf(taken), "mine");

    studio().setError({});
    panels().saves = {std::nullopt};
    studio().exportEditList();
    ASSERT_TRUE(bench->idle());
    EXPECT_EQ(studio().error(), "");
    EXPECT_EQ(QDir(QString::fromStdString(out.path()))
                  .entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"已有.edl"});
}

TEST_F(StudioEditList, NothingIsAskedWithoutAVersionOnShow) {
    studio().show(-1, 0);
    const int asked = panels().saved;
    studio().exportEditList();
    ASSERT_TRUE(bench->idle());
    EXPECT_EQ(panels().saved, asked);
}

}  // namespace
}  // namespace lumo
