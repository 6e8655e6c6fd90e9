#pragma once
// Desktop — what the views ask of the desktop: which dropped or handed-over locations are local
// files, and showing an exported file in the desktop's file manager.
//
// reveal() asks the file manager over D-Bus (org.freedesktop.FileManager1.ShowItems, the file
// selected); when no file manager answers it opens the containing folder instead.
//
// Thread-safety: main thread only (a QML singleton).

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace lumo {

// The local file path of a location handed to the app: a file: URL or a plain path (made
// absolute); "" for anything else (web links, other schemes, empty text).
QString localFilePath(const QString& location);

class Desktop : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

  public:
    explicit Desktop(QObject* parent = nullptr) : QObject(parent) {}

    // The local file path of a dropped URL, or "" when it is not a local file.
    Q_INVOKABLE QString localPath(const QVariant& url) const;
    // Shows `path` selected in the file manager (or opens its folder). Returns whether either
    // could be asked.
    Q_INVOKABLE bool reveal(const QString& path) const;
};

}  // namespace lumo
