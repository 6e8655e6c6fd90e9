// lumo_screens — drives the real window (Main.qml over a real Studio with the Qt Multimedia
// player; only the save panel is scripted) through the states that scripts/screens photographs.
// For each state it prints "SHOT name" and waits for a line on standard input (the script
// takes the screenshot meanwhile); "DONE" at the end.
//
//   lumo_screens VIDEO VIDEO PHOTO [MUSIC]
//
// With MUSIC (a long track with a long name) also: the sources footer with the track chosen
// through the open panel, the same at the window's smallest size, and a cut with it while its
// beats are found ("分析音乐"), and a file that is no music refused in the alert.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFont>
#include <QQmlContext>
#include <QGuiApplication>
#include <QMediaPlayer>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QScreen>
#include <QThread>
#include <QtQml/qqmlextensionplugin.h>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <string>

#include "app/shell.h"
#include "media/ffmpeg.h"
#include "harness.h"
#include "views/views.h"

Q_IMPORT_QML_PLUGIN(Lumo_ViewsPlugin)
Q_IMPORT_QML_PLUGIN(Lumo_AppPlugin)

namespace {

bool waitUntil(const std::function<bool()>& done, double seconds) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > seconds * 1000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 30);
        QThread::msleep(10);
    }
    return true;
}

void settle(double seconds) {
    waitUntil([] { return false; }, seconds);
}

void shot(const char* name) {
    settle(1.2);  // let the window draw (and the player show its frame)
    std::printf("SHOT %s\n", name);
    std::fflush(stdout);
    std::string line;
    std::getline(std::cin, line);
}

// Waits (at most 10 s) until the player stands at the start of shot `shot` of the version on
// show, as the Studio asked when the shot was selected.
void waitForSeek(lumo::Studio& s, int shot) {
    const auto version = s.current();
    QMediaPlayer* player = s.transport()->player().mediaPlayer();
    if (!version || !player)
        return;
    const double start = version->startFrame(shot) / 30.0;
    if (!waitUntil([&] { return std::abs(player->position() / 1000.0 - start) < 0.1; }, 10))
        std::fprintf(stderr, "screens: the player did not reach %.2f s (at %.2f s)\n", start,
                     player->position() / 1000.0);
}

QObject* child(QObject* parent, const char* property) {
    return parent->property(property).value<QObject*>();
}

}  // namespace

int main(int argc, char* argv[]) {
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("orvik-lumo"));
    lumo::shell::registerFonts();
    lumo::media::quietLibraryLogging();  // no encoder statistics on standard error
    QGuiApplication::setFont(QFont(QStringLiteral("Noto Sans CJK SC")));
    QQuickStyle::setStyle(QStringLiteral("Fusion"));
    QStringList files = app.arguments().mid(1);
    if (files.size() < 3) {
        std::fprintf(stderr, "usage: lumo_screens VIDEO VIDEO PHOTO [MUSIC]\n");
        return 2;
    }
    const QString music = files.size() > 3 ? files.takeLast() : QString();

    lumo::views_test::Harness harness(nullptr, true, true);
    lumo::Studio& s = harness.model();
    int status = 0;
    {
        QQmlApplicationEngine engine;
        lumo::installViews(engine, s);
        engine.rootContext()->setContextProperty(QStringLiteral("harness"), &harness);
        engine.load(QUrl(QStringLiteral("qrc:/Lumo/App/Main.qml")));
        auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().value(0));
        if (!window)
            return 1;
        const QSize size = lumo::shell::initialSize(
            QGuiApplication::primaryScreen()->availableGeometry().size());
        window->resize(size);
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        window->setPosition((area.width() - size.width()) / 2, (area.height() - size.height()) / 2);
        window->show();
        QObject* editor = window->property("editor").value<QObject*>();
        auto idle = [&] { return waitUntil([&] { return s.jobs()->busy().isEmpty(); }, 900); };

        s.add(files);
        idle();

        // A 16:9 cut, photographed mid-render.
        s.make(QStringLiteral("cut"));
        waitUntil(
            [&] {
                return s.jobs()->busy().startsWith(QStringLiteral("合成影片")) &&
                       s.jobs()->busy().section(' ', -1).remove('%').toInt() >= 30;
            },
            900);
        shot("busy");
        idle();
        s.select(1);
        waitForSeek(s, 1);
        shot("version-16x9");

        // The alerts.
        s.setError(QStringLiteral("找不到同样时长的备用片段。请添加新素材再试。"));
        shot("alert-error");
        QMetaObject::invokeMethod(child(editor, "errorAlert"), "close");
        editor->setProperty("confirm", true);
        shot("alert-new-movie");
        QMetaObject::invokeMethod(child(editor, "newMovieAlert"), "close");
        harness.answerSave(harness.folder() + "/成片.mp4");
        s.exportMovie();
        shot("alert-exported");
        QMetaObject::invokeMethod(child(editor, "savedAlert"), "close");
        window->close();
        shot("alert-close");
        QMetaObject::invokeMethod(child(window, "closeAlert"), "close");

        // The drop highlight.
        editor->setProperty("drop", true);
        shot("drop");
        editor->setProperty("drop", false);

        // A 9:16 version with a captioned shot selected.
        s.show(-1, 0);
        s.setRatio(QStringLiteral("9:16"));
        s.make(QStringLiteral("cut"));
        idle();
        s.select(0);
        s.setCaption(QStringLiteral("海边的风"));
        s.make(QStringLiteral("caption"));
        idle();
        s.select(0);
        waitForSeek(s, 0);
        shot("version-9x16");

        if (!music.isEmpty()) {
            // The music under the next cut: chosen through the open panel, in the sources footer.
            s.show(-1, 0);
            s.setRatio(QStringLiteral("16:9"));
            harness.answerOpen({music});
            s.pickMusic();
            idle();
            s.music()->setMixName(QStringLiteral("音乐"));
            shot("music");
            window->resize(920, 590);
            shot("music-minimum");
            window->resize(size);
            // A cut on its beat: the reel is indexed already, so its beats are what it waits for.
            s.make(QStringLiteral("cut"));
            waitUntil(
                [&] {
                    return s.jobs()->busy() == QStringLiteral("分析音乐") ||
                           s.jobs()->busy().isEmpty();
                },
                60);
            shot("music-busy");
            idle();
            // A file that is no music: the engine's sentence in the alert, the track kept.
            s.show(-1, 0);
            const QString refused = harness.folder() + QStringLiteral("/不是音乐.mp3");
            QFile text(refused);
            if (text.open(QIODevice::WriteOnly))
                text.write("这不是音乐\n");
            text.close();
            s.useMusic(refused);
            idle();
            shot("music-refused");
            QMetaObject::invokeMethod(child(editor, "errorAlert"), "close");
            s.setError({});
        }

        std::printf("DONE\n");
        std::fflush(stdout);
        status = s.error().isEmpty() ? 0 : 1;
        if (status)
            std::fprintf(stderr, "%s\n", qPrintable(s.error()));
        window->setProperty("closeAllowed", true);
    }
    return status;
}
