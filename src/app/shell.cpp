#include "app/shell.h"
#include "studio/workdir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QUrl>
#include <algorithm>

namespace lumo::shell {

QSize initialSize(std::optional<QSize> available) {
    const QSize wanted = available ? QSize(available->width() - 56, available->height() - 44)
                                   : QSize(1224, 756);
    return {std::min(wanted.width(), 1190), std::min(wanted.height(), 765)};
}

QStringList fontFolders() {
    QStringList folders;
    const QString fromEnvironment = qEnvironmentVariable("LUMO_FONT_DIR");
    if (!fromEnvironment.isEmpty())
        folders << fromEnvironment;
    folders << QCoreApplication::applicationDirPath() + "/../share/orvik-lumo/fonts";
#ifdef LUMO_BUILD_FONT_DIR
    folders << QStringLiteral(LUMO_BUILD_FONT_DIR);
#endif
    return folders;
}

namespace {

// The places each font may be found, in order: our own folders, then the system's copy.
QStringList candidates(const QString& name) {
    QStringList files;
    for (const QString& folder : fontFolders()) {
        for (const QString& extension : {".ttf", ".otf", ".ttc", ".woff"})
            files << folder + "/" + name + extension;
    }
    if (name == "NotoSansSC") {
        files << "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"
              << "/usr/share/fonts/truetype/noto/NotoSansCJK-Regular.ttc";
    }
    return files;
}

}  // namespace

QStringList registerFonts() {
    QStringList registered;
    for (const QString& name : {QStringLiteral("Chivo-Black"), QStringLiteral("NotoSansSC")}) {
        for (const QString& file : candidates(name)) {
            if (!QFileInfo(file).isFile())
                continue;
            if (QFontDatabase::addApplicationFont(file) >= 0) {
                registered << name;
                break;
            }
        }
    }
    return registered;
}

QStringList localFiles(const QStringList& arguments, const QString& workingFolder) {
    QStringList files;
    const QDir base(workingFolder);
    for (const QString& argument : arguments) {
        if (argument.isEmpty())
            continue;
        if (argument.startsWith('/')) {
            files << QDir::cleanPath(argument);
            continue;
        }
        // A URL has a scheme of letters before ":" ("file:", "https:" …); anything else is a
        // path relative to the working folder.
        const qsizetype colon = argument.indexOf(':');
        const bool looksLikeUrl =
            colon > 1 && std::all_of(argument.begin(), argument.begin() + colon, [](QChar c) {
                return c.isLetterOrNumber() || c == '+' || c == '-' || c == '.';
            }) && argument.at(0).isLetter();
        if (!looksLikeUrl) {
            files << QDir::cleanPath(base.absoluteFilePath(argument));
            continue;
        }
        const QUrl url(argument);
        if (url.isValid() && url.isLocalFile() &&
            (url.host().isEmpty() || url.host() == QLatin1String("localhost")))
            files << QDir::cleanPath(url.toLocalFile());
    }
    return files;
}

void removeCache(const QString& cache) {
    if (cache.isEmpty())
        return;
    removeWorkdir(cache);
}

}  // namespace lumo::shell
