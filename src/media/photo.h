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
    // The upright size the file declares (also when `image` is a reduced picture); 0 when its
    // header does not read.
    int width = 0;
    int height = 0;
};

// Decodes the file at `path` as `kind`. Never throws for a bad or unreadable file (the result is
// then empty); only memory exhaustion escapes.
//
// With `leastWidth` and `leastHeight` (upright pixels), the picture may be a reduced one that is
// at least that size: a JPEG decoded at ½, ¼ or ⅛ of its sides, a HEIC's stored thumbnail when it
// is large enough and of the same shape. PNG is always decoded whole.
Photo readPhoto(const std::string& path, PhotoKind kind, int leastWidth = 0, int leastHeight = 0);

// The file's header only, nothing decoded: the upright size (`image` stays empty) and whether it
// is above the limits. A header that does not read leaves the size 0.
Photo probePhoto(const std::string& path, PhotoKind kind);

}  // namespace lumo::media
