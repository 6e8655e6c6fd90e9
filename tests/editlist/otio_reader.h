#pragma once
// A strict reader of the OpenTimelineIO JSON we write, from the published schema: every object
// must carry exactly the fields of its schema (Timeline.1, Stack.1, Track.1, Clip.2, Gap.1,
// ExternalReference.1, Marker.2, TimeRange.1, RationalTime.1), each of the right kind. Anything
// else throws std::runtime_error naming the place.

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace lumo::test {

struct OtioTime {
    double value = 0;
    double rate = 0;
};

struct OtioRange {
    OtioTime start;
    OtioTime duration;
};

struct OtioMarker {
    std::string name;
    std::string color;
    std::string comment;
    OtioRange range;
    nlohmann::json metadata;
};

// A clip or a gap of a track.
struct OtioItem {
    std::string schema;  // "Clip.2" or "Gap.1"
    std::string name;
    OtioRange range;  // source_range
    nlohmann::json metadata;
    std::vector<OtioMarker> markers;
    // Clips only: the active reference.
    std::string url;
    std::string referenceName;
    OtioRange available;
    nlohmann::json referenceMetadata;
};

struct OtioTrack {
    std::string name;
    std::string kind;
    std::vector<OtioItem> items;
};

struct OtioTimeline {
    std::string name;
    OtioTime globalStart;
    nlohmann::json metadata;
    std::vector<OtioTrack> tracks;
};

OtioTimeline readOtio(const std::string& text);

// The local path of a file:// URL, percent-decoded; throws unless it is an absolute file URL
// whose every byte outside A–Z a–z 0–9 - . _ ~ / is percent-encoded.
std::string pathOfFileUrl(const std::string& url);

}  // namespace lumo::test
