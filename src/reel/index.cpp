#include <string>

#include "analysis/analyze.h"
#include "reel/reel.h"

namespace lumo {

void Reel::index(const std::vector<std::string>& files,
                 const std::function<void(const std::string&)>& report) {
    // Every file is opened and the collection's length checked before anything is analysed, so a
    // collection over the limit or with an unreadable file fails at once.
    constexpr double kTotalLimitSeconds = 180.01;
    double total = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        std::string key = std::to_string(i);
        Source source = about(files[i], [&] { return Source(files[i]); });
        total += source.info().seconds;
        check(total <= kTotalLimitSeconds, "视频总时长请控制在 3 分钟内");
        infos[key] = source.info();
        sources.insert_or_assign(key, std::move(source));
        order.push_back(key);
    }
    for (const std::string& key : order) {
        if (report) {
            report("分析素材  " + std::to_string(points.size() + 1) + " / " +
                   std::to_string(order.size()));
        }
        const Source& source = sources.at(key);
        points[key] = about(source.path(), [&] { return analyze(source); });
    }
}

}  // namespace lumo
