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

// A path as the engine opens it: the file name's own bytes (QFile::encodeName), so that a name
// that is not UTF-8 reaches the file system unchanged.
std::string nativePath(const QString& path);
// A path the engine reports, as the Studio keeps it (QFile::decodeName, the inverse of nativePath).
QString fromNative(const std::string& path);

// The name a user sees for `path`: the bytes of a name that is not UTF-8 shown with replacement
// characters (U+FFFD), never the escapes a round-trip needs.
QString shownName(const QString& path);

}  // namespace lumo
