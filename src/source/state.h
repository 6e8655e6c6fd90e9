#pragma once
// The probed state shared by all copies of a Source (private to the source folder).

#include <optional>
#include <string>

#include "media/image.h"
#include "media/photo.h"
#include "source/source.h"

namespace lumo {

struct Source::State {
    std::string path;
    Info info;
    // Present exactly for photos: how the file decodes. The picture itself is decoded afresh on
    // each use and let go afterwards, so a reel of many large photos does not keep them all
    // decoded for its whole life.
    std::optional<media::PhotoKind> photo;
    int rotation = 0;                   // video display rotation, degrees clockwise
    bool mirrored = false;              // mirrored left to right after the rotation
    bool audio = false;
};

}  // namespace lumo
