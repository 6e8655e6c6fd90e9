#include "views/locations.h"

#include <QFileInfo>
#include <QUrl>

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

QString Locations::localPath(const QVariant& url) const {
    if (url.metaType().id() == QMetaType::QUrl) {
        const QUrl u = url.toUrl();
        if (!u.isLocalFile() || !(u.host().isEmpty() || u.host() == "localhost"))
            return {};
        return QFileInfo(u.toLocalFile()).absoluteFilePath();
    }
    return localFilePath(url.toString());
}

}  // namespace lumo
