// The man pages and shell completions against what the two commands say of themselves: every
// verb, sub-verb and option of `lumo --help` and `lumo VERB --help` must be documented under
// its verb and completed by bash, zsh and fish, so a new option without either fails here.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "lumo/version.h"
#include "package/shell.h"

namespace lumo::package {
namespace {

const std::string kLumo = LUMO_CLI;
const std::string kApp = LUMO_APP;
const std::string kShip = std::string(LUMO_BINARY_DIR) + "/packaging";

std::string help(const std::string& verb) {
    const Ran ran = run(quote(kLumo) + " " + verb + " --help");
    EXPECT_EQ(ran.status, 0) << "lumo " << verb << " --help";
    return ran.out;
}

std::vector<std::string> verbs() {
    const Ran ran = run(quote(kLumo) + " --help");
    EXPECT_EQ(ran.status, 0);
    return verbsOf(ran.out);
}

// A man page as a reader sees it: formatted for a wide terminal, with neither hyphenation nor
// emphasis, so option names stay whole.
std::string manText(const std::string& page) {
    const std::string file = kShip + "/man/man1/" + page + ".1";
    const Ran ran = run("groff -k -man -Tutf8 -rLL=250n -rHY=0 -P-cbou " + quote(file) + " 2>&1");
    EXPECT_EQ(ran.status, 0) << ran.out;
    return ran.out;
}

// The page's text under one verb's heading ("   lumo VERB ..."), up to the next heading.
std::string verbSection(const std::string& text, const std::string& verb) {
    std::string section;
    bool inside = false;
    for (const std::string& line : lines(text)) {
        const bool heading = line.rfind("   ", 0) == 0 && line.size() > 3 && line[3] != ' ';
        const bool top = !line.empty() && line[0] != ' ';
        if (inside && (heading || top)) break;
        if (heading && (line == "   lumo " + verb || line.rfind("   lumo " + verb + " ", 0) == 0))
            inside = true;
        if (inside) section += line + "\n";
    }
    return section;
}

// The page's text of a top-level section ("EXIT STATUS"), up to the next one.
std::string topSection(const std::string& text, const std::string& name) {
    std::string section;
    bool inside = false;
    for (const std::string& line : lines(text)) {
        const bool top = !line.empty() && line[0] != ' ';
        if (inside && top) break;
        if (line == name) inside = true;
        if (inside) section += line + "\n";
    }
    return section;
}

bool mentions(const std::string& text, const std::string& word) {
    const std::regex whole("(^|[\\s\\[(,|*])" + std::regex_replace(word, std::regex("[-.]"), "\\$&") +
                           "($|[\\s\\],|=)])");
    return std::regex_search(text, whole);
}

TEST(Version, BothCommandsPrintTheBuildsVersionWithoutADisplay) {
    const Ran lumo = run(quote(kLumo) + " --version");
    EXPECT_EQ(lumo.status, 0);
    EXPECT_EQ(lumo.out, std::string("lumo ") + LUMO_VERSION + "\n");
    const Ran app = run("env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM= " + quote(kApp) + " --version");
    EXPECT_EQ(app.status, 0);
    EXPECT_EQ(app.out, std::string("orvik-lumo ") + LUMO_VERSION + "\n");
    EXPECT_TRUE(std::regex_match(LUMO_VERSION, std::regex(R"(\d+\.\d+\.\d+)"))) << LUMO_VERSION;
    // The pages carry the same version in their footer.
    for (const std::string page : {"lumo", "orvik-lumo"})
        EXPECT_NE(manText(page).find(std::string("Orvik Lumo ") + LUMO_VERSION), std::string::npos) << page;
}

TEST(ManPage, EveryVerbSubverbAndOptionIsDocumentedUnderItsVerb) {
    const std::string text = manText("lumo");
    const std::vector<std::string> all = verbs();
    ASSERT_GE(all.size(), 10u) << "lumo --help lists too few verbs";
    for (const std::string& verb : all) {
        const std::string section = verbSection(text, verb);
        ASSERT_FALSE(section.empty()) << "lumo(1) has no section for 'lumo " << verb << "'";
        const std::string usage = help(verb);
        for (const std::string& option : optionsIn(usage))
            EXPECT_TRUE(mentions(section, option))
                << "lumo(1) does not document " << option << " under 'lumo " << verb << "'";
        for (const std::string& sub : subverbsOf(verb, usage))
            EXPECT_TRUE(mentions(section, sub))
                << "lumo(1) does not document 'lumo " << verb << " " << sub << "'";
    }
    const std::string global = topSection(text, "GLOBAL OPTIONS");
    for (const std::string option : {"--help", "--version"}) EXPECT_TRUE(mentions(global, option)) << option;
}

TEST(ManPage, ExitStatusesAndExamplesMatchTheCommand) {
    const std::string text = manText("lumo");
    const std::string status = topSection(text, "EXIT STATUS");
    for (const std::string code : {"0", "1", "2", "130", "143"})
        EXPECT_TRUE(mentions(status, code)) << "EXIT STATUS lacks " << code;

    // Every example names a real verb and only options that verb takes.
    const std::string examples = topSection(text, "EXAMPLES");
    const std::vector<std::string> all = verbs();
    std::map<std::string, std::vector<std::string>> taken;
    int commands = 0;
    std::set<std::string> shown;
    const std::regex command(R"(^\s+lumo ([a-z][a-z0-9-]*)(.*)$)");
    std::string previousVerb;
    for (const std::string& line : lines(examples)) {
        std::smatch match;
        std::string verb, rest;
        if (std::regex_match(line, match, command)) {
            verb = match[1];
            rest = match[2];
            ++commands;
        } else if (!previousVerb.empty() && line.rfind("             ", 0) == 0) {
            verb = previousVerb;  // a continued command line
            rest = line;
        } else {
            previousVerb.clear();
            continue;
        }
        previousVerb = verb;
        ASSERT_NE(std::find(all.begin(), all.end(), verb), all.end()) << "example uses no verb: " << line;
        shown.insert(verb);
        if (!taken.count(verb)) {
            taken[verb] = optionsIn(help(verb));
            taken[verb].push_back("--output");  // the long form of -o, accepted wherever -o is
        }
        // Quoted captions and briefs are not options.
        rest = std::regex_replace(rest, std::regex("\"[^\"]*\""), "\"\"");
        for (const std::string& option : optionsIn(rest)) {
            const auto& known = taken[verb];
            EXPECT_NE(std::find(known.begin(), known.end(), option), known.end())
                << "example passes " << option << " to lumo " << verb << ": " << line;
        }
    }
    EXPECT_GE(commands, 5);
    EXPECT_TRUE(shown.count("cut")) << "no example of the main job";
}

TEST(ManPage, DesktopAppPageDocumentsItsOptions) {
    const Ran usage = run("env -u DISPLAY " + quote(kApp) + " --help");
    ASSERT_EQ(usage.status, 0);
    const std::string text = manText("orvik-lumo");
    const std::string options = topSection(text, "OPTIONS");
    const auto named = optionsIn(usage.out);
    EXPECT_GE(named.size(), 2u);
    for (const std::string& option : named) EXPECT_TRUE(mentions(options, option)) << option;
    for (const std::string section : {"NAME", "SYNOPSIS", "DESCRIPTION", "EXIT STATUS"})
        EXPECT_FALSE(topSection(text, section).empty()) << section;
}

TEST(ManPage, PagesFormatWithoutWarningsAndShipCompressed) {
    for (const std::string page : {"lumo", "orvik-lumo"}) {
        const std::string file = kShip + "/man/man1/" + page + ".1";
        const Ran warnings = run("groff -k -man -Tutf8 -ww -z " + quote(file) + " 2>&1");
        EXPECT_EQ(warnings.status, 0);
        EXPECT_EQ(warnings.out, "") << page;
        // The compressed copy that is installed holds the same page.
        const Ran same = run("gzip -dc " + quote(file + ".gz") + " | cmp -s - " + quote(file));
        EXPECT_EQ(same.status, 0) << page << ".1.gz differs from " << page << ".1";
    }
}

// --- completions ---------------------------------------------------------------------------------

// What bash offers for the command line `line` (the cursor at its end).
std::vector<std::string> bashOffers(const std::string& line, const std::string& folder = ".") {
    const std::string script = "cd " + quote(folder) + " && source " + quote(kShip + "/completions/lumo") +
                               " && COMP_LINE=" + quote(line) + " && COMP_POINT=${#COMP_LINE} && _lumo" +
                               " && printf '%s\\n' \"${COMPREPLY[@]}\"";
    const Ran ran = run("bash --norc -c " + quote(script));
    EXPECT_EQ(ran.status, 0) << line;
    auto offers = lines(ran.out);
    offers.erase(std::remove(offers.begin(), offers.end(), ""), offers.end());
    std::sort(offers.begin(), offers.end());
    return offers;
}

// What fish offers for `line`: the candidates alone, without their descriptions.
std::vector<std::string> fishOffers(const std::string& line, const std::string& folder = ".") {
    const std::string script = "cd " + quote(folder) + "; source " + quote(kShip + "/completions/lumo.fish") +
                               "; complete -C " + quote(line);
    const Ran ran = run("fish --no-config -c " + quote(script));
    EXPECT_EQ(ran.status, 0) << line;
    std::vector<std::string> offers;
    for (const std::string& entry : lines(ran.out)) offers.push_back(entry.substr(0, entry.find('\t')));
    std::sort(offers.begin(), offers.end());
    return offers;
}

bool has(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

class Completion : public ::testing::TestWithParam<std::string> {};

TEST_P(Completion, OffersEveryVerbAndEveryOptionOfEachVerb) {
    const std::string shell = GetParam();
    auto offers = [&](const std::string& line) {
        return shell == "bash" ? bashOffers(line) : fishOffers(line);
    };
    const std::vector<std::string> all = verbs();
    const auto first = offers("lumo ");
    for (const std::string& verb : all) EXPECT_TRUE(has(first, verb)) << shell << " lacks verb " << verb;
    for (const std::string& verb : all) {
        const std::string usage = help(verb);
        const auto longOnes = offers("lumo " + verb + " --");
        const auto shortOnes = offers("lumo " + verb + " -");
        for (const std::string& option : optionsIn(usage)) {
            const auto& list = option.rfind("--", 0) == 0 ? longOnes : shortOnes;
            EXPECT_TRUE(has(list, option)) << shell << " does not offer " << option << " after 'lumo " << verb << "'";
        }
        const auto subs = subverbsOf(verb, usage);
        if (!subs.empty()) {
            const auto offered = offers("lumo " + verb + " ");
            for (const std::string& sub : subs) EXPECT_TRUE(has(offered, sub)) << shell << " lacks " << verb << " " << sub;
        }
    }
}

TEST_P(Completion, OffersChoicesAndFilesWhereTheValuesAre) {
    const std::string shell = GetParam();
    const std::string folder = ::testing::TempDir() + "/lumo-completion-" + shell;
    ASSERT_EQ(run("rm -rf " + quote(folder) + " && mkdir -p " + quote(folder) + " && touch " +
                  quote(folder + "/beach.mp4") + " " + quote(folder + "/group.jpg")).status, 0);
    auto offers = [&](const std::string& line) {
        return shell == "bash" ? bashOffers(line, folder) : fishOffers(line, folder);
    };
    EXPECT_EQ(offers("lumo cut --ratio "), (std::vector<std::string>{"16:9", "9:16"}));
    EXPECT_EQ(offers("lumo cut --rhythm "), (std::vector<std::string>{"0", "1", "2"}));
    if (shell == "bash") {
        // bash splits at ':'; what it is handed back must complete the word after the colon.
        EXPECT_EQ(offers("lumo cut --ratio 16:"), (std::vector<std::string>{"9"}));
    } else {
        EXPECT_EQ(offers("lumo cut --ratio 16:"), (std::vector<std::string>{"16:9"}));
    }
    EXPECT_EQ(offers("lumo cut "), (std::vector<std::string>{"beach.mp4", "group.jpg"}));
    EXPECT_EQ(offers("lumo cut beach.mp4 -o b"), (std::vector<std::string>{"beach.mp4"}));
    EXPECT_EQ(offers("lumo render --plan g"), (std::vector<std::string>{"group.jpg"}));
    // A value that is a number or a text is not completed from the folder.
    EXPECT_TRUE(offers("lumo cut --length ").empty());
    EXPECT_TRUE(offers("lumo account login --email ").empty());
    EXPECT_EQ(offers("lumo acc"), (std::vector<std::string>{"account"}));
}

INSTANTIATE_TEST_SUITE_P(Shells, Completion, ::testing::Values("bash", "fish"));

TEST(Completion, ZshScriptParsesAndNamesEveryOptionUnderItsVerb) {
    const std::string file = kShip + "/completions/_lumo";
    const Ran parsed = run("zsh -n " + quote(file) + " 2>&1");
    EXPECT_EQ(parsed.status, 0) << parsed.out;
    std::ifstream in(file);
    std::stringstream script;
    script << in.rdbuf();
    ASSERT_EQ(script.str().rfind("#compdef lumo\n", 0), 0u);
    std::map<std::string, std::string> branches;
    for (const std::string& line : lines(script.str())) {
        std::smatch match;
        if (std::regex_match(line, match, std::regex(R"(^\s+([a-z][a-z0-9-]*)\) _arguments (.*) ;;$)"))) branches[match[1]] = match[2];
    }
    for (const std::string& verb : verbs()) {
        ASSERT_TRUE(branches.count(verb)) << "zsh has no branch for " << verb;
        const std::string usage = help(verb);
        for (const std::string& option : optionsIn(usage))
            EXPECT_TRUE(std::regex_search(branches[verb], std::regex("'\\*?" + option + "[':\\[]")))
                << "zsh does not complete " << option << " after 'lumo " << verb << "'";
        EXPECT_NE(script.str().find("'" + verb + ":"), std::string::npos) << "zsh lacks the verb " << verb;
    }
}

}  // namespace
}  // namespace lumo::package
