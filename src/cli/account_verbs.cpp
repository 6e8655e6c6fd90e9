// lumo account — the account with the remote editing service: sign-up, the e-mail code, login,
// logout and the state of the stored session. Passwords and codes are read from the terminal
// without echo, or from standard input when it is not a terminal; the session token is stored
// and never shown.

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <iostream>
#include <string>

#include "cli/cli.h"
#include "cli/sentences.h"
#include "service/account.h"
#include "service/session.h"

namespace lumo::cli {
namespace {

const char* const kUsage =
    "usage: lumo account signup  --email ADDRESS   (asks for a password)\n"
    "       lumo account confirm --email ADDRESS   (asks for the e-mail code)\n"
    "       lumo account login   --email ADDRESS   (asks for the password; stores the session)\n"
    "       lumo account logout                    (ends and forgets the stored session)\n"
    "       lumo account status                    (tells whether a session is stored)\n"
    "\n"
    "The password or code is read from the terminal without echo, or as the first line of\n"
    "standard input when that is not a terminal. The service is LUMO_SERVICE_URL when set.\n";

// The terminal settings to put back if a signal arrives while echo is off.
termios savedTerminal;
volatile sig_atomic_t echoOff = 0;

void restoreAndRaise(int signal) {
    if (echoOff) ::tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

// One line typed without echo; the terminal is restored on every way out. Echo goes off before
// the prompt shows and nothing typed is thrown away, so a line typed the moment the prompt
// appears is read, and never echoed.
std::string readHidden(const std::string& prompt) {
    bool quiet = false;
    if (::tcgetattr(STDIN_FILENO, &savedTerminal) == 0) {
        termios hidden = savedTerminal;
        hidden.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        hidden.c_lflag |= ECHONL;
        ::signal(SIGINT, restoreAndRaise);
        ::signal(SIGTERM, restoreAndRaise);
        ::signal(SIGHUP, restoreAndRaise);
        echoOff = 1;
        quiet = ::tcsetattr(STDIN_FILENO, TCSANOW, &hidden) == 0;
    }
    std::cerr << prompt << std::flush;
    std::string line;
    std::getline(std::cin, line);
    if (quiet) ::tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
    echoOff = 0;
    ::signal(SIGINT, SIG_DFL);
    ::signal(SIGTERM, SIG_DFL);
    ::signal(SIGHUP, SIG_DFL);
    return line;
}

// The password or code, exactly as typed (only the line's end is not part of it).
std::string readSecret(const std::string& prompt, const std::string& what) {
    std::string line;
    if (::isatty(STDIN_FILENO)) {
        line = readHidden(prompt);
    } else {
        std::getline(std::cin, line);
    }
    if (line.empty()) throw UsageError("no " + what + " given");
    return line;
}

std::string email(const Args& args) {
    std::string address = args.require("--email");
    if (address.empty()) throw UsageError("--email needs an address");
    return address;
}

int run(const std::vector<std::string>& arguments) {
    Args args(arguments, {"--email"});
    if (args.help()) {
        std::cout << kUsage;
        return 0;
    }
    if (args.positional().size() != 1) throw UsageError("name one action");
    const std::string& action = args.positional()[0];

    if (action == "signup") {
        std::string address = email(args);
        LumoAPI::signup(address, readSecret(sentences::kPasswordPrompt, "password"));
        std::cout << LumoAPI::kCodeSentNote << "\n";
    } else if (action == "confirm") {
        std::string address = email(args);
        LumoAPI::confirm(address, readSecret(sentences::kCodePrompt, "code"));
        std::cout << LumoAPI::kConfirmedNote << "\n";
    } else if (action == "login") {
        std::string address = email(args);
        LumoAPI::login(address, readSecret(sentences::kPasswordPrompt, "password"));
        std::cout << sentences::kSignedIn << "\n";
    } else if (action == "logout") {
        if (args.has("--email")) throw UsageError("logout takes no --email");
        LumoAPI::logout();
        std::cout << sentences::kSignedOut << "\n";
    } else if (action == "status") {
        if (args.has("--email")) throw UsageError("status takes no --email");
        std::cout << (LumoAPI::token() ? sentences::kSignedIn : sentences::kNotSignedIn) << "\n";
    } else {
        throw UsageError("unknown action '" + action + "'");
    }
    return 0;
}

const Registration registration{Verb{
    "account", "sign up, confirm the e-mail, log in or out of the assistant service", kUsage, run}};

}  // namespace
}  // namespace lumo::cli
