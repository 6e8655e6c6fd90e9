#pragma once
// Running the shipped tools from the package tests: a shell command's exit status and output.

#include <string>
#include <vector>

namespace lumo::package {

struct Ran {
    int status = -1;  // the exit status; -1 when the command could not be run or was killed
    std::string out;  // standard output (and standard error where the command says 2>&1)
};

// Runs `command` with /bin/sh and collects its standard output.
Ran run(const std::string& command);

// `text` in single quotes for the shell.
std::string quote(const std::string& text);

// The lines of `text`, without their line ends.
std::vector<std::string> lines(const std::string& text);

// The options named in a usage text: every "-x" or "--name" that starts a word (or follows "[",
// "(", "," or "|"), each once, in the order of first mention.
std::vector<std::string> optionsIn(const std::string& usage);

// The verbs `lumo --help` lists, and the sub-verbs a verb's usage shows ("lumo account login").
std::vector<std::string> verbsOf(const std::string& overview);
std::vector<std::string> subverbsOf(const std::string& verb, const std::string& usage);

}  // namespace lumo::package
