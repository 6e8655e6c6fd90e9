#pragma once
// Instance — one running app per user. The first launch serves on a local socket; a later launch
// connects, hands over its files and exits, so "open with" on a running app adds to its window.
//
// One per display: a launch on another X display, Wayland display or login session opens its own
// window. The socket is "orvik-lumo" + the display's key (displayKey(): "orvik-lumo.x11-0" for
// DISPLAY=:0) and the lock file that name + ".lock".
//
// Where: both live in the user's runtime folder — $XDG_RUNTIME_DIR, or Qt's own per-user runtime
// folder when that is unset — and only when that folder is a directory of this user that nobody
// else may enter (0700). Otherwise there is no single instance: the launch runs alone, never at a
// path that someone else could take.
//
// Who serves: the launch that holds the lock (a QLockFile, released when its process ends, even
// by a crash). A launch that cannot take the lock hands its files to the holder, retrying while
// the holder is still starting or busy, for as long as the holder lives (up to `patienceMs`); it
// never removes the holder's socket. Only the holder removes a socket file, one left by a holder
// that died. So launches started together end with one app that holds every file.
//
// Peers: both ends check the other's user id (SO_PEERCRED) and refuse another user. The server
// takes at most kMostConnections at once; each connection has kMostRequestBytes and kConnectionMs
// to send its request (instance_wire.h) and is dropped beyond either. Failed accepts (no free
// descriptors) pause accepting briefly; the socket is never closed for them.
//
// Thread-safety: main thread only; `opened` is emitted on the main thread.

#include <QLockFile>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <string>
#include <vector>

class QSocketNotifier;

namespace lumo::shell {

class Instance : public QObject {
    Q_OBJECT
  public:
    enum class Launch {
        serving,     // this launch holds the lock and listens: it runs the app
        alone,       // no private runtime folder (or the socket cannot be made): runs unreachable
        handedOver,  // the running app took the files: this launch ends
        unanswered,  // the running app lives but did not take the files in time: this launch ends
    };

    static constexpr int kMostConnections = 32;
    static constexpr int kConnectionMs = 5000;
    static constexpr int kPatienceMs = 120000;

    explicit Instance(QObject* parent = nullptr);
    ~Instance() override;

    // The private runtime folder, or empty when there is none (see above).
    static QString folder();
    // The socket's path, or empty.
    static QString socketPath();
    // The part of the socket's name that tells displays apart: "." + "wayland-" and
    // $WAYLAND_DISPLAY's name, else "x11-" and $DISPLAY without its screen number (":0.1" and
    // ":0" are one display), else "session-" and $XDG_SESSION_ID; "" with none of them. Only
    // letters, digits, "-", "_" and "." (others become "-"); a long name becomes its hash.
    static QString displayKey();

    // Decides this launch's part and, when it serves, starts listening.
    Launch start(const QStringList& files, int patienceMs = kPatienceMs);
    // The same with names as the file system's bytes (not necessarily UTF-8).
    Launch start(const std::vector<std::string>& names, int patienceMs = kPatienceMs);

    // One attempt to hand `names` to the app serving at `socketPath`: true when it answered that
    // it took them within `timeoutMs`.
    static bool handOver(const std::vector<std::string>& names, const QString& socketPath,
                         int timeoutMs);

    // Where names that are not UTF-8 get their links (aliasFor in studio/workdir.h): the run's
    // working directory. Without it they are decoded with replacement characters.
    void setAliasFolder(const QString& folder) { aliasFolder_ = folder; }

  signals:
    // Files handed over by a later launch, in its order: UTF-8 names as they are, others as the
    // links aliasFor makes for them (so that they still open).
    void opened(const QStringList& files);
    // The same names as the bytes received.
    void openedNames(const std::vector<std::string>& names);

  private:
    struct Connection;
    bool listen(const QString& path);
    void acceptPending();
    void readFrom(Connection* connection);
    void drop(Connection* connection);

    QString aliasFolder_;
    std::unique_ptr<QLockFile> lock_;
    int listener_ = -1;
    QSocketNotifier* notifier_ = nullptr;
    std::vector<std::unique_ptr<Connection>> connections_;
};

}  // namespace lumo::shell
