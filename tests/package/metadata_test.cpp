// The desktop entry, the AppStream metadata and the icons, checked with the tools software
// centres and desktops use, and against each other and the install tree.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "lumo/version.h"
#include "package/shell.h"

namespace lumo::package {
namespace {

const std::string kSource = LUMO_SOURCE_DIR;
const std::string kBuild = LUMO_BINARY_DIR;
const std::string kShip = kBuild + "/packaging";
const std::string kMetainfo = kShip + "/com.orvik.lumo.metainfo.xml";
const std::string kDesktop = kSource + "/src/app/orvik-lumo.desktop";

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::vector<std::string> all(const std::string& text, const std::string& pattern) {
    std::vector<std::string> found;
    const std::regex re(pattern);
    for (std::sregex_iterator it(text.begin(), text.end(), re), end; it != end; ++it) found.push_back((*it)[1]);
    return found;
}

// appstreamcli's findings: one line per issue ("E: …", "W: …", "I: …", "P: …").
std::vector<std::string> issues(const std::string& report) {
    std::vector<std::string> found;
    for (const std::string& line : lines(report))
        if (std::regex_search(line, std::regex(R"(^[EWIP]: )"))) found.push_back(line);
    return found;
}

TEST(Metadata, DesktopEntryIsValid) {
    const Ran ran = run("desktop-file-validate " + quote(kDesktop) + " 2>&1");
    EXPECT_EQ(ran.status, 0);
    EXPECT_EQ(ran.out, "");
}

TEST(Metadata, AppStreamIsValidEvenPedantically) {
    const Ran ran = run("appstreamcli validate --no-net --pedantic --no-color " + quote(kMetainfo) + " 2>&1");
    EXPECT_EQ(ran.status, 0) << ran.out;
    EXPECT_TRUE(issues(ran.out).empty()) << ran.out;
    EXPECT_NE(ran.out.find("Validation was successful"), std::string::npos) << ran.out;
}

TEST(Metadata, AppStreamCarriesTheVersionNamesAndWhatTheAppOpens) {
    const std::string xml = slurp(kMetainfo);
    ASSERT_FALSE(xml.empty());
    EXPECT_EQ(all(xml, R"~(<release version="([^"]+)")~"), (std::vector<std::string>{LUMO_VERSION}));
    EXPECT_EQ(all(xml, R"(<launchable type="desktop-id">([^<]+)<)"), (std::vector<std::string>{"orvik-lumo.desktop"}));
    for (const std::string tag : {"name", "summary"}) {
        EXPECT_EQ(all(xml, "<" + tag + ">([^<]+)<").size(), 1u) << tag;
        EXPECT_EQ(all(xml, "<" + tag + " xml:lang=\"zh_CN\">([^<]+)<").size(), 1u) << tag << " in zh_CN";
    }
    // Translations are named as locales are (ll or ll_CC): that is what software centres match
    // the user's locale against ("zh-CN" is never shown to a zh_CN user).
    const auto languages = all(xml, R"~(xml:lang="([^"]*)")~");
    EXPECT_GE(languages.size(), 10u);
    for (const std::string& language : languages)
        EXPECT_TRUE(std::regex_match(language, std::regex("[a-z]{2,3}(_[A-Z]{2})?"))) << language;
    auto binaries = all(xml, R"(<binary>([^<]+)<)");
    std::sort(binaries.begin(), binaries.end());
    EXPECT_EQ(binaries, (std::vector<std::string>{"lumo", "orvik-lumo"}));
    // The media types it claims are exactly those the desktop entry opens.
    auto types = all(xml, R"(<mediatype>([^<]+)<)");
    const std::string desktop = slurp(kDesktop);
    std::smatch line;
    ASSERT_TRUE(std::regex_search(desktop, line, std::regex(R"(\nMimeType=([^\n]*))")));
    auto opened = all(line[1].str(), R"(([^;]+);)");
    std::sort(types.begin(), types.end());
    std::sort(opened.begin(), opened.end());
    EXPECT_EQ(types, opened);
    EXPECT_NE(xml.find("<content_rating type=\"oars-1.1\""), std::string::npos);
}

TEST(Metadata, ScreenshotsAreThoseTheScreenshotScriptTakes) {
    const std::string xml = slurp(kMetainfo);
    const auto shots = all(xml, R"(/screenshots/([0-9]+-[a-z0-9-]+)\.png<)");
    ASSERT_GE(shots.size(), 3u);
    EXPECT_EQ(all(xml, R"~(<screenshot type="(default)">)~").size(), 1u);
    // scripts/screens names its pictures NN-state in its header, in the order it takes them.
    const std::string script = slurp(kSource + "/scripts/screens");
    for (const std::string& shot : shots)
        EXPECT_TRUE(std::regex_search(script, std::regex("\\b" + shot + "\\b")))
            << shot << " is not a picture scripts/screens takes";
}

// The width and height in a PNG's header, or 0 × 0 when it is no PNG.
std::pair<int, int> pngSize(const std::string& path) {
    const std::string bytes = slurp(path);
    if (bytes.size() < 24 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 || bytes.compare(12, 4, "IHDR") != 0)
        return {0, 0};
    auto be32 = [&](size_t at) {
        return (static_cast<unsigned char>(bytes[at]) << 24) | (static_cast<unsigned char>(bytes[at + 1]) << 16) |
               (static_cast<unsigned char>(bytes[at + 2]) << 8) | static_cast<unsigned char>(bytes[at + 3]);
    };
    return {static_cast<int>(be32(16)), static_cast<int>(be32(20))};
}

TEST(Metadata, IconsAreRenderedAtEveryHicolorSize) {
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256, 512}) {
        const std::string png = kShip + "/icons/hicolor/" + std::to_string(size) + "x" + std::to_string(size) +
                                "/apps/orvik-lumo.png";
        EXPECT_EQ(pngSize(png), std::make_pair(size, size)) << png;
    }
    // The symbolic icon is one colour.
    const std::string symbolic = slurp(kSource + "/packaging/icons/orvik-lumo-symbolic.svg");
    std::set<std::string> colours;
    for (const std::string& colour : all(symbolic, R"~(fill="(#[0-9a-fA-F]+)")~")) colours.insert(colour);
    EXPECT_EQ(colours.size(), 1u);
}

// `cmake --install` into a scratch root: everything lands where desktops look, and AppStream's
// own check of the installed tree (metadata with its desktop entry and icons) passes.
TEST(Metadata, InstallTreeIsCompleteAndValid) {
    const std::string root = ::testing::TempDir() + "/lumo-install-tree";
    const Ran installed = run("rm -rf " + quote(root) + " && DESTDIR=" + quote(root) + " cmake --install " +
                              quote(kBuild) + " --prefix /usr 2>&1");
    ASSERT_EQ(installed.status, 0) << installed.out;
    for (const std::string file :
         {"bin/lumo", "bin/orvik-lumo", "share/applications/orvik-lumo.desktop",
          "share/metainfo/com.orvik.lumo.metainfo.xml", "share/icons/hicolor/scalable/apps/orvik-lumo.svg",
          "share/icons/hicolor/symbolic/apps/orvik-lumo-symbolic.svg",
          "share/icons/hicolor/256x256/apps/orvik-lumo.png", "share/man/man1/lumo.1.gz",
          "share/man/man1/orvik-lumo.1.gz", "share/bash-completion/completions/lumo",
          "share/zsh/vendor-completions/_lumo", "share/fish/vendor_completions.d/lumo.fish",
          "share/doc/orvik-lumo/copyright", "share/doc/orvik-lumo/changelog.gz", "share/doc/lumo/copyright",
          "share/doc/lumo/changelog.gz"})
        EXPECT_EQ(run("test -s " + quote(root + "/usr/" + file)).status, 0) << file << " is not installed";
    const Ran tree = run("appstreamcli validate-tree --no-net --pedantic --no-color " + quote(root) + " 2>&1");
    EXPECT_EQ(tree.status, 0) << tree.out;
    EXPECT_TRUE(issues(tree.out).empty()) << tree.out;
    run("rm -rf " + quote(root));
}

// Each package's part of the install tree alone: the app's passes AppStream's check of an
// installed tree by itself; the command's has no metadata, desktop entry or icon to check.
TEST(Metadata, EachComponentsTreeStandsAlone) {
    const std::string root = ::testing::TempDir() + "/lumo-component-tree";
    for (const std::string component : {"app", "cli"}) {
        const std::string tree = root + "/" + component;
        const Ran installed = run("rm -rf " + quote(tree) + " && DESTDIR=" + quote(tree) + " cmake --install " +
                                  quote(kBuild) + " --prefix /usr --component " + component + " 2>&1");
        ASSERT_EQ(installed.status, 0) << installed.out;
    }
    const Ran tree = run("appstreamcli validate-tree --no-net --pedantic --no-color " + quote(root + "/app") + " 2>&1");
    EXPECT_EQ(tree.status, 0) << tree.out;
    EXPECT_TRUE(issues(tree.out).empty()) << tree.out;
    const Ran files = run("cd " + quote(root + "/cli") + " && find . -type f | LC_ALL=C sort");
    EXPECT_EQ(lines(files.out),
              (std::vector<std::string>{"./usr/bin/lumo", "./usr/share/bash-completion/completions/lumo",
                                        "./usr/share/doc/lumo/changelog.gz", "./usr/share/doc/lumo/copyright",
                                        "./usr/share/fish/vendor_completions.d/lumo.fish",
                                        "./usr/share/man/man1/lumo.1.gz", "./usr/share/zsh/vendor-completions/_lumo"}));
    run("rm -rf " + quote(root));
}

}  // namespace
}  // namespace lumo::package
