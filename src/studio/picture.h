#pragma once
// The engine's pictures as QImages (for the views).

#include <QImage>
#include <QString>
#include <exception>

#include "media/image.h"
#include "studio/messages.h"  // errorText, for the Studio's parts

namespace lumo {

// A deep copy of an RGBA8 or Gray8 picture as a QImage; a null QImage for an empty one.
QImage toQImage(const media::Image& image);

}  // namespace lumo
