#include "editlist/otio_reader.h"

#include <cctype>
#include <set>
#include <stdexcept>

namespace lumo::test {
namespace {

using Json = nlohmann::json;

[[noreturn]] void fail(const std::string& where, const std::string& what) {
    throw std::runtime_error(where + ": " + what);
}

// The object at `where` with exactly `keys` (besides OTIO_SCHEMA) and the schema `schema`.
const Json& object(const Json& value, const std::string& schema, std::set<std::string> keys,
                   const std::string& where) {
    if (!value.is_object()) fail(where, "not an object");
    if (!value.contains("OTIO_SCHEMA") || !value["OTIO_SCHEMA"].is_string() ||
        value["OTIO_SCHEMA"].get<std::string>() != schema) {
        fail(where, "schema is not " + schema);
    }
    keys.insert("OTIO_SCHEMA");
    for (const auto& [key, _] : value.items()) {
        if (!keys.count(key)) fail(where, "unknown field " + key);
    }
    for (const std::string& key : keys) {
        if (!value.contains(key)) fail(where, "missing field " + key);
    }
    return value;
}

double number(const Json& value, const std::string& where) {
    if (!value.is_number()) fail(where, "not a number");
    return value.get<double>();
}

std::string text(const Json& value, const std::string& where) {
    if (!value.is_string()) fail(where, "not a string");
    return value.get<std::string>();
}

const Json& metadata(const Json& value, const std::string& where) {
    if (!value.is_object()) fail(where, "metadata is not an object");
    return value;
}

OtioTime time(const Json& value, const std::string& where) {
    object(value, "RationalTime.1", {"rate", "value"}, where);
    OtioTime t{number(value["value"], where + ".value"), number(value["rate"], where + ".rate")};
    if (!(t.rate > 0)) fail(where, "rate is not positive");
    return t;
}

OtioRange range(const Json& value, const std::string& where) {
    object(value, "TimeRange.1", {"duration", "start_time"}, where);
    return {time(value["start_time"], where + ".start_time"),
            time(value["duration"], where + ".duration")};
}

void empty(const Json& value, const std::string& where) {
    if (!value.is_array() || !value.empty()) fail(where, "not an empty list");
}

void enabled(const Json& value, const std::string& where) {
    if (!value.is_boolean() || !value.get<bool>()) fail(where, "not enabled");
}

OtioMarker marker(const Json& value, const std::string& where) {
    object(value, "Marker.2", {"metadata", "name", "color", "comment", "marked_range"}, where);
    return {text(value["name"], where + ".name"), text(value["color"], where + ".color"),
            text(value["comment"], where + ".comment"),
            range(value["marked_range"], where + ".marked_range"),
            metadata(value["metadata"], where)};
}

OtioItem item(const Json& value, const std::string& where) {
    OtioItem out;
    if (value.is_object() && value.value("OTIO_SCHEMA", "") == "Gap.1") {
        object(value, "Gap.1",
               {"metadata", "name", "source_range", "effects", "markers", "enabled"}, where);
        empty(value["markers"], where + ".markers");
    } else {
        object(value, "Clip.2",
               {"metadata", "name", "source_range", "effects", "markers", "enabled",
                "media_references", "active_media_reference_key"},
               where);
        const std::string key =
            text(value["active_media_reference_key"], where + ".active_media_reference_key");
        const Json& references = value["media_references"];
        if (!references.is_object() || references.size() != 1 || !references.contains(key)) {
            fail(where, "media_references must hold exactly the active reference");
        }
        const std::string at = where + ".media_references." + key;
        const Json& reference = object(references[key], "ExternalReference.1",
                                       {"metadata", "name", "available_range",
                                        "available_image_bounds", "target_url"},
                                       at);
        if (!reference["available_image_bounds"].is_null()) fail(at, "image bounds not null");
        out.url = text(reference["target_url"], at + ".target_url");
        out.referenceName = text(reference["name"], at + ".name");
        out.available = range(reference["available_range"], at + ".available_range");
        out.referenceMetadata = metadata(reference["metadata"], at);
        const Json& markers = value["markers"];
        if (!markers.is_array()) fail(where, "markers is not a list");
        for (size_t i = 0; i < markers.size(); ++i) {
            out.markers.push_back(marker(markers[i], where + ".markers[" + std::to_string(i) + "]"));
        }
    }
    out.schema = value["OTIO_SCHEMA"].get<std::string>();
    out.name = text(value["name"], where + ".name");
    out.range = range(value["source_range"], where + ".source_range");
    out.metadata = metadata(value["metadata"], where);
    empty(value["effects"], where + ".effects");
    enabled(value["enabled"], where + ".enabled");
    return out;
}

const std::set<std::string> kCompositionKeys = {"metadata", "name",    "source_range", "effects",
                                                "markers",  "enabled", "children"};

OtioTrack track(const Json& value, const std::string& where) {
    std::set<std::string> keys = kCompositionKeys;
    keys.insert("kind");
    object(value, "Track.1", keys, where);
    if (!value["source_range"].is_null()) fail(where, "a track is not trimmed");
    empty(value["effects"], where + ".effects");
    empty(value["markers"], where + ".markers");
    enabled(value["enabled"], where + ".enabled");
    OtioTrack out{text(value["name"], where + ".name"), text(value["kind"], where + ".kind"), {}};
    const Json& children = value["children"];
    if (!children.is_array()) fail(where, "children is not a list");
    for (size_t i = 0; i < children.size(); ++i) {
        out.items.push_back(item(children[i], where + ".children[" + std::to_string(i) + "]"));
    }
    return out;
}

}  // namespace

OtioTimeline readOtio(const std::string& source) {
    const Json value = Json::parse(source);  // throws on malformed JSON or UTF-8
    object(value, "Timeline.1", {"metadata", "name", "global_start_time", "tracks"}, "timeline");
    OtioTimeline out;
    out.name = text(value["name"], "timeline.name");
    out.globalStart = time(value["global_start_time"], "timeline.global_start_time");
    out.metadata = metadata(value["metadata"], "timeline");
    const Json& stack = object(value["tracks"], "Stack.1", kCompositionKeys, "timeline.tracks");
    if (!stack["source_range"].is_null()) fail("timeline.tracks", "the stack is not trimmed");
    empty(stack["effects"], "timeline.tracks.effects");
    empty(stack["markers"], "timeline.tracks.markers");
    const Json& children = stack["children"];
    if (!children.is_array()) fail("timeline.tracks", "children is not a list");
    for (size_t i = 0; i < children.size(); ++i) {
        out.tracks.push_back(track(children[i], "timeline.tracks[" + std::to_string(i) + "]"));
    }
    return out;
}

std::string pathOfFileUrl(const std::string& url) {
    const std::string scheme = "file:///";
    if (url.compare(0, scheme.size(), scheme) != 0) fail(url, "not an absolute file URL");
    std::string path;
    for (size_t i = scheme.size() - 1; i < url.size(); ++i) {
        const auto c = static_cast<unsigned char>(url[i]);
        if (c == '%') {
            if (i + 2 >= url.size() || !std::isxdigit(static_cast<unsigned char>(url[i + 1])) ||
                !std::isxdigit(static_cast<unsigned char>(url[i + 2]))) {
                fail(url, "broken percent escape");
            }
            path += static_cast<char>(std::stoi(url.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else if ((c < 0x80 && std::isalnum(c)) || c == '-' || c == '.' || c == '_' ||
                   c == '~' || c == '/') {
            path += static_cast<char>(c);
        } else {
            fail(url, "byte not percent-encoded");
        }
    }
    return path;
}

}  // namespace lumo::test
