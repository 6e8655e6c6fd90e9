#pragma once
// A private X display for tests and benchmarks of the real app: Xvfb started on a free display
// number (-displayfd), 1600 × 1000 × 24, stopped with everything on it when destroyed; the app
// started on it with its own runtime and temporary folders; screenshots of the root window.
//
// Thread-safety: one thread; every wait is bounded and generous (slow two-core machines).

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <memory>

namespace lumo::app_test {

// Waits (running nothing else) until `done` holds or `seconds` pass; returns done().
bool waitFor(const std::function<bool()>& done, double seconds);

class Display {
  public:
    Display();   // throws std::runtime_error when Xvfb cannot start
    ~Display();
    Display(const Display&) = delete;
    Display& operator=(const Display&) = delete;

    QString name() const { return name_; }  // ":N"
    // The whole screen as the X server holds it.
    QImage screenshot() const;
    // Runs a command on this display (xdotool …) and returns its standard output.
    QString run(const QString& program, const QStringList& arguments, int timeoutMs = 30000) const;

  private:
    std::unique_ptr<QProcess> server_;
    QTemporaryDir dir_;
    QString name_;
};

// One run of orvik-lumo on a display, with its own XDG_RUNTIME_DIR and TMPDIR (so its socket
// and its working directory are its own).
class App {
  public:
    struct Folders {
        QString runtime;  // XDG_RUNTIME_DIR
        QString temp;     // TMPDIR
    };

    App(const Display& display, const Folders& folders, const QStringList& arguments,
        const QProcessEnvironment& extra = {});
    ~App();  // ends the app if it still runs (SIGKILL after 10 s of SIGTERM)

    QProcess& process() { return *process_; }
    qint64 pid() const { return process_->processId(); }
    // Waits for the app's window; its geometry on the screen (empty when it did not show). The
    // time is scaled like the tests' own limits (LUMO_TEST_TIMEOUT_SCALE): they catch hangs.
    QRect waitForWindow(double seconds = 60);
    // What became of the run, for a window that did not show: still running (for how long),
    // never started (and why), ended with its exit code or killed by a signal (its number), with
    // what it printed on standard output and standard error.
    QString why();
    // Waits for the process to end; its exit code, or -1 when it did not end in time.
    int waitForExit(double seconds = 30);
    QString errors();
    // What the run has printed on standard output so far.
    QString output();

    static QString binary();

  private:
    const Display& display_;
    std::unique_ptr<QProcess> process_;
    QElapsedTimer clock_;  // since the start
    QString errors_;
    QString output_;
};

// The working directories ("Lumo-…") in a temporary folder.
QStringList caches(const QString& temp);

// The number of rows of the list that show a picture, read from a screenshot of the window at
// `window` (the list is 273 wide on the right; rows of 63 with 10 between them, under its
// 56-high title row, below the 64-high header and its hairline).
int pictureRows(const QImage& screen, const QRect& window);

// The lines of a run's standard error that are warnings of the QML engine or of a view (a
// component that did not build, a binding that failed): a window that works prints none.
QStringList qmlWarnings(const QString& errors);

// Whether one of the window's alerts shows over the window at `window`: its default button, in the
// brand's yellow, in the panel at the window's centre (under the alert's shade nothing else there
// is that yellow).
bool alertShown(const QImage& screen, const QRect& window);

// The finished movies of the versions in the app's working directory (no hidden working files).
QStringList movies(const QString& temp);

// This test program's QCoreApplication (made on first use, named `name`).
QCoreApplication& application(const char* name);

// Moves the pointer to `at` and clicks the first button.
void click(const Display& display, QPoint at);

// The visible windows on the display whose title is exactly `title`, with their geometry.
QList<QRect> windowsNamed(const Display& display, const QString& title);

// Presses `key` until a window titled `title` shows (a busy app may ignore the first presses);
// its geometry, or an empty list when none showed within `seconds`.
QList<QRect> keyUntilShown(const Display& display, const QString& key, const QString& title,
                           double seconds);

// Types `text` over the name field of the panel titled `title` and presses Return, again until
// the panel closes: a busy X server may drop keys before the field has the focus. Only for ASCII
// text (xdotool types other characters by remapping a spare key, which a busy server garbles).
bool typeIntoPanel(const Display& display, const QString& title, const QString& text,
                   double seconds);

}  // namespace lumo::app_test
