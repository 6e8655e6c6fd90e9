#pragma once
// Desktop — what the window asks of the desktop: showing an exported file in the desktop's file
// manager.
//
// reveal() asks the file manager over D-Bus (org.freedesktop.FileManager1.ShowItems, the file
// selected) without waiting for it: the answer arrives later on the main thread. When no file
// manager answers (an error, or no answer within `timeoutMs`), the containing folder is opened
// instead. The window never blocks on either.
//
// Thread-safety: main thread only (a QML singleton).

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace lumo::shell {

class Desktop : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

  public:
    explicit Desktop(QObject* parent = nullptr) : QObject(parent) {}

    // Starts showing `path` selected in the file manager (or its folder opened). Returns false
    // only when there is nothing to show (an empty path).
    Q_INVOKABLE bool reveal(const QString& path);

    // How long the file manager has to answer before the folder is opened instead.
    int timeoutMs = 3000;

  signals:
    // How a reveal ended: "fileManager" (it answered), "folder" (the folder was opened
    // instead) or "failed" (neither could be asked).
    void revealed(const QString& path, const QString& how);
};

}  // namespace lumo::shell
