#pragma once
// Reading photo files (JPEG, PNG, HEIC) as upright RGBA8 sRGB pictures.
//
// Colours: an embedded ICC profile (JPEG APP2, PNG iCCP, HEIC colr) or HEIC's nclx primaries are
// converted to sRGB (media/colour.h); 16-bit PNGs are read as the sRGB values they store; CMYK and
// YCCK JPEGs are converted to RGB.
// JPEG gets its EXIF orientation applied; HEIC its own rotation and mirroring (libheif applies
// them while decoding); PNG is taken as stored. Every decoder checks the declared size against
// kMaxImagePixels / kMaxImageSide before it allocates pixel memory.
// Thread-safety: no shared state.

#include <optional>
#include <string>

#include "media/image.h"

namespace lumo::media {

enum class PhotoKind { Jpeg, Png, Heic };

struct Photo {
    std::optional<Image> image;  // upright RGBA8, absent when the file does not decode
    bool tooLarge = false;       // the file declares a picture above the limits
};

// Decodes the file at `path` as `kind`. Never throws for a bad or unreadable file (the result is
// then empty); only memory exhaustion escapes.
Photo readPhoto(const std::string& path, PhotoKind kind);

}  // namespace lumo::media
