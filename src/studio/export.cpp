#include "studio/export.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QUuid>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "records/errors.h"

namespace lumo {

namespace {

struct FileId {
    dev_t device;
    ino_t inode;
};

std::optional<FileId> identify(const QString& path) {
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0) return std::nullopt;
    return FileId{status.st_dev, status.st_ino};
}

QString standardized(const QString& path) {
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

bool same(const QString& a, const QString& b) {
    if (standardized(a) == standardized(b)) return true;
    const auto first = identify(a);
    const auto second = identify(b);
    return first && second && first->device == second->device && first->inode == second->inode;
}

constexpr const char* kReading = "无法读取版本影片";
constexpr const char* kWriting = "无法写入目标文件";

[[noreturn]] void fail(int error, const char* action) {
    throw LibraryError(std::strerror(error), action);
}

// Closes a descriptor on every way out.
class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    // Closes now, reporting the close's own failure (a delayed write error shows here).
    void close() {
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) fail(errno, kWriting);
    }

  private:
    int fd_;
};

void writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            fail(errno, kWriting);
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
}

}  // namespace

void checkExportDestination(const QString& destination, const QStringList& files,
                            const QString& movie) {
    for (const QString& file : files) check(!same(destination, file), kKeepSources);
    check(!same(destination, movie), kKeepMovie);
}

void copyMovie(const QString& from, const QString& destination) {
    const QFileInfo target(destination);
    const QString folder = target.absolutePath();
    const QString temporary =
        folder + QLatin1String("/.") +
        QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QLatin1String(".mp4");
    const QByteArray temporaryName = QFile::encodeName(temporary);

    Descriptor source(::open(QFile::encodeName(from).constData(), O_RDONLY | O_CLOEXEC));
    if (source.get() < 0) fail(errno, kReading);
    struct stat status {};
    if (::fstat(source.get(), &status) != 0) fail(errno, kReading);
    if (!S_ISREG(status.st_mode)) fail(EINVAL, kReading);

    Descriptor copy(
        ::open(temporaryName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (copy.get() < 0) fail(errno, kWriting);
    try {
        std::vector<char> buffer(1 << 20);
        for (;;) {
            const ssize_t got = ::read(source.get(), buffer.data(), buffer.size());
            if (got < 0) {
                if (errno == EINTR) continue;
                fail(errno, kReading);
            }
            if (got == 0) break;
            writeAll(copy.get(), buffer.data(), static_cast<size_t>(got));
        }
        if (::fsync(copy.get()) != 0) fail(errno, kWriting);
        copy.close();
        if (::rename(temporaryName.constData(), QFile::encodeName(destination).constData()) != 0) {
            fail(errno, kWriting);
        }
    } catch (...) {
        ::unlink(temporaryName.constData());
        throw;
    }
    // The rename itself reaches the disk with the folder.
    Descriptor directory(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.get() >= 0) ::fsync(directory.get());
}

}  // namespace lumo
