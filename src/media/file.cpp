#include "media/file.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <random>
#include <utility>

#include "media/sentences.h"
#include "records/errors.h"

namespace lumo::media {

namespace {

[[noreturn]] void fail(int code) {
    throw LibraryError(std::strerror(code));
}

}  // namespace

File::File(const std::string& path) {
    // O_NONBLOCK keeps a FIFO from blocking the open; it is cleared once the file is known to be
    // a regular file.
    fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd_ < 0) fail(errno);
    struct stat st {};
    if (::fstat(fd_, &st) != 0) {
        int code = errno;
        ::close(fd_);
        fd_ = -1;
        fail(code);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd_);
        fd_ = -1;
        fail(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    }
    int flags = ::fcntl(fd_, F_GETFL);
    if (flags >= 0) ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK);
    size_ = static_cast<int64_t>(st.st_size);
}

File::~File() {
    if (fd_ >= 0) ::close(fd_);
}

File::File(File&& other) noexcept : fd_(other.fd_), size_(other.size_) {
    other.fd_ = -1;
}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        size_ = other.size_;
        other.fd_ = -1;
    }
    return *this;
}

int64_t File::readAt(uint8_t* buffer, int64_t bytes, int64_t offset) const {
    for (;;) {
        ssize_t n = ::pread(fd_, buffer, static_cast<size_t>(bytes), static_cast<off_t>(offset));
        if (n >= 0) return n;
        if (errno != EINTR) return -errno;
    }
}

std::vector<uint8_t> File::readAll(int64_t maxBytes) const {
    if (size_ > maxBytes) fail(EFBIG);
    std::vector<uint8_t> bytes(static_cast<size_t>(size_));
    int64_t done = 0;
    while (done < size_) {
        int64_t n = readAt(bytes.data() + done, size_ - done, done);
        if (n < 0) fail(static_cast<int>(-n));
        if (n == 0) break;  // shrank while reading
        done += n;
    }
    bytes.resize(static_cast<size_t>(done));
    return bytes;
}

}  // namespace lumo::media

namespace lumo::media {

namespace {

[[noreturn]] void cannotWrite(int code) {
    throw LibraryError(std::strerror(code), kCannotWrite);
}

// The folder and the last component of a path ("." for a bare name).
std::pair<std::string, std::string> split(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return {".", path};
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

bool procFdWorks(int fd) {
    struct stat viaProc {}, direct {};
    const std::string name = "/proc/self/fd/" + std::to_string(fd);
    return ::stat(name.c_str(), &viaProc) == 0 && ::fstat(fd, &direct) == 0 &&
           viaProc.st_ino == direct.st_ino && viaProc.st_dev == direct.st_dev;
}

void writeAll(int fd, const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) cannotWrite(errno);
        done += static_cast<size_t>(n);
    }
    if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) cannotWrite(errno);
}

// A random name for a working file of writeNewFile.
std::string randomName() {
    static const char* digits = "0123456789abcdef";
    std::random_device entropy;
    std::string name = ".lumo-";
    for (int i = 0; i < 4; ++i) {
        uint32_t word = entropy();
        for (int k = 0; k < 4; ++k, word >>= 8) {
            name += digits[(word >> 4) & 0xF];
            name += digits[word & 0xF];
        }
    }
    return name + ".part";
}

// The process's umask: from /proc (which reads it without changing it), else by setting and
// restoring it under a lock.
mode_t currentUmask() {
    if (FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned mask = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, status))
            found = std::sscanf(line, "Umask: %o", &mask) == 1;
        std::fclose(status);
        if (found) return static_cast<mode_t>(mask & 0777);
    }
    static std::mutex mutex;
    std::lock_guard guard(mutex);
    const mode_t mask = ::umask(077);
    ::umask(mask);
    return mask;
}

// What a folder's default access list grants a file created there with 0666 (the umask does not
// apply where there is one): its owner, group class (the mask entry when there is one, else the
// owning group's) and others entries. Nothing when the folder has none or it cannot be read.
std::optional<mode_t> defaultAclMode(const std::string& folder) {
    // The kernel's form: a version word (2), then entries of tag (16 bits), permissions (16 bits)
    // and id (32 bits), little-endian.
    std::vector<uint8_t> acl(4 + 8 * 64);
    const ssize_t size = ::getxattr(folder.c_str(), "system.posix_acl_default", acl.data(),
                                    acl.size());
    if (size < 4 + 8 || (size - 4) % 8 != 0) return std::nullopt;
    const auto word16 = [&](size_t at) { return static_cast<unsigned>(acl[at] | acl[at + 1] << 8); };
    if (word16(0) != 2 || word16(2) != 0) return std::nullopt;
    std::optional<unsigned> owner, group, mask, others;
    for (size_t at = 4; at + 8 <= static_cast<size_t>(size); at += 8) {
        const unsigned tag = word16(at), perm = word16(at + 2) & 7;
        if (tag == 0x01) owner = perm;
        if (tag == 0x04) group = perm;
        if (tag == 0x10) mask = perm;
        if (tag == 0x20) others = perm;
    }
    if (!owner || !group || !others) return std::nullopt;
    return static_cast<mode_t>((*owner << 6 | (mask ? *mask : *group) << 3 | *others) & 0666);
}

// Gives the finished file open as `fd` its final mode.
void finalMode(int fd, mode_t mode) {
    if (::fchmod(fd, mode) != 0) cannotWrite(errno);
}

// Links the finished file at `from` (a name of ours) to `to`, never replacing anything.
void linkInPlace(const std::string& from, const std::string& to, bool followFrom) {
    if (::linkat(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), followFrom ? AT_SYMLINK_FOLLOW : 0) ==
        0) {
        return;
    }
    const int code = errno;
    if (code == EEXIST) throw Failure(sentences::kDestinationExists);
    if (followFrom || (code != EPERM && code != EOPNOTSUPP && code != EXDEV)) cannotWrite(code);
    // A file system without hard links: a move that never replaces.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return;
    if (errno == EEXIST) throw Failure(sentences::kDestinationExists);
    if (errno != EINVAL && errno != ENOSYS) cannotWrite(errno);
    // Nor the no-replace move (some removable-disk file systems): look, then move.
    struct stat st {};
    if (::lstat(to.c_str(), &st) == 0) throw Failure(sentences::kDestinationExists);
    if (::rename(from.c_str(), to.c_str()) != 0) cannotWrite(errno);
}

}  // namespace

void checkNewFile(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) throw Failure(sentences::kDestinationExists);
    if (errno != ENOENT) cannotWrite(errno);
    const auto [folder, name] = split(path);
    if (name.empty()) cannotWrite(EISDIR);
    if (name.size() > NAME_MAX) cannotWrite(ENAMETOOLONG);
    if (::stat(folder.c_str(), &st) != 0) cannotWrite(errno);
    if (!S_ISDIR(st.st_mode)) cannotWrite(ENOTDIR);
    if (::access(folder.c_str(), W_OK | X_OK) != 0) cannotWrite(errno);
}

mode_t newFileMode(const std::string& folder) {
    if (const std::optional<mode_t> inherited = defaultAclMode(folder)) return *inherited;
    return 0666 & ~currentUmask();
}

mode_t replacingMode(const std::string& path) {
    struct stat replaced {};
    if (::lstat(path.c_str(), &replaced) == 0 && S_ISREG(replaced.st_mode) &&
        replaced.st_uid == ::geteuid()) {
        return replaced.st_mode & 0777 & ~S_IWOTH;
    }
    return newFileMode(split(path).first);
}

void writeNewFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    checkNewFile(path);
    const std::string folder = split(path).first;
    // Unnamed until complete: nothing is ever left behind; private until linked.
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) {
        struct Closer {
            int fd;
            ~Closer() { ::close(fd); }
        } closer{fd};
        if (procFdWorks(fd)) {
            writeAll(fd, bytes);
            finalMode(fd, newFileMode(folder));
            linkInPlace("/proc/self/fd/" + std::to_string(fd), path, true);
            return;
        }
    } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        cannotWrite(errno);
    }
    writeNewFileThroughName(path, bytes);
}

void writeNewFileThroughName(const std::string& path, const std::vector<uint8_t>& bytes) {
    checkNewFile(path);
    const std::string folder = split(path).first;
    // A fresh name of our own, made exclusively and private, removed on every way out; written
    // through the descriptor it was made with.
    WorkingFile working(folder + "/" + randomName());
    writeAll(working.fd(), bytes);
    finalMode(working.fd(), newFileMode(folder));
    linkInPlace(working.path(), path, false);
}

WorkingFile::WorkingFile(std::string path) : path_(std::move(path)) {
    fd_ = ::open(path_.c_str(), O_CREAT | O_EXCL | O_NOFOLLOW | O_RDWR | O_CLOEXEC, 0600);
    if (fd_ < 0) cannotWrite(errno);
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        const int code = errno;
        ::unlink(path_.c_str());
        ::close(fd_);
        fd_ = -1;
        cannotWrite(code);
    }
}

WorkingFile::~WorkingFile() {
    if (fd_ < 0) return;
    if (!released_) {
        // Only our own file: a name replaced meanwhile is left alone.
        struct stat mine {}, named {};
        if (::fstat(fd_, &mine) == 0 && ::lstat(path_.c_str(), &named) == 0 &&
            mine.st_ino == named.st_ino && mine.st_dev == named.st_dev) {
            ::unlink(path_.c_str());
        }
    }
    ::close(fd_);  // also lets go of the lock
}

std::string WorkingFile::openName() const {
    return procFdWorks(fd_) ? "/proc/self/fd/" + std::to_string(fd_) : path_;
}

void WorkingFile::deliver(const std::string& to) {
    finalMode(fd_, newFileMode(split(to).first));
    const std::string name = openName();
    if (name != path_) {
        if (::linkat(AT_FDCWD, name.c_str(), AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW) == 0) return;
        if (errno == EEXIST) throw Failure(sentences::kDestinationExists);
        if (errno != EPERM && errno != EOPNOTSUPP && errno != EXDEV) cannotWrite(errno);
    }
    linkInPlace(path_, to, false);
    struct stat left {};
    if (::lstat(path_.c_str(), &left) != 0) release();  // moved, not linked
}

void WorkingFile::release() {
    released_ = true;
}

void removeStaleWorkingFiles(const std::string& folder,
                             const std::function<bool(const std::string& name)>& isWorkingName) {
    constexpr time_t kQuietSeconds = 60;
    DIR* raw = ::opendir(folder.c_str());
    if (!raw) return;
    std::unique_ptr<DIR, int (*)(DIR*)> directory(raw, ::closedir);
    const int dirFd = ::dirfd(raw);
    while (const dirent* entry = ::readdir(raw)) {
        const std::string name = entry->d_name;
        if (!isWorkingName(name)) continue;
        const int fd =
            ::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) continue;
        struct stat st {}, named {};
        const bool stale = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                           st.st_uid == ::geteuid() && ::time(nullptr) - st.st_mtime >= kQuietSeconds &&
                           ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        // Still the same file under that name, and nobody else holds it: ours to remove.
        if (stale && ::fstatat(dirFd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            named.st_ino == st.st_ino && named.st_dev == st.st_dev) {
            ::unlinkat(dirFd, name.c_str(), 0);
        }
        ::close(fd);
    }
}

}  // namespace lumo::media
