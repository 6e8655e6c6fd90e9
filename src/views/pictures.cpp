#include "views/pictures.h"

namespace lumo {

PictureProvider::PictureProvider(std::shared_ptr<const Pictures> pictures)
    : QQuickImageProvider(QQuickImageProvider::Image), pictures_(std::move(pictures)) {}

QImage PictureProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize) {
    QImage image = pictures_ ? pictures_->image(id.section('?', 0, 0)) : QImage();
    if (image.isNull()) {
        // Nothing to show (yet): a transparent pixel rather than an error in the log.
        image = QImage(1, 1, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
    } else if (requestedSize.isValid() && !requestedSize.isEmpty()) {
        image = image.scaled(requestedSize, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    }
    if (size)
        *size = image.size();
    return image;
}

}  // namespace lumo
