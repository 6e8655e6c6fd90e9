#include "reel/reel_file.h"

#include <cmath>
#include <cstdio>

#include "records/limits.h"
#include "records/sentences.h"
#include "reel/sentences.h"

namespace lumo {

namespace {

constexpr double kLongestVideoSeconds = limits::kLongestVideoSeconds;
constexpr int64_t kWidestSide = 32768;

std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// The facts as opening the file as a Source would have found them: a size of at least one pixel
// (and at most the pixel limit's side), a photo without length, rate or sound, a video of a
// positive length up to 180.01 s with a rate that is a number.
void checkInfo(const Info& info, const std::string& where) {
    if (info.width < 1 || info.width > kWidestSide) {
        json::fail(where + ".width", sentences::shouldLieBetween("1", std::to_string(kWidestSide)));
    }
    if (info.height < 1 || info.height > kWidestSide) {
        json::fail(where + ".height",
                   sentences::shouldLieBetween("1", std::to_string(kWidestSide)));
    }
    if (info.still) {
        if (info.seconds != 0) json::fail(where + ".seconds", sentences::kPhotoHasNoLength);
        if (info.fps != 0) json::fail(where + ".fps", sentences::kPhotoHasNoLength);
        if (info.audio) json::fail(where + ".audio", sentences::kPhotoHasNoSound);
        return;
    }
    if (!(std::isfinite(info.seconds) && info.seconds > 0 && info.seconds <= kLongestVideoSeconds)) {
        json::fail(where + ".seconds",
                   sentences::shouldBePositiveUpTo(number(kLongestVideoSeconds)));
    }
    if (!(std::isfinite(info.fps) && info.fps >= 0))
        json::fail(where + ".fps", sentences::kShouldNotBeNegative);
}

// An observation of that source: its time within the source, its focus inside the picture.
void checkObservation(const Observation& observation, const Info& info, const std::string& where) {
    if (!(observation.at >= 0 && observation.at <= info.seconds)) {
        json::fail(where + ".at", sentences::shouldLieBetween("0", number(info.seconds)) +
                                      sentences::kOfTheSource);
    }
    if (!(observation.focusX >= 0 && observation.focusX <= 1)) {
        json::fail(where + ".focusX", sentences::shouldLieBetween("0", "1"));
    }
    if (!(observation.focusY >= 0 && observation.focusY <= 1)) {
        json::fail(where + ".focusY", sentences::shouldLieBetween("0", "1"));
    }
}

}  // namespace

ReelFile reelFileFromJson(const Json& value, const std::string& where) {
    json::requireObject(value, where);
    ReelFile result;
    if (auto files = value.find("files"); files != value.end()) {
        const Json& list = json::requireArray(value, "files", where);
        for (size_t i = 0; i < list.size(); ++i) {
            if (!list[i].is_string()) {
                json::fail(where + ".files[" + std::to_string(i) + "]", sentences::kShouldBeString);
            }
            result.files.push_back(list[i].get<std::string>());
        }
    }
    const Json& sources = json::requireArray(value, "sources", where);
    Reel& reel = result.reel;
    for (size_t i = 0; i < sources.size(); ++i) {
        const std::string place = where + ".sources[" + std::to_string(i) + "]";
        const Json& source = json::requireObject(sources[i], place);
        const std::string key = Sources::keyOf(i);
        if (source.find("info") == source.end())
            json::fail(place, sentences::kMissing + std::string("\"info\""));
        const Info info = infoFromJson(source["info"], place + ".info");
        checkInfo(info, place + ".info");
        reel.infos[key] = info;
        if (source.find("points") != source.end()) {
            const Json& list = json::requireArray(source, "points", place);
            std::vector<Observation> observations;
            observations.reserve(list.size());
            for (size_t j = 0; j < list.size(); ++j) {
                const std::string at = place + ".points[" + std::to_string(j) + "]";
                observations.push_back(observationFromJson(list[j], at));
                checkObservation(observations.back(), info, at);
            }
            reel.points[key] = std::move(observations);
        }
        reel.order.push_back(key);
    }
    return result;
}

ReelFile readReelFile(const std::string& path) {
    return reelFileFromJson(parseJson(readTextFile(path), path), "reel");
}

Json reelFileJson(const Reel& reel, const std::vector<std::string>& files) {
    Json sources = Json::array();
    for (const std::string& key : reel.order) {
        auto info = reel.infos.find(key);
        check(info != reel.infos.end(), sentences::sourceWithoutFacts(key));
        Json source{{"info", toJson(info->second)}};
        if (auto observed = reel.points.find(key); observed != reel.points.end()) {
            Json list = Json::array();
            for (const Observation& o : observed->second) list.push_back(toJson(o));
            source["points"] = std::move(list);
        }
        sources.push_back(std::move(source));
    }
    Json result = Json::object();
    // Names are written for people to read: one that is not UTF-8 shows replacement characters.
    if (!files.empty()) {
        Json names = Json::array();
        for (const std::string& file : files) names.push_back(validUtf8(file));
        result["files"] = std::move(names);
    }
    result["sources"] = std::move(sources);
    return result;
}

}  // namespace lumo
