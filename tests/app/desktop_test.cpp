// Showing an exported file never blocks the window: the file manager is asked over D-Bus without
// waiting, and when it does not answer in time (here: one that takes the call and never
// replies) or is not there at all, the folder is opened instead — later, on the main thread.
// Runs in a private D-Bus session (session_env.sh).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTimer>
#include <optional>

#include "app/desktop.h"

namespace lumo::shell {
namespace {

QGuiApplication& application() {
    static int argc = 1;
    static char name[] = "lumo_desktop_test";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QGuiApplication(argc, argv);
    }();
    return *app;
}

// A file manager that takes every ShowItems call and never answers it.
class SilentFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

  public:
    int calls = 0;

  public slots:
    void ShowItems(const QStringList&, const QString&, const QDBusMessage& message) {
        ++calls;
        message.setDelayedReply(true);  // and no reply is ever sent
    }
};

bool waitUntil(const std::function<bool()>& done, int seconds) {
    QElapsedTimer clock;
    clock.start();
    QTimer wake;
    wake.start(20);
    while (!done() && clock.elapsed() < seconds * 1000)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    return done();
}

TEST(Desktop, RevealNeverWaitsForTheFileManager) {
    application();
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "run inside a D-Bus session";
    QTemporaryDir folder;
    const QString file = folder.filePath("movie.mp4");

    struct Case {
        const char* name;
        bool fileManager;
    } cases[] = {{"no file manager", false}, {"a file manager that never answers", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The file manager lives on a connection of its own, answered by this same thread: a
        // blocking call from the window would starve it and wait out the whole limit.
        SilentFileManager manager;
        std::optional<QDBusConnection> bus;
        if (c.fileManager) {
            bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "fileManager");
            ASSERT_TRUE(bus->registerService("org.freedesktop.FileManager1"));
            ASSERT_TRUE(bus->registerObject("/org/freedesktop/FileManager1", &manager,
                                            QDBusConnection::ExportAllSlots));
        }
        Desktop desktop;
        desktop.timeoutMs = 1500;
        QString how;
        QObject::connect(&desktop, &Desktop::revealed,
                         [&](const QString&, const QString& answer) { how = answer; });
        QElapsedTimer clock;
        clock.start();
        EXPECT_TRUE(desktop.reveal(file));
        EXPECT_LT(clock.elapsed(), 500) << "reveal() waited";
        EXPECT_TRUE(how.isEmpty()) << "answered before the bus could";
        ASSERT_TRUE(waitUntil([&] { return !how.isEmpty(); }, 60));
        EXPECT_NE(how, "fileManager");  // the folder was tried instead (opened or not)
        if (c.fileManager) {
            EXPECT_EQ(manager.calls, 1);
            EXPECT_GE(clock.elapsed(), 1000) << "the file manager had its time";
            bus->unregisterService("org.freedesktop.FileManager1");
            QDBusConnection::disconnectFromBus("fileManager");
        }
    }
    EXPECT_FALSE(Desktop().reveal({}));
}

}  // namespace
}  // namespace lumo::shell

#include "desktop_test.moc"
