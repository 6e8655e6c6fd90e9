#include "display.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace lumo::app_test {

bool waitFor(const std::function<bool()>& done, double seconds) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > seconds * 1000)
            return done();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(50);
    }
    return true;
}

Display::Display() {
    if (!dir_.isValid())
        throw std::runtime_error("no temporary folder for Xvfb");
    const QString file = dir_.filePath("display");
    server_ = std::make_unique<QProcess>();
    // Xvfb tells on standard error which display numbers it passed over: not worth showing.
    server_->setStandardErrorFile(QProcess::nullDevice());
    server_->start("sh", {"-c", "exec Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp "
                                "-noreset 3>\"$0\"",
                          file});
    if (!server_->waitForStarted(10000))
        throw std::runtime_error("Xvfb does not start (is the package xvfb installed?)");
    const bool ready = waitFor(
        [&] {
            QFile f(file);
            return f.open(QIODevice::ReadOnly) && f.readAll().endsWith('\n');
        },
        60);
    if (!ready)
        throw std::runtime_error("Xvfb did not report its display");
    QFile f(file);
    f.open(QIODevice::ReadOnly);
    name_ = ":" + QString::fromUtf8(f.readAll().trimmed());
}

Display::~Display() {
    if (server_ && server_->state() != QProcess::NotRunning) {
        server_->terminate();
        if (!server_->waitForFinished(10000))
            server_->kill();
        server_->waitForFinished(5000);
    }
}

QString Display::run(const QString& program, const QStringList& arguments, int timeoutMs) const {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DISPLAY", name_);
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(5000);
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

QImage Display::screenshot() const {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DISPLAY", name_);
    process.setProcessEnvironment(environment);
    process.start("import", {"-display", name_, "-window", "root", "png:-"});
    if (!process.waitForFinished(60000))
        return {};
    return QImage::fromData(process.readAllStandardOutput(), "PNG");
}

QString App::binary() {
    // A benchmark may run another build of the app side by side (LUMO_APP_BINARY).
    return qEnvironmentVariable("LUMO_APP_BINARY", QStringLiteral(LUMO_APP));
}

App::App(const Display& display, const Folders& folders, const QStringList& arguments,
         const QProcessEnvironment& extra)
    : display_(display), process_(std::make_unique<QProcess>()) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DISPLAY", display.name());
    environment.insert("QT_QPA_PLATFORM", "xcb");
    environment.insert("XDG_RUNTIME_DIR", folders.runtime);
    environment.insert("TMPDIR", folders.temp);
    environment.remove("WAYLAND_DISPLAY");
    for (const QString& key : extra.keys())
        environment.insert(key, extra.value(key));
    process_->setProcessEnvironment(environment);
    // A fork refused for a moment (no memory or processes to spare on a loaded machine) is no
    // failure of the app: it is started again, a few times.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (attempt > 0) QThread::msleep(1000);
        clock_.start();
        process_->start(binary(), arguments);
        if (process_->waitForStarted(30000) || process_->error() != QProcess::FailedToStart) break;
    }
}

App::~App() {
    if (process_->state() == QProcess::NotRunning)
        return;
    process_->terminate();
    if (!process_->waitForFinished(10000)) {
        process_->kill();
        process_->waitForFinished(5000);
    }
}

QString App::errors() {
    errors_ += QString::fromUtf8(process_->readAllStandardError());
    return errors_;
}

QString App::output() {
    output_ += QString::fromUtf8(process_->readAllStandardOutput());
    return output_;
}

QString App::why() {
    QString what;
    const double seconds = static_cast<double>(clock_.elapsed()) / 1000.0;
    if (process_->state() != QProcess::NotRunning) {
        what = QStringLiteral("still running after %1 s").arg(seconds, 0, 'f', 1);
    } else if (process_->error() == QProcess::FailedToStart) {
        what = QStringLiteral("did not start: ") + process_->errorString();
    } else if (process_->exitStatus() == QProcess::CrashExit) {
        // (Qt keeps the signal's number as the exit code of a process that did not exit.)
        what = QStringLiteral("killed by signal %1").arg(process_->exitCode());
    } else {
        what = QStringLiteral("ended with exit code %1").arg(process_->exitCode());
    }
    const QString out = output().trimmed();
    const QString err = errors().trimmed();
    return QStringLiteral("orvik-lumo on %1 %2; standard output: %3; standard error: %4")
        .arg(display_.name(), what, out.isEmpty() ? QStringLiteral("(nothing)") : out,
             err.isEmpty() ? QStringLiteral("(nothing)") : err);
}

QRect App::waitForWindow(double seconds) {
    seconds *= LUMO_TEST_TIMEOUT_SCALE;
    QRect geometry;
    waitFor(
        [&] {
            if (process_->state() == QProcess::NotRunning)
                return true;
            const QString ids = display_.run("xdotool", {"search", "--name", "^Orvik Lumo$"});
            for (const QString& id : ids.split('\n', Qt::SkipEmptyParts)) {
                const QString shell = display_.run("xdotool", {"getwindowgeometry", "--shell", id});
                int x = 0, y = 0, w = 0, h = 0;
                for (const QString& line : shell.split('\n')) {
                    if (line.startsWith("X="))
                        x = line.mid(2).toInt();
                    if (line.startsWith("Y="))
                        y = line.mid(2).toInt();
                    if (line.startsWith("WIDTH="))
                        w = line.mid(6).toInt();
                    if (line.startsWith("HEIGHT="))
                        h = line.mid(7).toInt();
                }
                if (w >= 900 && h >= 580) {
                    geometry = QRect(x, y, w, h);
                    return true;
                }
            }
            return false;
        },
        seconds);
    return geometry;
}

int App::waitForExit(double seconds) {
    if (!waitFor([&] { return process_->state() == QProcess::NotRunning; }, seconds))
        return -1;
    return process_->exitStatus() == QProcess::NormalExit ? process_->exitCode() : -1;
}

QStringList caches(const QString& temp) {
    return QDir(temp).entryList({"Lumo-*"}, QDir::Dirs | QDir::NoDotAndDotDot);
}

int pictureRows(const QImage& screen, const QRect& window) {
    if (screen.isNull() || window.isEmpty())
        return -1;
    const int left = window.x() + window.width() - 273 + 18;  // the thumbnails' left edge
    const int top = window.y() + 64 + 1 + 56;
    int rows = 0;
    for (int row = 0;; ++row) {
        const int y0 = top + row * (63 + 10);
        if (y0 + 63 > window.y() + window.height() - 77)
            break;
        // A picture row: the thumbnail's middle is far from the panel's near-black fill.
        long sum = 0;
        int count = 0;
        for (int y = y0 + 16; y < y0 + 47; y += 3) {
            for (int x = left + 20; x < left + 92; x += 3) {
                const QRgb p = screen.pixel(x, y);
                sum += qRed(p) + qGreen(p) + qBlue(p);
                ++count;
            }
        }
        if (sum / (3 * count) < 40)
            break;
        ++rows;
    }
    return rows;
}

bool alertShown(const QImage& screen, const QRect& window) {
    if (screen.isNull() || window.isEmpty())
        return false;
    // The alert is 340 wide, centred; its buttons sit in its lower part.
    const QRect area = QRect(window.center() - QPoint(170, 120), QSize(340, 240)) & screen.rect();
    int yellow = 0;
    for (int y = area.top(); y <= area.bottom(); y += 2) {
        for (int x = area.left(); x <= area.right(); x += 2) {
            const QRgb p = screen.pixel(x, y);
            if (std::abs(qRed(p) - 230) <= 8 && std::abs(qGreen(p) - 227) <= 8 &&
                std::abs(qBlue(p) - 154) <= 10)
                ++yellow;
        }
    }
    return yellow > 150;  // a button of 38 rows, at least 40 wide, every other pixel
}

QStringList qmlWarnings(const QString& errors) {
    QStringList found;
    for (const QString& line : errors.split('\n', Qt::SkipEmptyParts)) {
        if (line.startsWith("qrc:") || line.startsWith("file:") || line.startsWith("QQml") ||
            line.startsWith("QML ") || line.contains("ReferenceError") ||
            line.contains("TypeError"))
            found << line;
    }
    return found;
}

QStringList movies(const QString& temp) {
    QStringList found;
    for (const QString& cache : caches(temp)) {
        QDirIterator it(QDir(temp).filePath(cache), {"*.mp4"}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            found << it.next();
    }
    return found;
}

QCoreApplication& application(const char* name) {
    static std::string program = name;
    static int argc = 1;
    static char* argv[] = {program.data(), nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

void click(const Display& display, QPoint at) {
    display.run("xdotool", {"mousemove", QString::number(at.x()), QString::number(at.y())});
    display.run("xdotool", {"click", "1"});
}

QList<QRect> windowsNamed(const Display& display, const QString& title) {
    QList<QRect> found;
    const QString ids =
        display.run("xdotool", {"search", "--onlyvisible", "--name", "^" + title + "$"});
    for (const QString& id : ids.split('\n', Qt::SkipEmptyParts)) {
        const QString shell = display.run("xdotool", {"getwindowgeometry", "--shell", id});
        int x = 0, y = 0, w = 0, h = 0;
        for (const QString& line : shell.split('\n')) {
            if (line.startsWith("X=")) x = line.mid(2).toInt();
            if (line.startsWith("Y=")) y = line.mid(2).toInt();
            if (line.startsWith("WIDTH=")) w = line.mid(6).toInt();
            if (line.startsWith("HEIGHT=")) h = line.mid(7).toInt();
        }
        if (w > 0 && h > 0)
            found << QRect(x, y, w, h);
    }
    return found;
}

QList<QRect> keyUntilShown(const Display& display, const QString& key, const QString& title,
                           double seconds) {
    QList<QRect> shown;
    waitFor(
        [&] {
            display.run("xdotool", {"key", key});
            return waitFor([&] { return !(shown = windowsNamed(display, title)).isEmpty(); }, 3);
        },
        seconds);
    return shown;
}

bool typeIntoPanel(const Display& display, const QString& title, const QString& text,
                   double seconds) {
    return waitFor(
        [&] {
            waitFor([] { return false; }, 1);
            display.run("xdotool", {"key", "ctrl+a"});
            display.run("xdotool", {"type", "--delay", "20", text});
            display.run("xdotool", {"key", "Return"});
            return waitFor([&] { return windowsNamed(display, title).isEmpty(); }, 10);
        },
        seconds);
}

}  // namespace lumo::app_test
