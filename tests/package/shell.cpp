#include "package/shell.h"

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <regex>
#include <sstream>

namespace lumo::package {

Ran run(const std::string& command) {
    Ran ran;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return ran;
    std::array<char, 65536> buffer{};
    size_t read = 0;
    while ((read = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) ran.out.append(buffer.data(), read);
    const int status = ::pclose(pipe);
    ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return ran;
}

std::string quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> found;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) found.push_back(line);
    return found;
}

std::vector<std::string> optionsIn(const std::string& usage) {
    static const std::regex option(R"((?:^|[\s\[(,|])(--?[a-z][a-z0-9-]*))");
    std::vector<std::string> found;
    for (std::sregex_iterator it(usage.begin(), usage.end(), option), end; it != end; ++it) {
        const std::string name = (*it)[1];
        if (std::find(found.begin(), found.end(), name) == found.end()) found.push_back(name);
    }
    return found;
}

std::vector<std::string> verbsOf(const std::string& overview) {
    std::vector<std::string> verbs;
    bool listed = false;
    static const std::regex verb(R"(^  ([a-z][a-z0-9-]*)\s)");
    for (const std::string& line : lines(overview)) {
        if (line == "verbs:") listed = true;
        std::smatch match;
        if (listed && std::regex_search(line, match, verb)) verbs.push_back(match[1]);
    }
    return verbs;
}

std::vector<std::string> subverbsOf(const std::string& verb, const std::string& usage) {
    const std::regex sub("lumo " + verb + " ([a-z]+)");
    std::vector<std::string> found;
    for (std::sregex_iterator it(usage.begin(), usage.end(), sub), end; it != end; ++it) {
        const std::string name = (*it)[1];
        if (std::find(found.begin(), found.end(), name) == found.end()) found.push_back(name);
    }
    return found;
}

}  // namespace lumo::package
