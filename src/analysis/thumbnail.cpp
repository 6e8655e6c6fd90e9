#include "analysis/thumbnail.h"

#include <cstdlib>
#include <opencv2/imgproc.hpp>

#include "analysis/sentences.h"
#include "records/errors.h"

namespace lumo::analysis {

Thumbnail thumbnail(const cv::Mat& grey) {
    check(!grey.empty() && grey.type() == CV_8UC1, sentences::kGreyAnalysisFailed);
    Thumbnail thumb{};
    // The destination wraps the array, so resize writes straight into it.
    cv::Mat out(kThumbHeight, kThumbWidth, CV_8UC1, thumb.data());
    cv::resize(grey, out, out.size(), 0, 0, cv::INTER_AREA);
    check(out.data == thumb.data(), sentences::kGreyAnalysisFailed);
    return thumb;
}

Measures measure(const Thumbnail& thumb) {
    constexpr int kBlock = 4;
    constexpr int kBlocksAcross = kThumbWidth / kBlock;
    constexpr int kBlocksDown = kThumbHeight / kBlock;
    int64_t total = 0;
    int64_t differences = 0;
    std::vector<int64_t> cells(kBlocksAcross * kBlocksDown, 0);
    for (int y = 0; y < kThumbHeight; ++y) {
        const uint8_t* row = thumb.data() + y * kThumbWidth;
        for (int x = 0; x < kThumbWidth; ++x) {
            total += row[x];
            if (x > 0) differences += std::abs(int{row[x]} - int{row[x - 1]});
            cells[(y / kBlock) * kBlocksAcross + x / kBlock] += row[x];
        }
    }
    for (int64_t& cell : cells) cell /= kBlock * kBlock;
    Measures result;
    result.luma = static_cast<double>(total) / (kThumbWidth * kThumbHeight);
    result.detail = static_cast<double>(differences) / (kThumbHeight * (kThumbWidth - 1));
    result.signature = std::move(cells);
    return result;
}

}  // namespace lumo::analysis
