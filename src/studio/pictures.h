#pragma once
// Pictures — the one way the application draws the Studio's pictures.
//
// The Studio keeps its Pictures up to date on the main thread whenever its previews, versions or
// photo change. The app wraps image() in a QQuickImageProvider (type Image) and builds its URLs
// from the ids below:
//
//   "preview/I"     the preview of file I
//   "version/V/I"   thumbnail I of version V (index into versions, from 0)
//   "thumb/I"       item I of the strip `thumbs` (previews in the sources view, the active
//                   version's thumbnails otherwise)
//   "photo"         the photo on show instead of the player
//   "picture/K"     the picture whose id is K (idOf): the ids the Studio's `strip` rows and its
//                   `photoPicture` carry. An id names one picture for as long as the picture
//                   lives, so these URLs need no revision; QML shows the strip and the photo
//                   through them.
//
// Anything after a "?" in an id is ignored.
//
// Thread-safety: image() may be called from any thread (QML's image reader threads); the
// setters are called by the Studio on the main thread. A mutex guards the table.

#include <QHash>
#include <QImage>
#include <QList>
#include <QString>
#include <mutex>

namespace lumo {

class Pictures {
  public:
    // The picture for `id`, or a null QImage when there is none.
    QImage image(const QString& id) const;

    // Called by the Studio.
    void set(QList<QImage> previews, QList<QList<QImage>> versions, int active, QImage photo);

    // The id of a picture ("" for a null one): the same for copies of one QImage, different for
    // any other picture made in this process (QImage::cacheKey).
    static QString idOf(const QImage& picture);

  private:
    mutable std::mutex mutex_;
    QList<QImage> previews_;
    QList<QList<QImage>> versions_;
    int active_ = -1;
    QImage photo_;
    QHash<qint64, QImage> byKey_;
};

}  // namespace lumo
