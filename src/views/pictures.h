#pragma once
// PictureProvider — the Studio's pictures for QML: "image://lumo/ID?REVISION" with the ids of
// studio/pictures.h (previews, version thumbnails, the strip, the photo on show).
//
// Thread-safety: requestImage() runs on QML's image reader threads; Pictures guards its table.

#include <QQuickImageProvider>
#include <memory>

#include "studio/pictures.h"

namespace lumo {

class PictureProvider : public QQuickImageProvider {
  public:
    explicit PictureProvider(std::shared_ptr<const Pictures> pictures);
    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;

  private:
    std::shared_ptr<const Pictures> pictures_;
};

}  // namespace lumo
