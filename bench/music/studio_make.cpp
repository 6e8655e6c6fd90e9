// One whole make in the Studio, as the window asks for it: the files added (their previews), the
// music chosen (opened, "分析音乐") when one is given, then the automatic cut — index, beats
// beside it, plan, render with the music mixed under the clips, thumbnails. Run once with
// --music and once without, side by side, to see what a make with music costs (bench/music/make
// does, pinned to two cores).
//
// usage: bench_music_studio_make [--music FILE] [--mix 原声|平衡|音乐] [--length SECONDS] FILE…
// Prints the make's own wall time; exits 1 when the make failed.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "media/ffmpeg.h"
#include "studio/silent_player.h"
#include "studio/studio.h"

namespace {

using lumo::bench::SilentPlayer;

// Blocks in the event loop until the Studio has nothing left to do (every change it makes
// arrives as an event, so the wait never spins).
void waitIdle(const lumo::Studio& studio) {
    while (!studio.jobs()->busy().isEmpty() || studio.transport()->loading()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    lumo::media::quietLibraryLogging();
    QString music;
    QString mix;
    qint64 length = 15;
    QStringList files;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--music" && i + 1 < argc) {
            music = QString::fromLocal8Bit(argv[++i]);
        } else if (argument == "--mix" && i + 1 < argc) {
            mix = QString::fromUtf8(argv[++i]);
        } else if (argument == "--length" && i + 1 < argc) {
            length = std::atoll(argv[++i]);
        } else {
            files << QString::fromLocal8Bit(argv[i]);
        }
    }
    if (files.isEmpty()) {
        std::fprintf(stderr,
                     "usage: bench_music_studio_make [--music FILE] [--mix MIX] [--length S] FILE…\n");
        return 2;
    }

    lumo::StudioSettings settings;
    settings.render.diagnostics = [](const std::string&) {};
    lumo::Studio studio(std::make_unique<SilentPlayer>(), nullptr, settings);
    studio.add(files);
    waitIdle(studio);
    if (!music.isEmpty()) {
        studio.useMusic(music);
        waitIdle(studio);
        if (!mix.isEmpty()) studio.music()->setMixName(mix);
    }
    studio.setLength(length);
    QElapsedTimer clock;
    clock.start();
    studio.make(QStringLiteral("cut"));
    waitIdle(studio);
    const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    if (!studio.error().isEmpty() || studio.versions().isEmpty()) {
        std::fprintf(stderr, "make failed: %s\n", qPrintable(studio.error()));
        return 1;
    }
    std::printf("make %s: %.2f s wall\n", music.isEmpty() ? "without music" : "with music",
                seconds);
    return 0;
}
