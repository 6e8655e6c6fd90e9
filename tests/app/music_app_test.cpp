// The real orvik-lumo on a private Xvfb display puts music under a movie: "音乐" in the sources
// footer opens the music panel (Qt's own dialog: no desktop portal answers here), the chosen
// track shows in the footer, "自动剪辑" cuts, Space plays the version, Ctrl+E exports it, and the
// exported movie of a silent clip has the music in its sound, at −14 LUFS.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cmath>
#include <regex>

#include "display.h"
#include "support/fixtures.h"

namespace lumo::app_test {
namespace {

// The pixels of the theme's yellow (the chosen track's note) in `area` of a screenshot.
int yellowPixels(const QImage& screen, const QRect& area) {
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = screen.pixelColor(x, y);
            if (std::abs(c.red() - 230) < 24 && std::abs(c.green() - 227) < 24 &&
                std::abs(c.blue() - 154) < 30)
                ++count;
        }
    }
    return count;
}

TEST(MusicInTheWindow, ChooseATrackCutPlayAndExport) {
    application("lumo_app_music_test");
    Display display;
    QTemporaryDir media, runtime, temp, home, destination;
    ASSERT_TRUE(media.isValid() && runtime.isValid() && temp.isValid() && home.isValid() &&
                destination.isValid());
    QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // A clip whose own sound is silence, and a 120 BPM track with a 110 Hz hum in the home folder
    // (where the music panel opens: there is no Music folder).
    const QString clip = media.filePath("静音.mp4");
    testing::runOrThrow({"ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                         "testsrc2=size=320x180:rate=30:duration=16", "-f", "lavfi", "-i",
                         "anullsrc=r=48000:cl=stereo", "-t", "16", "-c:v", "libx264", "-pix_fmt",
                         "yuv420p", "-c:a", "aac", clip.toStdString()});
    // ASCII names (here and the export's): xdotool types other characters by remapping a spare key for each one, and a
    // busy X server may deliver the key after the map has changed back.
    const QString song = home.filePath("summer.mp3");
    testing::runOrThrow({"ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                         "aevalsrc='if(gt(t,1),0.6*exp(-40*mod(t-1,0.5))*sin(2*PI*80*t)+"
                         "0.15*sin(2*PI*110*t),0)':s=44100:d=40",
                         song.toStdString()});
    ASSERT_LT(testing::ebur128(clip.toStdString()).integrated, -60) << "the clip is silent";

    QProcessEnvironment extra;
    extra.insert("HOME", home.path());
    extra.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    App app(display, {runtime.path(), temp.path()}, {clip}, extra);
    const QRect window = app.waitForWindow();
    ASSERT_FALSE(window.isEmpty()) << app.why().toStdString();
    ASSERT_EQ(window.size(), QSize(1190, 765));
    ASSERT_TRUE(waitFor([&] { return pictureRows(display.screenshot(), window) == 1; }, 120));

    // "音乐" follows the rhythm picker in the footer (76 high, controls centred 38 above the
    // bottom); with no track its note is white.
    const QPoint musicButton = window.bottomLeft() + QPoint(625, -38);
    const QRect musicBox(window.left() + 580, window.bottom() - 52, 330, 28);
    // (The word's smoothed edges may touch the yellow at a few pixels; a yellow note far more.)
    EXPECT_LT(yellowPixels(display.screenshot(), musicBox), 10);
    ASSERT_TRUE(waitFor(
        [&] {
            click(display, musicButton);
            return waitFor([&] { return !windowsNamed(display, "选择音乐").isEmpty(); }, 3);
        },
        60))
        << "no music panel: " << app.errors().toStdString();
    // The track's full path typed into the name field, then Return.
    ASSERT_TRUE(typeIntoPanel(display, "选择音乐", song, 120))
        << "the music panel stays open: " << app.errors().toStdString();
    // The chosen track's yellow note shows in the footer.
    ASSERT_TRUE(waitFor([&] { return yellowPixels(display.screenshot(), musicBox) > 20; }, 60))
        << "no track shown: " << app.errors().toStdString();

    // "自动剪辑" at the footer's right end.
    click(display, QPoint(window.right() - 28 - 45, window.bottom() - 38));
    ASSERT_TRUE(waitFor([&] { return movies(temp.path()).size() == 1; }, 600))
        << "no version made: " << app.errors().toStdString();
    const QString movie = movies(temp.path()).first();
    ASSERT_TRUE(waitFor([&] { return pictureRows(display.screenshot(), window) >= 2; }, 120));

    // Space plays: the picture moves on.
    const QRect picture(window.left() + 40, window.top() + 120, 600, 300);
    waitFor([] { return false; }, 2);
    const QImage before = display.screenshot().copy(picture);
    display.run("xdotool", {"key", "space"});
    EXPECT_TRUE(waitFor([&] { return display.screenshot().copy(picture) != before; }, 30))
        << "the version does not play";
    display.run("xdotool", {"key", "space"});

    // Ctrl+E, a full path typed into the save panel, Return.
    ASSERT_FALSE(keyUntilShown(display, "ctrl+e", "导出 MP4", 300).isEmpty())
        << "no save panel: " << app.errors().toStdString();
    const QString exported = QDir(destination.path()).filePath("with-music.mp4");
    ASSERT_TRUE(typeIntoPanel(display, "导出 MP4", exported, 120))
        << "the save panel stays open: " << app.errors().toStdString();
    ASSERT_TRUE(waitFor([&] { return QFileInfo(exported).size() == QFileInfo(movie).size(); }, 120))
        << "nothing exported: " << app.errors().toStdString();

    // The exported movie carries the music at the mix's loudness; the clip gave only silence.
    EXPECT_NEAR(testing::ebur128(exported.toStdString()).integrated, -14, 1);
    EXPECT_GT(testing::toneIn(exported.toStdString(), 110, 2, 12), 0.02);
    EXPECT_LT(testing::toneIn(clip.toStdString(), 110, 2, 12), 0.001);
    EXPECT_EQ(app.process().state(), QProcess::Running);
}

}  // namespace
}  // namespace lumo::app_test
