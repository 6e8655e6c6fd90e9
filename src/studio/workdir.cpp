#include "studio/workdir.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QUuid>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <string>

#include "records/json.h"

namespace lumo {

namespace {

constexpr time_t kStartingSeconds = 60;
constexpr time_t kOldBuildSeconds = 24 * 60 * 60;

std::mutex& heldMutex() {
    static std::mutex mutex;
    return mutex;
}
// The lock descriptors of the folders this process holds, by path.
std::map<std::string, int>& held() {
    static std::map<std::string, int> table;
    return table;
}

bool isWorkdirName(const char* name) {
    // "Lumo-" + 8-4-4-4-12 upper-case hex digits
    if (std::strncmp(name, "Lumo-", 5) != 0 || std::strlen(name) != 41) return false;
    for (size_t i = 5; i < 41; ++i) {
        const char c = name[i];
        const size_t at = i - 5;
        const bool dash = at == 8 || at == 13 || at == 18 || at == 23;
        if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
    }
    return true;
}

// Files made in `folder` get no rights for group and others: a default access list of
// user::rwx, group::---, other::--- (the kernel's xattr form, version 2).
void makeFilesPrivate(const std::string& folder) {
    struct Entry {
        uint16_t tag, perm;
        uint32_t id;
    };
    struct {
        uint32_t version = 2;
        Entry entries[3] = {{0x01, 7, 0xFFFFFFFF}, {0x04, 0, 0xFFFFFFFF}, {0x20, 0, 0xFFFFFFFF}};
    } acl;
    static_assert(sizeof acl == 4 + 3 * 8);
    ::setxattr(folder.c_str(), "system.posix_acl_default", &acl, sizeof acl, 0);
}

int removeEntry(const char* path, const struct stat*, int kind, FTW*) {
    if (kind == FTW_DP)
        ::rmdir(path);
    else
        ::unlink(path);
    return 0;
}

void removeTree(const std::string& path) {
    ::nftw(path.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS | FTW_MOUNT);
}

// Whether the folder `name` in the folder open as `tempFd` is a stale working directory of ours.
bool isStale(int tempFd, const char* name, time_t now) {
    struct stat folder {};
    if (::fstatat(tempFd, name, &folder, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (!S_ISDIR(folder.st_mode) || folder.st_uid != ::geteuid()) return false;
    // Folders this build makes are 0700; one open to others was made by a build that held no
    // lock, so only long quiet tells that it is left over.
    const bool locking = (folder.st_mode & 077) == 0;
    if (now - folder.st_mtime <= (locking ? kStartingSeconds : kOldBuildSeconds)) return false;
    const int dirFd = ::openat(tempFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dirFd < 0) return false;
    const bool free = ::flock(dirFd, LOCK_EX | LOCK_NB) == 0;
    ::close(dirFd);
    return free;
}

}  // namespace

int removeStaleWorkdirs(const QString& temp) {
    const QByteArray folder = QFile::encodeName(temp);
    const int tempFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (tempFd < 0) return 0;
    DIR* directory = ::fdopendir(::dup(tempFd));
    if (!directory) {
        ::close(tempFd);
        return 0;
    }
    const time_t now = ::time(nullptr);
    int removed = 0;
    while (const dirent* entry = ::readdir(directory)) {
        if (!isWorkdirName(entry->d_name) || !isStale(tempFd, entry->d_name, now)) continue;
        removeTree(folder.toStdString() + "/" + entry->d_name);
        ++removed;
    }
    ::closedir(directory);
    ::close(tempFd);
    return removed;
}

QString makeWorkdir(const QString& given) {
    const QString temp = given.isEmpty() ? QDir::tempPath() : given;
    removeStaleWorkdirs(temp);
    QString path;
    for (int attempt = 0; attempt < 8; ++attempt) {
        path = QDir(temp).filePath(QStringLiteral("Lumo-") +
                                   QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
        const std::string name = QFile::encodeName(path).toStdString();
        if (::mkdir(name.c_str(), 0700) != 0) {
            if (errno == EEXIST) continue;
            return path;
        }
        // Ours, a real folder, and private whatever the umask left of 0700.
        const int dirFd = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (dirFd < 0) return path;
        struct stat status {};
        if (::fstat(dirFd, &status) != 0 || status.st_uid != ::geteuid() ||
            ::fchmod(dirFd, 0700) != 0) {
            ::close(dirFd);
            return path;
        }
        makeFilesPrivate(name);
        // The lock is on the folder itself, so that nothing but the run's own files is in it.
        if (::flock(dirFd, LOCK_EX | LOCK_NB) == 0) {
            std::lock_guard guard(heldMutex());
            held()[name] = dirFd;
        } else {
            ::close(dirFd);
        }
        return path;
    }
    return path;
}

void removeWorkdir(const QString& workdir) {
    if (workdir.isEmpty()) return;
    const std::string name = QFile::encodeName(workdir).toStdString();
    removeTree(name);
    std::lock_guard guard(heldMutex());
    if (auto found = held().find(name); found != held().end()) {
        ::close(found->second);
        held().erase(found);
    }
}

QString aliasFor(const QString& workdir, const std::string& name) {
    const std::string shown = validUtf8(name);
    if (shown == name) return QString::fromStdString(name);
    const QString fallback = QString::fromStdString(shown);
    if (workdir.isEmpty() || name.empty() || name.front() != '/') return fallback;
    const std::string base = QFile::encodeName(workdir).toStdString() + "/names";
    if (::mkdir(base.c_str(), 0700) != 0 && errno != EEXIST) return fallback;
    const size_t slash = shown.find_last_of('/');
    const std::string leaf = shown.substr(slash + 1);
    if (leaf.empty()) return fallback;
    for (int attempt = 0; attempt < 8; ++attempt) {
        const std::string folder =
            base + "/" + QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
        if (::mkdir(folder.c_str(), 0700) != 0) continue;
        const std::string link = folder + "/" + leaf;
        if (::symlink(name.c_str(), link.c_str()) != 0) return fallback;
        return QString::fromStdString(link);
    }
    return fallback;
}

}  // namespace lumo
