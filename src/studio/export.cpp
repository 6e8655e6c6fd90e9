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

#include "media/file.h"
#include "records/errors.h"
#include "render/render.h"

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

using sentences::kCannotReadMovie;
using sentences::kCannotWriteDestination;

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
        if (::close(fd) != 0) fail(errno, kCannotWriteDestination);
    }

  private:
    int fd_;
};

void writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            fail(errno, kCannotWriteDestination);
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
}

// Whether `destination` lies inside `folder` (at any depth): its nearest existing folder,
// links resolved, is `folder` or below it.
bool inside(const QString& destination, const QString& folder) {
    const QString root = QFileInfo(folder).canonicalFilePath();
    if (root.isEmpty()) return false;
    QString at = QFileInfo(standardized(destination)).absolutePath();
    for (;;) {
        const QString real = QFileInfo(at).canonicalFilePath();
        if (!real.isEmpty())
            return real == root || real.startsWith(root + QLatin1Char('/'));
        const QString up = QFileInfo(at).absolutePath();
        if (up == at) return false;
        at = up;
    }
}

}  // namespace

void checkExportDestination(const QString& destination, const QStringList& files,
                            const QString& movie) {
    for (const QString& file : files) check(!same(destination, file), kKeepSources);
    check(!same(destination, movie), kKeepMovie);
    check(!inside(destination, QFileInfo(movie).absolutePath()), kKeepWorkdir);
}

void copyMovie(const QString& from, const QString& destination) {
    const QFileInfo target(destination);
    const QString folder = target.absolutePath();
    const std::string folderName = QFile::encodeName(folder).toStdString();
    const QByteArray destinationName = QFile::encodeName(destination);

    Descriptor source(::open(QFile::encodeName(from).constData(), O_RDONLY | O_CLOEXEC));
    if (source.get() < 0) fail(errno, kCannotReadMovie);
    struct stat status {};
    if (::fstat(source.get(), &status) != 0) fail(errno, kCannotReadMovie);
    if (!S_ISREG(status.st_mode)) fail(EINVAL, kCannotReadMovie);

    // The mode the result ends with: the permission bits of the file of ours it replaces, or a
    // new file's.
    const mode_t mode = media::replacingMode(destinationName.toStdString());

    // Hidden files of exports that were killed go first; ours is made new, never through a
    // link, and held locked (so no other run takes it for one of those) until it is renamed.
    media::removeStaleWorkingFiles(folderName, isWorkingName);
    std::optional<media::WorkingFile> working;
    try {
        working.emplace(folderName + "/." +
                        QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString() +
                        ".mp4");
    } catch (LibraryError& error) {
        error.explain(kCannotWriteDestination);
        throw;
    }
    // Made 0600: nobody else opens the copy while it is made, whatever mode it ends with.
    Descriptor copy(::open(working->openName().c_str(), O_WRONLY | O_CLOEXEC));
    if (copy.get() < 0) fail(errno, kCannotWriteDestination);
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const ssize_t got = ::read(source.get(), buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR) continue;
            fail(errno, kCannotReadMovie);
        }
        if (got == 0) break;
        writeAll(copy.get(), buffer.data(), static_cast<size_t>(got));
    }
    if (::fsync(copy.get()) != 0) fail(errno, kCannotWriteDestination);
    if (::fchmod(copy.get(), mode) != 0) fail(errno, kCannotWriteDestination);
    copy.close();
    if (::rename(working->path().c_str(), destinationName.constData()) != 0)
        fail(errno, kCannotWriteDestination);
    working->release();
    // The rename itself reaches the disk with the folder.
    Descriptor directory(::open(folderName.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.get() >= 0) ::fsync(directory.get());
}

}  // namespace lumo
