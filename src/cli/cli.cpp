#include "cli/cli.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "media/file.h"
#include "records/errors.h"
#include "reel/reel.h"

namespace lumo::cli {

static std::map<std::string, Verb>& table() {
    static std::map<std::string, Verb> verbs;
    return verbs;
}

Registration::Registration(Verb verb) {
    std::string name = verb.name;
    table().emplace(std::move(name), std::move(verb));
}

const std::map<std::string, Verb>& verbs() {
    return table();
}

Args::Args(const std::vector<std::string>& args, const std::vector<std::string>& valued,
           const std::vector<std::string>& flags) {
    auto contains = [](const std::vector<std::string>& list, const std::string& name) {
        return std::find(list.begin(), list.end(), name) != list.end();
    };
    bool options = true;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (options && arg == "--") {
            options = false;
        } else if (options && (arg == "--help" || arg == "-h")) {
            help_ = true;
        } else if (options && arg.size() > 1 && arg[0] == '-' &&
                   !(std::isdigit(static_cast<unsigned char>(arg[1])) || arg[1] == '.')) {
            std::string name = arg;
            std::optional<std::string> inlineValue;
            if (auto eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
                name = arg.substr(0, eq);
                inlineValue = arg.substr(eq + 1);
            }
            if (contains(valued, name)) {
                if (inlineValue) {
                    values_.emplace_back(name, *inlineValue);
                } else {
                    if (i + 1 >= args.size()) throw UsageError(name + " needs a value");
                    values_.emplace_back(name, args[++i]);
                }
            } else if (contains(flags, name) && !inlineValue) {
                flags_.push_back(name);
            } else {
                throw UsageError("unknown option " + arg);
            }
        } else {
            positional_.push_back(arg);
        }
    }
}

bool Args::has(const std::string& name) const {
    if (std::find(flags_.begin(), flags_.end(), name) != flags_.end()) return true;
    return get(name).has_value();
}

std::optional<std::string> Args::get(const std::string& name) const {
    std::optional<std::string> found;
    for (const auto& [key, value] : values_) {
        if (key == name) found = value;
    }
    return found;
}

std::string Args::require(const std::string& name) const {
    auto value = get(name);
    if (!value) throw UsageError(name + " is required");
    return *value;
}

std::vector<std::string> Args::all(const std::string& name) const {
    std::vector<std::string> found;
    for (const auto& [key, value] : values_) {
        if (key == name) found.push_back(value);
    }
    return found;
}

int64_t Args::toInt(const std::string& text, const std::string& name) {
    int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
        throw UsageError(name + " takes a whole number, not \"" + text + "\"");
    }
    return value;
}

double Args::toDouble(const std::string& text, const std::string& name) {
    double value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty() ||
        !std::isfinite(value)) {
        throw UsageError(name + " takes a number, not \"" + text + "\"");
    }
    return value;
}

void writeFile(const std::string& path, const std::string& bytes) {
    media::writeNewFile(path, std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

void checkOutput(const std::string& path) {
    media::checkNewFile(path);
}

namespace {
size_t inputs = 0;
}  // namespace

void noteInputs(size_t count) {
    inputs = count;
}

size_t inputCount() {
    return inputs;
}

const std::vector<std::string>& mediaInputs(const std::vector<std::string>& files) {
    check(files.size() <= kMostFiles, kTooManyFiles);
    noteInputs(files.size());
    return files;
}

}  // namespace lumo::cli
