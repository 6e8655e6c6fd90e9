#pragma once
// The engine's pictures as QImages (for the views).

#include <QImage>
#include <QString>
#include <exception>

#include "media/image.h"

namespace lumo {

// The text the user is shown for a caught error (see failureText); "" for Cancelled.
QString errorText(const std::exception& error);

// A deep copy of an RGBA8 or Gray8 picture as a QImage; a null QImage for an empty one.
QImage toQImage(const media::Image& image);

}  // namespace lumo
