#include "app/desktop.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>
#include <QUuid>

namespace lumo::shell {

bool Desktop::reveal(const QString& path) {
    if (path.isEmpty())
        return false;
    const QFileInfo file(path);
    const QString absolute = file.absoluteFilePath();
    const auto openFolder = [this, absolute] {
        const bool opened =
            QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(absolute).absolutePath()));
        emit revealed(absolute, opened ? QStringLiteral("folder") : QStringLiteral("failed"));
    };
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        openFolder();
        return true;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
        "org.freedesktop.FileManager1", "ShowItems");
    call << QStringList{QUrl::fromLocalFile(absolute).toString()}
         << QUuid::createUuid().toString(QUuid::WithoutBraces);
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, timeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, watcher, absolute, openFolder] {
                watcher->deleteLater();
                if (watcher->isError())
                    openFolder();
                else
                    emit revealed(absolute, QStringLiteral("fileManager"));
            });
    return true;
}

}  // namespace lumo::shell
