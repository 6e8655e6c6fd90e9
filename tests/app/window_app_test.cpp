// The real orvik-lumo on private Xvfb displays, as a user meets it: files handed over by a later
// launch are never lost (during a make, or with a version on show), a launch on another display
// opens its own window, both exports end in a notice (the edit list reached from the arrow beside
// "导出 MP4"), and a source is refused before anyone asks whether to replace it.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "display.h"
#include "support/fixtures.h"

namespace lumo::app_test {
namespace {

constexpr const char* kHandedOver = "已交给正在运行的 Orvik Lumo 窗口";

QByteArray digest(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return hash.result().toHex();
}

void pause(double seconds) {
    waitFor([] { return false; }, seconds);
}

class Window : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        application("lumo_app_window_test");
        display_ = new Display();
        media_ = new QTemporaryDir();
        for (const char* name : {"a.mp4", "b.mp4", "long.mp4"}) {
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
        ASSERT_TRUE(runtime_.isValid() && temp_.isValid() && home_.isValid());
        QFile::setPermissions(runtime_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    App::Folders folders() const { return {runtime_.path(), temp_.path()}; }
    static QString file(const char* name) { return media_->filePath(name); }
    // Qt's own panels (no desktop portal answers here), opening in a home of the test's own.
    QProcessEnvironment environment() const {
        QProcessEnvironment extra;
        extra.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
        extra.insert("HOME", home_.path());
        return extra;
    }

    // "自动剪辑" at the footer's right end (padding 28, the footer 76 high).
    void cut(const QRect& window) const {
        click(*display_, QPoint(window.right() - 28 - 45, window.bottom() - 38));
    }

    static Display* display_;
    static QTemporaryDir* media_;
    QTemporaryDir runtime_, temp_, home_;
};

Display* Window::display_ = nullptr;
QTemporaryDir* Window::media_ = nullptr;

TEST_F(Window, FilesHandedOverAreAddedDuringAMakeAndWithAVersionOnShow) {
    App app(*display_, folders(), {file("long.mp4")}, environment());
    const QRect window = app.waitForWindow();
    ASSERT_FALSE(window.isEmpty()) << app.why().toStdString();
    ASSERT_TRUE(waitFor([&] { return pictureRows(display_->screenshot(), window) == 1; }, 120));
    const QStringList cache = caches(temp_.path());
    ASSERT_EQ(cache.size(), 1);
    const QDir folder(temp_.filePath(cache.first()));

    // During the make: the render's working file shows it runs.
    cut(window);
    ASSERT_TRUE(waitFor([&] { return !folder.entryList(QDir::Files | QDir::Hidden).isEmpty(); }, 300))
        << "no render started: " << app.errors().toStdString();
    {
        App second(*display_, folders(), {file("a.mp4")}, environment());
        EXPECT_EQ(second.waitForExit(60), 0) << second.errors().toStdString();
        EXPECT_EQ(second.output().trimmed().toStdString(), kHandedOver);
    }
    ASSERT_TRUE(waitFor([&] { return movies(temp_.path()).size() == 1; }, 600))
        << "no version made: " << app.errors().toStdString();
    // Once the make has ended, the window shows the sources with the file added, and no alert.
    EXPECT_TRUE(waitFor([&] {
        const QImage screen = display_->screenshot();
        return pictureRows(screen, window) == 2 && !alertShown(screen, window);
    }, 120)) << "rows shown: " << pictureRows(display_->screenshot(), window)
             << (alertShown(display_->screenshot(), window) ? ", with an alert" : "");

    // With a version on show (a second cut).
    cut(window);
    ASSERT_TRUE(waitFor([&] { return movies(temp_.path()).size() == 2; }, 600))
        << "no second version: " << app.errors().toStdString();
    pause(2);
    {
        App third(*display_, folders(), {file("b.mp4")}, environment());
        EXPECT_EQ(third.waitForExit(60), 0) << third.errors().toStdString();
        EXPECT_EQ(third.output().trimmed().toStdString(), kHandedOver);
    }
    EXPECT_TRUE(waitFor([&] {
        const QImage screen = display_->screenshot();
        return pictureRows(screen, window) == 3 && !alertShown(screen, window);
    }, 120)) << "rows shown: " << pictureRows(display_->screenshot(), window)
             << (alertShown(display_->screenshot(), window) ? ", with an alert" : "");
    EXPECT_EQ(qmlWarnings(app.errors()), QStringList()) << app.errors().toStdString();
}

TEST_F(Window, ALaunchOnAnotherDisplayOpensAWindowOfItsOwn) {
    Display other;
    App first(*display_, folders(), {file("b.mp4")}, environment());
    const QRect window = first.waitForWindow();
    ASSERT_FALSE(window.isEmpty()) << first.why().toStdString();
    ASSERT_TRUE(waitFor([&] { return pictureRows(display_->screenshot(), window) == 1; }, 120));

    // The same user, the same runtime folder, another display: a window there, with the file.
    App second(other, folders(), {file("a.mp4")}, environment());
    const QRect there = second.waitForWindow();
    ASSERT_FALSE(there.isEmpty()) << "no window on " << other.name().toStdString() << ": "
                                  << second.errors().toStdString() << second.output().toStdString();
    EXPECT_EQ(second.process().state(), QProcess::Running);
    EXPECT_FALSE(second.output().contains(kHandedOver));
    EXPECT_TRUE(waitFor([&] { return pictureRows(other.screenshot(), there) == 1; }, 120));
    EXPECT_EQ(pictureRows(display_->screenshot(), window), 1) << "nothing reached the first";

    // A launch on the first display still hands its files to the window there.
    App third(*display_, folders(), {file("long.mp4")}, environment());
    EXPECT_EQ(third.waitForExit(60), 0) << third.errors().toStdString();
    EXPECT_EQ(third.output().trimmed().toStdString(), kHandedOver);
    EXPECT_TRUE(waitFor([&] { return pictureRows(display_->screenshot(), window) == 2; }, 120));
    EXPECT_EQ(pictureRows(other.screenshot(), there), 1);
}

TEST_F(Window, FullScreenCoversTheScreenWithoutAWindowManagerAndEscapeGivesTheWindowBack) {
    App app(*display_, folders(), {file("a.mp4")}, environment());
    const QRect window = app.waitForWindow();
    ASSERT_FALSE(window.isEmpty()) << app.why().toStdString();
    ASSERT_TRUE(waitFor([&] { return pictureRows(display_->screenshot(), window) == 1; }, 120));
    // "全屏" ends the transport row: left of the list (273), the preview's trailing padding (22)
    // and the row's own (10), half its 30; the row is 52 high above the footer (76) and hairline.
    const QPoint button = window.topLeft() +
                          QPoint(window.width() - 273 - 1 - 22 - 10 - 15, window.height() - 77 - 26);
    ASSERT_TRUE(waitFor([&] {
        click(*display_, button);
        return waitFor([&] { return app.waitForWindow(5).size() == QSize(1600, 1000); }, 5);
    }, 60)) << "not full screen: " << app.waitForWindow(5).width();
    EXPECT_EQ(app.waitForWindow(5).topLeft(), QPoint(0, 0));
    display_->run("xdotool", {"key", "Escape"});
    EXPECT_TRUE(waitFor([&] { return app.waitForWindow(5) == window; }, 30))
        << "where it was: " << app.waitForWindow(5).width();
}

TEST_F(Window, ExportsEndInANoticeAndASourceIsRefusedBeforeAnyQuestion) {
    // The source lies in the home folder, where the save panels open.
    const QString source = QDir(home_.path()).filePath("source.mp4");
    ASSERT_TRUE(QFile::copy(file("long.mp4"), source));
    const QByteArray sourceDigest = digest(source);
    App app(*display_, folders(), {source}, environment());
    const QRect window = app.waitForWindow();
    ASSERT_FALSE(window.isEmpty()) << app.why().toStdString();
    ASSERT_TRUE(waitFor([&] { return pictureRows(display_->screenshot(), window) == 1; }, 120));
    cut(window);
    ASSERT_TRUE(waitFor([&] { return movies(temp_.path()).size() == 1; }, 600))
        << "no version made: " << app.errors().toStdString();
    const QString movie = movies(temp_.path()).first();

    const auto closeAlert = [&] {
        return waitFor([&] {
            display_->run("xdotool", {"key", "Return"});
            return waitFor([&] { return !alertShown(display_->screenshot(), window); }, 3);
        }, 60);
    };

    {
        SCOPED_TRACE("the edit list from the arrow beside 导出 MP4");
        // The arrow at the header's trailing end; its menu opens under it, right-aligned: the
        // second entry (30 high, under a padding of 5, 8 below the button) is the edit list.
        const QPoint arrow = window.topLeft() + QPoint(window.width() - 24 - 16, 32);
        const QPoint entry = window.topLeft() + QPoint(window.width() - 24 - 100, 32 + 19 + 8 + 5 + 45);
        ASSERT_TRUE(waitFor([&] {
            click(*display_, arrow);
            pause(1);
            click(*display_, entry);
            return waitFor([&] { return !windowsNamed(*display_, "导出剪辑表").isEmpty(); }, 5);
        }, 120)) << "no edit-list panel: " << app.errors().toStdString();
        ASSERT_TRUE(waitFor([&] {
            pause(1);
            display_->run("xdotool", {"key", "Return"});
            return waitFor([&] { return windowsNamed(*display_, "导出剪辑表").isEmpty(); }, 10);
        }, 60));
        EXPECT_TRUE(waitFor([&] { return QFile::exists(home_.filePath("source - V1.otio")); }, 60));
        EXPECT_TRUE(waitFor([&] { return alertShown(display_->screenshot(), window); }, 30))
            << "no notice after the edit list";
        EXPECT_TRUE(closeAlert());
    }
    {
        SCOPED_TRACE("the movie, with Ctrl+E");
        ASSERT_FALSE(keyUntilShown(*display_, "ctrl+e", "导出 MP4", 120).isEmpty());
        ASSERT_TRUE(waitFor([&] {
            pause(1);
            display_->run("xdotool", {"key", "Return"});
            return waitFor([&] { return windowsNamed(*display_, "导出 MP4").isEmpty(); }, 10);
        }, 60));
        const QString exported = home_.filePath("source - V1.mp4");
        EXPECT_TRUE(waitFor([&] { return QFileInfo(exported).size() == QFileInfo(movie).size(); }, 60));
        EXPECT_TRUE(waitFor([&] { return alertShown(display_->screenshot(), window); }, 30))
            << "no notice after the movie";
        EXPECT_TRUE(closeAlert());
    }
    {
        SCOPED_TRACE("onto the source: refused at once, no question first");
        ASSERT_FALSE(keyUntilShown(*display_, "ctrl+e", "导出 MP4", 120).isEmpty());
        // The panel closes on the first Return: it asks nothing about the existing file.
        EXPECT_TRUE(typeIntoPanel(*display_, "导出 MP4", source, 60))
            << "the panel stays open (a question of its own?)";
        EXPECT_TRUE(waitFor([&] { return alertShown(display_->screenshot(), window); }, 30))
            << "no refusal shown";
        EXPECT_TRUE(closeAlert());
        EXPECT_EQ(digest(source), sourceDigest);
    }
    {
        SCOPED_TRACE("onto another file: our own question; Return keeps the file");
        const QString other = home_.filePath("other.mp4");
        testing::writeFile(other.toStdString(), std::string("keep me"));
        ASSERT_FALSE(keyUntilShown(*display_, "ctrl+e", "导出 MP4", 120).isEmpty());
        EXPECT_TRUE(typeIntoPanel(*display_, "导出 MP4", other, 60));
        EXPECT_TRUE(waitFor([&] { return alertShown(display_->screenshot(), window); }, 30))
            << "no question";
        EXPECT_TRUE(closeAlert());  // Return: "取消", the default
        pause(2);
        EXPECT_EQ(QFileInfo(other).size(), 7) << "replaced without the user's yes";
        // Again, and Tab to "替换", then Space.
        ASSERT_FALSE(keyUntilShown(*display_, "ctrl+e", "导出 MP4", 120).isEmpty());
        EXPECT_TRUE(typeIntoPanel(*display_, "导出 MP4", other, 60));
        EXPECT_TRUE(waitFor([&] { return alertShown(display_->screenshot(), window); }, 30));
        pause(1);
        display_->run("xdotool", {"key", "Tab", "Tab", "space"});
        EXPECT_TRUE(waitFor([&] { return QFileInfo(other).size() == QFileInfo(movie).size(); }, 60))
            << "not replaced after 替换";
    }
    EXPECT_EQ(qmlWarnings(app.errors()), QStringList()) << app.errors().toStdString();
}

}  // namespace
}  // namespace lumo::app_test
