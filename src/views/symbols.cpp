#include "views/symbols.h"

#include <QColor>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QPainter>
#include <QStandardPaths>
#include <QSvgRenderer>

namespace lumo {

namespace {

// Each symbol of the window and the Adwaita symbolic icon that means the same.
const QHash<QString, QString>& themeNames() {
    static const QHash<QString, QString> names = {
        {"internaldrive", "drive-harddisk-symbolic"},
        {"plus", "list-add-symbolic"},
        {"plus.square", "document-new-symbolic"},
        {"square.and.arrow.up", "document-send-symbolic"},
        {"play.fill", "media-playback-start-symbolic"},
        {"pause.fill", "media-playback-pause-symbolic"},
        {"speaker.slash", "audio-volume-muted-symbolic"},
        {"speaker.wave.2", "audio-volume-high-symbolic"},
        {"arrow.up.left.and.arrow.down.right", "view-fullscreen-symbolic"},
        {"arrow.down.right.and.arrow.up.left", "view-restore-symbolic"},
        {"trash", "user-trash-symbolic"},
        {"photo.stack", "folder-pictures-symbolic"},
        {"wand.and.stars", "edit-cut-symbolic"},  // the cut: never the assistant's star
        {"arrow.triangle.2.circlepath", "view-refresh-symbolic"},
        {"sparkles", "starred-symbolic"},
        {"music.note", "audio-x-generic-symbolic"},
        {"chevron.down", "pan-down-symbolic"},
        {"xmark", "window-close-symbolic"},
        {"window.close", "window-close-symbolic"},
        {"window.minimize", "window-minimize-symbolic"},
        {"window.maximize", "window-maximize-symbolic"},
        {"window.restore", "window-restore-symbolic"},
    };
    return names;
}

QStringList themeRoots() {
    QStringList roots;
    for (const QString& data : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
        roots << data + "/icons/Adwaita";
    roots << "/usr/share/icons/Adwaita";
    roots.removeDuplicates();
    return roots;
}

}  // namespace

QString symbolFile(const QString& name) {
    const auto found = themeNames().find(name);
    if (found == themeNames().end())
        return {};
    static const QStringList folders = {"actions", "status", "devices", "places", "ui",
                                        "mimetypes", "emblems", "apps", "categories", "legacy"};
    for (const QString& root : themeRoots()) {
        for (const QString& folder : folders) {
            for (const QString& kind : {QStringLiteral("scalable"), QStringLiteral("symbolic")}) {
                const QString file = root + "/" + kind + "/" + folder + "/" + *found + ".svg";
                if (QFileInfo::exists(file))
                    return file;
            }
        }
    }
    return {};
}

SymbolProvider::SymbolProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}

QImage SymbolProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize) {
    const qsizetype slash = id.indexOf('/');
    const QString colourText = slash < 0 ? QString() : id.left(slash);
    const QString name = slash < 0 ? id : id.mid(slash + 1);
    QColor colour(QStringLiteral("#") + colourText);
    if (!colour.isValid())
        colour = Qt::white;

    const QSize side = requestedSize.isValid() && !requestedSize.isEmpty() ? requestedSize
                                                                           : QSize(32, 32);
    QImage image(side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    const QString file = symbolFile(name);
    if (!file.isEmpty()) {
        QSvgRenderer svg(file);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // Keep the icon's own proportions, centred.
        QSizeF natural = svg.defaultSize().isEmpty() ? QSizeF(16, 16) : QSizeF(svg.defaultSize());
        natural.scale(side, Qt::KeepAspectRatio);
        const QRectF target((side.width() - natural.width()) / 2,
                            (side.height() - natural.height()) / 2, natural.width(),
                            natural.height());
        svg.render(&painter, target);
        // One colour: keep the icon's coverage, paint it in `colour`.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), colour);
    }
    if (size)
        *size = image.size();
    return image;
}

}  // namespace lumo
