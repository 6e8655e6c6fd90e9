// The Kdenlive project: Kdenlive 22.12's document form (MLT XML with its bin, clip ids and track
// tractors). From the bottom: the black background, audio track A2 (the music), audio track A1
// (the shots' sound with their volume), video track V1 (the shots with their crop), video track
// V2 (each caption a title clip over its shot).

#include <cmath>
#include <numeric>

#include "editlist/editlist.h"
#include "editlist/sentences.h"
#include "editlist/xml.h"
#include "records/errors.h"

namespace lumo {
namespace {

using mlt::xmlEscape;
using mlt::xmlNumber;

// Builds a whole Kdenlive document as one string from an Edit, with nothing written to disk.
// kdenliveText first checks the file paths, then appends the profile, the bin, the timeline's
// producers, the tracks and at last the tractor that stacks and blends them. An element is written
// before another names it by id, so the order of the steps matters. The bin and the timeline hold
// separate producers for one source, tied by a shared kdenlive:id from sourceId or the running
// counter. Text and number formatting, path checks and zoom keyframes come from the mlt helpers,
// so both project forms agree on them.
std::string prop(const std::string& name, const std::string& value, int indent) {
    return mlt::xmlProperty(name, value, indent);
}

// Bin clip ids: the sources from 2 (as Kdenlive numbers them), then the music, then the titles.
int sourceId(const Edit& edit, const std::string& asset) {
    for (size_t i = 0; i < edit.assets.size(); ++i) {
        // The id follows from the position in edit.assets, so with three assets the ids are 2, 3
        // and 4. Reordering the assets between two calls would break the link between bin and
        // timeline.
        if (edit.assets[i] == asset) return static_cast<int>(i) + 2;
    }
    // 0 marks an asset that is not in the list; no bin clip gets this id, as numbering starts at
    // 2.
    return 0;
}

// Finds the shot whose path, name and media info stand for the asset in all its producers. The
// result refers into `edit`, so it is valid only as long as `edit` is. An asset no shot uses
// yields the first shot, which needs a list that isn't empty.
const EditShot& firstShotOf(const Edit& edit, const std::string& asset) {
    for (const EditShot& s : edit.shots) {
        if (s.shot.asset == asset) return s;
    }
    return edit.shots.front();
}

// A producer of a bin clip; `id` its XML id, `clip` its bin id; `only` "" for a bin clip,
// "video" or "audio" for the copy a track of that kind plays.
std::string sourceProducer(const Edit& edit, const EditShot& s, const std::string& id, int clip,
                           const std::string& only) {
    std::string xml = "  <producer id=\"" + id + "\">\n";
    xml += prop("resource", s.path, 4);
    if (s.info.still) {
        // A photo has no length of its own. One frame more than the movie lets a shot of any
        // length up to the whole movie fit, and matches the bin entry's out point of edit.total.
        xml += prop("length", std::to_string(edit.total + 1), 4);
        xml += prop("mlt_service", "qimage", 4);
        xml += prop("ttl", "25", 4);
    } else {
        // The cast drops a partial last frame: 7.99 seconds at 30 frames a second is 239.7,
        // written as 239. The bin entry for this source uses the same cast less one, so the two
        // must change together.
        xml += prop("length", std::to_string(static_cast<int64_t>(s.info.seconds * kFramesPerSecond)), 4);
        xml += prop("mlt_service", "avformat", 4);
    }
    xml += prop("eof", "pause", 4);
    // The bin clip and its track copies carry the same id here while their XML ids differ; this is
    // how Kdenlive knows that a timeline clip belongs to a bin clip.
    xml += prop("kdenlive:id", std::to_string(clip), 4);
    xml += prop("kdenlive:clipname", plainName(s.name), 4);
    xml += prop("kdenlive:folderid", "-1", 4);
    xml += prop("kdenlive:clip_type", "0", 4);
    if (!s.timecode.empty()) xml += prop("lumo:timecode", plainName(s.timecode), 4);
    // The track copies switch off the half they don't play: the video copy gives no sound, the
    // audio copy no picture. Without this the shot's sound would also come from the video track,
    // past the volume filter on A1.
    if (only == "video") xml += prop("set.test_audio", "1", 4);
    if (only == "audio") xml += prop("set.test_image", "1", 4);
    xml += "  </producer>\n";
    return xml;
}

// The caption as a Kdenlive title: a text item in its box where render draws it.
std::string titleXml(const Edit& edit, const EditShot& s) {
    // The caller must have checked that the shot has a caption, since it is dereferenced here.
    const TitleLayout& box = *s.caption;
    // boxBottom is measured up from the canvas's lower edge, while a title's y runs down from the
    // top. With a height of 1080, boxBottom 60 and boxHeight 100, the top is 920.
    const double top = static_cast<double>(edit.canvas.height) - box.boxBottom - box.boxHeight;
    const std::string W = std::to_string(edit.canvas.width);
    const std::string H = std::to_string(edit.canvas.height);
    // 54 pixels is the caption's size at scale 1, so a scale of 0.5 gives 27. The MLT form starts
    // from 72 instead because its text filter reads sizes differently.
    const long size = std::lround(54 * box.scale);
    // The out point is the last frame shown, not the one after it: a shot of 50 frames has
    // duration 50 and out 49.
    std::string xml = "<kdenlivetitle duration=\"" + std::to_string(s.shot.frames) +
                      "\" LC_NUMERIC=\"C\" width=\"" + W + "\" height=\"" + H + "\" out=\"" +
                      std::to_string(s.shot.frames - 1) + "\">";
    // The dark box lies at z-index 0, below the text at 1. Its opacity of 163 is the a3 in the MLT
    // form's bgcolour, so a change to one needs the other to keep the two projects alike.
    xml += "<item type=\"QGraphicsRectItem\" z-index=\"0\"><position x=\"" +
           xmlNumber(box.boxLeft) + "\" y=\"" + xmlNumber(top) +
           "\"><transform>1,0,0,0,1,0,0,0,1</transform></position><content brushcolor=\"0,0,0,163\" "
           "pencolor=\"0,0,0,0\" penwidth=\"0\" rect=\"0,0," +
           xmlNumber(box.boxWidth) + "," + xmlNumber(box.boxHeight) + "\"/></item>";
    // The text item has the same position and size as the rectangle, which keeps the words inside
    // the dark box.
    xml += "<item type=\"QGraphicsTextItem\" z-index=\"1\"><position x=\"" +
           xmlNumber(box.boxLeft) + "\" y=\"" + xmlNumber(top) +
           "\"><transform>1,0,0,0,1,0,0,0,1</transform></position><content line-spacing=\"0\" "
           "shadow=\"0;#64000000;3;3;3\" font-underline=\"0\" box-height=\"" +
           xmlNumber(box.boxHeight) + "\" box-width=\"" + xmlNumber(box.boxWidth) +
           "\" font-outline-color=\"0,0,0,255\" font-outline=\"0\" font=\"" +
           std::string(mlt::captionFont()) + "\" letter-spacing=\"0\" font-pixel-size=\"" +
           std::to_string(size) +
           "\" font-italic=\"0\" typewriter=\"0;2;1;0;0\" alignment=\"132\" font-weight=\"700\" "
           "font-color=\"255,255,255,255\">" +
           xmlEscape(s.shot.caption) + "</content></item>";
    xml += "<startviewport rect=\"0,0," + W + "," + H + "\"/><endviewport rect=\"0,0," + W + "," +
           H + "\"/><background color=\"0,0,0,0\"/></kdenlivetitle>";
    return xml;
}

// A blank of `frames` frames in a playlist, when there is one.
std::string blank(int64_t frames) {
    // A gap of zero, as between shots that touch, gives no element at all, and so does a negative
    // one.
    return frames > 0 ? "    <blank length=\"" + std::to_string(frames) + "\"/>\n" : "";
}

// One track of Kdenlive's timeline: a tractor of two playlists, the second empty.
std::string trackTractor(const std::string& id, const std::string& name, bool audio,
                         const std::string& entries) {
    // `entries` must be finished XML lines, as they are inserted without escaping. They go into
    // playlist "a"; "b" stays empty but is still written, since the tractor below names both.
    std::string xml = "  <playlist id=\"" + id + "a\">\n";
    if (audio) xml += prop("kdenlive:audio_track", "1", 4);
    xml += entries;
    xml += "  </playlist>\n";
    xml += "  <playlist id=\"" + id + "b\">\n";
    if (audio) xml += prop("kdenlive:audio_track", "1", 4);
    xml += "  </playlist>\n";
    xml += "  <tractor id=\"" + id + "\" in=\"0\">\n";
    if (audio) xml += prop("kdenlive:audio_track", "1", 4);
    xml += prop("kdenlive:track_name", name, 4);
    xml += prop("kdenlive:trackheight", "67", 4);
    xml += prop("kdenlive:timeline_active", "1", 4);
    xml += prop("kdenlive:collapsed", "0", 4);
    // The track hides the kind it does not carry, so an audio track hides video and a video track
    // hides audio.
    const char* hide = audio ? "video" : "audio";
    xml += "    <track hide=\"" + std::string(hide) + "\" producer=\"" + id + "a\"/>\n";
    xml += "    <track hide=\"" + std::string(hide) + "\" producer=\"" + id + "b\"/>\n";
    xml += "  </tractor>\n";
    return xml;
}

}  // namespace

// Returns the full document text. The edit needs a canvas with sides above zero, since they are
// divided by their common divisor, and at least one frame, since the out points are total less
// one.
std::string kdenliveText(const Edit& edit) {
    const int64_t W = edit.canvas.width;
    const int64_t H = edit.canvas.height;
    // Reduces the canvas to its display aspect: 1920 by 1080 has the divisor 120, which gives 16
    // to 9.
    const int64_t divisor = std::gcd(W, H);
    // Out points are inclusive, so a movie of 300 frames ends at 299.
    const std::string last = std::to_string(edit.total - 1);
    // Paths are checked before any XML is built, because escaping cannot rescue malformed UTF-8 or
    // control characters. One shot per asset is enough: sourceProducer writes the path of this
    // same first shot.
    for (const std::string& asset : edit.assets) {
        check(mlt::writablePath(firstShotOf(edit, asset).path), sentences::kNameNotWritableInMlt);
    }
    if (edit.music) check(mlt::writablePath(edit.music->path), sentences::kNameNotWritableInMlt);

    std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
    xml += "<mlt LC_NUMERIC=\"C\" producer=\"main_bin\" version=\"7.12.0\" root=\"/\" title=\"" +
           xmlEscape(plainName(edit.name)) + "\">\n";
    xml += "  <profile description=\"" + std::to_string(W) + "x" + std::to_string(H) +
           " " + std::to_string(kFramesPerSecond) + " fps\" width=\"" + std::to_string(W) + "\" height=\"" + std::to_string(H) +
           "\" progressive=\"1\" sample_aspect_num=\"1\" sample_aspect_den=\"1\"" +
           " display_aspect_num=\"" + std::to_string(W / divisor) + "\" display_aspect_den=\"" +
           std::to_string(H / divisor) +
           "\" frame_rate_num=\"" + std::to_string(kFramesPerSecond) +
           "\" frame_rate_den=\"1\" colorspace=\"709\"/>\n";

    // The bin: every source, the music, every caption's title.
    std::string binEntries;
    // The producers go straight into the document while their playlist entries are gathered apart,
    // because main_bin is written after all of the producers it lists.
    for (const std::string& asset : edit.assets) {
        const EditShot& s = firstShotOf(edit, asset);
        const int id = sourceId(edit, asset);
        xml += sourceProducer(edit, s, "bin" + asset, id, "");
        binEntries += "    <entry producer=\"bin" + asset + "\" in=\"0\" out=\"" +
                      std::to_string(s.info.still ? edit.total : static_cast<int64_t>(s.info.seconds * kFramesPerSecond) - 1) +
                      "\"/>\n";
    }
    // Continues after the sources' ids. With three assets the music takes 5 and the titles start
    // at 6; without music the titles start at 5.
    int next = static_cast<int>(edit.assets.size()) + 2;
    const int musicId = next;
    // Reads edit.music unchecked, so it may be called only when there is music. It is used twice,
    // for the bin clip and for the timeline's copy, which share musicId.
    auto musicProducer = [&](const std::string& id) {
        std::string out = "  <producer id=\"" + id + "\">\n";
        out += prop("resource", edit.music->path, 4);
        out += prop("length", std::to_string(static_cast<int64_t>(edit.music->seconds * kFramesPerSecond)), 4);
        out += prop("mlt_service", "avformat", 4);
        out += prop("eof", "pause", 4);
        out += prop("kdenlive:id", std::to_string(musicId), 4);
        out += prop("kdenlive:clipname", plainName(edit.music->name), 4);
        out += prop("kdenlive:folderid", "-1", 4);
        out += prop("kdenlive:clip_type", "0", 4);
        out += prop("set.test_image", "1", 4);
        out += "  </producer>\n";
        return out;
    };
    if (edit.music) {
        xml += musicProducer("binmusic");
        binEntries += "    <entry producer=\"binmusic\" in=\"0\" out=\"" +
                      std::to_string(static_cast<int64_t>(edit.music->seconds * kFramesPerSecond) - 1) + "\"/>\n";
        ++next;
    }
    // Runs parallel to edit.shots, with 0 for a shot without a caption. The timeline loop further
    // down reads it to link each title's entry to its bin clip.
    std::vector<int> titleIds(edit.shots.size(), 0);
    std::string titles;
    for (size_t i = 0; i < edit.shots.size(); ++i) {
        const EditShot& s = edit.shots[i];
        if (!s.caption) continue;
        titleIds[i] = next++;
        // Named by the shot's index, not by a count of titles, so the caption track can form the
        // same name from its own loop index.
        const std::string id = "title" + std::to_string(i);
        titles += "  <producer id=\"" + id + "\" in=\"0\" out=\"" +
                  std::to_string(s.shot.frames - 1) + "\">\n";
        titles += prop("length", std::to_string(s.shot.frames), 4);
        titles += prop("eof", "pause", 4);
        titles += prop("resource", "", 4);
        titles += prop("mlt_service", "kdenlivetitle", 4);
        titles += prop("kdenlive:duration", std::to_string(s.shot.frames), 4);
        titles += prop("kdenlive:clipname", plainName(s.shot.caption), 4);
        // The title is an XML document inside a property, so a caption is escaped twice: "&"
        // becomes "&amp;" in titleXml and "&amp;amp;" here. Reading the project undoes one layer
        // and reading the title the other.
        titles += prop("xmldata", titleXml(edit, s), 4);
        titles += prop("kdenlive:id", std::to_string(titleIds[i]), 4);
        titles += prop("kdenlive:folderid", "-1", 4);
        titles += prop("kdenlive:clip_type", "2", 4);
        titles += prop("force_reload", "0", 4);
        titles += "  </producer>\n";
        binEntries += "    <entry producer=\"" + id + "\" in=\"0\" out=\"" +
                      std::to_string(s.shot.frames - 1) + "\"/>\n";
    }
    xml += titles;
    // This id must match the producer attribute on the root element.
    xml += "  <playlist id=\"main_bin\">\n";
    xml += prop("kdenlive:docproperties.version", "1.04", 4);
    xml += prop("kdenlive:docproperties.kdenliveversion", "22.12.3", 4);
    xml += prop("kdenlive:docproperties.audioChannels", "2", 4);
    xml += prop("kdenlive:docproperties.enableproxy", "0", 4);
    xml += prop("kdenlive:docproperties.generateproxy", "0", 4);
    xml += prop("kdenlive:docproperties.position", "0", 4);
    xml += prop("kdenlive:docproperties.zonein", "0", 4);
    xml += prop("kdenlive:docproperties.zoneout", last, 4);
    xml += prop("kdenlive:docproperties.zoom", "4", 4);
    xml += prop("kdenlive:documentnotes", "", 4);
    xml += prop("xml_retain", "1", 4);
    xml += binEntries;
    xml += "  </playlist>\n";

    xml += "  <producer id=\"black_track\" in=\"0\" out=\"" + last + "\">\n";
    xml += prop("length", "2147483647", 4);
    xml += prop("eof", "continue", 4);
    xml += prop("resource", "black", 4);
    xml += prop("aspect_ratio", "1", 4);
    xml += prop("mlt_service", "color", 4);
    xml += prop("mlt_image_format", "rgba", 4);
    xml += prop("set.test_audio", "0", 4);
    xml += "  </producer>\n";

    // The timeline's own copies of the bin clips: one for the video track, one for the sound.
    for (const std::string& asset : edit.assets) {
        const EditShot& s = firstShotOf(edit, asset);
        xml += sourceProducer(edit, s, "video" + asset, sourceId(edit, asset), "video");
        // A silent source gets no audio copy. The sound loop below decides by each shot's own
        // info, so shots of one asset must agree on whether it has audio, or an entry would name a
        // producer that was not written.
        if (s.info.audio) {
            xml += sourceProducer(edit, s, "audio" + asset, sourceId(edit, asset), "audio");
        }
    }
    if (edit.music) xml += musicProducer("music");

    std::vector<std::string> tracks;
    // A2: the music from the movie's start.
    if (edit.music) {
        // Rounds to the nearest frame: a start of 1.25 seconds at 30 frames a second is 37.5 and
        // becomes 38. With 300 frames to play, the entry then runs from 38 to 337.
        const int64_t in = std::llround(edit.music->start * kFramesPerSecond);
        std::string entries = "    <entry producer=\"music\" in=\"" + std::to_string(in) +
                              "\" out=\"" + std::to_string(in + edit.music->frames - 1) + "\">\n";
        entries += prop("kdenlive:id", std::to_string(musicId), 6);
        entries += "    </entry>\n";
        xml += trackTractor("music_track", "A2", true, entries);
        // The list is filled from the bottom track to the top; a track's place in it decides its
        // number in the transitions.
        tracks.push_back("music_track");
    }
    // A1: the shots' sound with their volume; V1: the shots with their framing.
    std::string sound, video, captions;
    // The frames at which the last entry on the sound and caption tracks ended. With shots of 50,
    // 40 and 30 frames, the second silent, the third starts at 90 while soundAt is still 50, so a
    // blank of 40 keeps its sound in place. The video track gets no blanks, so the shots must
    // follow each other from frame 0 in order.
    int64_t soundAt = 0, captionAt = 0;
    for (size_t i = 0; i < edit.shots.size(); ++i) {
        const EditShot& s = edit.shots[i];
        // A photo is the same picture at any frame, so its entry starts at 0; footage starts at
        // the shot's own frame in the source.
        const int64_t in = s.info.still ? 0 : s.shot.start;
        // Begins with the quote that closes the producer attribute and ends by closing the opening
        // tag, so it must directly follow the producer's name.
        const std::string range = "\" in=\"" + std::to_string(in) + "\" out=\"" +
                                  std::to_string(in + s.shot.frames - 1) + "\">\n";
        const std::string id = std::to_string(sourceId(edit, s.shot.asset));
        if (s.info.audio) {
            sound += blank(s.at - soundAt);
            sound += "    <entry producer=\"audio" + s.shot.asset + range;
            sound += prop("kdenlive:id", id, 6);
            // At a level of exactly 1 the sound is unchanged and no filter is written. Otherwise
            // the factor becomes decibels: 0.5 is written as -6.0206, and silence as -100. The
            // shot's own gain is kept beside it in lumo:gain.
            if (s.level != 1.0) {
                sound += "      <filter id=\"volume" + std::to_string(i) + "\">\n";
                sound += prop("mlt_service", "volume", 8);
                sound += prop("kdenlive_id", "volume", 8);
                sound += prop("level", xmlNumber(mlt::gainDecibels(s.level)), 8);
                sound += prop("lumo:gain", xmlNumber(s.shot.gain), 8);
                sound += "      </filter>\n";
            }
            sound += "    </entry>\n";
            soundAt = s.at + s.shot.frames;
        }
        // The crop filter wants the margins to cut off, not the size to keep. A source 4000 wide
        // with the crop at left 500 and 3000 wide leaves a right margin of 500.
        const int right = static_cast<int>(s.info.width) - s.crop.left - s.crop.width;
        const int bottom = static_cast<int>(s.info.height) - s.crop.top - s.crop.height;
        video += "    <entry producer=\"video" + s.shot.asset + range;
        video += prop("kdenlive:id", id, 6);
        // The crop has to come before the zoom, whose rectangles place the already cropped picture
        // on the canvas. The shot index keeps filter ids unique when an asset is used by several
        // shots.
        video += "      <filter id=\"crop" + std::to_string(i) + "\">\n";
        video += prop("mlt_service", "crop", 8);
        video += prop("kdenlive_id", "crop", 8);
        video += prop("left", std::to_string(s.crop.left), 8);
        video += prop("right", std::to_string(right), 8);
        video += prop("top", std::to_string(s.crop.top), 8);
        video += prop("bottom", std::to_string(bottom), 8);
        video += prop("center", "0", 8);
        video += prop("center_bias", "0", 8);
        video += prop("use_profile", "0", 8);
        video += "      </filter>\n";
        if (s.zoomEnd) {
            // The photo's zoom: Kdenlive's "Position and Zoom" (MLT's affine filter) with
            // keyframes of the canvas rect.
            video += "      <filter id=\"zoom" + std::to_string(i) + "\">\n";
            video += prop("mlt_service", "affine", 8);
            video += prop("kdenlive_id", "pan_zoom", 8);
            video += prop("background", "color:#00000000", 8);
            video += prop("transition.fill", "1", 8);
            video += prop("transition.distort", "0", 8);
            // A key is set every 5 frames and on the last, so 13 frames give keys at 0, 5, 10 and
            // 12. Each holds where the whole crop lands when the window fills the canvas: a window
            // 1000 wide, 500 into a crop 2000 wide, on a canvas 1000 wide, gives x -500 and width
            // 2000.
            video += prop("transition.rect", mlt::zoomRects(s, edit.canvas), 8);
            video += prop("transition.valign", "top", 8);
            video += prop("transition.halign", "left", 8);
            video += prop("kdenlive:collapsed", "0", 8);
            video += prop("lumo:motion", s.shot.motion, 8);
            video += "      </filter>\n";
        }
        video += "    </entry>\n";
        if (s.caption) {
            captions += blank(s.at - captionAt);
            captions += "    <entry producer=\"title" + std::to_string(i) + "\" in=\"0\" out=\"" +
                        std::to_string(s.shot.frames - 1) + "\">\n";
            captions += prop("kdenlive:id", std::to_string(titleIds[i]), 6);
            captions += "    </entry>\n";
            captionAt = s.at + s.shot.frames;
        }
    }
    // These three tracks are written even when they hold no entries; the music track exists only
    // when there is music.
    xml += trackTractor("sound_track", "A1", true, sound);
    tracks.push_back("sound_track");
    xml += trackTractor("video_track", "V1", false, video);
    tracks.push_back("video_track");
    xml += trackTractor("caption_track", "V2", false, captions);
    tracks.push_back("caption_track");

    xml += "  <tractor id=\"timeline\" global_feed=\"1\" in=\"0\" out=\"" + last + "\">\n";
    xml += "    <track producer=\"black_track\"/>\n";
    for (const std::string& track : tracks) xml += "    <track producer=\"" + track + "\"/>\n";
    // Track 0 is the black background, hence k + 1. With music the video is track 3 and the
    // captions 4; without it they are 2 and 3.
    for (size_t k = 0; k < tracks.size(); ++k) {
        const bool audio = tracks[k] == "music_track" || tracks[k] == "sound_track";
        const std::string b = std::to_string(k + 1);
        xml += "    <transition id=\"transition" + b + "\">\n";
        xml += prop("a_track", "0", 6);
        xml += prop("b_track", b, 6);
        // Each audio track is added onto track 0 at full level, so music and shot sound are heard
        // together and not faded into one another.
        if (audio) {
            xml += prop("mlt_service", "mix", 6);
            xml += prop("kdenlive_id", "mix", 6);
            xml += prop("internal_added", "237", 6);
            xml += prop("always_active", "1", 6);
            xml += prop("accepts_blanks", "1", 6);
            xml += prop("sum", "1", 6);
        } else {
            // Pictures are blended over track 0 in the order of the list, so the captions come
            // after the video and lie on top of it.
            xml += prop("version", "0.1", 6);
            xml += prop("mlt_service", "frei0r.cairoblend", 6);
            xml += prop("kdenlive_id", "frei0r.cairoblend", 6);
            xml += prop("internal_added", "237", 6);
            xml += prop("always_active", "1", 6);
        }
        xml += "    </transition>\n";
    }
    xml += "  </tractor>\n";
    xml += "</mlt>\n";
    return xml;
}

}  // namespace lumo
