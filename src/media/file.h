#pragma once
// Plain local files, opened safely: the name is only ever a path (never a URL or a protocol), and
// only regular files are accepted. Directories, FIFOs and devices are refused at once without
// blocking (the file is opened non-blocking and checked with fstat before anything is read).
// Thread-safety: a File is owned by one user at a time; pread-based reads do not share a position.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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

}  // namespace lumo::media
