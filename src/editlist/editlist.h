#pragma once
// Edit lists — a version's edit written out for a full editor, in the forms they import:
//
//  - OpenTimelineIO (.otio, its JSON form): a Timeline with a Stack of one video and one audio
//    track; one clip per shot, its source referenced by an absolute file:// URL, its range exact
//    in the source's own frame rate. Photos are still references as long as their shot. Framing,
//    gain and caption are kept in each clip's metadata under "lumo"; each caption is also a
//    marker over its clip.
//  - MLT XML (.mlt), the project form of the MLT-based editors: one producer per source, one
//    playlist of entries (in/out frames on the 30 fps profile), each with the shot's crop, its
//    volume and its caption as filters; a 30 fps profile of the version's canvas. Producers carry
//    no in/out of their own (an entry's range is then read as it stands).
//  - CMX 3600 (.edl): 30 fps non-drop timecodes, one event per shot with an 8-character reel name
//    per source, mapped to its file by "* FROM CLIP NAME:", "* FROM FILE:" and "* SOURCE FILE:"
//    comments; the
//    record side starts at 01:00:00:00.
//
// The edit described is the one render makes of the same plan and sources: the same frames of
// each source (frame n of the 30 fps clock at n/30 s of the source), the same crop of the upright
// picture (letterbox rows trimmed, focus kept central), the same gain and caption. Nothing is
// copied or re-encoded.
//
// Thread-safety: pure functions of their inputs besides the file written; any thread. The
// framing measures letterbox bars (Source::matte), which decodes a few pictures per video shot.

#include <cstdint>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "records/records.h"
#include "render/framing.h"
#include "render/title.h"
#include "source/source.h"

namespace lumo {

enum class EditListFormat { otio, mlt, edl };

// "otio", "mlt" or "edl" (as the command line and the save panel name them), or nothing.
std::optional<EditListFormat> editListFormat(std::string_view name);
// The file name extension of a format, with its dot (".otio", ".mlt", ".edl").
const char* editListExtension(EditListFormat format);

// The absolute, percent-encoded file:// URL of a local path (made absolute against the current
// folder, not resolved through links): every byte but A–Z a–z 0–9 - . _ ~ / is written %XX, so
// non-ASCII names travel as their UTF-8 bytes.
std::string fileUrl(const std::string& path);

// One shot as the edit list states it.
struct EditShot {
    Shot shot;
    std::string path;    // absolute path of the source
    std::string name;    // its file name
    Info info;           // the source's facts
    int64_t at = 0;      // the shot's first frame in the movie
    double trim = 0;     // letterbox rows dropped at top and bottom (Source::matte)
    Window window;       // the part of the upright picture shown, fractional pixels
    Crop crop;           // the same in whole pixels, as render crops it
    std::optional<TitleLayout> caption;  // where the caption goes on the canvas
};

struct Edit {
    std::string name;  // the timeline's name, e.g. the movie's
    std::string ratio;
    Size canvas;
    int64_t total = 0;  // frames on the 30 fps clock
    std::vector<EditShot> shots;
    // The sources the shots use, by asset key in plan order of first use, with their reel names
    // (8 characters at most, unique, A–Z 0–9).
    std::vector<std::string> assets;
    std::map<std::string, std::string> reels;
};

// Checks the plan as render does ("无效分镜", "片长或画幅无效", "素材不存在", "镜头参数无效",
// "源片长度不足") and works out each shot's framing.
Edit describeEdit(const Plan& plan, const std::map<std::string, Source>& sources,
                  const std::string& name, std::stop_token stop = {});

std::string otioText(const Edit& edit);
std::string mltText(const Edit& edit);
std::string edlText(const Edit& edit);
std::string editListText(const Edit& edit, EditListFormat format);

// Writes the edit list of `plan` in `format` as a new file at `destination`, the way movies are
// written: refused with "目标文件已存在" when anything is there (checked before any work, and
// again when the finished file is put in place, never replacing anything); the text goes to a
// working file of our own in the destination's folder, is synced, and is linked into place only
// when complete. Other write failures: LibraryError with the action "无法写入目标文件".
void writeEditList(const Plan& plan, const std::map<std::string, Source>& sources,
                   EditListFormat format, const std::string& destination, const std::string& name,
                   std::stop_token stop = {});

}  // namespace lumo
