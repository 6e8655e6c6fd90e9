// The two file steps of an export: which destinations are refused, and what the copy leaves —
// the replaced file's mode, the umask's for a new one, no hidden files of killed exports.
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <signal.h>

#include "records/errors.h"
#include "studio/export.h"
#include "support/fixtures.h"

using lumo::testing::TempDir;
using lumo::testing::exists;
using lumo::testing::modeOf;

namespace {

std::string refusal(const std::string& destination, const std::string& movie,
                    const std::vector<std::string>& files = {}) {
    QStringList list;
    for (const std::string& file : files) list << QString::fromStdString(file);
    try {
        lumo::checkExportDestination(QString::fromStdString(destination), list,
                                     QString::fromStdString(movie));
    } catch (const lumo::Failure& failure) {
        return failure.what();
    }
    return {};
}

void copy(const std::string& from, const std::string& to) {
    lumo::copyMovie(QString::fromStdString(from), QString::fromStdString(to));
}

}  // namespace

TEST(ExportFiles, ReplacedFilesKeepTheirModeNewOnesGetTheUmasks) {
    TempDir dir;
    const std::string movie = dir.file("movie.mp4");
    lumo::testing::writeFile(movie, std::string("the movie"));
    struct Case {
        const char* what;
        mode_t existing;  // 0: no file there
        mode_t umask;
        mode_t expected;
    } cases[] = {
        {"a private file stays private", 0600, 022, 0600},
        {"a group-readable file stays so", 0640, 077, 0640},
        {"an open file stays open", 0644, 077, 0644},
        {"a new file under umask 022", 0, 022, 0644},
        {"a new file under umask 077", 0, 077, 0600},
        {"a new file under umask 002", 0, 002, 0664},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string destination = dir.file("out-" + std::to_string(n++) + ".mp4");
        if (c.existing) {
            lumo::testing::writeFile(destination, std::string("an older export, longer"));
            ASSERT_EQ(::chmod(destination.c_str(), c.existing), 0);
        }
        const mode_t old = ::umask(c.umask);
        copy(movie, destination);
        ::umask(old);
        EXPECT_EQ(modeOf(destination), c.expected);
        const auto bytes = lumo::testing::readFile(destination);
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "the movie");
    }
}

TEST(ExportFiles, NothingInsideTheWorkingFolderIsAccepted) {
    TempDir dir;
    const std::string work = dir.file("Lumo-0A1B2C3D-0000-0000-0000-000000000000");
    ASSERT_EQ(::mkdir(work.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((work + "/inner").c_str(), 0700), 0);
    const std::string movie = work + "/A.mp4", other = work + "/B.mp4";
    lumo::testing::writeFile(movie, std::string("version 1"));
    lumo::testing::writeFile(other, std::string("version 2"));
    ASSERT_EQ(::symlink(work.c_str(), dir.file("link").c_str()), 0);
    struct Case {
        std::string destination;
        const char* refusal;
    } cases[] = {
        {movie, lumo::kKeepMovie},
        {dir.file("link/A.mp4"), lumo::kKeepMovie},
        {other, lumo::kKeepWorkdir},
        {work + "/new.mp4", lumo::kKeepWorkdir},
        {work + "/inner/new.mp4", lumo::kKeepWorkdir},
        {work + "/not/yet/there.mp4", lumo::kKeepWorkdir},
        {dir.file("link/B.mp4"), lumo::kKeepWorkdir},
        {work + "/../" + "Lumo-0A1B2C3D-0000-0000-0000-000000000000/B.mp4", lumo::kKeepWorkdir},
        {dir.file("outside.mp4"), ""},
        {dir.file("Lumo-0A1B2C3D-0000-0000-0000-000000000000.mp4"), ""},
    };
    for (const Case& c : cases) EXPECT_EQ(refusal(c.destination, movie), c.refusal) << c.destination;
    // The sources' own refusal still comes first.
    EXPECT_EQ(refusal(other, movie, {other}), lumo::kKeepSources);
    const auto bytes = lumo::testing::readFile(other);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "version 2");
}

TEST(ExportFiles, HiddenFilesOfKilledExportsAreRemovedOthersKept) {
    TempDir dir;
    const std::string movie = dir.file("movie.mp4");
    lumo::testing::writeFile(movie, std::string("the movie"));
    const std::string out = dir.file("out");
    ASSERT_EQ(::mkdir(out.c_str(), 0755), 0);
    const auto hidden = [&](const char* tail) {
        return out + "/.0A1B2C3D-0000-0000-0000-" + tail + ".mp4";
    };
    const std::string stale = hidden("00000000DEAD"), fresh = hidden("0000000F4E54"),
                      held = hidden("0000000A11E0"), notOurs = out + "/.notes.mp4";
    for (const std::string& path : {stale, fresh, held, notOurs}) {
        lumo::testing::writeFile(path, std::string(1 << 16, 'x'));
        if (path == fresh) continue;
        const timespec then{::time(nullptr) - 600, 0};
        const timespec times[2] = {then, then};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    if (holder == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        const int fd = ::open(held.c_str(), O_RDONLY);
        ::flock(fd, LOCK_EX);
        (void)::write(ready[1], "x", 1);
        ::pause();
        _exit(0);
    }
    char c;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    copy(movie, out + "/export.mp4");
    EXPECT_FALSE(exists(stale));
    EXPECT_TRUE(exists(fresh));
    EXPECT_TRUE(exists(held));
    EXPECT_TRUE(exists(notOurs));
    EXPECT_TRUE(exists(out + "/export.mp4"));
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
}

TEST(ExportFiles, AFailedCopyLeavesNothingBehind) {
    TempDir dir;
    const std::string out = dir.file("out");
    ASSERT_EQ(::mkdir(out.c_str(), 0755), 0);
    lumo::testing::writeFile(out + "/export.mp4", std::string("kept"));
    EXPECT_THROW(copy(dir.file("missing.mp4"), out + "/export.mp4"), lumo::LibraryError);
    // A directory in the way of the rename.
    ASSERT_EQ(::mkdir((out + "/folder.mp4").c_str(), 0755), 0);
    lumo::testing::writeFile(dir.file("movie.mp4"), std::string("the movie"));
    EXPECT_THROW(copy(dir.file("movie.mp4"), out + "/folder.mp4"), lumo::LibraryError);
    int entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(out)) {
        (void)entry;
        ++entries;
    }
    EXPECT_EQ(entries, 2);  // export.mp4 and folder.mp4, no hidden file
    const auto bytes = lumo::testing::readFile(out + "/export.mp4");
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "kept");
}
