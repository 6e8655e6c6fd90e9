// The OpenTimelineIO form, written from its published JSON schema (Timeline.1, Stack.1, Track.1,
// Clip.2, Gap.1, ExternalReference.1, Marker.2, TimeRange.1, RationalTime.1).

#include <cmath>

#include "editlist/editlist.h"
#include "records/json.h"

namespace lumo {
namespace {

using J = OrderedJson;

// Our own metadata namespace in every object that carries some.
constexpr const char* kNamespace = "lumo";
// The record side starts where editors start a sequence: 01:00:00:00.
constexpr int64_t kRecordStart = 30 * 60 * 60;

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
    return !info.still && std::isfinite(info.fps) && info.fps > 0 ? info.fps : 30.0;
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

J reference(const EditShot& s) {
    const double rate = rateOf(s.info);
    // A photo holds for as long as its shot; a video offers all of itself.
    const double length =
        s.info.still ? static_cast<double>(s.shot.frames) : s.info.seconds * rate;
    J metadata{{kNamespace,
                J{{"still", s.info.still},
                  {"width", s.info.width},
                  {"height", s.info.height},
                  {"seconds", s.info.seconds},
                  {"fps", s.info.fps},
                  {"audio", s.info.audio}}}};
    J ref = item("ExternalReference.1", s.name, std::move(metadata));
    ref["available_range"] = range(0, length, rate);
    ref["available_image_bounds"] = nullptr;
    ref["target_url"] = fileUrl(s.path);
    return ref;
}

J sourceRange(const EditShot& s) {
    const double rate = rateOf(s.info);
    const auto start = static_cast<double>(s.shot.start);
    const auto frames = static_cast<double>(s.shot.frames);
    return range(start * rate / 30.0, frames * rate / 30.0, rate);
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
           {"caption", s.shot.caption},
           {"framing", std::move(framing)}};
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
    J value = item("Clip.2", s.name, shotMetadata(s, index, edit));
    value["source_range"] = sourceRange(s);
    value["effects"] = J::array();
    J markers = J::array();
    if (video && !s.shot.caption.empty()) {
        // In the clip's own time: the whole of its source range.
        J marker = item("Marker.2", s.shot.caption, J{{kNamespace, J{{"caption", true}}}});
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
    value["source_range"] = range(0, static_cast<double>(s.shot.frames), 30.0);
    value["effects"] = J::array();
    value["markers"] = J::array();
    value["enabled"] = true;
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

    J metadata{{kNamespace,
                J{{"ratio", edit.ratio},
                  {"width", edit.canvas.width},
                  {"height", edit.canvas.height},
                  {"rate", 30},
                  {"frames", edit.total}}}};
    J timeline = item("Timeline.1", edit.name, std::move(metadata));
    timeline["global_start_time"] = time(static_cast<double>(kRecordStart), 30.0);
    timeline["tracks"] = std::move(stack);
    return timeline.dump(4, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

}  // namespace lumo
