// The run's working directory: private to its user, its files too; held by a lock while the app
// runs; stale ones of this user removed at the next start, nobody else's, no live one.
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <regex>

#include "media/file.h"
#include "studio/workdir.h"
#include "support/fixtures.h"
#include "support/users.h"

namespace fs = std::filesystem;
using lumo::makeWorkdir;
using lumo::removeStaleWorkdirs;
using lumo::removeWorkdir;
using lumo::testing::TempDir;
using lumo::testing::exists;
using lumo::testing::modeOf;

namespace {

// Sets the modification time of `path` to `seconds` ago.
void age(const std::string& path, time_t seconds) {
    const timespec then{::time(nullptr) - seconds, 0};
    const timespec times[2] = {then, then};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// A movie written the way the render writes one: a working file delivered under its name.
std::string movie(const std::string& folder) {
    const std::string hidden = folder + "/.0A1B2C3D-0000-0000-0000-000000000000.mp4";
    lumo::media::WorkingFile working(hidden);
    const int fd = ::open(working.openName().c_str(), O_WRONLY | O_CLOEXEC);
    EXPECT_EQ(::write(fd, "movie", 5), 5);
    ::close(fd);
    const std::string delivered = folder + "/0A1B2C3D-0000-0000-0000-000000000000.mp4";
    working.deliver(delivered);
    return delivered;
}

bool lockedByOthers(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    // flock locks belong to the open file: a fresh open in a child process competes with ours.
    const pid_t child = ::fork();
    if (child == 0) _exit(::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : 1);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(fd);
    return WEXITSTATUS(status) == 1;
}

}  // namespace

TEST(Workdir, MadePrivateWithPrivateFilesAndHeldWhileInUse) {
    TempDir temp;
    const mode_t old = ::umask(022);
    const std::string path = QFile::encodeName(makeWorkdir(QString::fromStdString(temp.path())))
                                 .toStdString();
    EXPECT_TRUE(std::regex_match(fs::path(path).filename().string(),
                                 std::regex("Lumo-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-"
                                            "[0-9A-F]{12}")))
        << path;
    struct stat status {};
    ASSERT_EQ(::lstat(path.c_str(), &status), 0);
    EXPECT_TRUE(S_ISDIR(status.st_mode));
    EXPECT_EQ(status.st_uid, ::geteuid());
    EXPECT_EQ(status.st_mode & 07777, 0700U);
    // The render's working file and the movie it becomes: 0600 whatever the umask says.
    const std::string made = movie(path);
    EXPECT_EQ(modeOf(made), 0600U);
    EXPECT_TRUE(lockedByOthers(path));
    // Nothing but the run's own files is in it.
    EXPECT_EQ(std::distance(fs::directory_iterator(path), fs::directory_iterator()), 1);
    ::umask(old);
    removeWorkdir(QString::fromStdString(path));
    EXPECT_FALSE(exists(path));
}

TEST(Workdir, ASecondUserReadsNeitherTheFolderNorItsMovies) {
    std::string why;
    const auto other = lumo::testing::otherUser(&why);
    if (!other) GTEST_SKIP() << why;
    TempDir temp;
    ASSERT_EQ(::chmod(temp.path().c_str(), 0755), 0);
    const std::string path = makeWorkdir(QString::fromStdString(temp.path())).toStdString();
    const std::string made = movie(path);
    // Control: the second user reads a plain file in the same temporary folder.
    lumo::testing::writeFile(temp.file("open.txt"), std::string("open"));
    ASSERT_EQ(::chmod(temp.file("open.txt").c_str(), 0644), 0);
    EXPECT_EQ(lumo::testing::runAs({"/bin/cat", temp.file("open.txt")}, other), 0);
    EXPECT_NE(lumo::testing::runAs({"/bin/ls", path}, other), 0);
    EXPECT_NE(lumo::testing::runAs({"/bin/cat", made}, other), 0);
    // Even with the folder opened up, the movie itself stays the owner's.
    ASSERT_EQ(::chmod(path.c_str(), 0755), 0);
    EXPECT_EQ(lumo::testing::runAs({"/bin/ls", path}, other), 0);
    EXPECT_NE(lumo::testing::runAs({"/bin/cat", made}, other), 0);
    removeWorkdir(QString::fromStdString(path));
}

TEST(Workdir, StaleFoldersOfOursGoAndNoOtherFolderIsTouched) {
    TempDir temp;
    const auto folder = [&](const char* uuid) { return temp.file(std::string("Lumo-") + uuid); };
    // A folder of a run, or (open to others) of an older build, with a movie in it.
    const auto make = [&](const std::string& path, mode_t mode) {
        ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);
        lumo::testing::writeFile(path + "/movie.mp4", std::string("movie"));
    };
    const std::string dead = folder("00000000-0000-0000-0000-00000000DEAD");
    const std::string live = folder("00000000-0000-0000-0000-00000000A11E");
    const std::string young = folder("00000000-0000-0000-0000-0000000000E5");
    const std::string oldBuild = folder("00000000-0000-0000-0000-0000000001D0");
    const std::string recentBuild = folder("00000000-0000-0000-0000-0000000001D1");
    const std::string notOurs = folder("00000000-0000-0000-0000-000000000E15");
    const std::string otherName = temp.file("Lumo-notes");
    const std::string link = folder("00000000-0000-0000-0000-00000000714C");
    make(dead, 0700);
    age(dead, 120);
    make(live, 0700);
    age(live, 3600);
    make(young, 0700);
    make(oldBuild, 0755);
    age(oldBuild, 2 * 86400);
    make(recentBuild, 0755);
    age(recentBuild, 3600);
    make(otherName, 0700);
    age(otherName, 2 * 86400);
    // A link to a stale folder elsewhere: neither followed nor removed.
    TempDir elsewhere;
    const std::string target = elsewhere.file("Lumo-target");
    make(target, 0700);
    age(target, 120);
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);

    std::string why;
    const auto other = lumo::testing::otherUser(&why);
    if (other) {
        make(notOurs, 0700);
        age(notOurs, 120);
        ASSERT_EQ(::chown(notOurs.c_str(), other->uid, other->gid), 0);
    } else {
        std::printf("no folder of another user: %s\n", why.c_str());
    }

    // The live run: a process holding the lock.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    if (holder == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        const int fd = ::open(live.c_str(), O_RDONLY | O_DIRECTORY);
        ::flock(fd, LOCK_EX);
        char c = 'x';
        (void)::write(ready[1], &c, 1);
        ::pause();
        _exit(0);
    }
    char c;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);

    const std::string made = makeWorkdir(QString::fromStdString(temp.path())).toStdString();
    EXPECT_FALSE(exists(dead));
    EXPECT_FALSE(exists(oldBuild));
    EXPECT_TRUE(exists(live + "/movie.mp4"));
    EXPECT_TRUE(exists(young + "/movie.mp4"));
    EXPECT_TRUE(exists(recentBuild + "/movie.mp4"));
    EXPECT_TRUE(exists(otherName + "/movie.mp4"));
    EXPECT_TRUE(exists(link));
    EXPECT_TRUE(exists(target + "/movie.mp4"));
    if (other) {
        EXPECT_TRUE(exists(notOurs + "/movie.mp4"));
    }
    EXPECT_TRUE(lockedByOthers(made));
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    removeWorkdir(QString::fromStdString(made));
}

TEST(Workdir, AKilledRunsFolderGoesAtALaterStart) {
    TempDir temp;
    int pipe[2];
    ASSERT_EQ(::pipe(pipe), 0);
    const pid_t run = ::fork();
    if (run == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        const std::string path = makeWorkdir(QString::fromStdString(temp.path())).toStdString();
        movie(path);
        (void)::write(pipe[1], path.c_str(), path.size());
        ::close(pipe[1]);
        ::pause();
        _exit(0);
    }
    ::close(pipe[1]);
    char buffer[4096];
    const ssize_t n = ::read(pipe[0], buffer, sizeof buffer);
    ASSERT_GT(n, 0);
    const std::string path(buffer, static_cast<size_t>(n));
    age(path, 600);
    // Alive: its folder stays, however old.
    EXPECT_EQ(removeStaleWorkdirs(QString::fromStdString(temp.path())), 0);
    EXPECT_TRUE(exists(path));
    ::kill(run, SIGKILL);
    ::waitpid(run, nullptr, 0);
    EXPECT_EQ(removeStaleWorkdirs(QString::fromStdString(temp.path())), 1);
    EXPECT_FALSE(exists(path));
}
