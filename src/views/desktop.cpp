#include "views/desktop.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QUuid>

namespace lumo {

QString localFilePath(const QString& location) {
    if (location.isEmpty())
        return {};
    // A plain path: absolute, or relative to the working folder.
    if (location.startsWith('/') || !location.contains(':'))
        return QFileInfo(location).absoluteFilePath();
    const QUrl url(location, QUrl::StrictMode);
    if (url.isValid() && url.isLocalFile() && (url.host().isEmpty() || url.host() == "localhost"))
        return QFileInfo(url.toLocalFile()).absoluteFilePath();
    return {};
}

QString Desktop::localPath(const QVariant& url) const {
    if (url.canConvert<QUrl>() && url.metaType().id() == QMetaType::QUrl) {
        const QUrl u = url.toUrl();
        if (!u.isLocalFile() || !(u.host().isEmpty() || u.host() == "localhost"))
            return {};
        return QFileInfo(u.toLocalFile()).absoluteFilePath();
    }
    return localFilePath(url.toString());
}

bool Desktop::reveal(const QString& path) const {
    if (path.isEmpty())
        return false;
    const QString uri = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
            "org.freedesktop.FileManager1", "ShowItems");
        call << QStringList{uri} << QUuid::createUuid().toString(QUuid::WithoutBraces);
        const QDBusMessage answer = bus.call(call, QDBus::Block, 3000);
        if (answer.type() == QDBusMessage::ReplyMessage)
            return true;
    }
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}

}  // namespace lumo
