#include <string>

#include "analysis/analyze.h"
#include "reel/reel.h"

namespace lumo {

void Reel::index(const std::vector<std::string>& files,
                 const std::function<void(const std::string&)>& report,
                 const analysis::ClassifierSettings& classifier, std::stop_token stop) {
    // Every file is opened and the collection's length checked before anything is analysed, so a
    // collection over the limit or with an unreadable file fails at once.
    constexpr double kTotalLimitSeconds = limits::kLongestTotalSeconds;
    Reel fresh;
    double total = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        checkStop(stop);
        std::string key = std::to_string(i);
        Source source = about(files[i], [&] { return Source(files[i]); });
        total += source.info().seconds;
        check(total <= kTotalLimitSeconds, "视频总时长请控制在 3 分钟内");
        fresh.infos[key] = source.info();
        fresh.sources.insert_or_assign(key, std::move(source));
        fresh.order.push_back(key);
    }
    for (const std::string& key : fresh.order) {
        checkStop(stop);
        if (report) {
            report("分析素材  " + std::to_string(fresh.points.size() + 1) + " / " +
                   std::to_string(fresh.order.size()));
        }
        const Source& source = fresh.sources.at(key);
        fresh.points[key] = about(source.path(), [&] { return analyze(source, classifier, stop); });
    }
    *this = std::move(fresh);
}

}  // namespace lumo
