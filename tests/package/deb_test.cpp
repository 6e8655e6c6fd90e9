// The Debian package of this build: packed by CPack as `make package` packs it, then read back
// with dpkg-deb and checked by lintian (no errors, no warnings).

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <regex>

#include "lumo/version.h"
#include "package/shell.h"

namespace lumo::package {
namespace {

const std::string kBuild = LUMO_BINARY_DIR;

class Deb : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // A folder of this run's own: several builds on one machine pack at the same time.
        folder_ = ::testing::TempDir() + "/lumo-deb-" + std::to_string(::getpid());
        const Ran arch = run("dpkg --print-architecture");
        ASSERT_EQ(arch.status, 0);
        arch_ = lines(arch.out).at(0);
        const Ran packed = run("rm -rf " + quote(folder_) + " && cpack -G DEB --config " +
                               quote(kBuild + "/CPackConfig.cmake") + " -B " + quote(folder_) + " 2>&1");
        ASSERT_EQ(packed.status, 0) << packed.out;
        deb_ = folder_ + "/orvik-lumo_" + LUMO_VERSION + "_" + arch_ + ".deb";
    }
    static void TearDownTestSuite() { run("rm -rf " + quote(folder_)); }

    static std::string field(const std::string& name) {
        const Ran ran = run("dpkg-deb -f " + quote(deb_) + " " + name);
        EXPECT_EQ(ran.status, 0) << name;
        return std::regex_replace(ran.out, std::regex("\\s+$"), "");
    }

    static std::vector<std::string> depends(const std::string& name) {
        std::vector<std::string> found;
        const std::string text = field(name);
        const std::regex item(R"(([a-z0-9][a-z0-9+.-]*)(\s*\([^)]*\))?)");
        for (std::sregex_iterator it(text.begin(), text.end(), item), end; it != end; ++it) found.push_back((*it)[1]);
        return found;
    }

    static inline std::string folder_, arch_, deb_;
};

TEST_F(Deb, IsNamedAndVersionedFromTheBuild) {
    ASSERT_EQ(run("test -s " + quote(deb_)).status, 0) << "no " << deb_;
    EXPECT_EQ(field("Package"), "orvik-lumo");
    EXPECT_EQ(field("Version"), LUMO_VERSION);
    EXPECT_EQ(field("Architecture"), arch_);
    EXPECT_FALSE(field("Maintainer").empty());
    EXPECT_EQ(field("Section"), "video");
}

TEST_F(Deb, DeclaresTheLibrariesFoundAndTheModulesLoadedAtRunTime) {
    const auto needs = depends("Depends");
    auto needed = [&](const std::string& name) { return std::find(needs.begin(), needs.end(), name) != needs.end(); };
    // From dpkg-shlibdeps: the libraries the executables link, with their versions.
    for (const std::string library : {"libc6", "libqt6quick6", "libqt6multimedia6", "libqt6widgets6", "libavcodec59", "libsecret-1-0"})
        EXPECT_TRUE(needed(library)) << library;
    EXPECT_TRUE(std::regex_search(field("Depends"), std::regex(R"(libqt6core6 \(>= [0-9.]+\))")));
    // Loaded, not linked: QML modules, GStreamer elements, data files.
    for (const std::string module :
         {"qml6-module-qtquick", "qml6-module-qtquick-controls",
          "qml6-module-qtquick-layouts", "qml6-module-qtquick-shapes", "qml6-module-qtquick-templates",
          "qml6-module-qtquick-window", "qml6-module-qtmultimedia", "qml6-module-qtqml-workerscript",
          "gstreamer1.0-plugins-base", "gstreamer1.0-plugins-good", "gstreamer1.0-plugins-bad",
          "gstreamer1.0-libav", "opencv-data", "fonts-noto-cjk"})
        EXPECT_TRUE(needed(module)) << module;
    // Every declared package exists in the archive this machine installs from.
    std::string names;
    for (const std::string& name : needs) names += " " + quote(name);
    const Ran known = run("apt-cache policy" + names + " 2> /dev/null");
    for (const std::string& name : needs) {
        std::smatch candidate;
        const bool listed = std::regex_search(
            known.out, candidate, std::regex("(^|\n)" + std::regex_replace(name, std::regex("[.+]"), "\\$&") +
                                             ":\n +Installed: [^\n]*\n +Candidate: ([^\n]*)"));
        EXPECT_TRUE(listed && candidate[2] != "(none)") << name << " is not a package of the archive";
    }
}

TEST_F(Deb, HoldsEverythingItShips) {
    const Ran listing = run("dpkg-deb -c " + quote(deb_));
    ASSERT_EQ(listing.status, 0);
    for (const std::string path :
         {"./usr/bin/lumo", "./usr/bin/orvik-lumo", "./usr/share/applications/orvik-lumo.desktop",
          "./usr/share/metainfo/com.orvik.lumo.metainfo.xml", "./usr/share/icons/hicolor/scalable/apps/orvik-lumo.svg",
          "./usr/share/icons/hicolor/16x16/apps/orvik-lumo.png", "./usr/share/icons/hicolor/512x512/apps/orvik-lumo.png",
          "./usr/share/icons/hicolor/symbolic/apps/orvik-lumo-symbolic.svg",
          "./usr/share/orvik-lumo/fonts/Chivo-Black.woff", "./usr/share/man/man1/lumo.1.gz",
          "./usr/share/man/man1/orvik-lumo.1.gz", "./usr/share/bash-completion/completions/lumo",
          "./usr/share/zsh/vendor-completions/_lumo", "./usr/share/fish/vendor_completions.d/lumo.fish",
          "./usr/share/doc/orvik-lumo/copyright", "./usr/share/doc/orvik-lumo/changelog.gz"})
        EXPECT_TRUE(std::regex_search(listing.out, std::regex(" " + std::regex_replace(path, std::regex("[.]"), "\\.") + "\n")))
            << path << " is not in the package";
    // Owned by root, nothing writable by others.
    for (const std::string& line : lines(listing.out)) {
        EXPECT_NE(line.find(" root/root "), std::string::npos) << line;
        EXPECT_FALSE(line.size() > 8 && line[8] == 'w') << line;
    }
}

TEST_F(Deb, LintianFindsNoErrorsOrWarnings) {
    const Ran lint = run("lintian --tag-display-limit 0 " + quote(deb_) + " 2>&1");
    std::vector<std::string> found;
    for (const std::string& line : lines(lint.out))
        if (std::regex_search(line, std::regex(R"(^[EW]: )"))) found.push_back(line);
    EXPECT_TRUE(found.empty()) << lint.out;
    EXPECT_EQ(lint.status, 0) << lint.out;
}

}  // namespace
}  // namespace lumo::package
