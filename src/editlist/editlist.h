#pragma once
// Edit lists — a version's edit written out for a full editor, in the forms they import:
//
//  - OpenTimelineIO (.otio, its JSON form): a Timeline with a Stack of one video and one audio
//    track (and a second audio track holding the music, when the edit has music); one clip per
//    shot, its source referenced by an absolute file:// URL, its range in whole frames of the
//    source's own rate (counted from the source's start timecode), rounded to the nearest frame
//    where the 30 fps times fall between two (the clip's metadata then says so). Photos are still
//    references as long as their shot. Framing, gain and caption are kept in each clip's metadata
//    under "lumo"; each caption is also a marker over its clip. A photo's zoom is kept there as
//    "motion" with its first and last windows.
//  - MLT XML (.mlt) as Shotcut writes its projects: a black background track 0, the shots as
//    entries of video track V1 (in/out frames on the 30 fps profile) with Shotcut's own filters
//    for the crop ("Crop: Source"), the caption ("Text: Simple") and the gain ("Gain / Volume"),
//    the music on audio track A1; a 30 fps profile of the version's canvas. A photo's zoom is
//    Shotcut's "Size, Position & Rotate" (the affine filter) with keyframes of the canvas rect. Producers carry no
//    in/out of their own (an entry's range is then read as it stands).
//  - A Kdenlive project (.kdenlive, Kdenlive 22.12's document form): every source a bin clip
//    with its id, the shots on video track V1 and their sound on audio track A1, the framing as a
//    transform effect over a crop, each caption an editable title clip on V2, the gain as a
//    volume effect, the music on audio track A2. A photo's zoom is a keyframed "Position and
//    Zoom" (the affine filter) after the crop.
//  - CMX 3600 (.edl): 30 fps non-drop timecodes, one event per shot with an 8-character reel name
//    per source (never a name readers reserve, such as BL or AX), mapped to its file by
//    "* FROM CLIP NAME:", "* FROM FILE:" and "* SOURCE FILE:" comments; source timecodes count
//    from the source's start timecode; the music as an event on audio channels 3 and 4; the
//    record side starts at 01:00:00:00.
//
// The edit described is the one render makes of the same plan and sources: the same frames of
// each source (frame n of the 30 fps clock at n/30 s of the source), the same crop of the upright
// picture (letterbox rows trimmed, focus kept central), the same gain and caption, and with music
// the music from the plan's start with the clips' sound at the plan's mix under it. Nothing is
// copied or re-encoded. Names an editor shows carry no line breaks or control characters.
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
#include "source/sources.h"

namespace lumo {

enum class EditListFormat { otio, mlt, edl, kdenlive };

// "otio", "mlt", "edl" or "kdenlive" (as the command line and the save panel name them), or
// nothing.
std::optional<EditListFormat> editListFormat(std::string_view name);
// The file name extension of a format, with its dot (".otio", ".mlt", ".edl", ".kdenlive").
const char* editListExtension(EditListFormat format);

// The absolute, percent-encoded file:// URL of a local path (made absolute against the current
// folder, not resolved through links): every byte but A–Z a–z 0–9 - . _ ~ / is written %XX, so
// non-ASCII names travel as their UTF-8 bytes.
std::string fileUrl(const std::string& path);

// `text` as a name an editor shows on one line: every line or paragraph separator and every
// control character (C0, DEL, C1 with NEL, U+2028, U+2029) becomes a space, and bytes that are
// not UTF-8 become U+FFFD.
std::string plainName(const std::string& text);

// A start timecode "HH:MM:SS:FF" (or "HH:MM:SS;FF", drop-frame) of a source of `fps` frames a
// second as the frame it names, counted at the timecode's own rate (the rate rounded to a whole
// number, drop-frame numbering for 29.97 and 59.94); nothing for a text that is no timecode.
std::optional<int64_t> timecodeFrames(const std::string& text, double fps);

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
    // The source's start timecode as the file states it ("" for none) and the frame it names, at
    // the timecode's rate (0 without one). Source timecodes and ranges count from there.
    std::string timecode;
    int64_t origin = 0;
    // The shot's sound level in the edit: its gain, times the mix's level while music plays.
    double level = 1;
    // A photo's zoom (Shot::motion "zoom"): the window of its last frame, `window` made
    // kMostZoom smaller about the focus; nothing for a still shot.
    std::optional<Window> zoomEnd;
};

// The window a zooming shot shows at its frame `j` (0 … frames − 1), as render draws it: eased
// from `window` to `zoomEnd`. `window` itself for a still shot.
Window shotWindowAt(const EditShot& shot, int64_t j);

// The music under an edit (the plan's music, with the file it was cut to).
struct EditMusic {
    std::string path;   // absolute
    std::string name;   // its file name
    std::string reel;   // its EDL reel name
    double start = 0;   // seconds into the music where the movie starts
    Mix mix = kDefaultMix;
    double level = 1;   // the clips' level under it (the mix's)
    double seconds = 0; // the music's length
    int64_t frames = 0; // frames of the movie it plays under, from the movie's start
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
    std::optional<EditMusic> music;
};

// Checks the plan as render does ("无效分镜", "片长或画幅无效", "素材不存在", "镜头参数无效",
// "源片长度不足") and works out each shot's framing and its source's start timecode. `music`:
// the file the plan's music (start and mix) refers to, opened as a music track
// (music/track.h's refusals); "" or a plan without music: an edit without music.
Edit describeEdit(const Plan& plan, const Sources& sources, const std::string& name,
                  std::stop_token stop = {}, const std::string& music = {});

std::string otioText(const Edit& edit);
std::string mltText(const Edit& edit);
std::string kdenliveText(const Edit& edit);
std::string edlText(const Edit& edit);
std::string editListText(const Edit& edit, EditListFormat format);

// Writes the edit list of `plan` in `format` as a new file at `destination`, the way movies are
// written: refused with "目标文件已存在" when anything is there (checked before any work, and
// again when the finished file is put in place, never replacing anything); the text goes to a
// working file of our own in the destination's folder, is synced, and is linked into place only
// when complete. Other write failures: LibraryError with the action "无法写入目标文件".
void writeEditList(const Plan& plan, const Sources& sources, EditListFormat format,
                   const std::string& destination, const std::string& name,
                   std::stop_token stop = {}, const std::string& music = {});

}  // namespace lumo
