// lumo — the command-line face of the engine. Each verb lives in its own file and registers
// itself; this file only dispatches and turns exceptions into the exit codes users rely on.

#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/job.h"
#include "lumo/version.h"
#include "media/ffmpeg.h"
#include "records/errors.h"

namespace {

void printOverview(std::ostream& out) {
    out << "usage: lumo VERB [OPTIONS] [FILE...]\n\nverbs:\n";
    for (const auto& [name, verb] : lumo::cli::verbs()) {
        out << "  " << name;
        for (size_t i = name.size(); i < 10; ++i) out << ' ';
        out << verb.summary << "\n";
    }
    out << "\n'lumo VERB --help' shows a verb's options; 'lumo --version' prints the version.\n";
}

}  // namespace

int main(int argc, char** argv) {
    // Damaged files are reported through our errors; FFmpeg's own log lines are not for the user.
    lumo::media::quietLibraryLogging();
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) {
        printOverview(std::cerr);
        return 2;
    }
    if (args[0] == "--version") {
        std::cout << "lumo " LUMO_VERSION "\n";
        return 0;
    }
    if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        printOverview(std::cout);
        return 0;
    }
    auto found = lumo::cli::verbs().find(args[0]);
    if (found == lumo::cli::verbs().end()) {
        std::cerr << "lumo: unknown verb '" << args[0] << "'\n\n";
        printOverview(std::cerr);
        return 2;
    }
    const lumo::cli::Verb& verb = found->second;
    args.erase(args.begin());
    try {
        return verb.run(args);
    } catch (const lumo::cli::UsageError& error) {
        std::cerr << "lumo " << verb.name << ": " << error.what() << "\n\n" << verb.usage;
        return 2;
    } catch (const lumo::Cancelled&) {
        // Stopped by a signal: the shell's convention, 128 + its number (130 for Ctrl-C, 143 for
        // a termination request, 129 for a closed terminal).
        const int signal = lumo::cli::interruptSignal();
        return signal > 0 ? 128 + signal : 130;
    } catch (const std::exception& error) {
        std::cout.flush();
        // With several input files, the one that failed goes on the line before the sentence.
        const std::string file = lumo::failedFile(error);
        if (!file.empty() && lumo::cli::inputCount() > 1) std::cerr << file << "\n";
        std::cerr << lumo::failureText(error).value_or("无法完成操作。") << "\n";
        return 1;
    }
}
