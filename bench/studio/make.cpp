// How the Studio's make behaves on the main thread and what it costs beyond the render.
//
//  1. The worst lateness of a 5 ms main-thread timer across a whole make (index → plan → render →
//     thumbnails → hand-over) of the given files at the given length, beside the make's wall time
//     and the CPU time the main thread used meanwhile (a wait that spins shows there).
//  2. The make's own overhead over the bare render of the same plan: a make that reuses the reel
//     (plan, render, thumbnails, hand-over) against render() of that plan alone, alternating,
//     best of N each, with the main thread's CPU time per make.
//  3. The longest main-thread stall while selecting every source in turn (each load until it has
//     shown) and while exporting the version (until the copy has ended): the longest single call
//     and the worst lateness of the 5 ms timer.
// With --versions N instead: N makes in a row (use a fast --preset and a short --length) and the
// process's resident memory after 3, 5, 10, 20, 30 … of them.
// Pin the process to two cores from outside (bench/studio/run does, with taskset).
//
// usage: bench_studio_make [--length SECONDS] [--runs N] [--preset P] [--versions N] FILE…

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QUuid>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "media/ffmpeg.h"
#include "render/render.h"
#include "studio/studio.h"

namespace {

// A player that shows nothing: the bench measures the model, not a video surface.
class SilentPlayer final : public lumo::Player {
  public:
    void clear() override { item_ = false; }
    void load(const QString&) override { item_ = true; }
    bool hasItem() const override { return item_; }
    void pause() override {}
    void play() override {}
    double rate() const override { return 0; }
    void seek(double) override {}
    void setMuted(bool) override {}
    double currentTime() const override { return 0; }
    void observe(std::function<void(double)>) override {}

  private:
    bool item_ = false;
};

// Panels that answer the save panel, later on the main thread as real ones do, with a path in
// `folder`.
class FolderPanels final : public lumo::Panels {
  public:
    explicit FolderPanels(QString folder) : folder_(std::move(folder)) {}
    void open(std::function<void(QStringList)> chosen) override {
        QMetaObject::invokeMethod(qApp, [chosen] { chosen({}); }, Qt::QueuedConnection);
    }
    void save(const QString& suggestedName,
              std::function<void(std::optional<QString>)> chosen) override {
        const QString path = QDir(folder_).filePath(suggestedName);
        QFile::remove(path);
        QMetaObject::invokeMethod(qApp, [chosen, path] { chosen(path); }, Qt::QueuedConnection);
    }

  private:
    QString folder_;
};

// Blocks in the event loop until `done` holds: every change the Studio makes arrives as an event,
// so the wait never spins.
template <class Done>
void waitFor(Done done) {
    while (!done()) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

void waitIdle(const lumo::Studio& studio) {
    waitFor([&] { return studio.busy().isEmpty() && !studio.loading() && !studio.exporting(); });
}

// The process's resident memory in MB (VmRSS).
double residentMb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').front().toDouble() / 1024;
    }
    return 0;
}

// The CPU time the calling thread has used, in nanoseconds.
qint64 threadCpuNs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<qint64>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// Watches the main thread: a 5 ms timer whose worst lateness is kept, and the most CPU time the
// main thread spent between two ticks (what our own code kept it busy; the rest of a lateness is
// the scheduler giving the cores to other threads).
struct Watch {
    QTimer timer;
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 worstNs = 0;
    qint64 worstAtNs = 0;
    qint64 lastCpu = 0;
    qint64 worstBusyNs = 0;
    qint64 worstBusyAtNs = 0;
    qint64 over50 = 0;
    qint64 ticks = 0;

    Watch() {
        timer.setTimerType(Qt::PreciseTimer);
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            const qint64 now = clock.nsecsElapsed();
            const qint64 late = now - last - 5'000'000;
            if (late > worstNs) {
                worstNs = late;
                worstAtNs = now;
            }
            const qint64 cpu = threadCpuNs();
            if (cpu - lastCpu > worstBusyNs) {
                worstBusyNs = cpu - lastCpu;
                worstBusyAtNs = now;
            }
            lastCpu = cpu;
            if (late > 50'000'000) ++over50;
            ++ticks;
            last = now;
        });
    }
    void start() {
        clock.start();
        last = 0;
        lastCpu = threadCpuNs();
        timer.start();
    }
    void stop() { timer.stop(); }
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    lumo::media::quietLibraryLogging();
    int64_t length = 45;
    int runs = 2;
    int versions = 0;
    std::string preset;
    QStringList files;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--length" && i + 1 < argc) {
            length = std::atoll(argv[++i]);
        } else if (arg == "--runs" && i + 1 < argc) {
            runs = std::atoi(argv[++i]);
        } else if (arg == "--versions" && i + 1 < argc) {
            versions = std::atoi(argv[++i]);
        } else if (arg == "--preset" && i + 1 < argc) {
            preset = argv[++i];
        } else {
            files.append(QString::fromLocal8Bit(argv[i]));
        }
    }
    if (files.isEmpty()) {
        std::fprintf(stderr, "usage: bench_studio_make [--length SECONDS] [--runs N] [--preset P] "
                             "[--versions N] FILE…\n");
        return 2;
    }

    lumo::StudioSettings settings;
    settings.render.diagnostics = [](const std::string&) {};
    if (!preset.empty()) settings.render.preset = preset;
    const QString exports = QDir(QDir::tempPath()).filePath(
        QStringLiteral("lumo-bench-exports-") + QUuid::createUuid().toString(QUuid::WithoutBraces));
    QDir().mkpath(exports);
    lumo::Studio studio(std::make_unique<SilentPlayer>(), std::make_unique<FolderPanels>(exports),
                        settings);
    studio.add(files);
    waitIdle(studio);
    if (!studio.error().isEmpty()) {
        std::fprintf(stderr, "add: %s\n", studio.error().toUtf8().constData());
        return 1;
    }
    studio.setLength(length);

    if (versions > 0) {
        // Growth: one make after another, the resident memory after some of them.
        std::printf("resident memory after the add: %.0f MB\n", residentMb());
        for (int made = 1; made <= versions; ++made) {
            studio.show(-1, 0);
            studio.make("cut");
            waitIdle(studio);
            if (!studio.error().isEmpty()) {
                std::fprintf(stderr, "make %d: %s\n", made, studio.error().toUtf8().constData());
                return 1;
            }
            if (made == 1 || made == 3 || made == 5 || made % 10 == 0 || made == versions) {
                std::printf("resident memory after %2d versions: %.0f MB\n", made, residentMb());
                std::fflush(stdout);
            }
        }
        studio.clear();
        QDir(exports).removeRecursively();
        QDir(studio.cache()).removeRecursively();
        return 0;
    }

    // 1. The whole make under the 5 ms watch.
    QElapsedTimer phase;
    std::vector<std::pair<QString, double>> phases;
    QObject::connect(&studio, &lumo::Studio::busyChanged, [&] {
        const QString busy = studio.busy();
        if (busy.isEmpty() || !busy.startsWith("合成影片  ") || phases.empty() ||
            !phases.back().first.startsWith("合成影片  ")) {
            phases.emplace_back(busy, phase.nsecsElapsed() / 1e9);
        }
    });
    Watch watch;
    watch.start();
    QElapsedTimer wall;
    wall.start();
    phase.start();
    const qint64 cpuBefore = threadCpuNs();
    studio.make("cut");
    waitIdle(studio);
    const double makeSeconds = wall.nsecsElapsed() / 1e9;
    const double makeCpu = (threadCpuNs() - cpuBefore) / 1e9;
    watch.stop();
    QObject::disconnect(&studio, &lumo::Studio::busyChanged, nullptr, nullptr);
    if (!studio.error().isEmpty() || studio.versions().isEmpty()) {
        std::fprintf(stderr, "make: %s\n", studio.error().toUtf8().constData());
        return 1;
    }
    std::printf("whole make (index, plan, render, thumbnails): %.1f s wall, main thread CPU %.3f s\n",
                makeSeconds, makeCpu);
    std::printf("  main-thread 5 ms timer: worst lateness %.1f ms (at %.2f s) over %lld ticks, "
                "%lld late by more than 50 ms\n",
                watch.worstNs / 1e6, watch.worstAtNs / 1e9, static_cast<long long>(watch.ticks),
                static_cast<long long>(watch.over50));
    std::printf("  main thread busy between two ticks: at most %.1f ms (at %.2f s)\n",
                watch.worstBusyNs / 1e6, watch.worstBusyAtNs / 1e9);
    for (const auto& [text, at] : phases) {
        std::printf("  %7.2f s  %s\n", at, text.isEmpty() ? "(done)" : text.toUtf8().constData());
    }

    // 2. The make with the reel in hand against the bare render of the same plan.
    const lumo::Plan plan = studio.versions().back().plan();
    const auto reel = studio.reel();
    double bestMake = 1e9, bestRender = 1e9, worstLate = 0, worstBusy = 0, worstCpu = 0;
    for (int run = 0; run < runs; ++run) {
        const std::string bare = QDir(studio.cache())
                                     .filePath(QUuid::createUuid().toString(QUuid::WithoutBraces) +
                                               ".mp4")
                                     .toStdString();
        QElapsedTimer timer;
        timer.start();
        lumo::render(plan, reel->sources, bare, {}, settings.render);
        bestRender = std::min(bestRender, timer.nsecsElapsed() / 1e9);
        QFile::remove(QString::fromStdString(bare));

        Watch again;
        again.start();
        timer.start();
        const qint64 cpu = threadCpuNs();
        studio.show(-1, 0);
        studio.make("cut");
        waitIdle(studio);
        bestMake = std::min(bestMake, timer.nsecsElapsed() / 1e9);
        worstCpu = std::max(worstCpu, (threadCpuNs() - cpu) / 1e9);
        again.stop();
        worstLate = std::max(worstLate, again.worstNs / 1e6);
        worstBusy = std::max(worstBusy, again.worstBusyNs / 1e6);
        if (!studio.error().isEmpty() || !(studio.versions().back().plan() == plan)) {
            std::fprintf(stderr, "make again: %s (or another plan)\n",
                         studio.error().toUtf8().constData());
            return 1;
        }
    }
    std::printf("make with the reel in hand vs bare render of the same %lld-frame plan (best of "
                "%d):\n  make %.2f s, render %.2f s, overhead %.2f s = %.1f %% (goal <= 10 %%); "
                "worst timer lateness %.1f ms, main thread busy at most %.1f ms, main thread CPU "
                "at most %.3f s per make\n",
                static_cast<long long>(lumo::totalFrames(plan)), runs, bestMake, bestRender,
                bestMake - bestRender, (bestMake - bestRender) / bestRender * 100.0, worstLate,
                worstBusy, worstCpu);

    // 3. Stalls while selecting each source and while exporting.
    studio.show(-1, 0);
    waitIdle(studio);
    double longestSelect = 0, selectLate = 0, selectBusy = 0;
    for (qint64 i = 0; i < studio.files().size(); ++i) {
        Watch watching;
        watching.start();
        QElapsedTimer call;
        call.start();
        studio.select(i);
        longestSelect = std::max(longestSelect, call.nsecsElapsed() / 1e6);
        waitIdle(studio);
        watching.stop();
        selectLate = std::max(selectLate, watching.worstNs / 1e6);
        selectBusy = std::max(selectBusy, watching.worstBusyNs / 1e6);
        if (!studio.error().isEmpty()) {
            std::fprintf(stderr, "select %lld: %s\n", static_cast<long long>(i),
                         studio.error().toUtf8().constData());
            return 1;
        }
    }
    std::printf("select of each of %lld sources until shown: longest call %.1f ms, worst timer "
                "lateness %.1f ms, main thread busy at most %.1f ms\n",
                static_cast<long long>(studio.files().size()), longestSelect, selectLate,
                selectBusy);

    studio.show(studio.versions().size() - 1, 0);
    bool exported = false;
    QObject::connect(&studio, &lumo::Studio::exportEnded, [&] { exported = true; });
    Watch exporting;
    exporting.start();
    QElapsedTimer call;
    call.start();
    studio.exportMovie();
    const double exportCall = call.nsecsElapsed() / 1e6;
    waitFor([&] { return exported; });
    const double exportSeconds = call.nsecsElapsed() / 1e9;
    exporting.stop();
    if (!studio.error().isEmpty() || studio.saved().isEmpty()) {
        std::fprintf(stderr, "export: %s\n", studio.error().toUtf8().constData());
        return 1;
    }
    std::printf("export of the %.1f MB movie (copy and flush, %.2f s): longest call %.1f ms, worst "
                "timer lateness %.1f ms, main thread busy at most %.1f ms\n",
                QFileInfo(studio.saved()).size() / 1e6, exportSeconds, exportCall,
                exporting.worstNs / 1e6, exporting.worstBusyNs / 1e6);
    std::printf("reveal: not measured here (the window's reveal is not part of the model)\n");

    QDir(exports).removeRecursively();
    QDir(studio.cache()).removeRecursively();
    return 0;
}
