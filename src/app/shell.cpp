#include "app/shell.h"

#include "studio/workdir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QPalette>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QTranslator>
#include <QUrl>
#include <algorithm>
#include <clocale>
#include <utility>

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
    return folders;
}

namespace {

// The places each font may be found, in order: our own folders, then the system's copy.
QStringList candidates(const QString& name) {
    QStringList files;
    for (const QString& folder : fontFolders()) {
        for (const char* extension : {".ttf", ".otf", ".ttc", ".woff"})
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

QString choosePlatformTheme() {
    if (qEnvironmentVariableIsSet("QT_QPA_PLATFORMTHEME"))
        return qEnvironmentVariable("QT_QPA_PLATFORMTHEME");
    qputenv("QT_QPA_PLATFORMTHEME", "xdgdesktopportal");
    return QStringLiteral("xdgdesktopportal");
}

ChineseFormats::ChineseFormats() {
    if (!qEnvironmentVariableIsEmpty("LC_ALL"))
        return;
    previousTime_ = qgetenv("LC_TIME");
    previousMessages_ = qgetenv("LC_MESSAGES");
    qputenv("LC_TIME", "zh_CN.UTF-8");
    qputenv("LC_MESSAGES", "zh_CN.UTF-8");
    set_ = true;
}

void ChineseFormats::restore() {
    if (!set_)
        return;
    for (const auto& [name, previous] : {std::pair{"LC_TIME", &previousTime_},
                                         std::pair{"LC_MESSAGES", &previousMessages_}}) {
        if (previous->isEmpty())
            qunsetenv(name);
        else
            qputenv(name, *previous);
    }
    std::setlocale(LC_ALL, "");
    set_ = false;
}

QStringList installChineseTexts() {
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::SimplifiedChineseScript, QLocale::China));
    QStringList loaded;
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    for (const char* catalogue : {"qtbase_zh_CN", "qtdeclarative_zh_CN", "qtmultimedia_zh_CN"}) {
        // Owned by the application: translators live as long as it does.
        auto* translator = new QTranslator(QCoreApplication::instance());
        if (translator->load(QString::fromLatin1(catalogue), folder) &&
            QCoreApplication::installTranslator(translator))
            loaded << QString::fromLatin1(catalogue);
        else
            delete translator;
    }
    return loaded;
}

namespace {

// Fusion with plain dialog buttons: desktop themes (KDE's, the portal's) ask for the style's
// tick and cross icons on "保存", "是(Y)" and "否(N)", which look out of place in our dark panels.
// Set on the application, it reaches the dialogs Qt's file panel makes for itself (the replace
// question), which no code of ours sees.
class PlainButtonsStyle final : public QProxyStyle {
  public:
    PlainButtonsStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returned) const override {
        if (hint == SH_DialogButtonBox_ButtonsHaveIcons)
            return 0;
        return QProxyStyle::styleHint(hint, option, widget, returned);
    }
};

}  // namespace

void useDarkWidgets() {
    QApplication::setStyle(new PlainButtonsStyle);
    QPalette palette;
    const QColor window(0x1c, 0x1c, 0x1c), base(0x14, 0x14, 0x14), text(0xff, 0xff, 0xff);
    const QColor yellow(0xe6, 0xe3, 0x9a), ink(0x0b, 0x0b, 0x0b), muted(0xa6, 0xa6, 0xa6);
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::AlternateBase, window);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, QColor(0x2a, 0x2a, 0x2a));
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::BrightText, text);
    palette.setColor(QPalette::Highlight, yellow);
    palette.setColor(QPalette::HighlightedText, ink);
    palette.setColor(QPalette::Light, QColor(0x3a, 0x3a, 0x3a));
    palette.setColor(QPalette::Midlight, QColor(0x30, 0x30, 0x30));
    palette.setColor(QPalette::Mid, QColor(0x26, 0x26, 0x26));
    palette.setColor(QPalette::Dark, QColor(0x11, 0x11, 0x11));
    palette.setColor(QPalette::Shadow, QColor(0, 0, 0));
    palette.setColor(QPalette::PlaceholderText, muted);
    palette.setColor(QPalette::ToolTipBase, window);
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::Link, yellow);
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, QColor(0x6e, 0x6e, 0x6e));
    QApplication::setPalette(palette);
}

}  // namespace lumo::shell
