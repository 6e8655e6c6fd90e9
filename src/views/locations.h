#pragma once
// Locations — which dropped locations are local files, for the file drop (MediaDrop.qml).
//
// Thread-safety: main thread only (a QML singleton); localFilePath() is a plain function.

#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace lumo {

// The local file path of a location handed to the app: a file: URL or a plain path (made
// absolute); "" for anything else (web links, other schemes, empty text).
QString localFilePath(const QString& location);

class Locations : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

  public:
    explicit Locations(QObject* parent = nullptr) : QObject(parent) {}

    // The local file path of a dropped URL, or "" when it is not a local file.
    Q_INVOKABLE QString localPath(const QVariant& url) const;
};

}  // namespace lumo
