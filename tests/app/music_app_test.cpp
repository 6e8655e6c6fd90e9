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

constexpr double kPi = 3.14159265358979323846;

QCoreApplication& application() {
    static int argc = 1;
    static char name[] = "lumo_app_music_test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

void click(const Display& display, QPoint at) {
    display.run("xdotool", {"mousemove", QString::number(at.x()), QString::number(at.y())});
    display.run("xdotool", {"click", "1"});
}

bool visibleWindow(const Display& display, const QString& title) {
    return !display.run("xdotool", {"search", "--onlyvisible", "--name", "^" + title + "$"})
                .trimmed()
                .isEmpty();
}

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

// The finished movies in the app's working directory.
QStringList movies(const QString& temp) {
    QStringList found;
    for (const QString& cache : caches(temp)) {
        QDirIterator it(QDir(temp).filePath(cache), {"*.mp4"}, QDir::Files);
        while (it.hasNext())
            found << it.next();
    }
    return found;
}

// The amplitude of `frequency` in the left channel of a file's sound over [from, to) seconds.
double toneIn(const QString& path, double frequency, double from, double to) {
    const testing::Bytes pcm = testing::ffmpegPcm(path.toStdString());
    const auto* values = reinterpret_cast<const int16_t*>(pcm.data());
    const auto first = static_cast<size_t>(from * 48000);
    const auto last = std::min(static_cast<size_t>(to * 48000), pcm.size() / 4);
    if (last <= first)
        return 0;
    double re = 0, im = 0;
    for (size_t i = first; i < last; ++i) {
        const double phase = 2 * kPi * frequency * static_cast<double>(i) / 48000;
        re += values[2 * i] * std::cos(phase);
        im += values[2 * i] * std::sin(phase);
    }
    return 2 * std::hypot(re, im) / static_cast<double>(last - first) / 32768;
}

// The ffmpeg command's integrated loudness of a file's sound (LUFS).
double loudness(const QString& path) {
    const auto result = testing::run({"ffmpeg", "-nostdin", "-nostats", "-i", path.toStdString(),
                                      "-filter_complex", "ebur128", "-f", "null", "-"});
    const size_t summary = result.err.rfind("Summary:");
    std::smatch match;
    const std::string tail = summary == std::string::npos ? "" : result.err.substr(summary);
    if (!std::regex_search(tail, match, std::regex(R"(I:\s+(-?[0-9.]+) LUFS)")))
        return 0;
    return std::stod(match[1]);
}

TEST(MusicInTheWindow, ChooseATrackCutPlayAndExport) {
    application();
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
    ASSERT_LT(loudness(clip), -60) << "the clip is silent";

    QProcessEnvironment extra;
    extra.insert("HOME", home.path());
    extra.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    App app(display, {runtime.path(), temp.path()}, {clip}, extra);
    const QRect window = app.waitForWindow();
    ASSERT_FALSE(window.isEmpty()) << app.errors().toStdString();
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
            return waitFor([&] { return visibleWindow(display, "选择音乐"); }, 3);
        },
        60))
        << "no music panel: " << app.errors().toStdString();
    // The track's full path typed into the name field, then Return (again, should a busy machine
    // have lost keys before the field had them).
    ASSERT_TRUE(waitFor(
        [&] {
            waitFor([] { return false; }, 1);
            display.run("xdotool", {"key", "ctrl+a"});
            display.run("xdotool", {"type", "--delay", "20", song});
            display.run("xdotool", {"key", "Return"});
            return waitFor([&] { return !visibleWindow(display, "选择音乐"); }, 10);
        },
        120))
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

    // Ctrl+E, a full path typed into the save panel, Return (again, as above, until it closes).
    ASSERT_TRUE(waitFor(
        [&] {
            display.run("xdotool", {"key", "ctrl+e"});
            return waitFor([&] { return visibleWindow(display, "导出 MP4"); }, 3);
        },
        300))
        << "no save panel: " << app.errors().toStdString();
    const QString exported = QDir(destination.path()).filePath("with-music.mp4");
    ASSERT_TRUE(waitFor(
        [&] {
            waitFor([] { return false; }, 1);
            display.run("xdotool", {"key", "ctrl+a"});
            display.run("xdotool", {"type", "--delay", "20", exported});
            display.run("xdotool", {"key", "Return"});
            return waitFor([&] { return !visibleWindow(display, "导出 MP4"); }, 10);
        },
        120))
        << "the save panel stays open: " << app.errors().toStdString();
    ASSERT_TRUE(waitFor([&] { return QFileInfo(exported).size() == QFileInfo(movie).size(); }, 120))
        << "nothing exported: " << app.errors().toStdString();

    // The exported movie carries the music at the mix's loudness; the clip gave only silence.
    EXPECT_NEAR(loudness(exported), -14, 1);
    EXPECT_GT(toneIn(exported, 110, 2, 12), 0.02);
    EXPECT_LT(toneIn(clip, 110, 2, 12), 0.001);
    EXPECT_EQ(app.process().state(), QProcess::Running);
}

}  // namespace
}  // namespace lumo::app_test
