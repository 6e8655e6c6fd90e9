#pragma once
// Instance — one running app per user. The first launch listens on a local socket
// ($XDG_RUNTIME_DIR/orvik-lumo, a folder only the user can enter; without XDG_RUNTIME_DIR a
// socket named after the user id in the temporary folder); a later launch connects, hands over
// its files and exits, so "open with" on a running app adds to its window.
//
// The wire form: the file paths as UTF-8, one per line, then an empty line; the running app
// answers "ok\n" once it has taken them. The receiver treats every line as an argument handed to
// the app (only local files are kept, as for the command line).
//
// Thread-safety: main thread only; the server's signals come on the main thread.

#include <QLocalServer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>

namespace lumo::shell {

class Instance : public QObject {
    Q_OBJECT
  public:
    // The socket's path for this user.
    static QString socketPath();

    // Tries to hand `files` to an app that is already running. True when it took them (this
    // launch should then exit); false when none runs.
    static bool handOver(const QStringList& files, int timeoutMs = 3000);

    // Starts listening (replacing a stale socket left by an app that crashed). False when the
    // socket cannot be made; the app then runs on without taking hand-overs.
    bool listen();

  signals:
    // Files handed over by a later launch, in its order.
    void opened(const QStringList& files);

  private:
    void accept();
    std::unique_ptr<QLocalServer> server_;
};

}  // namespace lumo::shell
