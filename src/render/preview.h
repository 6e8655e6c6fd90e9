#pragma once
// The preview copy of an HDR video: what the window plays instead of an HLG or PQ source, so that
// the source looks in the preview as it will look in the movie.
//
// A player shows the stored picture of such a source as if it were SDR (dim and washed out: HLG's
// or PQ's signal read through the BT.709 curve, BT.2020 colours read as BT.709). The copy is the
// source's pictures on the 30 fps clock as the render's shot cursor shows them, each brought to
// the preview canvas in its own layout and then through the render's one colour conversion
// (media/colour.h, the PQ peaks measured on the whole pictures as the render measures them) and
// turned upright, with the source's own sound, written as an ordinary BT.709 H.264/AAC MP4
// through a hidden working file that is moved into place only when complete (a failure or a stop
// leaves nothing behind).
//
// The call blocks its thread for the whole copy (a 10 s 4K HLG clip: 14 s on a loaded machine,
// about what the ffmpeg command takes for the same); `progress(done, total)` is called every 15
// pictures; `stop` is checked at every picture and inside the decoding, and ends the copy with
// Cancelled.
//
// Thread-safety: no shared state; any thread.

#include <cstdint>
#include <stop_token>
#include <string>

#include "records/records.h"
#include "render/render.h"
#include "source/source.h"

namespace lumo {

// The largest picture of a preview copy: the preview area is never larger than a 720p picture
// shown at full size by much, and the copies of all the sources together (at most 180 s of
// video) then stay under about 100 MB in the working directory.
inline constexpr Size kPreviewCanvas{1280, 720};

// Whether the video at `path` is HDR (HLG or PQ, by its first picture's tags or its stream's):
// a source whose preview should be a copy. False for photos and for files that do not open.
bool hdrVideo(const std::string& path, std::stop_token stop = {});

// The size of the copy of a `width` × `height` upright picture: fitted inside kPreviewCanvas
// (turned to portrait for a portrait picture), never enlarged, even sides.
Size previewSize(int64_t width, int64_t height);

// Writes the preview copy of the video `source` to `destination` (which must not exist:
// "目标文件已存在"). Failures: those of Cursor, the writer and reading the sound.
void previewCopy(const Source& source, const std::string& destination,
                 const Progress& progress = {}, std::stop_token stop = {});

}  // namespace lumo
