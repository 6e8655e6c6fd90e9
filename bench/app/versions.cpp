// app_versions — memory of the real window across many versions: the desktop app on a private
// Xvfb display with the given files, one automatic cut, then caption changes (each a new
// version) and shot replacements, driven through the window with xdotool as a user would. After
// versions 3, 10, 20, 30 (… every 10th) it prints the app's resident and proportional set sizes
// (/proc/PID/smaps_rollup), its anonymous memory and its thread count, once the make has ended
// and the window has settled.
//
//   app_versions [--captions N] [--replacements N] FILE…   (30 and 30 by default)
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <cstring>

#include "display.h"

using namespace lumo::app_test;

namespace {

struct Memory {
    double rss = 0, pss = 0, anonymous = 0;
    int threads = 0;
};

// MB from the kB figures of /proc.
Memory memory(qint64 pid) {
    Memory m;
    QFile rollup(QString("/proc/%1/smaps_rollup").arg(pid));
    if (rollup.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : rollup.readAll().split('\n')) {
            const QList<QByteArray> parts = line.simplified().split(' ');
            if (parts.size() < 2) continue;
            if (parts[0] == "Rss:") m.rss = parts[1].toDouble() / 1024;
            if (parts[0] == "Pss:") m.pss = parts[1].toDouble() / 1024;
            if (parts[0] == "Anonymous:") m.anonymous = parts[1].toDouble() / 1024;
        }
    }
    QFile status(QString("/proc/%1/status").arg(pid));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("Threads:")) m.threads = line.mid(8).trimmed().toInt();
    }
    return m;
}

bool milestone(int versions) { return versions == 1 || versions == 3 || versions % 10 == 0; }

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    int captions = 30, replacements = 30;
    QStringList files;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--captions") && i + 1 < argc)
            captions = atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--replacements") && i + 1 < argc)
            replacements = atoi(argv[++i]);
        else
            files << argv[i];
    }
    if (files.isEmpty()) {
        std::fprintf(stderr, "usage: app_versions [--captions N] [--replacements N] FILE…\n");
        return 2;
    }

    Display display;
    QTemporaryDir runtime, temp;
    QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    App app(display, {runtime.path(), temp.path()}, files);
    const QRect window = app.waitForWindow();
    if (window.isEmpty()) {
        std::fprintf(stderr, "no window: %s\n", qPrintable(app.errors()));
        return 1;
    }
    if (!waitFor([&] { return pictureRows(display.screenshot(), window) == files.size(); }, 300)) {
        std::fprintf(stderr, "the files did not show\n");
        return 1;
    }
    const auto versions = [&] { return static_cast<int>(movies(temp.path()).size()); };
    const auto settle = [] { waitFor([] { return false; }, 4); };  // thumbnails, hand-over, idle
    const auto report = [&](const char* what, int count) {
        const Memory m = memory(app.pid());
        std::printf("%-12s version %2d: RSS %7.1f MB  PSS %7.1f MB  anonymous %7.1f MB  threads %d\n",
                    what, count, m.rss, m.pss, m.anonymous, m.threads);
        std::fflush(stdout);
    };
    // One step: `act` until the number of versions grows past what it was (a busy window may
    // drop the first keys or clicks; the app ignores them while a make runs).
    const auto step = [&](const std::function<void()>& act) {
        const int before = versions();
        for (int attempt = 0; attempt < 6 && versions() == before; ++attempt) {
            act();
            waitFor([&] { return versions() > before; }, 45);
        }
        if (versions() == before) {
            std::fprintf(stderr, "no new version after %d: %s\n", before, qPrintable(app.errors()));
            std::exit(1);
        }
        settle();
    };

    // "自动剪辑" at the footer's right end (padding 28, the footer 76 high).
    const int footerY = window.bottom() - 38;
    step([&] { click(display, QPoint(window.right() - 28 - 45, footerY)); });
    report("cut", versions());
    // The caption field fills the footer after the shot label; Return applies it.
    const QPoint field(window.left() + 28 + 260, footerY);
    for (int i = 1; i <= captions; ++i) {
        step([&] {
            click(display, field);
            display.run("xdotool", {"key", "ctrl+a"});
            display.run("xdotool", {"type", "--delay", "20", QString("caption %1").arg(i)});
            display.run("xdotool", {"key", "Return"});
        });
        if (milestone(versions())) report("caption", versions());
    }
    // "替换镜头" at the footer's right end.
    const QPoint replace(window.right() - 28 - 50, footerY);
    for (int i = 1; i <= replacements; ++i) {
        step([&] { click(display, replace); });
        if (milestone(versions())) report("replacement", versions());
    }
    return 0;
}
