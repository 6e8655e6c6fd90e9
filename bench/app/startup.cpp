// app_startup — the desktop app from launch to its first drawn frame, and its memory once
// idle, on a private Xvfb display (1600 × 1000, Mesa's software GL). Each launch is a fresh
// process with its own runtime and temporary folders; the app writes the monotonic clock at its
// first frame to standard error when LUMO_TRACE_START is set, and the time is taken against
// this program's clock just before it starts the process (so loading the libraries counts).
//
//   app_startup [RUNS] [VIDEO…]   (RUNS 7 by default; with videos: idle memory with them
//                                        imported too)
#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

#include "display.h"

using namespace lumo::app_test;

namespace {

double now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

// Resident and proportional set sizes in MB, from /proc.
std::pair<double, double> memory(qint64 pid) {
    QFile file(QString("/proc/%1/smaps_rollup").arg(pid));
    double rss = 0, pss = 0;
    if (file.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : file.readAll().split('\n')) {
            const QList<QByteArray> parts = line.simplified().split(' ');
            if (parts.size() >= 2 && parts[0] == "Rss:")
                rss = parts[1].toDouble() / 1024;
            if (parts.size() >= 2 && parts[0] == "Pss:")
                pss = parts[1].toDouble() / 1024;
        }
    }
    return {rss, pss};
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 7;
    QStringList videos;
    for (int i = 2; i < argc; ++i)
        videos << argv[i];

    Display display;
    std::vector<double> starts, rssIdle, pssIdle, rssFiles, pssFiles;
    for (int run = 0; run < runs; ++run) {
        QTemporaryDir runtime, temp;
        QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QProcessEnvironment extra;
        extra.insert("LUMO_TRACE_START", "1");
        const double launched = now();
        App lumo(display, {runtime.path(), temp.path()}, {}, extra);
        double first = 0;
        QString errors;
        waitFor([&] {
            errors += QString::fromUtf8(lumo.process().readAllStandardError());
            const auto match = QRegularExpression("first frame at ([0-9.]+)").match(errors);
            if (match.hasMatch())
                first = match.captured(1).toDouble();
            return first > 0 || lumo.process().state() == QProcess::NotRunning;
        }, 120);
        if (first <= 0) {
            std::fprintf(stderr, "no first frame: %s\n", qPrintable(errors));
            return 1;
        }
        starts.push_back((first - launched) * 1000);
        waitFor([] { return false; }, 5);  // idle: nothing moves on the landing
        const auto [rss, pss] = memory(lumo.pid());
        rssIdle.push_back(rss);
        pssIdle.push_back(pss);
        std::printf("run %d: first frame %.0f ms, idle RSS %.1f MB, PSS %.1f MB\n", run + 1,
                    starts.back(), rss, pss);
        std::fflush(stdout);
    }
    std::printf("start to first frame: median %.0f ms, best %.0f ms (%d runs)\n", median(starts),
                *std::min_element(starts.begin(), starts.end()), runs);
    std::printf("idle on the landing: RSS median %.1f MB, PSS median %.1f MB\n", median(rssIdle),
                median(pssIdle));

    if (!videos.isEmpty()) {
        QTemporaryDir runtime, temp;
        QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        App lumo(display, {runtime.path(), temp.path()}, videos);
        lumo.waitForWindow();
        waitFor([] { return false; }, 12);  // previews made, first video loaded, then idle
        const auto [rss, pss] = memory(lumo.pid());
        std::printf("idle with %lld files imported: RSS %.1f MB, PSS %.1f MB\n",
                    static_cast<long long>(videos.size()), rss, pss);
    }
    return 0;
}
