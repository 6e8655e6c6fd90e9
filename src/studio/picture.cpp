#include "studio/picture.h"

#include <cstring>

#include "records/errors.h"
#include "studio/messages.h"

namespace lumo {

QImage toQImage(const media::Image& image) {
    if (image.empty()) return {};
    QImage::Format format;
    int bytesPerPixel;
    switch (image.format()) {
        case media::PixelFormat::RGBA8:
            format = QImage::Format_RGBA8888;
            bytesPerPixel = 4;
            break;
        case media::PixelFormat::Gray8:
            format = QImage::Format_Grayscale8;
            bytesPerPixel = 1;
            break;
        default:
            throw LibraryError("picture layout not drawable");
    }
    QImage picture(image.width(), image.height(), format);
    if (picture.isNull()) throw LibraryError("out of memory for a picture");
    const size_t rowBytes = static_cast<size_t>(image.width()) * bytesPerPixel;
    for (int y = 0; y < image.height(); ++y) {
        std::memcpy(picture.scanLine(y), image.row(y), rowBytes);
    }
    return picture;
}

}  // namespace lumo
