// The files the product writes as another user of the machine meets them in a shared folder:
// nobody else opens an export's copy, an edit list or a render's working file while it is being
// written, whatever the umask; an export over a file that another user planted there takes none
// of its mode; and the way of writing a new file without O_TMPFILE works.
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QString>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <sstream>

#include "editlist/editlist.h"
#include "media/file.h"
#include "records/errors.h"
#include "source/source.h"
#include "studio/export.h"
#include "support/fixtures.h"
#include "support/users.h"

using lumo::testing::TempDir;
using lumo::testing::modeOf;

namespace {

void copy(const std::string& from, const std::string& to) {
    lumo::copyMovie(QString::fromStdString(from), QString::fromStdString(to));
}

std::string text(const std::string& path) {
    const auto bytes = lumo::testing::readFile(path);
    return std::string(bytes.begin(), bytes.end());
}

std::string noise(size_t size) {
    std::mt19937 random(7);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    return bytes;
}

uid_t ownerOf(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 ? status.st_uid : static_cast<uid_t>(-1);
}

// Sets the umask for as long as it lives.
class Umask {
  public:
    explicit Umask(mode_t mask) : old_(::umask(mask)) {}
    ~Umask() { ::umask(old_); }

  private:
    mode_t old_;
};

// A folder that every user may write in, as a team's shared folder.
void share(const TempDir& dir) {
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
}

// The lines "r SIZE NAME" / "w SIZE NAME" of the watcher: what another user could open, and the
// smallest size it found each name at.
std::map<std::string, long long> opened(const std::string& output) {
    std::map<std::string, long long> found;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string how, name;
        long long size = -1;
        if (!(fields >> how >> size) || !std::getline(fields >> std::ws, name)) continue;
        const auto [at, first] = found.emplace(name, size);
        if (!first) at->second = std::min(at->second, size);
    }
    return found;
}

}  // namespace

// Every writer in a shared folder at umask 000 (the worst case: every finished file ends open to
// all), watched by another user who opens each new name the moment it appears.
TEST(PrivateFiles, AnotherUserNeverOpensAFileOfOursWhileItIsWritten) {
    std::string why;
    const auto other = lumo::testing::otherUser(&why);
    if (!other) GTEST_SKIP() << why;
    TempDir media, shared;
    share(shared);
    const std::string movie = media.file("movie.mp4");
    lumo::testing::writeFile(movie, noise(4 << 20));
    const std::string photo = lumo::testing::makePhoto(media.path(), "photo.jpg");
    std::map<std::string, lumo::Source> sources;
    sources.emplace("0", lumo::Source(photo));
    const lumo::Plan plan{"16:9", {lumo::Shot{"0", 0, 450, 0.5, 0.5, 1.0, "海边"}}};

    lumo::testing::Started watcher =
        lumo::testing::start({LUMO_OPEN_WATCHER, shared.path()}, {}, other);
    char ready[6] = {};
    ASSERT_EQ(::read(watcher.out, ready, sizeof ready), 6) << "the watcher did not start";
    ASSERT_EQ(std::string(ready, 6), "ready\n");
    {
        const Umask open(0);
        for (int i = 0; i < 20; ++i) {
            const std::string n = std::to_string(i);
            copy(movie, shared.file("copy-" + n + ".mp4"));
            lumo::writeEditList(plan, sources, lumo::EditListFormat::mlt,
                                shared.file("list-" + n + ".mlt"), "list");
            lumo::media::writeNewFileThroughName(shared.file("named-" + n + ".otio"),
                                                 std::vector<uint8_t>(1 << 16, 'x'));
            // A render's working file, written through another descriptor as the movie writer
            // does, then delivered.
            lumo::media::WorkingFile working(shared.file(".render-" + n + ".mp4"));
            {
                QFile out(QString::fromStdString(working.openName()));
                ASSERT_TRUE(out.open(QIODevice::WriteOnly));
                ASSERT_EQ(out.write(QByteArray(1 << 20, 'm')), 1 << 20);
            }
            working.deliver(shared.file("render-" + n + ".mp4"));
        }
    }
    ::kill(watcher.pid, SIGTERM);
    int status = 0;
    const std::map<std::string, long long> names = opened(lumo::testing::finish(watcher, &status));
    EXPECT_EQ(status, 0);
    // A working file may be opened only once it is complete (given its final mode just before
    // it is moved into place): at its full size.
    const auto complete = [](const std::string& name) -> long long {
        if (name.starts_with(".render-")) return 1 << 20;
        if (name.starts_with(".lumo-")) return 1 << 16;
        return 4 << 20;  // an export's copy
    };
    for (const auto& [name, size] : names) {
        if (name[0] != '.') continue;
        EXPECT_EQ(size, complete(name))
            << "another user opened " << name << " at " << size << " bytes, while it was written";
    }
    // The control: the watcher did open the finished files (0666 at umask 000) the moment they
    // appeared, so it would have opened the working ones had it been let.
    for (const char* finished : {"copy-0.mp4", "list-0.mlt", "named-0.otio", "render-0.mp4"})
        EXPECT_TRUE(names.count(finished)) << finished << " was never opened by the watcher";
    EXPECT_EQ(text(shared.file("copy-19.mp4")), text(movie));
}

// Another user plants a set-uid, world-writable file in a shared folder; exporting over it
// leaves a movie of ours with the umask's mode.
TEST(PrivateFiles, AnExportOverAPlantedFileTakesNoneOfItsMode) {
    std::string why;
    const auto other = lumo::testing::otherUser(&why);
    if (!other) GTEST_SKIP() << why;
    TempDir media, shared;
    share(shared);
    const std::string movie = media.file("movie.mp4");
    lumo::testing::writeFile(movie, std::string("the movie"));
    const std::string team = shared.file("team.mp4");
    for (const auto& [mask, expected] : {std::pair<mode_t, unsigned>{022, 0644}, {077, 0600}}) {
        SCOPED_TRACE(mask);
        ASSERT_EQ(lumo::testing::runAs({"/bin/sh", "-c", "rm -f \"$0\"; printf planted > \"$0\" && "
                                                         "chmod 4777 \"$0\"",
                                        team},
                                       other),
                  0);
        ASSERT_EQ(modeOf(team), 04777U);
        ASSERT_EQ(ownerOf(team), other->uid);
        {
            const Umask set(mask);
            copy(movie, team);
        }
        EXPECT_EQ(modeOf(team), expected);
        EXPECT_EQ(ownerOf(team), ::geteuid());
        EXPECT_EQ(text(team), "the movie");
    }
}

// Replacing keeps only the permission bits of the file of ours that is replaced, never set-uid,
// set-gid, sticky or others' write; a link is replaced as a link (what it points to is neither
// read nor touched).
TEST(PrivateFiles, ReplacingKeepsOnlyThePermissionBitsOfOurOwnFile) {
    TempDir dir;
    const std::string movie = dir.file("movie.mp4");
    lumo::testing::writeFile(movie, std::string("the movie"));
    struct Case {
        const char* what;
        mode_t existing;
        mode_t expected;  // at umask 022
    } cases[] = {
        {"set-uid and open to all loses both", 04777, 0775},
        {"set-gid, sticky, group-writable", 03660, 0660},
        {"writable by others", 0646, 0644},
        {"private", 0600, 0600},
    };
    const Umask set(022);
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string destination = dir.file("out-" + std::to_string(n++) + ".mp4");
        lumo::testing::writeFile(destination, std::string("older"));
        ASSERT_EQ(::chmod(destination.c_str(), c.existing), 0);
        copy(movie, destination);
        EXPECT_EQ(modeOf(destination), c.expected);
        EXPECT_EQ(text(destination), "the movie");
    }
    // A link to a file of ours that is open to all: the link goes, the file stays as it was.
    const std::string target = dir.file("target.mp4"), link = dir.file("link.mp4");
    lumo::testing::writeFile(target, std::string("untouched"));
    ASSERT_EQ(::chmod(target.c_str(), 0666), 0);
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    copy(movie, link);
    EXPECT_EQ(modeOf(link), 0644U);
    EXPECT_FALSE(std::filesystem::is_symlink(link));
    EXPECT_EQ(text(link), "the movie");
    EXPECT_EQ(text(target), "untouched");
    EXPECT_EQ(modeOf(target), 0666U);
}

// The way without O_TMPFILE: the file is made, with the umask's mode, and nothing else is left.
TEST(PrivateFiles, ANewFileIsWrittenThroughAFreshNameToo) {
    TempDir dir;
    for (const auto& [mask, expected] : {std::pair<mode_t, unsigned>{022, 0644}, {077, 0600}}) {
        SCOPED_TRACE(mask);
        const std::string path = dir.file("plan-" + std::to_string(mask) + ".json");
        {
            const Umask set(mask);
            lumo::media::writeNewFileThroughName(path, {'{', '}', '\n'});
        }
        EXPECT_EQ(text(path), "{}\n");
        EXPECT_EQ(modeOf(path), expected);
        try {
            lumo::media::writeNewFileThroughName(path, {'x'});
            ADD_FAILURE() << "an existing file was replaced";
        } catch (const lumo::Failure& failure) {
            EXPECT_STREQ(failure.what(), "目标文件已存在");
        }
        EXPECT_EQ(text(path), "{}\n");
    }
    size_t entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
        ++entries;
    }
    EXPECT_EQ(entries, 2U);
}
