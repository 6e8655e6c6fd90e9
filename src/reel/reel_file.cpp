#include "reel/reel_file.h"

namespace lumo {

ReelFile reelFileFromJson(const Json& value, const std::string& where) {
    json::requireObject(value, where);
    ReelFile result;
    if (auto files = value.find("files"); files != value.end()) {
        const Json& list = json::requireArray(value, "files", where);
        for (size_t i = 0; i < list.size(); ++i) {
            if (!list[i].is_string()) {
                json::fail(where + ".files[" + std::to_string(i) + "]", " 应为字符串");
            }
            result.files.push_back(list[i].get<std::string>());
        }
    }
    const Json& sources = json::requireArray(value, "sources", where);
    Reel& reel = result.reel;
    for (size_t i = 0; i < sources.size(); ++i) {
        const std::string place = where + ".sources[" + std::to_string(i) + "]";
        const Json& source = json::requireObject(sources[i], place);
        const std::string key = std::to_string(i);
        if (source.find("info") == source.end()) json::fail(place, " 缺少 \"info\"");
        reel.infos[key] = infoFromJson(source["info"], place + ".info");
        if (source.find("points") != source.end()) {
            const Json& list = json::requireArray(source, "points", place);
            std::vector<Observation> observations;
            observations.reserve(list.size());
            for (size_t j = 0; j < list.size(); ++j) {
                observations.push_back(
                    observationFromJson(list[j], place + ".points[" + std::to_string(j) + "]"));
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
        check(info != reel.infos.end(), "素材 " + key + " 缺少基本信息，无法写入素材索引。");
        Json source{{"info", toJson(info->second)}};
        if (auto observed = reel.points.find(key); observed != reel.points.end()) {
            Json list = Json::array();
            for (const Observation& o : observed->second) list.push_back(toJson(o));
            source["points"] = std::move(list);
        }
        sources.push_back(std::move(source));
    }
    Json result = Json::object();
    if (!files.empty()) result["files"] = files;
    result["sources"] = std::move(sources);
    return result;
}

}  // namespace lumo
