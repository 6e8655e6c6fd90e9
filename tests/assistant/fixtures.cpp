#include "fixtures.h"

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>

namespace lumo::assistant_test {

namespace {

struct Folder {
    std::string path;
    Folder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "lumo-assistant-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path = pattern;
    }
    ~Folder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

std::mutex made;
std::map<std::string, std::string> cache;

std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

void run(const std::string& command) {
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) {
        throw std::runtime_error("fixture command failed: " + command);
    }
}

}  // namespace

const std::string& folder() {
    static Folder shared;
    return shared.path;
}

std::string video(double seconds, int width, int height, bool sound, int gop) {
    std::ostringstream name;
    name << folder() << "/video-" << seconds << "-" << width << "x" << height << (sound ? "-s" : "")
         << "-g" << gop << ".mp4";
    std::lock_guard lock(made);
    if (auto it = cache.find(name.str()); it != cache.end()) return it->second;
    std::ostringstream command;
    command << "ffmpeg -nostdin -y -loglevel error -f lavfi -i testsrc2=size=" << width << "x"
            << height << ":rate=30:duration=" << seconds;
    if (sound) command << " -f lavfi -i sine=frequency=440:sample_rate=48000:duration=" << seconds;
    command << " -c:v libx264 -preset ultrafast -g " << gop << " -pix_fmt yuv420p";
    if (sound) command << " -c:a aac -shortest";
    command << " '" << name.str() << "'";
    run(command.str());
    cache[name.str()] = name.str();
    return name.str();
}

std::string photo(int width, int height, const std::string& extension) {
    std::ostringstream name;
    name << folder() << "/photo-" << width << "x" << height << "." << extension;
    std::lock_guard lock(made);
    if (auto it = cache.find(name.str()); it != cache.end()) return it->second;
    std::ostringstream command;
    // The lavfi sources keep even sizes; scaling afterwards gives any size.
    command << "ffmpeg -nostdin -y -loglevel error -f lavfi -i testsrc2=size=320x240 -vf scale="
            << width << ":" << height << (extension == "png" ? ",format=rgb24" : "")
            << " -frames:v 1 '" << name.str() << "'";
    run(command.str());
    cache[name.str()] = name.str();
    return name.str();
}

void isolateSession() {
    const std::string config = folder() + "/config";
    const std::string runtime = folder() + "/runtime";
    std::filesystem::create_directories(config);
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    setenv("HOME", folder().c_str(), 1);
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    unsetenv("DISPLAY");
}

Outcome lumo(const std::vector<std::string>& args) {
    const std::string errors = folder() + "/stderr.txt";
    std::string command = quoted(LUMO_CLI);
    for (const std::string& arg : args) command += " " + quoted(arg);
    command += " >/dev/null 2>" + quoted(errors);
    const int status = std::system(command.c_str());
    Outcome outcome;
    outcome.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream in(errors);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) outcome.lastErrorLine = line;
    }
    return outcome;
}

}  // namespace lumo::assistant_test
