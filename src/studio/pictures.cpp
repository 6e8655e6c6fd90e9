#include "studio/pictures.h"

#include <QStringList>

namespace lumo {

namespace {

// A whole decimal index, or -1.
int indexOf(const QString& text) {
    bool ok = false;
    const int index = text.toInt(&ok);
    return ok && index >= 0 ? index : -1;
}

QImage at(const QList<QImage>& pictures, int index) {
    return index >= 0 && index < pictures.size() ? pictures[index] : QImage();
}

}  // namespace

QImage Pictures::image(const QString& id) const {
    const QString path = id.section(QLatin1Char('?'), 0, 0);
    const QStringList parts = path.split(QLatin1Char('/'));
    std::lock_guard lock(mutex_);
    if (parts.size() == 1 && parts[0] == QLatin1String("photo")) return photo_;
    if (parts.size() == 2 && parts[0] == QLatin1String("picture")) {
        bool ok = false;
        const qint64 key = parts[1].toLongLong(&ok);
        return ok ? byKey_.value(key) : QImage();
    }
    if (parts.size() == 2 && parts[0] == QLatin1String("preview")) {
        return at(previews_, indexOf(parts[1]));
    }
    if (parts.size() == 2 && parts[0] == QLatin1String("thumb")) {
        if (active_ >= 0 && active_ < versions_.size()) return at(versions_[active_], indexOf(parts[1]));
        return at(previews_, indexOf(parts[1]));
    }
    if (parts.size() == 3 && parts[0] == QLatin1String("version")) {
        const int version = indexOf(parts[1]);
        if (version < 0 || version >= versions_.size()) return {};
        return at(versions_[version], indexOf(parts[2]));
    }
    return {};
}

void Pictures::set(QList<QImage> previews, QList<QList<QImage>> versions, int active, QImage photo) {
    std::lock_guard lock(mutex_);
    previews_ = std::move(previews);
    versions_ = std::move(versions);
    active_ = active;
    photo_ = std::move(photo);
    byKey_.clear();
    const auto keep = [this](const QImage& picture) {
        if (!picture.isNull()) byKey_.insert(picture.cacheKey(), picture);
    };
    for (const QImage& picture : previews_) keep(picture);
    for (const QList<QImage>& thumbs : versions_) {
        for (const QImage& picture : thumbs) keep(picture);
    }
    keep(photo_);
}

QString Pictures::idOf(const QImage& picture) {
    return picture.isNull() ? QString() : QString::number(picture.cacheKey());
}

}  // namespace lumo
