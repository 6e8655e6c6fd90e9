// The stored session where no Secret Service answers (no session bus: session_env.sh nobus): the
// owner-only file under the user's configuration folder.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "records/errors.h"
#include "service/session.h"

namespace fs = std::filesystem;

namespace {

// Sixty-four lowercase hexadecimal digits, the form that remember accepts; the same length in
// capitals is refused further down.
const std::string kFirst(64, 'e');
const std::string kSecond = "fedcba9876543210fedcba9876543210fedcba9876543210fedcba9876543210";

// Gives each test a configuration folder without a stored session and cleans up after it. The
// paths are worked out once in SetUp from XDG_CONFIG_HOME, so they keep pointing at the original
// place even when a test changes or unsets that variable.
class FileSession : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* config = std::getenv("XDG_CONFIG_HOME");
        ASSERT_NE(config, nullptr) << "run through session_env.sh nobus";
        config_ = config;
        folder_ = config_ / "orvik-lumo";
        file_ = folder_ / "session";
        // A session left by an interrupted run would otherwise be read as this test's own.
        fs::remove_all(folder_);
    }
    // Runs after a failed assertion too, so a test that stops halfway with a changed variable or
    // folder mode does not upset the next one. The variable is put back first because some tests
    // unset it or point it elsewhere.
    void TearDown() override {
        ::setenv("XDG_CONFIG_HOME", config_.c_str(), 1);
        // The error code overloads keep a missing folder, normal after some tests, from throwing
        // here.
        std::error_code ignored;
        fs::permissions(folder_, fs::perms::owner_all, ignored);
        fs::remove_all(folder_, ignored);
    }
    // Permission bits of the path itself: lstat does not follow a symbolic link, so a link could
    // not pass with its target's mode. The mask drops the file type, so a regular file's 0100600
    // becomes 0600.
    static unsigned mode(const fs::path& path) {
        struct stat info {};
        EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
        return info.st_mode & 07777;
    }
    // Reads the raw bytes to the end. A file that cannot be opened gives an empty string, which
    // then fails the comparison with a token.
    static std::string contents(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    fs::path config_, folder_, file_;
};

TEST_F(FileSession, RememberWritesAnOwnerOnlyFileInAnOwnerOnlyFolder) {
    lumo::LumoAPI::remember(kFirst);
    EXPECT_EQ(mode(folder_), 0700u);
    EXPECT_EQ(mode(file_), 0600u);
    EXPECT_EQ(contents(file_), kFirst);  // the token's bytes, no terminator
    EXPECT_EQ(lumo::LumoAPI::token(), kFirst);
    // Nothing but the file is left behind (no temporary files).
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1);
}

TEST_F(FileSession, ReplaceAndForget) {
    lumo::LumoAPI::remember(kFirst);
    lumo::LumoAPI::remember(kSecond);
    EXPECT_EQ(lumo::LumoAPI::token(), kSecond);
    lumo::LumoAPI::forget();
    EXPECT_FALSE(fs::exists(file_));
    EXPECT_EQ(lumo::LumoAPI::token(), std::nullopt);
    // The file is already gone here, so this covers forgetting when nothing is stored.
    EXPECT_NO_THROW(lumo::LumoAPI::forget());
}

TEST_F(FileSession, MalformedTokenTouchesNothing) {
    lumo::LumoAPI::remember(kFirst);
    // The length is right and only the letter case is wrong, so the refusal must come from the
    // check on the characters.
    EXPECT_THROW(lumo::LumoAPI::remember(std::string(64, 'E')), lumo::Failure);
    EXPECT_EQ(lumo::LumoAPI::token(), kFirst);
}

// Each case loosens either the file or the folder and keeps the other at its owner-only mode, so a
// refusal can be put down to that one change.
TEST_F(FileSession, FileOrFolderOpenToOthersIsRefusedOnRead) {
    struct Case {
        const char* what;
        fs::perms fileMode;
        fs::perms folderMode;
    };
    const Case cases[] = {
        {"file readable by group", fs::perms(0640), fs::perms(0700)},
        {"file readable by all", fs::perms(0644), fs::perms(0700)},
        {"file writable by others", fs::perms(0602), fs::perms(0700)},
        {"folder open to all", fs::perms(0600), fs::perms(0755)},
        {"folder open to group", fs::perms(0600), fs::perms(0750)},
    };
    for (const Case& c : cases) {
        lumo::LumoAPI::remember(kFirst);
        fs::permissions(file_, c.fileMode);
        fs::permissions(folder_, c.folderMode);
        EXPECT_EQ(lumo::LumoAPI::token(), std::nullopt) << c.what;
        // With the modes tightened again the same token must come back, which shows that the
        // refused read neither deleted nor altered the file.
        fs::permissions(file_, fs::perms(0600));
        fs::permissions(folder_, fs::perms(0700));
        EXPECT_EQ(lumo::LumoAPI::token(), kFirst) << c.what;
    }
}

TEST_F(FileSession, FileOfAnotherOwnerIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "changing a file's owner needs root";
    lumo::LumoAPI::remember(kFirst);
    // The mode stays 0600 and root could read the file anyway, so only the check on the owner can
    // explain the empty result.
    ASSERT_EQ(::chown(file_.c_str(), 65534, 65534), 0);
    EXPECT_EQ(lumo::LumoAPI::token(), std::nullopt);
    // The file goes back to root before the folder is given away, which leaves the folder's owner
    // as the single fault.
    ASSERT_EQ(::chown(file_.c_str(), 0, 0), 0);
    ASSERT_EQ(::chown(folder_.c_str(), 65534, 65534), 0);
    EXPECT_EQ(lumo::LumoAPI::token(), std::nullopt);
    // A folder that is not ours is not written into either.
    EXPECT_THROW(lumo::LumoAPI::remember(kSecond), lumo::Failure);
    ASSERT_EQ(::chown(folder_.c_str(), 0, 0), 0);
}

TEST_F(FileSession, SymlinkAndNonUtf8AreRefused) {
    lumo::LumoAPI::remember(kFirst);
    fs::path elsewhere = config_ / "elsewhere";
    // A rename keeps the token, owner and mode, so the link is the only thing wrong with what
    // token finds.
    fs::rename(file_, elsewhere);
    fs::create_symlink(elsewhere, file_);
    EXPECT_EQ(lumo::LumoAPI::token(), std::nullopt);
    // Removing the link leaves its target, which lies outside the folder that TearDown clears and
    // so needs its own removal.
    fs::remove(file_);
    fs::remove(elsewhere);

    {
        std::ofstream out(file_, std::ios::binary);
        // The byte 0xff cannot occur in UTF-8 text.
        out << "\xff\xfe";
    }
    // A new file gets its mode from the umask; without this step the read could be refused for the
    // mode instead of the content.
    fs::permissions(file_, fs::perms(0600));
    EXPECT_EQ(lumo::LumoAPI::token(), std::nullopt);
}

// Reading refuses a folder with mode 0755, while writing tightens the user's own folder to 0700
// and goes on.
TEST_F(FileSession, AnOpenFolderOfOursIsClosedBeforeWriting) {
    fs::create_directories(folder_);
    fs::permissions(folder_, fs::perms(0755));
    lumo::LumoAPI::remember(kFirst);
    EXPECT_EQ(mode(folder_), 0700u);
    EXPECT_EQ(lumo::LumoAPI::token(), kFirst);
}

TEST_F(FileSession, HomeConfigFolderIsUsedWithoutXdgConfigHome) {
    ::unsetenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    ASSERT_NE(home, nullptr);
    lumo::LumoAPI::remember(kFirst);
    fs::path file = fs::path(home) / ".config/orvik-lumo/session";
    EXPECT_EQ(contents(file), kFirst);
    EXPECT_EQ(mode(file), 0600u);
    // TearDown clears only the folder below XDG_CONFIG_HOME, so the file under HOME is removed
    // here, which also shows that forget follows the same fallback path.
    lumo::LumoAPI::forget();
    EXPECT_FALSE(fs::exists(file));
}

TEST_F(FileSession, UnwritableLocationFailsAndLeavesNoSession) {
    lumo::LumoAPI::remember(kFirst);
    // A configuration folder below a plain file can never be made.
    fs::path blocker = config_ / "blocker";
    { std::ofstream(blocker) << "x"; }
    ::setenv("XDG_CONFIG_HOME", (blocker / "config").c_str(), 1);
    // A try block instead of EXPECT_THROW, because the message shown to the user is checked as
    // well.
    try {
        lumo::LumoAPI::remember(kSecond);
        FAIL() << "stored below a plain file";
    } catch (const lumo::Failure& failure) {
        EXPECT_STREQ(failure.what(), "无法保存会话，请检查钥匙串权限。");
    }
    // The variable still points below the blocker, so this read looks there and not at the first
    // token's folder.
    EXPECT_EQ(lumo::LumoAPI::token(), std::nullopt);
    fs::remove(blocker);
}

}  // namespace
