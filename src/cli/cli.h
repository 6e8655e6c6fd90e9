#pragma once
// The `lumo` command: a table of verbs, each in its own file, registered at start-up.
//
// A verb gets its arguments (after the verb) and returns the exit code. Failures are exceptions:
// a Failure or a library error prints its sentence alone as the last line of standard error and
// exits 1; a UsageError prints the verb's usage and exits 2.

#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace lumo::cli {

struct Verb {
    std::string name;
    std::string summary;  // one line for `lumo --help`
    std::string usage;    // the full usage text of `lumo VERB --help`
    std::function<int(const std::vector<std::string>& args)> run;
};

// Registers a verb; used through a static `Registration` object in each verb's file.
struct Registration {
    explicit Registration(Verb verb);
};

const std::map<std::string, Verb>& verbs();

class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Parsed command-line arguments: options ("--name value", "-o value"), flags ("--name") and
// positional arguments, in the order given.
//
// `valued` lists the options that take a value, `flags` those that do not; anything else that
// starts with "-" is a usage error. "--" ends option parsing.
class Args {
public:
    Args(const std::vector<std::string>& args, const std::vector<std::string>& valued,
         const std::vector<std::string>& flags = {});

    bool help() const { return help_; }
    bool has(const std::string& name) const;
    std::optional<std::string> get(const std::string& name) const;  // the last value given
    std::string require(const std::string& name) const;             // usage error when absent
    std::vector<std::string> all(const std::string& name) const;    // every value, in order
    const std::vector<std::string>& positional() const { return positional_; }

    // Number parsing with usage errors naming the option.
    static int64_t toInt(const std::string& text, const std::string& name);
    static double toDouble(const std::string& text, const std::string& name);

private:
    bool help_ = false;
    std::vector<std::pair<std::string, std::string>> values_;
    std::vector<std::string> flags_;
    std::vector<std::string> positional_;
};

// Writes a whole new file: refused with "目标文件已存在" when anything is at `path` (so an input is
// never replaced); written to a working file of our own in the same folder and put in place only
// when complete. Other failures: "无法写入目标文件：" + the system's description.
void writeFile(const std::string& path, const std::string& bytes);

// The checks of writeFile (and of a render's destination) that can be made before any work:
// nothing at `path`, its folder there and writable, its name not too long. Same messages.
void checkOutput(const std::string& path);

// How many input files the verb was given: with more than one, a failure about one of them is
// reported with the file's name on the line before the sentence.
void noteInputs(size_t count);
size_t inputCount();

// The media files of a verb that makes a reel of them: at most 20, as in the app ("最多导入 20
// 个文件", before anything is opened); noted with noteInputs.
const std::vector<std::string>& mediaInputs(const std::vector<std::string>& files);

}  // namespace lumo::cli
