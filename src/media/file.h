#pragma once
// Plain local files, opened safely: the name is only ever a path (never a URL or a protocol), and
// only regular files are accepted. Directories, FIFOs and devices are refused at once without
// blocking (the file is opened non-blocking and checked with fstat before anything is read).
// Thread-safety: a File is owned by one user at a time; pread-based reads do not share a position.

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "media/sentences.h"

namespace lumo::media {

class File {
  public:
    // Opens `path` read-only. Throws LibraryError (the system's description of the error) when
    // it cannot be opened or is not a regular file.
    explicit File(const std::string& path);
    ~File();
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    int fd() const { return fd_; }
    int64_t size() const { return size_; }

    // Reads up to `bytes` at `offset`; returns the count read (0 at the end), or -errno.
    int64_t readAt(uint8_t* buffer, int64_t bytes, int64_t offset) const;

    // The whole file; throws LibraryError when it is larger than `maxBytes` or a read fails.
    std::vector<uint8_t> readAll(int64_t maxBytes) const;

  private:
    int fd_ = -1;
    int64_t size_ = 0;
};

// What a user is told when a new file cannot be written, before the system's description
// (media/sentences.h).
using sentences::kCannotWrite;

// Checks that a new file may be made at `path`, as far as can be known before writing: nothing
// is there, not even a link ("目标文件已存在"); its folder is a directory we may write in and its
// name is within the system's limits (else a LibraryError with the system's description and the
// action kCannotWrite).
void checkNewFile(const std::string& path);

// Writes `bytes` as a new file at `path`, never replacing anything: the bytes go to a file of our
// own in the same folder (an unnamed O_TMPFILE, or a fresh name made with O_EXCL | O_NOFOLLOW),
// 0600 while it is written, given newFileMode() and linked to `path` only when complete; if
// something appeared at `path` meanwhile the write fails with "目标文件已存在" and nothing is left
// behind. Other failures: LibraryError with the action kCannotWrite.
void writeNewFile(const std::string& path, const std::vector<uint8_t>& bytes);

// The way writeNewFile takes where the file system has no O_TMPFILE: a hidden working file with a
// fresh name (".lumo-" … ".part"), the same guarantees. Public so that it can be tried anywhere.
void writeNewFileThroughName(const std::string& path, const std::vector<uint8_t>& bytes);

// The mode a new file in `folder` is given once complete, as the system would give a file created
// there with 0666: what the folder's default access list grants where it has one, else 0666 less
// the process's umask.
mode_t newFileMode(const std::string& folder);

// The mode a file that replaces `path` is given once complete: the permission bits (read, write,
// run for user, group and others) of the regular file of ours that is there, read with lstat (a
// link is what would be replaced, never what it points to), less write for others; never
// set-uid, set-gid or sticky. When what is there is no regular file of ours (nothing, a link,
// another user's file): newFileMode() of its folder.
mode_t replacingMode(const std::string& path);

// A working file of ours, e.g. a movie being written: created new and private (O_CREAT | O_EXCL |
// O_NOFOLLOW, mode 0600: nobody else can open it while it is written, whatever the umask), and
// held with an exclusive lock (flock) for as long as this object lives, so that a later run can
// tell it from one left behind by a killed process. Removed when destroyed, unless released
// (after it was moved into place). Creation failures: LibraryError with the action kCannotWrite.
// Thread-safety: one owner.
class WorkingFile {
  public:
    explicit WorkingFile(std::string path);
    ~WorkingFile();
    WorkingFile(const WorkingFile&) = delete;
    WorkingFile& operator=(const WorkingFile&) = delete;

    const std::string& path() const { return path_; }
    // The descriptor it was made with (read-write); owned by this object.
    int fd() const { return fd_; }
    // A name that opens this very file even if its name were replaced meanwhile
    // ("/proc/self/fd/N"), or path() where /proc is not there.
    std::string openName() const;
    // Gives the finished file its final mode (newFileMode() of the folder of `to`), then puts it
    // at `to` without ever replacing anything there ("目标文件已存在"): linked there through
    // openName(), so it is this very file, or moved where the file system has no links. Other
    // failures: LibraryError with the action kCannotWrite.
    void deliver(const std::string& to);
    // The file has been moved into place: nothing to remove.
    void release();

  private:
    std::string path_;
    int fd_ = -1;
    bool released_ = false;
};

// Removes from `folder` the working files of ours left behind by processes that were killed:
// regular files whose name `isWorkingName` accepts, that no live process holds locked and that
// have not been written to for a minute. Anything that cannot be checked is left alone.
void removeStaleWorkingFiles(const std::string& folder,
                             const std::function<bool(const std::string& name)>& isWorkingName);

}  // namespace lumo::media
