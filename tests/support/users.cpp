#include "support/users.h"

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <cstdlib>
#include <stdexcept>

namespace lumo::testing {

namespace {

constexpr const char* kName = "lumo-other";

std::optional<User> lookUp() {
    const passwd* entry = ::getpwnam(kName);
    if (!entry) return std::nullopt;
    return User{entry->pw_uid, entry->pw_gid, kName};
}

}  // namespace

std::optional<User> otherUser(std::string* why) {
    if (auto user = lookUp()) return user;
    if (::geteuid() != 0) {
        if (why) *why = "not running as root: no second user can be made";
        return std::nullopt;
    }
    int status = 0;
    const pid_t pid = ::fork();
    if (pid == 0) {
        const char* argv[] = {"useradd", "--system", "--no-create-home", "--shell",
                              "/usr/sbin/nologin", kName, nullptr};
        ::execvp(argv[0], const_cast<char**>(argv));
        ::_exit(127);
    }
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) {
        if (why) *why = "useradd could not be started";
        return std::nullopt;
    }
    if (auto user = lookUp()) return user;
    if (why) *why = "useradd failed (status " + std::to_string(WEXITSTATUS(status)) + ")";
    return std::nullopt;
}

Started start(const std::vector<std::string>& argv,
              const std::map<std::string, std::string>& environment,
              const std::optional<User>& user) {
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork");
    if (pid == 0) {
        ::dup2(pipe[1], 1);
        for (const auto& [key, value] : environment) {
            if (value.empty())
                ::unsetenv(key.c_str());
            else
                ::setenv(key.c_str(), value.c_str(), 1);
        }
        if (user) {
            if (::setgroups(0, nullptr) != 0 || ::setgid(user->gid) != 0 ||
                ::setuid(user->uid) != 0)
                ::_exit(126);
        }
        std::vector<char*> args;
        for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(pipe[1]);
    return {pid, pipe[0]};
}

std::string finish(Started& started, int* status) {
    std::string out;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(started.out, buffer, sizeof buffer);
        if (n > 0) {
            out.append(buffer, static_cast<size_t>(n));
        } else if (n < 0 && errno == EINTR) {
        } else {
            break;
        }
    }
    ::close(started.out);
    started.out = -1;
    int raw = 0;
    while (::waitpid(started.pid, &raw, 0) < 0 && errno == EINTR) {
    }
    if (status) *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    return out;
}

int runAs(const std::vector<std::string>& argv, const std::optional<User>& user,
          std::string* out, const std::map<std::string, std::string>& environment) {
    Started started = start(argv, environment, user);
    int status = 0;
    std::string text = finish(started, &status);
    if (out) *out = std::move(text);
    return status;
}

}  // namespace lumo::testing
