// orvik-lumo — the desktop application.
//
// Start-up, in order: take the files handed over on the command line (local files only); if
// an app already runs for this user, hand them to it and exit; otherwise listen for later
// launches, register the brand's fonts, create the one Studio with the real open and save
// panels, load the main window (Main.qml) over it, size it from the screen and show it, then
// add the files once the first frame is drawn.
//
// Ending: closing the window (after the confirmation when there is work to lose) quits; so do
// SIGTERM, SIGINT and SIGHUP, without asking. Either way the running job is cancelled and the
// Studio's working directory removed, so temporary versions never outlive the app.

#include <QApplication>
#include <QDir>
#include <QFont>
#include <QIcon>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QScreen>
#include <QUrl>
#include <QtQml/qqmlextensionplugin.h>
#include <malloc.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>

#include "app/instance.h"
#include "app/panels.h"
#include "app/shell.h"
#include "media/ffmpeg.h"
#include "app/signals.h"
#include "lumo/version.h"
#include "studio/library.h"
#include "studio/studio.h"
#include "views/views.h"

Q_IMPORT_QML_PLUGIN(Lumo_ViewsPlugin)
Q_IMPORT_QML_PLUGIN(Lumo_AppPlugin)

namespace {

// With LUMO_TRACE_START set, the monotonic clock at the first drawn frame goes to standard
// error (the start-up benchmark reads it; nothing is printed otherwise).
void traceFirstFrame() {
    if (qEnvironmentVariableIsEmpty("LUMO_TRACE_START"))
        return;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    std::fprintf(stderr, "first frame at %lld.%09ld\n", static_cast<long long>(now.tv_sec),
                 now.tv_nsec);
    std::fflush(stderr);
}

// The allocator for a long session of makes and playback, set before any thread starts. Blocks
// from 256 KB up (decoded frames, the player's buffers, pictures) are mapped on their own and go
// back to the system when freed; glibc's default lets that threshold slide up to 32 MB after the
// first large free, after which every frame-sized buffer stays in the heap for good. And a few
// arenas for all threads: each render and each movie the player loads start threads of their
// own, and every arena they leave keeps what it once held.
void tuneAllocator() {
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    mallopt(M_ARENA_MAX, 4);
}

}  // namespace

int main(int argc, char* argv[]) {
    tuneAllocator();
    // Answered before any display is opened, so both work without one.
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::puts("orvik-lumo " LUMO_VERSION);
        return 0;
    }
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::puts("usage: orvik-lumo [--verbose] [FILE...]\n\nOpens the Orvik Lumo window and imports "
                  "the media files given (an app already\nrunning takes them instead).\n\n"
                  "  --verbose   prints the engine's progress and diagnostic lines on standard error\n"
                  "              (so does ORVIK_LUMO_DEBUG=1)\n"
                  "  --version   prints the version\n  --help      shows this text");
        return 0;
    }
    // The engine's progress and diagnostic lines ("30/450 frames", "Audio: …") go nowhere unless
    // asked for. "--verbose" is ours wherever it stands before "--"; later it would be a file.
    bool verbose = qEnvironmentVariable("ORVIK_LUMO_DEBUG") == QLatin1String("1");
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0)
            break;
        if (std::strcmp(argv[i], "--verbose") != 0)
            continue;
        verbose = true;
        std::memmove(argv + i, argv + i + 1, sizeof(char*) * static_cast<size_t>(argc - i));
        --argc;
        --i;
    }
    lumo::shell::choosePlatformTheme();
    lumo::shell::ChineseFormats formats;
    QApplication app(argc, argv);
    formats.restore();
    QGuiApplication::setApplicationName(QStringLiteral("orvik-lumo"));
    QGuiApplication::setDesktopFileName(QStringLiteral("orvik-lumo"));

    using namespace lumo;
    // The names as their bytes (argv after Qt took its own options): app.arguments() would turn a
    // name that is not UTF-8 into replacement characters, and then it opens nothing.
    QStringList arguments;
    for (int i = 1; i < argc; ++i) arguments << fromNative(QByteArray(argv[i]));
    const QStringList files = shell::localFiles(arguments, QDir::currentPath());
    shell::Instance instance;
    if (const auto launch = instance.start(files); launch == shell::Instance::Launch::handedOver) {
        std::puts("已交给正在运行的 Orvik Lumo 窗口");
        return 0;
    } else if (launch == shell::Instance::Launch::unanswered) {
        return 1;
    }

    shell::registerFonts();
    media::quietLibraryLogging();  // no encoder statistics on standard error
    // The window's text face: a Simplified Chinese sans with Latin letters of its own.
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    font.setPointSizeF(QGuiApplication::font().pointSizeF());
    QGuiApplication::setFont(font);
    // Our own views are drawn from templates; the styles shape only what Qt draws itself (the
    // fallback file panels, the text fields' menus), in the window's dark look.
    QQuickStyle::setStyle(QStringLiteral("Fusion"));
    shell::useDarkWidgets();
    // The window speaks Simplified Chinese: so do Qt's own texts (the file panels).
    shell::installChineseTexts();
    QGuiApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("orvik-lumo")));

    auto ownedPanels = std::make_unique<shell::DialogPanels>();
    shell::DialogPanels* panels = ownedPanels.get();
    StudioSettings settings;
    if (!verbose)
        settings.render.diagnostics = [](const std::string&) {};
    auto studio = std::make_unique<Studio>(std::move(ownedPanels), std::move(settings));
    const QString cache = studio->cache();
    instance.setAliasFolder(cache);

    int status = 0;
    {
        QQmlApplicationEngine engine;
        installViews(engine, *studio);
        engine.load(QUrl(QStringLiteral("qrc:/Lumo/App/Main.qml")));
        auto* window = engine.rootObjects().isEmpty()
                           ? nullptr
                           : qobject_cast<QQuickWindow*>(engine.rootObjects().constFirst());
        if (!window) {
            shell::removeCache(cache);
            return 1;
        }
        panels->setWindow(window);

        QScreen* screen = QGuiApplication::primaryScreen();
        std::optional<QSize> available;
        if (screen)
            available = screen->availableGeometry().size();
        const QSize size = shell::initialSize(available);
        window->resize(size.expandedTo(shell::minimumSize));
        if (screen) {
            const QRect area = screen->availableGeometry();
            window->setPosition(area.x() + (area.width() - window->width()) / 2,
                                area.y() + (area.height() - window->height()) / 2);
        }

        auto firstFrame = std::make_shared<QMetaObject::Connection>();
        *firstFrame = QObject::connect(
            window, &QQuickWindow::frameSwapped, window,
            [firstFrame, files, studio = studio.get()] {
                QObject::disconnect(*firstFrame);
                traceFirstFrame();
                if (!files.isEmpty())
                    studio->add(files);
            },
            Qt::QueuedConnection);

        QObject::connect(&instance, &shell::Instance::opened, window,
                         [window, panels, studio = studio.get()](const QStringList& handed) {
                             const QStringList local = shell::localFiles(handed, QDir::rootPath());
                             if (!local.isEmpty())
                                 studio->open(local);
                             window->raise();
                             window->requestActivate();
                             // An open panel stays above the window it keeps from input (a bare
                             // X server has no window manager to keep it there).
                             if (QWidget* panel = panels->showing()) {
                                 panel->raise();
                                 panel->activateWindow();
                             }
                         });

        // What a make's threads and the player freed goes back to the system once the make has
        // ended, from the middle of the arenas too.
        QObject::connect(studio.get(), &Studio::busyChanged, window, [studio = studio.get()] {
            if (studio->busy().isEmpty())
                malloc_trim(0);
        });

        shell::endOnSignals([](int) { QCoreApplication::exit(0); });
        QObject::connect(&app, &QCoreApplication::aboutToQuit, [studio = studio.get(), cache] {
            if (auto job = studio->job())
                job->cancel();
            shell::removeCache(cache);
        });

        window->show();
        window->raise();
        window->requestActivate();
        status = QGuiApplication::exec();
    }
    // The Studio waits for its job's thread (cancelled above) to stop; anything that thread left
    // behind goes with the folder.
    studio.reset();
    shell::removeCache(cache);
    return status;
}
