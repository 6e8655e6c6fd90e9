// The OpenTimelineIO form, written from its published JSON schema (Timeline.1, Stack.1, Track.1,
// Clip.2, Gap.1, ExternalReference.1, Marker.2, TimeRange.1, RationalTime.1).

#include <cmath>

#include "editlist/editlist.h"
#include "render/motion.h"
#include "records/json.h"

namespace lumo {
namespace {

using J = OrderedJson;

// Our own metadata namespace in every object that carries some.
constexpr const char* kNamespace = "lumo";
// The record side starts where editors start a sequence: 01:00:00:00.
constexpr int64_t kRecordStart = kFramesPerSecond * 60 * 60;
// The frame clock as a rate.
constexpr double kClockRate = static_cast<double>(kFramesPerSecond);

double tidy(double value) {
    const double whole = std::round(value);
    return std::abs(value - whole) < 1e-6 ? whole : value;
}

J time(double value, double rate) {
    return J{{"OTIO_SCHEMA", "RationalTime.1"}, {"rate", rate}, {"value", tidy(value)}};
}

J range(double start, double duration, double rate) {
    return J{{"OTIO_SCHEMA", "TimeRange.1"},
             {"duration", time(duration, rate)},
             {"start_time", time(start, rate)}};
}

// A video's own rate; photos (and a video without a usable rate) count on the 30 fps clock.
double rateOf(const Info& info) {
    return !info.still && std::isfinite(info.fps) && info.fps > 0 ? info.fps : kClockRate;
}

J item(const char* schema, const std::string& name, J metadata) {
    return J{{"OTIO_SCHEMA", schema}, {"metadata", std::move(metadata)}, {"name", name}};
}

J composition(const char* schema, const std::string& name) {
    J value = item(schema, name, J::object());
    value["source_range"] = nullptr;
    value["effects"] = J::array();
    value["markers"] = J::array();
    value["enabled"] = true;
    value["children"] = J::array();
    return value;
}

// The whole source frame nearest to `frames30` frames of the 30 fps clock, at `rate`.
int64_t nearest(int64_t frames30, double rate) {
    return std::llround(static_cast<double>(frames30) * rate / kClockRate);
}

bool whole(int64_t frames30, double rate) {
    const double exact = static_cast<double>(frames30) * rate / kClockRate;
    return std::abs(exact - std::round(exact)) < 1e-6;
}

J reference(const EditShot& s) {
    const double rate = rateOf(s.info);
    // A photo holds for as long as its shot; a video offers all of itself, from its start
    // timecode.
    const double length =
        s.info.still ? static_cast<double>(s.shot.frames) : std::floor(s.info.seconds * rate + 1e-6);
    J metadata{{kNamespace,
                J{{"still", s.info.still},
                  {"width", s.info.width},
                  {"height", s.info.height},
                  {"seconds", s.info.seconds},
                  {"fps", s.info.fps},
                  {"audio", s.info.audio}}}};
    if (!s.timecode.empty()) metadata[kNamespace]["timecode"] = plainName(s.timecode);
    J ref = item("ExternalReference.1", plainName(s.name), std::move(metadata));
    ref["available_range"] = range(static_cast<double>(s.origin), length, rate);
    ref["available_image_bounds"] = nullptr;
    ref["target_url"] = fileUrl(s.path);
    return ref;
}

// The shot's range in whole frames of the source's rate, from its start timecode. Where the
// 30 fps times fall between two source frames, each end is taken to the nearest frame, the
// duration from the ends' places in the movie, so that every clip starts within half a source
// frame of its place and no error adds up along the track.
J sourceRange(const EditShot& s) {
    const double rate = rateOf(s.info);
    const int64_t start = nearest(s.shot.start, rate);
    const int64_t duration = nearest(s.at + s.shot.frames, rate) - nearest(s.at, rate);
    return range(static_cast<double>(s.origin + start), static_cast<double>(duration), rate);
}

bool rounded(const EditShot& s) {
    const double rate = rateOf(s.info);
    return !whole(s.shot.start, rate) || !whole(s.shot.frames, rate) || !whole(s.at, rate);
}

J shotMetadata(const EditShot& s, size_t index, const Edit& edit) {
    J framing{{"canvas", J{{"width", edit.canvas.width}, {"height", edit.canvas.height}}},
              {"trim", s.trim},
              {"window",
               J{{"left", s.window.left},
                 {"top", s.window.top},
                 {"width", s.window.width},
                 {"height", s.window.height}}},
              {"crop",
               J{{"left", s.crop.left},
                 {"top", s.crop.top},
                 {"width", s.crop.width},
                 {"height", s.crop.height}}}};
    J data{{"shot", index},
           {"asset", s.shot.asset},
           {"start", s.shot.start},
           {"frames", s.shot.frames},
           {"focusX", s.shot.focusX},
           {"focusY", s.shot.focusY},
           {"gain", s.shot.gain},
           {"level", s.level},
           {"caption", s.shot.caption},
           {"framing", std::move(framing)}};
    if (s.zoomEnd) {
        auto windowJson = [](const Window& w) {
            return J{{"left", w.left}, {"top", w.top}, {"width", w.width}, {"height", w.height}};
        };
        data["motion"] = J{{"kind", s.shot.motion},
                           {"zoom", kMostZoom},
                           {"easing", "smoothstep"},
                           {"start", windowJson(s.window)},
                           {"end", windowJson(*s.zoomEnd)}};
    }
    if (rounded(s)) {
        const double rate = rateOf(s.info);
        data["rounding"] = J{{"rule", "nearest frame of the source's rate; each clip starts within "
                                      "half a frame of its place"},
                             {"rate", rate},
                             {"start", static_cast<double>(s.shot.start) * rate / kClockRate},
                             {"duration", static_cast<double>(s.shot.frames) * rate / kClockRate}};
    }
    if (s.caption) {
        data["captionBox"] = J{{"left", s.caption->boxLeft},
                               {"top", static_cast<double>(edit.canvas.height) -
                                           s.caption->boxBottom - s.caption->boxHeight},
                               {"width", s.caption->boxWidth},
                               {"height", s.caption->boxHeight},
                               {"scale", s.caption->scale}};
    }
    return J{{kNamespace, std::move(data)}};
}

J clip(const EditShot& s, size_t index, const Edit& edit, bool video) {
    J value = item("Clip.2", plainName(s.name), shotMetadata(s, index, edit));
    value["source_range"] = sourceRange(s);
    value["effects"] = J::array();
    J markers = J::array();
    if (video && !s.shot.caption.empty()) {
        // In the clip's own time: the whole of its source range.
        J marker =
            item("Marker.2", plainName(s.shot.caption), J{{kNamespace, J{{"caption", true}}}});
        marker["color"] = "YELLOW";
        marker["comment"] = s.shot.caption;
        marker["marked_range"] = sourceRange(s);
        markers.push_back(std::move(marker));
    }
    value["markers"] = std::move(markers);
    value["enabled"] = true;
    value["media_references"] = J{{"DEFAULT_MEDIA", reference(s)}};
    value["active_media_reference_key"] = "DEFAULT_MEDIA";
    return value;
}

// Silence where a shot has no sound of its own (a photo, a video without a sound track).
J gap(const EditShot& s, size_t index, const Edit& edit) {
    J value = item("Gap.1", "", shotMetadata(s, index, edit));
    value["source_range"] = range(0, static_cast<double>(s.shot.frames), kClockRate);
    value["effects"] = J::array();
    value["markers"] = J::array();
    value["enabled"] = true;
    return value;
}

// The music from the plan's point of it, at the rate the movie's sound plays it (48 kHz).
J musicClip(const EditMusic& m) {
    constexpr double kRate = 48000;
    J metadata{{kNamespace,
                J{{"music", true},
                  {"start", m.start},
                  {"mix", mixName(m.mix)},
                  {"clipLevel", m.level},
                  {"seconds", m.seconds}}}};
    J value = item("Clip.2", plainName(m.name), metadata);
    value["source_range"] = range(std::round(m.start * kRate),
                                  static_cast<double>(m.frames) * kRate / kClockRate, kRate);
    value["effects"] = J::array();
    value["markers"] = J::array();
    value["enabled"] = true;
    J ref = item("ExternalReference.1", plainName(m.name), J::object());
    ref["available_range"] = range(0, std::floor(m.seconds * kRate), kRate);
    ref["available_image_bounds"] = nullptr;
    ref["target_url"] = fileUrl(m.path);
    value["media_references"] = J{{"DEFAULT_MEDIA", std::move(ref)}};
    value["active_media_reference_key"] = "DEFAULT_MEDIA";
    return value;
}

}  // namespace

std::string otioText(const Edit& edit) {
    J video = composition("Track.1", "V1");
    video["kind"] = "Video";
    J audio = composition("Track.1", "A1");
    audio["kind"] = "Audio";
    for (size_t i = 0; i < edit.shots.size(); ++i) {
        const EditShot& s = edit.shots[i];
        video["children"].push_back(clip(s, i, edit, true));
        audio["children"].push_back(s.info.audio ? clip(s, i, edit, false) : gap(s, i, edit));
    }
    J stack = composition("Stack.1", "tracks");
    stack["children"].push_back(std::move(video));
    stack["children"].push_back(std::move(audio));
    if (edit.music) {
        J music = composition("Track.1", "A2");
        music["kind"] = "Audio";
        music["children"].push_back(musicClip(*edit.music));
        stack["children"].push_back(std::move(music));
    }

    J metadata{{kNamespace,
                J{{"ratio", edit.ratio},
                  {"width", edit.canvas.width},
                  {"height", edit.canvas.height},
                  {"rate", kFramesPerSecond},
                  {"frames", edit.total}}}};
    if (edit.music) {
        metadata[kNamespace]["music"] =
            J{{"start", edit.music->start}, {"mix", mixName(edit.music->mix)}};
    }
    J timeline = item("Timeline.1", plainName(edit.name), std::move(metadata));
    timeline["global_start_time"] = time(static_cast<double>(kRecordStart), kClockRate);
    timeline["tracks"] = std::move(stack);
    return timeline.dump(4, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

}  // namespace lumo
