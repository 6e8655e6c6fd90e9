// What the window is told when something goes wrong, and what happens to files handed in from
// outside: the cause of an unreadable file in our own words, no English system text, and files
// handed over that are added whatever is on show.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "harness.h"
#include "records/errors.h"
#include "studio/messages.h"
#include "support/fixtures.h"

namespace lumo {
namespace {

using namespace studio_test;

// No letter of the Latin alphabet outside the file's name.
bool noEnglish(const QString& text, const QString& name) {
    QString rest = text;
    rest.remove(name);
    for (const QChar c : rest)
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return false;
    return true;
}

TEST(Messages, SystemDescriptionsAreSaidInOurWords) {
    const struct {
        std::exception_ptr error;
        const char* text;
    } cases[] = {
        {std::make_exception_ptr(LibraryError(std::strerror(ENOSPC), "无法写入目标文件")),
         "无法写入目标文件：磁盘空间不足"},
        {std::make_exception_ptr(LibraryError(std::strerror(EROFS), "无法写入目标文件")),
         "无法写入目标文件：磁盘是只读的"},
        {std::make_exception_ptr(LibraryError(std::strerror(EACCES), "无法写入目标文件")),
         "无法写入目标文件：没有访问权限"},
        {std::make_exception_ptr(
             LibraryError("Invalid data found when processing input", "无法读取视频画面")),
         "无法读取视频画面：文件数据无效，无法解析"},
        // An English text we do not know is left out, never shown.
        {std::make_exception_ptr(LibraryError("frobnication failed at step 3", "无法读取图片")),
         "无法读取图片。"},
        {std::make_exception_ptr(LibraryError("something odd")), "无法完成操作。"},
        {std::make_exception_ptr(std::runtime_error("basic_string::_M_create")), "无法完成操作。"},
        // Our own words pass as they are.
        {std::make_exception_ptr(LibraryError("服务器没有回应", "无法登录")), "无法登录：服务器没有回应"},
        {std::make_exception_ptr(Failure("请不要覆盖原素材")), "请不要覆盖原素材"},
        {std::make_exception_ptr(Cancelled()), ""},
    };
    for (const auto& c : cases) {
        try {
            std::rethrow_exception(c.error);
        } catch (const std::exception& error) {
            EXPECT_EQ(errorText(error).toStdString(), c.text);
        }
    }
}

TEST(Messages, AFileThatCannotBeReadSaysWhy) {
    const std::string dir = folder() + "/causes";
    std::filesystem::create_directories(dir + "/片段.mp4");
    const std::string locked = dir + "/锁住.mp4";
    testing::writeFile(locked, std::string("x"));
    ::chmod(locked.c_str(), 0);
    const struct {
        std::string path;
        const char* cause;
    } cases[] = {
        {dir + "/山路.mp4", "文件不存在"},
        {dir + "/没有/山路.mp4", "文件不存在"},
        {dir + "/片段.mp4", "这是一个文件夹"},
        {video("readable.mp4", 1).toStdString(), ""},
    };
    for (const auto& c : cases) EXPECT_EQ(fileCause(c.path).toStdString(), c.cause) << c.path;
    // Root reads every file: the refusal is seen only by a user.
    if (::geteuid() != 0) EXPECT_EQ(fileCause(locked).toStdString(), "没有读取权限");

    Failure failure("无法读取视频轨");
    failure.locate(dir + "/山路.mp4");
    EXPECT_EQ(errorText(failure).toStdString(), "山路.mp4：无法读取视频轨（文件不存在）");
    LibraryError library(std::strerror(EISDIR), "无法读取图片");
    library.locate(dir + "/片段.mp4");
    EXPECT_EQ(errorText(library).toStdString(), "片段.mp4：无法读取图片（这是一个文件夹）");
}

TEST(Messages, AnAddOfFilesThatCannotBeReadSaysWhyInChinese) {
    Bench bench;
    const std::string dir = folder() + "/adds";
    std::filesystem::create_directories(dir + "/文件夹.mov");
    struct Case {
        QString path;
        QString shown;  // the name as the sentence gives it
        const char* cause;
    };
    for (const Case& c : {Case{QString::fromStdString(dir + "/山路.mp4"), "山路.mp4", "（文件不存在）"},
                          Case{QString::fromStdString(dir + "/海.jpg"), "海.jpg", "（文件不存在）"},
                          Case{QString::fromStdString(dir + "/文件夹.mov"), "文件夹.mov",
                               "（这是一个文件夹）"}}) {
        SCOPED_TRACE(c.shown.toStdString());
        bench.studio->setError({});
        bench.addAndWait({c.path});
        const QString error = bench.studio->error();
        EXPECT_TRUE(error.startsWith(c.shown + "：")) << error.toStdString();
        EXPECT_TRUE(error.endsWith(QString::fromUtf8(c.cause))) << error.toStdString();
        EXPECT_TRUE(noEnglish(error, c.shown)) << error.toStdString();
        EXPECT_TRUE(bench.studio->files().isEmpty());
    }
    // A missing video reads as the sentence of a video that cannot be read, with why.
    bench.studio->setError({});
    bench.addAndWait({QString::fromStdString(dir + "/山路.mp4")});
    EXPECT_EQ(bench.studio->error().toStdString(), "山路.mp4：无法读取视频轨（文件不存在）");
}

TEST(HandedOver, FilesFromOutsideAreAddedWithAVersionOnShowAndAfterAMake) {
    Bench bench;
    Studio& s = *bench.studio;
    const QString a = video("handed-a.mp4", 16), b = photo("handed-b.png"),
                  c = photo("handed-c.png");
    bench.addAndWait({a});
    bench.makeAndWait("cut");
    ASSERT_EQ(s.versions().size(), 1) << s.error().toStdString();
    ASSERT_EQ(s.active(), 0);

    // A drop on a version keeps the rule of the window; a hand-over switches to the sources.
    s.add({b});
    EXPECT_EQ(s.error(), "请先切换到素材，再添加文件。");
    s.setError({});
    s.open({b});
    ASSERT_TRUE(bench.idle());
    EXPECT_EQ(s.active(), -1);
    EXPECT_EQ(s.files(), QStringList({a, b}));
    EXPECT_TRUE(s.error().isEmpty()) << s.error().toStdString();

    // During a make: queued, then added once the make has shown its version.
    s.make("cut");
    ASSERT_FALSE(s.jobs()->busy().isEmpty());
    s.open({c});
    EXPECT_EQ(s.jobs()->queued(), QStringList({c}));
    ASSERT_TRUE(bench.idle());
    EXPECT_EQ(s.versions().size(), 2);
    EXPECT_TRUE(s.error().isEmpty()) << s.error().toStdString();
    EXPECT_EQ(s.files(), QStringList({a, b, c}));
    EXPECT_EQ(s.active(), -1) << "the sources are on show, with the new file";
    EXPECT_TRUE(s.jobs()->queued().isEmpty());
}

}  // namespace
}  // namespace lumo
