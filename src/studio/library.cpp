#include "studio/library.h"

#include <QFile>
#include <QFileInfo>

namespace lumo {

QStringList Library::files() const {
    QStringList files;
    files.reserve(items.size());
    for (const Item& item : items) files.append(item.path);
    return files;
}

QList<QImage> Library::previews() const {
    QList<QImage> previews;
    previews.reserve(items.size());
    for (const Item& item : items) previews.append(item.preview);
    return previews;
}

std::optional<Info> Library::facts(const QString& path) const {
    for (const Item& item : items) {
        if (item.path == path) return item.info;
    }
    return std::nullopt;
}

QStringList Library::merged(const QStringList& paths) const {
    QStringList merged = files();
    for (const QString& path : paths) {
        if (!merged.contains(path)) merged.append(path);
    }
    return merged;
}

std::string nativePath(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

QString fromNative(const std::string& path) {
    return QFile::decodeName(QByteArray::fromStdString(path));
}

QString shownName(const QString& path) {
    return QString::fromUtf8(QFile::encodeName(path));
}

}  // namespace lumo
