#pragma once
// A second, unprivileged user for tests about who may read or reach what, and processes started
// as that user. The tests run as root: the user "lumo-other" is made once (useradd, no home, no
// login shell) and reused; where that cannot be done (not root, no useradd) `otherUser()` says
// why, and the test skips with that reason.
//
// Thread-safety: none needed; tests call these from one thread.

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace lumo::testing {

struct User {
    uid_t uid = 0;
    gid_t gid = 0;
    std::string name;
};

// The second user, or nothing with the reason in `why`.
std::optional<User> otherUser(std::string* why);

// A started process: its id and the read end of its standard output.
struct Started {
    pid_t pid = -1;
    int out = -1;
};

// Starts argv[0] (a path) with `environment` changed as given (an empty value unsets the
// variable), as `user` when given (groups dropped, then the group and user ids set), with
// standard error passed through.
Started start(const std::vector<std::string>& argv, const std::map<std::string, std::string>&
              environment = {}, const std::optional<User>& user = std::nullopt);

// Reads the started process's standard output to its end and waits for it; `status` gets its
// exit status (128 + signal when it was killed).
std::string finish(Started& started, int* status = nullptr);

// Runs argv to its end the same way; returns the exit status and the output.
int runAs(const std::vector<std::string>& argv, const std::optional<User>& user,
          std::string* out = nullptr, const std::map<std::string, std::string>& environment = {});

}  // namespace lumo::testing
