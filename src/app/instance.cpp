#include "app/instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QFile>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <chrono>
#include <cstdio>
#include <thread>

#include "app/instance_wire.h"
#include "studio/library.h"
#include "studio/workdir.h"

namespace lumo::shell {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int kAcceptPauseMs = 200;
constexpr int kRetryMs = 50;
// While a connected hand-over waits for its answer, the lock is tried this often: when it can
// be taken, the app that held it has died and this launch serves instead.
constexpr int kAnswerSliceMs = 250;

class Descriptor {
  public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

bool peerIsUs(int fd) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0 &&
           size == sizeof credentials && credentials.uid == ::geteuid();
}

std::optional<sockaddr_un> addressOf(const QString& path) {
    const QByteArray bytes = QFile::encodeName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (bytes.isEmpty() || static_cast<size_t>(bytes.size()) >= sizeof address.sun_path)
        return std::nullopt;
    std::memcpy(address.sun_path, bytes.constData(), static_cast<size_t>(bytes.size()));
    return address;
}

int remainingMs(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(std::min<long long>(left, 1 << 30)) : 0;
}

// Waits for `events` on `fd` until `deadline`; false on timeout or error.
bool waitFor(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        pollfd entry{fd, events, 0};
        const int ready = ::poll(&entry, 1, remainingMs(deadline));
        if (ready > 0) return true;
        if (ready == 0) return false;
        if (errno != EINTR) return false;
    }
}

enum class Attempt { taken, refused, failed };

// One hand-over: connect, check the peer, send, wait for the answer. `stillHeld` is asked
// between slices of the wait; false ends the attempt (the server died).
template <class StillHeld>
Attempt attempt(const std::string& request, const sockaddr_un& address,
                Clock::time_point deadline, StillHeld&& stillHeld) {
    Descriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (socket.get() < 0) return Attempt::failed;
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // EINPROGRESS never happens on a local socket; EAGAIN is a full backlog.
        return Attempt::failed;
    }
    if (!peerIsUs(socket.get())) return Attempt::refused;
    size_t sent = 0;
    while (sent < request.size()) {
        const ssize_t n = ::send(socket.get(), request.data() + sent, request.size() - sent,
                                 MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            const auto slice = std::min(deadline, Clock::now() + milliseconds(kAnswerSliceMs));
            if (!waitFor(socket.get(), POLLOUT, slice)) {
                if (Clock::now() >= deadline || !stillHeld()) return Attempt::failed;
            }
        } else {
            return Attempt::failed;
        }
    }
    std::string answer;
    while (answer.size() < kAnswer.size()) {
        const auto slice = std::min(deadline, Clock::now() + milliseconds(kAnswerSliceMs));
        if (!waitFor(socket.get(), POLLIN, slice)) {
            if (Clock::now() >= deadline || !stillHeld()) return Attempt::failed;
            continue;
        }
        char buffer[16];
        const ssize_t n = ::recv(socket.get(), buffer, sizeof buffer, 0);
        if (n > 0) {
            answer.append(buffer, static_cast<size_t>(n));
        } else if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
        } else {
            return Attempt::failed;  // closed without an answer: dropped, try again
        }
    }
    return answer.compare(0, kAnswer.size(), kAnswer) == 0 ? Attempt::taken : Attempt::failed;
}

std::vector<std::string> namesOf(const QStringList& files) {
    std::vector<std::string> names;
    names.reserve(static_cast<size_t>(files.size()));
    for (const QString& file : files) names.push_back(nativePath(file));
    return names;
}

}  // namespace

struct Instance::Connection {
    int fd = -1;
    QSocketNotifier* notifier = nullptr;
    QTimer* timer = nullptr;
    std::string buffer;
};

Instance::Instance(QObject* parent) : QObject(parent) {}

Instance::~Instance() {
    while (!connections_.empty()) drop(connections_.back().get());
    if (notifier_) notifier_->setEnabled(false);
    if (listener_ >= 0) ::close(listener_);
    // The lock goes with lock_; the socket file is left: a later holder replaces it.
}

QString Instance::folder() {
    // $XDG_RUNTIME_DIR as it is (Qt would fall back, or change its mode, when it is unsuitable);
    // only when it is unset, Qt's own: the temporary folder's "runtime-" + user name, which Qt
    // makes 0700 and checks the owner of.
    QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (folder.isEmpty())
        folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty() || !folder.startsWith(QLatin1Char('/'))) return {};
    struct stat status {};
    if (::lstat(QFile::encodeName(folder).constData(), &status) != 0) return {};
    if (!S_ISDIR(status.st_mode) || status.st_uid != ::geteuid() || (status.st_mode & 077) != 0)
        return {};
    return folder;
}

QString Instance::displayKey() {
    QString kind, name;
    if (const QString wayland = qEnvironmentVariable("WAYLAND_DISPLAY"); !wayland.isEmpty()) {
        kind = QStringLiteral("wayland-");
        name = wayland.section(QLatin1Char('/'), -1);
    } else if (const QString x11 = qEnvironmentVariable("DISPLAY"); !x11.isEmpty()) {
        kind = QStringLiteral("x11-");
        name = x11;
        // "host:D.S": the screen number S belongs to the same server.
        const qsizetype colon = name.lastIndexOf(QLatin1Char(':'));
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        if (colon >= 0 && dot > colon) name.truncate(dot);
        if (name.startsWith(QLatin1Char(':'))) name.remove(0, 1);
    } else if (const QString session = qEnvironmentVariable("XDG_SESSION_ID"); !session.isEmpty()) {
        kind = QStringLiteral("session-");
        name = session;
    } else {
        return {};
    }
    for (QChar& c : name) {
        const char16_t u = c.unicode();
        const bool kept = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
                          u == '-' || u == '_' || u == '.';
        if (!kept) c = QLatin1Char('-');
    }
    if (name.size() > 40)
        name = QString::fromLatin1(
            QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha256).toHex().left(16));
    return QStringLiteral(".") + kind + name;
}

QString Instance::socketPath() {
    const QString base = folder();
    if (base.isEmpty()) return {};
    return base + QStringLiteral("/orvik-lumo") + displayKey();
}

Instance::Launch Instance::start(const QStringList& files, int patienceMs) {
    return start(namesOf(files), patienceMs);
}

Instance::Launch Instance::start(const std::vector<std::string>& names, int patienceMs) {
    const QString base = folder();
    if (base.isEmpty()) return Launch::alone;
    const QString path = base + QStringLiteral("/orvik-lumo") + displayKey();
    const auto address = addressOf(path);
    if (!address) return Launch::alone;

    lock_ = std::make_unique<QLockFile>(path + QStringLiteral(".lock"));
    // Only a dead holder makes the lock stale, never its age: a holder may run for days.
    lock_->setStaleLockTime(0);
    const std::string request = openRequest(names);
    const auto deadline = Clock::now() + milliseconds(patienceMs);
    for (;;) {
        if (lock_->tryLock(0)) {
            if (listen(path)) return Launch::serving;
            lock_->unlock();  // nobody could reach us: let another launch serve
            lock_.reset();
            return Launch::alone;
        }
        if (lock_->error() != QLockFile::LockFailedError) {
            lock_.reset();
            return Launch::alone;
        }
        bool died = false;
        const Attempt result = attempt(request, *address, deadline, [&] {
            if (lock_->tryLock(0)) {
                died = true;
                return false;
            }
            return true;
        });
        if (died) {
            if (listen(path)) return Launch::serving;
            lock_->unlock();
            lock_.reset();
            return Launch::alone;
        }
        if (result == Attempt::taken) {
            lock_.reset();
            return Launch::handedOver;
        }
        if (result == Attempt::refused) {
            // Someone else answers in our own folder: neither hand anything over nor serve.
            lock_.reset();
            return Launch::alone;
        }
        if (Clock::now() >= deadline) {
            lock_.reset();
            std::fputs("Orvik Lumo 已在运行，但没有回应，文件没有交给它。\n", stderr);
            return Launch::unanswered;
        }
        std::this_thread::sleep_for(milliseconds(kRetryMs));
    }
}

bool Instance::handOver(const std::vector<std::string>& names, const QString& socketPath,
                        int timeoutMs) {
    const auto address = addressOf(socketPath);
    if (!address) return false;
    return attempt(openRequest(names), *address, Clock::now() + milliseconds(timeoutMs),
                   [] { return true; }) == Attempt::taken;
}

bool Instance::listen(const QString& path) {
    const auto address = addressOf(path);
    if (!address) return false;
    // Holding the lock, we are the only one who may serve here: whatever socket is left at the
    // path belongs to a holder that died.
    struct stat status {};
    if (::lstat(address->sun_path, &status) == 0) {
        if (S_ISDIR(status.st_mode) || ::unlink(address->sun_path) != 0) return false;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0 ||
        ::chmod(address->sun_path, 0600) != 0 || ::listen(fd, 128) != 0) {
        ::close(fd);
        return false;
    }
    listener_ = fd;
    notifier_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &Instance::acceptPending);
    return true;
}

void Instance::acceptPending() {
    for (;;) {
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) return;
            // Out of descriptors or memory: the connection waits in the backlog; accepting goes
            // on once there is room again. The listening socket stays as it is.
            notifier_->setEnabled(false);
            QTimer::singleShot(kAcceptPauseMs, this, [this] {
                notifier_->setEnabled(true);
                acceptPending();
            });
            return;
        }
        if (!peerIsUs(fd) || static_cast<int>(connections_.size()) >= kMostConnections) {
            ::close(fd);
            continue;
        }
        auto connection = std::make_unique<Connection>();
        Connection* raw = connection.get();
        raw->fd = fd;
        raw->notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        connect(raw->notifier, &QSocketNotifier::activated, this, [this, raw] { readFrom(raw); });
        raw->timer = new QTimer(this);
        raw->timer->setSingleShot(true);
        connect(raw->timer, &QTimer::timeout, this, [this, raw] {
            // What arrived while the main thread was busy still counts.
            readFrom(raw);
            for (const auto& open : connections_)
                if (open.get() == raw) return drop(raw);
        });
        raw->timer->start(kConnectionMs);
        connections_.push_back(std::move(connection));
    }
}

void Instance::readFrom(Connection* connection) {
    bool ended = false;
    for (;;) {
        char buffer[65536];
        const size_t room = kMostRequestBytes + 1 - connection->buffer.size();
        const ssize_t n = ::recv(connection->fd, buffer, std::min(sizeof buffer, room), 0);
        if (n > 0) {
            connection->buffer.append(buffer, static_cast<size_t>(n));
            if (connection->buffer.size() > kMostRequestBytes) return drop(connection);
            continue;
        }
        if (n == 0) {
            ended = true;
            break;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) break;
        return drop(connection);
    }
    const OpenRead read = readOpenRequest(connection->buffer);
    if (read.state == OpenRead::State::invalid) return drop(connection);
    if (read.state == OpenRead::State::incomplete) {
        if (ended) drop(connection);
        return;
    }
    ::send(connection->fd, kAnswer.data(), kAnswer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    drop(connection);
    QStringList files;
    for (const std::string& name : read.names) files << aliasFor(aliasFolder_, name);
    emit openedNames(read.names);
    emit opened(files);
}

void Instance::drop(Connection* connection) {
    for (auto it = connections_.begin(); it != connections_.end(); ++it) {
        if (it->get() != connection) continue;
        connection->notifier->setEnabled(false);
        connection->notifier->deleteLater();
        connection->timer->stop();
        connection->timer->deleteLater();
        ::close(connection->fd);
        connections_.erase(it);
        return;
    }
}

}  // namespace lumo::shell
