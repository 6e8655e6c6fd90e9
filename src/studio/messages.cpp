#include "studio/messages.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <utility>

#include "records/errors.h"
#include "studio/sentences.h"

namespace lumo {

namespace {

struct Words {
    int number;
    const char* text;
};

// Our words for the error numbers a user can meet while importing, playing and exporting.
constexpr Words kErrnoWords[] = {
    {ENOENT, "找不到文件或文件夹"},
    {EACCES, "没有访问权限"},
    {EPERM, "系统不允许这个操作"},
    {EISDIR, "这是一个文件夹"},
    {ENOTDIR, "路径中有一段不是文件夹"},
    {ENOSPC, "磁盘空间不足"},
    {EDQUOT, "超出了磁盘配额"},
    {EROFS, "磁盘是只读的"},
    {EEXIST, "文件已存在"},
    {ENAMETOOLONG, "文件名太长"},
    {ELOOP, "符号链接太多，无法找到文件"},
    {EMFILE, "打开的文件太多"},
    {ENFILE, "系统打开的文件太多"},
    {ENOMEM, "内存不足"},
    {EIO, "读写磁盘时出错"},
    {EBUSY, "设备或文件正忙"},
    {ETXTBSY, "文件正被使用"},
    {EXDEV, "不能跨磁盘移动文件"},
    {EINVAL, "参数无效"},
    {EFBIG, "文件太大"},
    {ENXIO, "设备不存在"},
    {ENODEV, "设备不存在"},
    {EAGAIN, "资源暂时不可用"},
    {EINTR, "操作被中断"},
    {ETIMEDOUT, "连接超时"},
    {ECONNREFUSED, "连接被拒绝"},
    {ECONNRESET, "连接被重置"},
    {ENETUNREACH, "网络不可达"},
    {EHOSTUNREACH, "无法连接到主机"},
    {EPIPE, "连接已断开"},
    {ESTALE, "网络文件已失效"},
    {ENOTEMPTY, "文件夹不是空的"},
    {ESPIPE, "无法在文件中定位"},
    {EOVERFLOW, "文件太大，无法处理"},
    {ENOEXEC, "文件格式无效"},
    {EBADF, "文件已关闭"},
};

// FFmpeg's own texts (av_strerror of its AVERROR tags, libavutil/error.c).
constexpr std::pair<const char*, const char*> kLibraryWords[] = {
    {"Invalid data found when processing input", "文件数据无效，无法解析"},
    {"End of file", "文件意外结束"},
    {"Decoder not found", "不支持这种编码"},
    {"Encoder not found", "找不到所需的编码器"},
    {"Demuxer not found", "不支持这种文件格式"},
    {"Muxer not found", "不支持这种文件格式"},
    {"Option not found", "缺少所需的选项"},
    {"Protocol not found", "不支持这种位置"},
    {"Stream not found", "文件中没有所需的轨道"},
    {"Filter not found", "缺少所需的处理步骤"},
    {"Bitstream filter not found", "缺少所需的处理步骤"},
    {"Immediate exit requested", "操作已停止"},
    {"Internal bug, should not have happened", "程序内部错误"},
    {"Internal bug, should not have happened (bug)", "程序内部错误"},
    {"Buffer too small", "缓冲区太小"},
    {"Not yet implemented in FFmpeg, patches welcome", "不支持这种文件的写法"},
    {"Experimental feature", "不支持这种文件的写法"},
    {"Unknown error occurred", "未知错误"},
    {"Invalid argument", "参数无效"},
    {"out of memory", "内存不足"},
    {"Server returned 4XX Client Error, but not one of 40{0,1,3,4}", "服务器拒绝了请求"},
    {"Server returned 5XX Server Error reply", "服务器出错"},
};

bool hasNonAscii(const std::string& text) {
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return true;
    return false;
}

QString fileName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return QString::fromStdString(name.empty() ? path : name);
}

}  // namespace

QString errnoText(int number) {
    if (number == 0) return {};
    for (const Words& words : kErrnoWords)
        if (words.number == number) return QString::fromUtf8(words.text);
    return QString::fromUtf8(sentences::kSystemError).arg(number);
}

QString fileCause(const std::string& path) {
    if (path.empty()) return {};
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        const int number = errno;
        if (number == EACCES || number == EPERM)
            return QString::fromUtf8(sentences::kNoReadPermission);
        if (number == ENOENT || number == ENOTDIR) return QString::fromUtf8(sentences::kNoSuchFile);
        return errnoText(number);
    }
    struct stat status {};
    const bool folder = ::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode);
    ::close(fd);
    return folder ? QString::fromUtf8(sentences::kIsFolder) : QString();
}

std::optional<QString> chineseDescription(const std::string& description) {
    for (const auto& [english, chinese] : kLibraryWords)
        if (description == english) return QString::fromUtf8(chinese);
    for (const Words& words : kErrnoWords)
        if (description == std::strerror(words.number)) return QString::fromUtf8(words.text);
    return std::nullopt;
}

QString errorText(const std::exception& error, size_t inputs) {
    if (dynamic_cast<const Cancelled*>(&error)) return {};
    const std::string file = failedFile(error);
    const QString cause = fileCause(file);

    QString text;
    if (const auto* failure = dynamic_cast<const Failure*>(&error)) {
        text = QString::fromStdString(failure->errorDescription());
    } else if (dynamic_cast<const std::bad_alloc*>(&error)) {
        text = QString::fromStdString(failureText(error).value_or(std::string()));
    } else {
        const auto* library = dynamic_cast<const LibraryError*>(&error);
        const QString action = QString::fromStdString(
            library && !library->action().empty() ? library->action()
                                                  : std::string(sentences::kCannotComplete));
        const std::string description = error.what();
        if (!cause.isEmpty()) {
            text = action;  // the cause below says it better than any description
        } else if (const auto chinese = chineseDescription(description)) {
            text = action + QStringLiteral("：") + *chinese;
        } else if (hasNonAscii(description)) {
            // Already in our words (or a name of the user's): one line, as failureText has it.
            text = QString::fromStdString(failureText(error).value_or(std::string()));
        } else {
            text = action + QStringLiteral("。");  // an English text we do not know: left out
        }
    }
    if (!cause.isEmpty()) {
        while (text.endsWith(QStringLiteral("。"))) text.chop(1);
        return fileName(file) + QStringLiteral("：") + text + QStringLiteral("（") + cause +
               QStringLiteral("）");
    }
    if (inputs > 1 && !file.empty()) return fileName(file) + QStringLiteral("：") + text;
    return text;
}

}  // namespace lumo
