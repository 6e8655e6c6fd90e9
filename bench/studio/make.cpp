// How the Studio's make behaves on the main thread and what it costs beyond the render.
//
//  1. The worst lateness of a 5 ms main-thread timer across a whole make (index → plan → render →
//     thumbnails → hand-over) of the given files at the given length, beside the make's wall time
//     and the CPU time the main thread used meanwhile (a wait that spins shows there).
//  2. The make's own overhead over the bare render of the same plan: a make that reuses the reel
//     (plan, render, thumbnails, hand-over) against render() of that plan alone, alternating,
//     best of N each, with the main thread's CPU time per make.
//  3. The longest main-thread stall while selecting every source in turn (each load until it has
//     shown; --photos adds more pictures first, such as 48 MP ones), while exporting the version
//     (until the copy has ended) and while revealing the export in the file manager over D-Bus
//     (until the reveal has ended: a file manager that answers, none at all, one that never
//     answers): per operation the longest single call, the worst lateness of the 5 ms timer and
//     the most CPU the main thread spent between two ticks. The reveal needs a session bus (run
//     it under dbus-run-session: bench/studio/run does).
// With --overhead make|render instead of 2 and 3: after the whole make, one more make with the
// reel in hand, or the bare render of its plan, timed; two processes that differ only there,
// for timing side by side from outside.
// With --versions N instead: N makes in a row (use a fast --preset and a short --length) and the
// process's resident memory after 3, 5, 10, 20, 30 … of them.
// Pin the process to two cores from outside (bench/studio/run does, with taskset).
//
// usage: bench_studio_make [--length SECONDS] [--runs N] [--preset P] [--versions N]
//                          [--overhead make|render] [--photos FILE,…] FILE…

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTimer>
#include <QUuid>
#include <time.h>

#include <algorithm>
#include <optional>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/desktop.h"
#include "media/ffmpeg.h"
#include "render/render.h"
#include "studio/silent_player.h"
#include "studio/studio.h"

namespace {

using lumo::bench::SilentPlayer;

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

// A file manager on its own connection of the bench's session bus: ShowItems answered at once,
// or taken and never answered (`silent`).
class FileManager final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

  public:
    bool silent = false;
    int calls = 0;

  public slots:
    void ShowItems(const QStringList&, const QString&, const QDBusMessage& message) {
        ++calls;
        if (silent) message.setDelayedReply(true);  // and no reply is ever sent
    }
};

// Blocks in the event loop until `done` holds: every change the Studio makes arrives as an event,
// so the wait never spins.
template <class Done>
void waitFor(Done done) {
    while (!done()) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

void waitIdle(const lumo::Studio& studio) {
    waitFor([&] {
        return studio.jobs()->busy().isEmpty() && !studio.transport()->loading() &&
               !studio.exporting()->exporting();
    });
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

// One operation on the main thread under the watch: `start` is called once (its duration is the
// longest call), then the event loop runs until `done`.
struct Stall {
    double callMs = 0;
    double seconds = 0;
    double lateMs = 0;
    double busyMs = 0;
};

template <class Start, class Done>
Stall watchOperation(Start start, Done done) {
    Watch watch;
    watch.start();
    QElapsedTimer call;
    call.start();
    start();
    Stall stall;
    stall.callMs = call.nsecsElapsed() / 1e6;
    waitFor(done);
    stall.seconds = call.nsecsElapsed() / 1e9;
    watch.stop();
    stall.lateMs = watch.worstNs / 1e6;
    stall.busyMs = watch.worstBusyNs / 1e6;
    return stall;
}

void printStall(const char* what, const QString& name, const Stall& stall) {
    std::printf("  %-8s %s done after %6.2f s: longest call %6.1f ms, worst timer lateness "
                "%6.1f ms, main thread busy at most %6.1f ms\n",
                what, name.leftJustified(46).toUtf8().constData(), stall.seconds, stall.callMs,
                stall.lateMs, stall.busyMs);
}

}  // namespace

int main(int argc, char** argv) {
    // A GUI application for the reveal's fallback (opening the folder); nothing is drawn.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    lumo::media::quietLibraryLogging();
    int64_t length = 45;
    int runs = 2;
    int versions = 0;
    std::string preset;
    std::string overhead;
    QStringList photos;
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
        } else if (arg == "--overhead" && i + 1 < argc) {
            overhead = argv[++i];
        } else if (arg == "--photos" && i + 1 < argc) {
            photos = QString::fromLocal8Bit(argv[++i]).split(QLatin1Char(','), Qt::SkipEmptyParts);
        } else {
            files.append(QString::fromLocal8Bit(argv[i]));
        }
    }
    if (files.isEmpty()) {
        std::fprintf(stderr, "usage: bench_studio_make [--length SECONDS] [--runs N] [--preset P] "
                             "[--versions N] [--overhead make|render] [--photos FILE,…] FILE…\n");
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
    QObject::connect(studio.jobs(), &lumo::Jobs::busyChanged, [&] {
        const QString busy = studio.jobs()->busy();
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
    QObject::disconnect(studio.jobs(), &lumo::Jobs::busyChanged, nullptr, nullptr);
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
    if (!overhead.empty()) {
        // One step more, alone: the only difference between a make process and a render one.
        QElapsedTimer timer;
        timer.start();
        const qint64 cpu = threadCpuNs();
        if (overhead == "render") {
            const std::string bare =
                QDir(studio.cache())
                    .filePath(QUuid::createUuid().toString(QUuid::WithoutBraces) + ".mp4")
                    .toStdString();
            lumo::render(plan, reel->sources, bare, {}, settings.render);
            QFile::remove(QString::fromStdString(bare));
        } else {
            studio.show(-1, 0);
            studio.make("cut");
            waitIdle(studio);
            if (!studio.error().isEmpty() || !(studio.versions().back().plan() == plan)) {
                std::fprintf(stderr, "make again: %s (or another plan)\n",
                             studio.error().toUtf8().constData());
                return 1;
            }
        }
        std::printf("%s of the same %lld-frame plan: %.2f s, main thread CPU %.3f s\n",
                    overhead == "render" ? "bare render" : "make with the reel in hand",
                    static_cast<long long>(lumo::totalFrames(plan)), timer.nsecsElapsed() / 1e9,
                    (threadCpuNs() - cpu) / 1e9);
        QDir(exports).removeRecursively();
        QDir(studio.cache()).removeRecursively();
        return 0;
    }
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

    // 3. Stalls while selecting each source, exporting and revealing.
    std::printf("main-thread stalls per operation (goal: none over 50 ms):\n");
    studio.show(-1, 0);
    waitIdle(studio);
    if (!photos.isEmpty()) {
        studio.add(photos);
        waitIdle(studio);
        if (!studio.error().isEmpty()) {
            std::fprintf(stderr, "add: %s\n", studio.error().toUtf8().constData());
            return 1;
        }
    }
    Stall worst;
    const auto keep = [&](const Stall& stall) {
        worst.callMs = std::max(worst.callMs, stall.callMs);
        worst.lateMs = std::max(worst.lateMs, stall.lateMs);
        worst.busyMs = std::max(worst.busyMs, stall.busyMs);
    };
    for (qint64 i = 0; i < studio.files().size(); ++i) {
        const QFileInfo file(studio.files()[i]);
        const Stall stall = watchOperation([&] { studio.select(i); },
                                           [&] { return !studio.transport()->loading(); });
        if (!studio.error().isEmpty()) {
            std::fprintf(stderr, "select %lld: %s\n", static_cast<long long>(i),
                         studio.error().toUtf8().constData());
            return 1;
        }
        const auto facts = studio.library().facts(studio.files()[i]);
        const QString shown =
            file.fileName() +
            (facts && facts->still
                 ? QStringLiteral(" (%1 MP photo)")
                       .arg(static_cast<double>(facts->width * facts->height) / 1e6, 0, 'f', 0)
                 : QStringLiteral(" (video)"));
        printStall("select", shown, stall);
        keep(stall);
    }

    studio.show(studio.versions().size() - 1, 0);
    bool exported = false;
    QObject::connect(studio.exporting(), &lumo::Exporter::ended, [&] { exported = true; });
    const Stall exporting = watchOperation([&] { studio.exportMovie(); }, [&] { return exported; });
    if (!studio.error().isEmpty() || studio.exporting()->saved().isEmpty()) {
        std::fprintf(stderr, "export: %s\n", studio.error().toUtf8().constData());
        return 1;
    }
    printStall("export",
               QStringLiteral("the %1 MB movie (copy and flush)")
                   .arg(QFileInfo(studio.exporting()->saved()).size() / 1e6, 0, 'f', 1),
               exporting);
    keep(exporting);

    if (!QDBusConnection::sessionBus().isConnected()) {
        std::printf("  reveal   not measured: no session bus (run under dbus-run-session)\n");
    } else {
        struct Case {
            const char* name;
            bool fileManager;
            bool silent;
        } cases[] = {{"a file manager that answers", true, false},
                     {"no file manager", false, false},
                     {"a file manager that never answers", true, true}};
        for (const Case& c : cases) {
            // The file manager answers on a connection of its own, from this same thread: a
            // reveal that blocked on its call would starve it and wait out the whole limit.
            FileManager manager;
            manager.silent = c.silent;
            std::optional<QDBusConnection> bus;
            if (c.fileManager) {
                bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "fileManager");
                if (!bus->registerService("org.freedesktop.FileManager1") ||
                    !bus->registerObject("/org/freedesktop/FileManager1", &manager,
                                         QDBusConnection::ExportAllSlots)) {
                    std::fprintf(stderr, "reveal: cannot stand in for the file manager\n");
                    return 1;
                }
            }
            lumo::shell::Desktop desktop;
            QString how;
            QObject::connect(&desktop, &lumo::shell::Desktop::revealed,
                             [&](const QString&, const QString& answer) { how = answer; });
            const Stall revealing =
                watchOperation([&] { desktop.reveal(studio.exporting()->saved()); },
                               [&] { return !how.isEmpty(); });
            printStall("reveal",
                       QString::fromUtf8(c.name) + QStringLiteral(" → ") + how, revealing);
            keep(revealing);
            if (bus) {
                bus->unregisterService("org.freedesktop.FileManager1");
                QDBusConnection::disconnectFromBus("fileManager");
            }
        }
    }
    std::printf("  worst of select, export and reveal: longest call %.1f ms, timer lateness %.1f "
                "ms, main thread busy %.1f ms\n",
                worst.callMs, worst.lateMs, worst.busyMs);

    QDir(exports).removeRecursively();
    QDir(studio.cache()).removeRecursively();
    return 0;
}

#include "make.moc"
