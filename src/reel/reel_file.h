#pragma once
// Reel files — an indexed reel kept on disk, so that cuts and replacements can be made again
// without opening or analysing any media.
//
// The file is one JSON object:
//   {"files": [path, …],                                   optional: the indexed media files
//    "sources": [{"info": Info, "points": [Observation, …]}, …]}
// Source i of "sources" has the key "i" ("0", "1", …) and comes i-th in the reel's order. An
// Info or Observation object has exactly the record's field names as keys. A source without
// "points" has not been analysed and gets no points entry.
//
// Reading is strict: a missing key, a null or a value of the wrong kind fails the whole read with
// a Failure naming the place ("reel.sources[2].info" …); keys the format does not know are
// ignored. Values are checked too, so that a cut or a replacement from the file is one a render
// can accept: each Info as opening its file as a Source would have found it (1 … 32768 pixels a
// side; a photo without length, rate or sound; a video of more than 0 and at most 180.01 s), and
// each observation within its source (0 ≤ at ≤ seconds, focus in 0 … 1), with the same kind of
// sentence naming the place ("数据格式错误：reel.sources[1].points[0].focusX 应在 0 到 1 之间。").
// A reel read from a file has no opened `sources`, only `infos`, `order` and `points`.
//
// Thread-safety: free functions without shared state; readReelFile blocks on the file.

#include <string>
#include <vector>

#include "records/json.h"
#include "reel/reel.h"

namespace lumo {

struct ReelFile {
    std::vector<std::string> files;  // empty when the file names none
    Reel reel;
};

// Reads and checks the reel file at `path`. Fails with a Failure when the file is missing or
// unreadable, is not JSON, or does not have the form above.
ReelFile readReelFile(const std::string& path);

// The reel-file form of `reel`: one entry per key of `order`, in order, so the i-th key is
// written as source i. "files" is written when `files` is not empty (a name that is not UTF-8
// with U+FFFD for each of its stray bytes: JSON text is UTF-8). Fails with a Failure when a
// key of `order` has no Info.
Json reelFileJson(const Reel& reel, const std::vector<std::string>& files);

// The reel-file form read back from JSON; `where` names the root in error messages.
ReelFile reelFileFromJson(const Json& value, const std::string& where = "reel");

}  // namespace lumo
