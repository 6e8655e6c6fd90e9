#pragma once
// Library — the Studio's imported files: each file's path, its preview picture and the facts
// probed when it was imported (so that showing a file never opens it again to learn its length or
// whether it is a photo). Files keep their place once imported; a value, replaced as a whole by
// the Studio.
//
// Thread-safety: a value; a const Library may be read from any thread.

#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

#include "records/records.h"

namespace lumo {

struct Library {
    struct Item {
        QString path;
        QImage preview;
        Info info;
    };
    QList<Item> items;

    qsizetype size() const { return items.size(); }
    bool empty() const { return items.isEmpty(); }
    QStringList files() const;
    QList<QImage> previews() const;
    // The facts of the file at `path`, when it is imported.
    std::optional<Info> facts(const QString& path) const;
    // `paths` appended to these files in order, leaving out files already imported and repeats.
    QStringList merged(const QStringList& paths) const;
};

// Paths whose bytes are not UTF-8. A file name on Linux is bytes; Qt's own conversions
// (QFile::decodeName, QUrl::toLocalFile) turn bytes that are not UTF-8 into U+FFFD and cannot give
// them back, so such a file could never be opened again. The Studio keeps every path as a QString
// that carries the bytes exactly: valid UTF-8 as its characters, each other byte B as the lone
// surrogate U+DC00 + B (the "surrogate escape" convention). Names are shown through shownName.
//
// The path's bytes, as the engine opens it.
std::string nativePath(const QString& path);
// A path's bytes as the Studio keeps them (the inverse of nativePath: nativePath(fromNative(b))
// == b for any bytes b).
QString fromNative(const std::string& path);
QString fromNative(const QByteArray& path);
// The local file a URL names, byte for byte (percent-escapes decoded as bytes, not as UTF-8);
// "" when the URL is no local file.
QString fromUrl(const QUrl& url);
// A file URL for a kept path, byte for byte (for the player).
QUrl toUrl(const QString& path);

// The text a user sees for a kept path: bytes that are not UTF-8 shown as U+FFFD, one each.
QString shownName(const QString& path);

}  // namespace lumo
