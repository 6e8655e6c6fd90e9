// The shell's plain rules, then the real orvik-lumo binary on a private Xvfb display: files on
// its command line show in its list, a second launch hands its files over and exits, the
// signals of a session's end remove the working directory, and closing with nothing to lose
// quits at once.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <csignal>
#include <memory>

#include "app/shell.h"
#include "display.h"
#include "support/fixtures.h"

namespace lumo::app_test {
namespace {

TEST(Shell, InitialSizeFollowsTheScreen) {
    struct Case {
        std::optional<QSize> available;
        QSize size;
    } cases[] = {
        {QSize(1280, 800), QSize(1190, 756)}, {QSize(1024, 700), QSize(968, 656)},
        {QSize(1600, 1000), QSize(1190, 765)}, {QSize(2560, 1440), QSize(1190, 765)},
        {std::nullopt, QSize(1190, 756)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(shell::initialSize(c.available), c.size);
}

TEST(Shell, OnlyLocalFilesAreTaken) {
    const QStringList taken = shell::localFiles(
        {"/media/海边.MOV", "https://example.com/clip.mp4", "clips/b.mp4", "file:///media/c%20d.jpg",
         "ftp://host/x.png", "file://otherhost/x.png", "", "/media/../media/e.png"},
        "/home/user");
    EXPECT_EQ(taken, QStringList({"/media/海边.MOV", "/home/user/clips/b.mp4", "/media/c d.jpg",
                                  "/media/e.png"}));
}

// One display for every GUI test of this program.
class OnDisplay : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        application("lumo_app_test");
        display_ = new Display();
        media_ = new QTemporaryDir();
        // Bright, busy pictures: the list's thumbnails stand out from the panel.
        for (const char* name : {"a.mp4", "b.mp4", "c.mp4", "d.mp4", "long.mp4"}) {
            const std::string seconds = std::string(name) == "long.mp4" ? "20" : "3";
            testing::runOrThrow({"ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                 "testsrc2=size=320x180:rate=30:duration=" + seconds, "-f",
                                 "lavfi", "-i", "sine=frequency=440:duration=" + seconds,
                                 "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac",
                                 "-shortest", media_->filePath(name).toStdString()});
        }
    }
    static void TearDownTestSuite() {
        delete display_;
        delete media_;
    }
    void SetUp() override {
        ASSERT_TRUE(runtime_.isValid() && temp_.isValid());
        QFile::setPermissions(runtime_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    App::Folders folders() const { return {runtime_.path(), temp_.path()}; }
    static QString file(const char* name) { return media_->filePath(name); }

    static Display* display_;
    static QTemporaryDir* media_;
    QTemporaryDir runtime_;
    QTemporaryDir temp_;
};

Display* OnDisplay::display_ = nullptr;
QTemporaryDir* OnDisplay::media_ = nullptr;

QByteArray digest(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return hash.result().toHex();
}

// Panels come from Qt's own dialog here: no desktop portal can answer on this display.
QProcessEnvironment withoutPortal(const QString& home) {
    QProcessEnvironment environment;
    environment.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    environment.insert("HOME", home);
    return environment;
}

TEST_F(OnDisplay, CommandLineFilesShowAndASecondLaunchAddsToThem) {
    App app(*display_, folders(),
            {file("a.mp4"), "https://example.com/clip.mp4", file("b.mp4"), file("c.mp4")});
    const QRect window = app.waitForWindow();
    ASSERT_FALSE(window.isEmpty()) << app.why().toStdString();
    EXPECT_EQ(window.size(), QSize(1190, 765)) << "1600 × 1000 less (56, 44), capped";
    EXPECT_TRUE(waitFor([&] { return pictureRows(display_->screenshot(), window) == 3; }, 120))
        << "rows shown: " << pictureRows(display_->screenshot(), window);

    App second(*display_, folders(), {file("d.mp4")});
    EXPECT_EQ(second.waitForExit(60), 0) << second.errors().toStdString();
    // A launch that handed its files over ends at once, with its line on standard output only.
    EXPECT_TRUE(second.why().contains("ended with exit code 0; standard output: "
                                      "已交给正在运行的 Orvik Lumo 窗口;"))
        << second.why().toStdString();
    EXPECT_TRUE(waitFor([&] { return pictureRows(display_->screenshot(), window) == 4; }, 120))
        << "rows shown: " << pictureRows(display_->screenshot(), window) << "; "
        << app.why().toStdString();
    EXPECT_EQ(app.process().state(), QProcess::Running) << app.why().toStdString();
}

// A window that does not show says what became of its app: a run that never started, one killed
// by a signal, one still starting.
TEST_F(OnDisplay, ARunWithoutItsWindowSaysWhy) {
    {
        qputenv("LUMO_APP_BINARY", "/nonexistent/orvik-lumo");
        App never(*display_, folders(), {});
        qunsetenv("LUMO_APP_BINARY");
        EXPECT_TRUE(never.waitForWindow(1).isEmpty());
        EXPECT_TRUE(never.why().contains(" did not start: ")) << never.why().toStdString();
    }
    App app(*display_, folders(), {});
    EXPECT_TRUE(app.why().contains(" still running after ")) << app.why().toStdString();
    ASSERT_EQ(::kill(static_cast<pid_t>(app.pid()), SIGKILL), 0);
    EXPECT_EQ(app.waitForExit(60), -1);
    EXPECT_TRUE(app.why().contains(" killed by signal 9; ")) << app.why().toStdString();
}

TEST_F(OnDisplay, TheSignalsOfASessionsEndRemoveTheWorkingDirectory) {
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        App app(*display_, folders(), {file("a.mp4")});
        ASSERT_FALSE(app.waitForWindow().isEmpty()) << app.why().toStdString();
        ASSERT_EQ(caches(temp_.path()).size(), 1);
        ASSERT_EQ(::kill(static_cast<pid_t>(app.pid()), signal), 0);
        EXPECT_EQ(app.waitForExit(60), 0) << app.errors().toStdString();
        EXPECT_TRUE(caches(temp_.path()).isEmpty());
    }
}

TEST_F(OnDisplay, ASignalDuringARenderLeavesNothingBehind) {
    App app(*display_, folders(), {file("long.mp4")});
    const QRect window = app.waitForWindow();
    ASSERT_FALSE(window.isEmpty()) << app.why().toStdString();
    ASSERT_TRUE(waitFor([&] { return pictureRows(display_->screenshot(), window) == 1; }, 120));
    const QStringList before = caches(temp_.path());
    ASSERT_EQ(before.size(), 1);
    const QDir cache(temp_.filePath(before.first()));
    // "自动剪辑" sits at the footer's right end (padding 28, the footer 76 high).
    const QPoint cut(window.right() - 28 - 45, window.bottom() - 38);
    display_->run("xdotool", {"mousemove", QString::number(cut.x()), QString::number(cut.y())});
    display_->run("xdotool", {"click", "1"});
    // The render's working file appears in the cache once pictures are being written.
    ASSERT_TRUE(waitFor([&] { return !cache.entryList(QDir::Files | QDir::Hidden).isEmpty(); }, 300))
        << "no render started";
    ASSERT_EQ(::kill(static_cast<pid_t>(app.pid()), SIGTERM), 0);
    EXPECT_EQ(app.waitForExit(120), 0) << app.errors().toStdString();
    EXPECT_TRUE(caches(temp_.path()).isEmpty());
}

TEST_F(OnDisplay, ExportThroughTheSavePanelWithATypedFullPath) {
    QTemporaryDir home, destination;
    ASSERT_TRUE(home.isValid() && destination.isValid());
    App app(*display_, folders(), {file("long.mp4")}, withoutPortal(home.path()));
    const QRect window = app.waitForWindow();
    ASSERT_FALSE(window.isEmpty()) << app.why().toStdString();
    ASSERT_TRUE(waitFor([&] { return pictureRows(display_->screenshot(), window) == 1; }, 120));
    // "自动剪辑" sits at the footer's right end (padding 28, the footer 76 high).
    const QPoint cut(window.right() - 28 - 45, window.bottom() - 38);
    display_->run("xdotool", {"mousemove", QString::number(cut.x()), QString::number(cut.y())});
    display_->run("xdotool", {"click", "1"});
    ASSERT_TRUE(waitFor([&] { return movies(temp_.path()).size() == 1; }, 600))
        << "no version made: " << app.errors().toStdString();
    const QString movie = movies(temp_.path()).first();

    // Ctrl+E once the make has ended (it is ignored while the job still takes its thumbnails).
    const QList<QRect> panels = keyUntilShown(*display_, "ctrl+e", "导出 MP4", 300);
    ASSERT_FALSE(panels.isEmpty()) << "no save panel: " << app.errors().toStdString();
    // A window of its own, centred on ours.
    EXPECT_LE(std::abs(panels.first().center().x() - window.center().x()), 40);
    EXPECT_LE(std::abs(panels.first().center().y() - window.center().y()), 40);

    // The name field has the keys: a full path typed over the selected name, then Return.
    const QString target = QDir(destination.path()).filePath("exported movie.mp4");
    ASSERT_TRUE(typeIntoPanel(*display_, "导出 MP4", target, 120))
        << "the save panel stays open: " << app.errors().toStdString();
    const QString exported = QDir(destination.path()).filePath("exported movie.mp4");
    ASSERT_TRUE(waitFor([&] { return QFileInfo(exported).size() == QFileInfo(movie).size(); }, 120))
        << "nothing exported: " << app.errors().toStdString();
    EXPECT_EQ(digest(exported), digest(movie));
    // Listing, making, showing the version and exporting it left no QML warning behind.
    EXPECT_EQ(qmlWarnings(app.errors()), QStringList()) << app.errors().toStdString();
}

TEST_F(OnDisplay, TheOpenPanelTakesThreeFilesAtOnce) {
    App app(*display_, folders(), {}, withoutPortal(media_->path()));
    const QRect window = app.waitForWindow();
    ASSERT_FALSE(window.isEmpty()) << app.why().toStdString();
    ASSERT_FALSE(keyUntilShown(*display_, "ctrl+o", "导入素材", 120).isEmpty())
        << "no open panel: " << app.errors().toStdString();
    // The panel opens in the home folder (here the media's): three names at once, then Return.
    ASSERT_TRUE(typeIntoPanel(*display_, "导入素材", "\"a.mp4\" \"b.mp4\" \"c.mp4\"", 120))
        << "the open panel stays open: " << app.errors().toStdString();
    EXPECT_TRUE(waitFor([&] { return pictureRows(display_->screenshot(), window) == 3; }, 120))
        << "rows shown: " << pictureRows(display_->screenshot(), window);
}

TEST_F(OnDisplay, ClosingWithNothingToLoseQuitsAtOnce) {
    // Once by the header's own close button, once by Ctrl+Q.
    for (const bool byKey : {false, true}) {
        SCOPED_TRACE(byKey ? "Ctrl+Q" : "close button");
        App app(*display_, folders(), {});
        const QRect window = app.waitForWindow();
        ASSERT_FALSE(window.isEmpty()) << app.why().toStdString();
        ASSERT_EQ(caches(temp_.path()).size(), 1);
        // The close button is the first of the three at the header's leading edge.
        const QPoint close(window.x() + 20 + 7, window.y() + 32);
        display_->run("xdotool", {"mousemove", QString::number(close.x()),
                                  QString::number(close.y())});
        if (byKey)
            display_->run("xdotool", {"key", "ctrl+q"});
        else
            display_->run("xdotool", {"click", "1"});
        EXPECT_EQ(app.waitForExit(60), 0) << app.errors().toStdString();
        EXPECT_TRUE(caches(temp_.path()).isEmpty());
    }
}

}  // namespace
}  // namespace lumo::app_test
