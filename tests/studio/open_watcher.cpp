// open_watcher FOLDER — started as another user by the tests of private files: watches FOLDER
// with inotify and, spinning so as to come as soon after each new name as it can, tries to open
// every file that appears there (created, linked or moved in) for reading and for writing.
// Prints "ready" once it watches, then one line per open that succeeded: "r" or "w", the file's
// size in bytes when it was opened, and its name ("r 0 .working.mp4").
// Ends on SIGTERM, or after five minutes.
#include <fcntl.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

namespace {

volatile std::sig_atomic_t stopping = 0;

void say(const std::string& line) {
    const std::string text = line + "\n";
    (void)::write(1, text.data(), text.size());
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc != 2) return 2;
    std::signal(SIGTERM, [](int) { stopping = 1; });
    const int folder = ::open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (folder < 0 || watch < 0 ||
        ::inotify_add_watch(watch, argv[1], IN_CREATE | IN_MOVED_TO) < 0) {
        std::perror("open_watcher");
        return 1;
    }
    say("ready");
    const time_t end = ::time(nullptr) + 300;
    alignas(inotify_event) char buffer[64 * (sizeof(inotify_event) + NAME_MAX + 1)];
    while (!stopping && ::time(nullptr) < end) {
        const ssize_t got = ::read(watch, buffer, sizeof buffer);
        if (got <= 0) continue;  // nothing yet: spin
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            if (event->len == 0) continue;
            const std::string name = event->name;
            for (const auto& [flags, tag] : {std::pair{O_RDONLY, "r "}, std::pair{O_WRONLY, "w "}}) {
                const int fd = ::openat(folder, name.c_str(),
                                        flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
                if (fd < 0) continue;
                struct stat status {};
                ::fstat(fd, &status);
                say(tag + std::to_string(status.st_size) + " " + name);
                ::close(fd);
            }
        }
    }
    return 0;
}
