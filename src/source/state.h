#pragma once
// The probed state shared by all copies of a Source (private to the source folder).

#include <optional>
#include <string>

#include "media/image.h"
#include "source/source.h"

namespace lumo {

struct Source::State {
    std::string path;
    Info info;
    std::optional<media::Image> photo;  // upright RGBA8, present exactly for photos
    int rotation = 0;                   // video display rotation, degrees clockwise
    bool mirrored = false;              // mirrored left to right after the rotation
    bool audio = false;
};

}  // namespace lumo
