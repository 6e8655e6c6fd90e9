// The real orvik-lumo on a private Xvfb display exports the version on show as an edit list: the
// brand's menu, "导出剪辑表…", the save panel (its suggested name accepted as it stands, then the
// EDL chosen from its filters), and the files that appear, naming the source where it lies.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include "app/panels.h"
#include "display.h"
#include "support/fixtures.h"

namespace lumo::app_test {
namespace {

TEST(EditListPanel, AChosenFilterGivesTheNameItsExtension) {
    const struct {
        const char* path;
        int filter;  // into editListFilters()
        const char* named;
    } cases[] = {
        {"/m/海边 - V1.otio", 2, "/m/海边 - V1.edl"},
        {"/m/海边 - V1.OTIO", 1, "/m/海边 - V1.mlt"},
        {"/m/海边 - V1.edl", 2, "/m/海边 - V1.edl"},
        {"/m/海边 - V1", 0, "/m/海边 - V1.otio"},
        {"/m/v1.2.txt", 2, "/m/v1.2.txt.edl"},
        {"/m/海边 - V1.mlt", 3, "/m/海边 - V1.kdenlive"},
        {"/m/海边 - V1.Kdenlive", 0, "/m/海边 - V1.otio"},
    };
    const QStringList filters = shell::editListFilters();
    ASSERT_EQ(filters.size(), 4);
    for (const auto& c : cases) {
        EXPECT_EQ(shell::withEditListExtension(QString::fromUtf8(c.path), filters[c.filter]),
                  QString::fromUtf8(c.named));
    }
}

TEST(EditListFromTheWindow, TheBrandsMenuExportsTheVersionOnShow) {
    application("lumo_app_editlist_test");
    Display display;
    QTemporaryDir media, runtime, temp, home;
    ASSERT_TRUE(media.isValid() && runtime.isValid() && temp.isValid() && home.isValid());
    QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString clip = media.filePath("海边 散步.mp4");
    testing::runOrThrow({"ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                         "testsrc2=size=320x180:rate=30:duration=16", "-f", "lavfi", "-i",
                         "sine=frequency=440:duration=16", "-c:v", "libx264", "-pix_fmt",
                         "yuv420p", "-c:a", "aac", "-shortest", clip.toStdString()});
    // The save panel opens in the home folder (it has no Movies folder).
    QProcessEnvironment extra;
    extra.insert("HOME", home.path());
    App app(display, {runtime.path(), temp.path()}, {clip}, extra);
    const QRect window = app.waitForWindow();
    ASSERT_FALSE(window.isEmpty()) << app.why().toStdString();
    ASSERT_EQ(window.size(), QSize(1190, 765));
    ASSERT_TRUE(waitFor([&] { return pictureRows(display.screenshot(), window) == 1; }, 120));

    // "自动剪辑" at the footer's right end; the version shows its shots in the list.
    click(display, QPoint(window.right() - 28 - 45, window.bottom() - 38));
    ASSERT_TRUE(waitFor([&] { return pictureRows(display.screenshot(), window) >= 2; }, 600))
        << "no version shown";

    // The brand opens the menu; "导出剪辑表…" is its third entry (entries 30 high under a padding
    // of 5, the menu 8 below the brand).
    const QString written = home.filePath("海边 散步 - V1.otio");
    const QPoint brand = window.topLeft() + QPoint(169, 32);
    const QPoint entry = window.topLeft() + QPoint(155, 137);
    // Qt's own save panel, centred over the window: its "保存" button and its file-type list.
    const QPoint save = window.topLeft() + QPoint(973, 596);
    const QPoint types = window.topLeft() + QPoint(590, 626);
    // The brand, then the entry, again until the panel shows (a busy machine may open the menu
    // late).
    const auto openPanel = [&] {
        return waitFor(
            [&] {
                click(display, brand);
                waitFor([] { return false; }, 1);  // the menu opens
                click(display, entry);
                return waitFor([&] { return !windowsNamed(display, "导出剪辑表").isEmpty(); }, 5);
            },
            120);
    };
    ASSERT_TRUE(openPanel()) << "no edit-list panel: " << app.errors().toStdString();
    // Return accepts the suggested name (again, should the key come before the panel has it).
    ASSERT_TRUE(waitFor(
        [&] {
            waitFor([] { return false; }, 1);
            display.run("xdotool", {"key", "Return"});
            return waitFor([&] { return windowsNamed(display, "导出剪辑表").isEmpty(); }, 10);
        },
        60));
    ASSERT_TRUE(waitFor([&] { return QFile::exists(written); }, 60))
        << "in the home folder: " << QDir(home.path()).entryList(QDir::Files).join(", ").toStdString();
    // The export ends in its notice; Return closes it ("好").
    EXPECT_TRUE(waitFor([&] { return alertShown(display.screenshot(), window); }, 30))
        << "no notice after the edit list";
    EXPECT_TRUE(waitFor([&] {
        display.run("xdotool", {"key", "Return"});
        return waitFor([&] { return !alertShown(display.screenshot(), window); }, 3);
    }, 60));
    QFile file(written);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_TRUE(text.startsWith("{\n    \"OTIO_SCHEMA\": \"Timeline.1\"")) << text.left(80).toStdString();
    EXPECT_TRUE(text.contains("\"name\": \"海边 散步 - V1\""));
    // The source where it lies, as a percent-encoded file URL.
    const QByteArray url = "file://" + QUrl::toPercentEncoding(clip, "/-._~").replace("%2F", "/");
    EXPECT_TRUE(text.contains(url)) << url.toStdString();

    // Again, with the EDL chosen from the panel's filters: the name takes its extension.
    const QString edl = home.filePath("海边 散步 - V1.edl");
    ASSERT_TRUE(openPanel()) << "no edit-list panel: " << app.errors().toStdString();
    waitFor([] { return false; }, 1);
    click(display, types);
    waitFor([] { return false; }, 1);
    display.run("xdotool", {"key", "Down", "Down", "Return"});  // the third type: the EDL
    waitFor([] { return false; }, 1);
    click(display, save);
    ASSERT_TRUE(waitFor([&] { return QFile::exists(edl); }, 60))
        << "in the home folder: " << QDir(home.path()).entryList(QDir::Files).join(", ").toStdString();
    QFile list(edl);
    ASSERT_TRUE(list.open(QIODevice::ReadOnly));
    EXPECT_TRUE(list.readAll().startsWith("TITLE: 海边 散步 - V1\nFCM: NON-DROP FRAME\n"));
    EXPECT_EQ(app.process().state(), QProcess::Running);
}

}  // namespace
}  // namespace lumo::app_test
