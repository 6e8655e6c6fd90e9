// The Debian packages of this build — lumo (the command) and orvik-lumo (the app) — packed by
// CPack as `make package` packs them, then read back with dpkg-deb and readelf and checked by
// lintian (no errors, no warnings, no hardening tags). Two packs of the same tree must be the
// same bytes.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <set>

#include "lumo/version.h"
#include "package/shell.h"

namespace lumo::package {
namespace {

const std::string kSource = LUMO_SOURCE_DIR;
const std::string kBuild = LUMO_BINARY_DIR;
const std::vector<std::string> kPackages = {"lumo", "orvik-lumo"};

// Packs this build's packages into `folder` (emptied first), with `environment` before cpack.
Ran pack(const std::string& folder, const std::string& environment = "") {
    return run("rm -rf " + quote(folder) + " && " + environment + " cpack -G DEB --config " +
               quote(kBuild + "/CPackConfig.cmake") + " -B " + quote(folder) + " 2>&1");
}

std::string regexEscaped(const std::string& text) {
    return std::regex_replace(text, std::regex(R"([.+*?^$()\[\]{}|\\])"), "\\$&");
}

class Deb : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = ::testing::TempDir() + "/lumo-deb";
        const Ran arch = run("dpkg --print-architecture");
        ASSERT_EQ(arch.status, 0);
        arch_ = lines(arch.out).at(0);
        const Ran packed = pack(folder_);
        ASSERT_EQ(packed.status, 0) << packed.out;
        for (const std::string& name : kPackages) {
            debs_[name] = folder_ + "/" + name + "_" + LUMO_VERSION + "_" + arch_ + ".deb";
            const std::string tree = folder_ + "/tree-" + name;
            const Ran unpacked = run("dpkg-deb -x " + quote(debs_[name]) + " " + quote(tree) + " 2>&1");
            ASSERT_EQ(unpacked.status, 0) << unpacked.out;
            trees_[name] = tree;
        }
    }
    static void TearDownTestSuite() { run("rm -rf " + quote(folder_)); }

    static std::string field(const std::string& package, const std::string& name) {
        const Ran ran = run("dpkg-deb -f " + quote(debs_.at(package)) + " " + name);
        EXPECT_EQ(ran.status, 0) << package << " " << name;
        return std::regex_replace(ran.out, std::regex("\\s+$"), "");
    }

    // The package names a relation field names, alternatives included.
    static std::vector<std::string> names(const std::string& text) {
        std::vector<std::string> found;
        const std::regex item(R"(([a-z0-9][a-z0-9+.-]*)(\s*\([^)]*\))?)");
        for (std::sregex_iterator it(text.begin(), text.end(), item), end; it != end; ++it) found.push_back((*it)[1]);
        return found;
    }
    static std::vector<std::string> depends(const std::string& package, const std::string& name = "Depends") {
        return names(field(package, name));
    }

    // Every package the archive would bring along for `package`'s Depends (the Depends of the
    // Depends, and so on; alternatives and virtual packages included).
    static std::set<std::string> closure(const std::string& package) {
        std::string roots;
        for (const std::string& name : depends(package))
            if (std::find(kPackages.begin(), kPackages.end(), name) == kPackages.end())
                roots += " " + quote(name);
        const Ran ran = run("apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts --no-breaks"
                            " --no-replaces --no-enhances" + roots + " 2> /dev/null");
        EXPECT_EQ(ran.status, 0);
        std::set<std::string> found;
        const std::regex entry(R"(^\s*(?:\|?(?:Pre)?Depends: )?<?([a-z0-9][a-z0-9+.:-]*)>?$)");
        for (const std::string& line : lines(ran.out)) {
            std::smatch match;
            if (std::regex_match(line, match, entry)) found.insert(std::regex_replace(match[1].str(), std::regex(":.*$"), ""));
        }
        return found;
    }

    // The ELF facts of an executable in a package: its program headers and dynamic section, and
    // the symbols it takes from other libraries.
    static std::string elf(const std::string& path) {
        const Ran ran = run("readelf -W --program-headers --dynamic --dyn-syms " + quote(path) + " 2>&1");
        EXPECT_EQ(ran.status, 0) << ran.out;
        return ran.out;
    }

    static inline std::string folder_, arch_;
    static inline std::map<std::string, std::string> debs_, trees_;
};

TEST_F(Deb, BothAreNamedAndVersionedFromTheBuild) {
    for (const std::string& name : kPackages) {
        ASSERT_EQ(run("test -s " + quote(debs_[name])).status, 0) << "no " << debs_[name];
        EXPECT_EQ(field(name, "Package"), name);
        EXPECT_EQ(field(name, "Version"), LUMO_VERSION);
        EXPECT_EQ(field(name, "Architecture"), arch_);
        EXPECT_EQ(field(name, "Source"), "orvik-lumo") << name;
        EXPECT_FALSE(field(name, "Maintainer").empty());
        EXPECT_EQ(field(name, "Section"), "video");
        // Each has its own summary line, then its long text.
        const auto description = lines(field(name, "Description"));
        ASSERT_GE(description.size(), 3u) << name;
        EXPECT_LE(description[0].size(), 80u) << name;
        EXPECT_EQ(description[1].rfind(" Orvik Lumo turns", 0), 0u) << name;
    }
    EXPECT_NE(field("lumo", "Description"), field("orvik-lumo", "Description"));
}

TEST_F(Deb, TheCommandsPackageNeedsNoQtNoDesktopAndNoContrib) {
    const auto needs = depends("lumo");
    for (const std::string library : {"libc6", "libavcodec59", "libsecret-1-0", "libcurl4", "libopencv-core406"})
        EXPECT_NE(std::find(needs.begin(), needs.end(), library), needs.end()) << library;
    for (const std::string data : {"opencv-data", "fonts-noto-cjk"})
        EXPECT_NE(std::find(needs.begin(), needs.end(), data), needs.end()) << data;
    const std::set<std::string> all = closure("lumo");
    ASSERT_GT(all.size(), 20u) << "the archive's dependency list did not come";
    EXPECT_TRUE(all.count("libavformat59"));
    const std::regex desktop(
        R"(^(libqt[56].*|qt[56]-.*|qml6?-.*|libkf5.*|libgtk.*|gstreamer1\.0-.*|libgstreamer.*|adwaita-icon-theme|)"
        R"(hicolor-icon-theme|libopencv-contrib.*|libgdal.*|libvtk.*|libhdf5.*|libtesseract.*|gnome-keyring)$)");
    for (const std::string& name : all) EXPECT_FALSE(std::regex_match(name, desktop)) << "lumo brings " << name;
}

TEST_F(Deb, TheAppDependsOnTheSameLumoAndDeclaresWhatItLoads) {
    const std::string text = field("orvik-lumo", "Depends");
    EXPECT_TRUE(std::regex_search(text, std::regex("(^|, )lumo \\(= " + regexEscaped(LUMO_VERSION) + "\\)(,|$)")))
        << text;
    const auto needs = depends("orvik-lumo");
    auto needed = [&](const std::string& name) { return std::find(needs.begin(), needs.end(), name) != needs.end(); };
    // From dpkg-shlibdeps: the libraries the executable links, with their versions.
    for (const std::string library : {"libc6", "libqt6quick6", "libqt6multimedia6", "libqt6widgets6", "libavcodec59", "libsecret-1-0"})
        EXPECT_TRUE(needed(library)) << library;
    EXPECT_TRUE(std::regex_search(text, std::regex(R"(libqt6core6 \(>= [0-9.]+\))")));
    // Loaded, not linked: QML modules, GStreamer elements, data files.
    for (const std::string module :
         {"qml6-module-qtquick", "qml6-module-qtquick-controls",
          "qml6-module-qtquick-layouts", "qml6-module-qtquick-shapes", "qml6-module-qtquick-templates",
          "qml6-module-qtquick-window", "qml6-module-qtmultimedia", "qml6-module-qtqml-workerscript",
          "gstreamer1.0-plugins-base", "gstreamer1.0-plugins-good", "gstreamer1.0-plugins-bad",
          "gstreamer1.0-libav", "opencv-data", "fonts-noto-cjk"})
        EXPECT_TRUE(needed(module)) << module;
    // No part of OpenCV's contrib, however deep.
    for (const std::string& name : closure("orvik-lumo"))
        EXPECT_FALSE(std::regex_match(name, std::regex("libopencv-contrib.*|libopencv-(saliency|ximgproc).*")))
            << "orvik-lumo brings " << name;
}

TEST_F(Deb, EveryPackageNamedIsInTheArchive) {
    // A keeper of the session for every desktop: the Secret Service of GNOME, KeePassXC or KDE.
    EXPECT_NE(field("orvik-lumo", "Recommends").find("gnome-keyring | keepassxc | libkf5wallet-bin"), std::string::npos)
        << field("orvik-lumo", "Recommends");
    EXPECT_NE(field("lumo", "Suggests").find("gnome-keyring | keepassxc | libkf5wallet-bin"), std::string::npos);
    std::set<std::string> named;
    for (const std::string& package : kPackages)
        for (const std::string relation : {"Depends", "Recommends", "Suggests"})
            for (const std::string& name : depends(package, relation))
                if (std::find(kPackages.begin(), kPackages.end(), name) == kPackages.end()) named.insert(name);
    std::string list;
    for (const std::string& name : named) list += " " + quote(name);
    const Ran known = run("apt-cache policy" + list + " 2> /dev/null");
    for (const std::string& name : named) {
        std::smatch candidate;
        const bool listed = std::regex_search(
            known.out, candidate,
            std::regex("(^|\n)" + regexEscaped(name) + ":\n +Installed: [^\n]*\n +Candidate: ([^\n]*)"));
        EXPECT_TRUE(listed && candidate[2] != "(none)") << name << " is not a package of the archive";
    }
}

TEST_F(Deb, EachHoldsItsOwnFilesAndNoFileIsInBoth) {
    const std::map<std::string, std::vector<std::string>> expected = {
        {"lumo",
         {"./usr/bin/lumo", "./usr/share/man/man1/lumo.1.gz", "./usr/share/bash-completion/completions/lumo",
          "./usr/share/zsh/vendor-completions/_lumo", "./usr/share/fish/vendor_completions.d/lumo.fish",
          "./usr/share/doc/lumo/copyright", "./usr/share/doc/lumo/changelog.gz"}},
        {"orvik-lumo",
         {"./usr/bin/orvik-lumo", "./usr/share/applications/orvik-lumo.desktop",
          "./usr/share/metainfo/com.orvik.lumo.metainfo.xml", "./usr/share/icons/hicolor/scalable/apps/orvik-lumo.svg",
          "./usr/share/icons/hicolor/16x16/apps/orvik-lumo.png", "./usr/share/icons/hicolor/512x512/apps/orvik-lumo.png",
          "./usr/share/icons/hicolor/symbolic/apps/orvik-lumo-symbolic.svg",
          "./usr/share/orvik-lumo/fonts/Chivo-Black.woff", "./usr/share/man/man1/orvik-lumo.1.gz",
          "./usr/share/doc/orvik-lumo/copyright", "./usr/share/doc/orvik-lumo/changelog.gz"}},
    };
    std::map<std::string, std::set<std::string>> files;
    for (const std::string& name : kPackages) {
        const Ran listing = run("dpkg-deb -c " + quote(debs_[name]));
        ASSERT_EQ(listing.status, 0);
        for (const std::string& path : expected.at(name))
            EXPECT_TRUE(std::regex_search(listing.out, std::regex(" " + regexEscaped(path) + "\n")))
                << path << " is not in " << name;
        for (const std::string& line : lines(listing.out)) {
            // Owned by root, nothing writable by others.
            EXPECT_NE(line.find(" root/root "), std::string::npos) << line;
            EXPECT_FALSE(line.size() > 8 && line[8] == 'w') << line;
            if (!line.empty() && line[0] == '-') files[name].insert(line.substr(line.find(" ./") + 1));
        }
    }
    for (const std::string& path : files["lumo"]) EXPECT_FALSE(files["orvik-lumo"].count(path)) << path << " is in both";
    // The command's package holds nothing of the desktop.
    for (const std::string& path : files["lumo"])
        EXPECT_FALSE(std::regex_search(path, std::regex("/(applications|icons|metainfo|orvik-lumo)/|bin/orvik-lumo")))
            << path;
    // Only the app's copyright has the font's section.
    const Ran font = run("grep -c '^Files: usr/share/orvik-lumo/fonts/' " + quote(trees_["lumo"] + "/usr/share/doc/lumo/copyright") +
                         " " + quote(trees_["orvik-lumo"] + "/usr/share/doc/orvik-lumo/copyright"));
    EXPECT_NE(font.out.find("/lumo/copyright:0"), std::string::npos) << font.out;
    EXPECT_NE(font.out.find("/orvik-lumo/copyright:1"), std::string::npos) << font.out;
}

// The docs tests check the build's man pages and completions against the built commands' --help;
// the packages must ship exactly those, and commands that answer as the built ones do.
TEST_F(Deb, ShipsThePagesAndCompletionsTheDocsTestsCheckAndCommandsThatMatchThem) {
    const std::string ship = kBuild + "/packaging";
    const std::vector<std::pair<std::string, std::string>> same = {
        {trees_["lumo"] + "/usr/share/man/man1/lumo.1.gz", ship + "/man/man1/lumo.1.gz"},
        {trees_["orvik-lumo"] + "/usr/share/man/man1/orvik-lumo.1.gz", ship + "/man/man1/orvik-lumo.1.gz"},
        {trees_["lumo"] + "/usr/share/bash-completion/completions/lumo", ship + "/completions/lumo"},
        {trees_["lumo"] + "/usr/share/zsh/vendor-completions/_lumo", ship + "/completions/_lumo"},
        {trees_["lumo"] + "/usr/share/fish/vendor_completions.d/lumo.fish", ship + "/completions/lumo.fish"},
    };
    for (const auto& [shipped, built] : same)
        EXPECT_EQ(run("cmp " + quote(shipped) + " " + quote(built)).status, 0) << shipped;
    // The stripped, hardened executables run and say what the built ones say.
    const std::string lumo = trees_["lumo"] + "/usr/bin/lumo";
    EXPECT_EQ(run(quote(lumo) + " --version").out, std::string("lumo ") + LUMO_VERSION + "\n");
    std::vector<std::string> verbs = verbsOf(run(quote(LUMO_CLI) + " --help").out);
    verbs.insert(verbs.begin(), "");
    for (const std::string& verb : verbs) {
        const Ran shipped = run(quote(lumo) + " " + verb + " --help");
        const Ran built = run(quote(LUMO_CLI) + " " + verb + " --help");
        EXPECT_EQ(shipped.status, 0) << verb;
        EXPECT_EQ(shipped.out, built.out) << "lumo " << verb << " --help";
    }
    const std::string app = trees_["orvik-lumo"] + "/usr/bin/orvik-lumo";
    const Ran version = run("env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM= " + quote(app) + " --version");
    EXPECT_EQ(version.out, std::string("orvik-lumo ") + LUMO_VERSION + "\n");
    EXPECT_EQ(run("env -u DISPLAY " + quote(app) + " --help").out, run("env -u DISPLAY " + quote(LUMO_APP) + " --help").out);
}

TEST_F(Deb, TheFontsCopyrightSectionIsTheLicenceAlone) {
    const Ran copyright = run("cat " + quote(trees_["orvik-lumo"] + "/usr/share/doc/orvik-lumo/copyright"));
    ASSERT_EQ(copyright.status, 0);
    const auto text = lines(copyright.out);
    const auto licence = std::find(text.begin(), text.end(), "License: OFL-1.1");
    ASSERT_NE(licence, text.end()) << copyright.out;
    ASSERT_NE(licence + 1, text.end());
    // The licence's own text comes first, not a copyright statement run together with file names.
    EXPECT_EQ(licence[1], " This Font Software is licensed under the SIL Open Font License, Version 1.1.");
    for (auto line = licence + 1; line != text.end(); ++line) {
        EXPECT_TRUE(line->size() > 1 && (*line)[0] == ' ') << "not a continuation line: '" << *line << "'";
        EXPECT_EQ(line->find(".ttf"), std::string::npos) << *line;
        if (line + 1 != text.end()) {
            EXPECT_FALSE(*line == " ." && line[1] == " .") << "two empty lines in a row";
        }
    }
    EXPECT_NE(text.back(), " .");
}

TEST_F(Deb, LintianFindsNoErrorsOrWarningsAndNoHardeningGaps) {
    for (const std::string& name : kPackages) {
        const Ran lint = run("lintian --display-info --tag-display-limit 0 " + quote(debs_[name]) + " 2>&1");
        std::vector<std::string> found;
        for (const std::string& line : lines(lint.out))
            if (std::regex_search(line, std::regex(R"(^[EW]: |hardening-)"))) found.push_back(line);
        EXPECT_TRUE(found.empty()) << name << ":\n" << lint.out;
        EXPECT_EQ(lint.status, 0) << lint.out;
    }
}

TEST_F(Deb, TheExecutablesAreHardened) {
    for (const auto& [name, path] : {std::pair<std::string, std::string>{"lumo", "/usr/bin/lumo"},
                                     {"orvik-lumo", "/usr/bin/orvik-lumo"}}) {
        const std::string facts = elf(trees_[name] + path);
        // PIE, full RELRO (a GNU_RELRO segment, every symbol bound at start), no executable stack.
        EXPECT_TRUE(std::regex_search(facts, std::regex(R"(FLAGS_1\)\s+Flags: [^\n]*\bPIE\b)"))) << name;
        EXPECT_TRUE(std::regex_search(facts, std::regex(R"(FLAGS_1\)\s+Flags: [^\n]*\bNOW\b)"))) << name;
        EXPECT_TRUE(std::regex_search(facts, std::regex(R"(\(FLAGS\)\s+BIND_NOW)"))) << name;
        EXPECT_TRUE(std::regex_search(facts, std::regex(R"(\n\s*GNU_RELRO\s)"))) << name;
        EXPECT_TRUE(std::regex_search(facts, std::regex(R"(\n\s*GNU_STACK\s+[^\n]*\sRW\s)"))) << name;
        // The stack protector and fortified calls of the C library are in use.
        EXPECT_NE(facts.find("__stack_chk_fail"), std::string::npos) << name;
        EXPECT_TRUE(std::regex_search(facts, std::regex(R"(__[a-z]+_chk@)"))) << name;
    }
}

TEST_F(Deb, TheExecutablesCarryNoPathOfTheBuildMachine) {
    for (const auto& [name, path] : {std::pair<std::string, std::string>{"lumo", "/usr/bin/lumo"},
                                     {"orvik-lumo", "/usr/bin/orvik-lumo"}}) {
        // Narrow strings and Qt's UTF-16 literals alike.
        const Ran strings = run("strings -a " + quote(trees_[name] + path) + " && strings -a -e l " + quote(trees_[name] + path));
        ASSERT_EQ(strings.status, 0);
        std::vector<std::string> found;
        for (const std::string& line : lines(strings.out))
            if (line.find(kSource) != std::string::npos || line.find(kBuild) != std::string::npos) found.push_back(line);
        EXPECT_TRUE(found.empty()) << name << " holds " << found.size() << " build paths, e.g. " << found.front();
    }
}

TEST_F(Deb, TwoPacksOfOneTreeAreTheSameBytes) {
    const std::string again = folder_ + "-again";
    const Ran packed = pack(again);
    ASSERT_EQ(packed.status, 0) << packed.out;
    for (const std::string& name : kPackages) {
        const std::string other = again + "/" + name + "_" + LUMO_VERSION + "_" + arch_ + ".deb";
        EXPECT_EQ(run("cmp " + quote(debs_[name]) + " " + quote(other)).status, 0) << name << " differs";
    }
    run("rm -rf " + quote(again));
}

TEST_F(Deb, FilesAreDatedByTheLastCommitAndListedInOrder) {
    const Ran commit = run("git -C " + quote(kSource) + " log -1 --format=%ct 2> /dev/null");
    if (commit.status != 0 || lines(commit.out).empty()) GTEST_SKIP() << "the source tree is no git checkout";
    const std::string epoch = lines(commit.out).at(0);
    const std::string day = lines(run("date -u -d @" + epoch + " '+%Y-%m-%d %H:%M'").out).at(0);
    const std::string arDay = lines(run("TZ=UTC date -d @" + epoch + " '+%b %e %H:%M %Y'").out).at(0);
    for (const std::string& name : kPackages) {
        const Ran listing = run("TZ=UTC dpkg-deb -c " + quote(debs_[name]));
        ASSERT_EQ(listing.status, 0);
        std::vector<std::string> paths;
        for (const std::string& line : lines(listing.out)) {
            EXPECT_NE(line.find(" " + day + " "), std::string::npos) << name << ": " << line;
            paths.push_back(line.substr(line.find(" ./") + 1));
        }
        EXPECT_TRUE(std::is_sorted(paths.begin(), paths.end())) << name << ":\n" << listing.out;
        // The archive's own members carry the same time, and no owner of the build machine.
        const Ran members = run("TZ=UTC ar tv " + quote(debs_[name]));
        ASSERT_EQ(members.status, 0);
        EXPECT_EQ(lines(members.out).size(), 3u) << members.out;
        for (const std::string& line : lines(members.out)) {
            EXPECT_NE(line.find(" 0/0 "), std::string::npos) << line;
            EXPECT_NE(line.find(" " + arDay + " "), std::string::npos) << line << " (" << arDay << ")";
        }
    }
}

TEST_F(Deb, SourceDateEpochSetByTheCallerDatesEveryFile) {
    const std::string other = folder_ + "-dated";
    const Ran packed = pack(other, "SOURCE_DATE_EPOCH=1700000000");  // 2023-11-14 22:13 UTC
    ASSERT_EQ(packed.status, 0) << packed.out;
    for (const std::string& name : kPackages) {
        const std::string deb = other + "/" + name + "_" + LUMO_VERSION + "_" + arch_ + ".deb";
        const Ran listing = run("TZ=UTC dpkg-deb -c " + quote(deb));
        ASSERT_EQ(listing.status, 0);
        for (const std::string& line : lines(listing.out))
            EXPECT_NE(line.find(" 2023-11-14 22:13 "), std::string::npos) << name << ": " << line;
    }
    run("rm -rf " + quote(other));
}

}  // namespace
}  // namespace lumo::package
