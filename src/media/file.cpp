#include "media/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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
