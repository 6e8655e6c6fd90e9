#include "render/framing.h"

#include <libyuv/scale.h>

#include <algorithm>
#include <cmath>
#include <memory>
extern "C" {
#include <libswscale/swscale.h>
}

#include "records/errors.h"

namespace lumo {

Window frameWindow(double width, double height, double trim, Size canvas, double focusX,
                   double focusY) {
    const double W = static_cast<double>(canvas.width);
    const double H = static_cast<double>(canvas.height);
    // Usable rectangle, bottom-left origin: the extent inset by `trim` rows at top and bottom.
    const double usableWidth = width;
    const double usableHeight = height - 2 * trim;
    const double scale = std::max(W / usableWidth, H / usableHeight);
    // Offsets that would put the focus at the canvas centre (y points up, so fy is flipped),
    // clamped so that the view never leaves the usable rectangle. A NaN clamps to 0.
    const double px = usableWidth * focusX * scale - W / 2;
    const double py = usableHeight * (1 - focusY) * scale - H / 2;
    const double ox = std::min(usableWidth * scale - W, px >= 0 ? px : 0.0);
    const double oy = std::min(usableHeight * scale - H, py >= 0 ? py : 0.0);
    // Back to source pixels with a top-left origin: the view's top edge lies (oy + H) / scale
    // above the usable rectangle's bottom edge, which is `trim` rows above the picture's bottom.
    Window window;
    window.left = ox / scale;
    window.width = W / scale;
    window.height = H / scale;
    window.top = height - trim - (oy + H) / scale;
    return window;
}

Crop cropOf(const Window& window, int width, int height, double trim) {
    const int firstRow = std::clamp(static_cast<int>(std::ceil(trim - 1e-9)), 0, (height - 1) / 2);
    const int lastRow = height - firstRow;  // one past the last usable row
    Crop crop;
    crop.width = std::clamp(static_cast<int>(std::lround(window.width)), 1, width);
    crop.height = std::clamp(static_cast<int>(std::lround(window.height)), 1, lastRow - firstRow);
    const int maxLeft = width - crop.width;
    const int maxTop = lastRow - crop.height;
    crop.left = std::clamp(static_cast<int>(std::lround(window.left)), 0, maxLeft);
    crop.top = std::clamp(static_cast<int>(std::lround(window.top)), firstRow, maxTop);
    if (crop.left & 1) crop.left += crop.left + 1 <= maxLeft ? 1 : -1;
    if (crop.top & 1) {
        if (crop.top + 1 <= maxTop) {
            crop.top += 1;
        } else if (crop.top - 1 >= firstRow) {
            crop.top -= 1;
        }
    }
    return crop;
}

namespace {

struct ScalerFree {
    void operator()(SwsContext* context) const { sws_freeContext(context); }
};

void convertInto(const media::Image& picture, const Crop& crop, media::Image& target) {
    using media::PixelFormat;
    AVPixelFormat format = AV_PIX_FMT_RGBA;
    int bytesPerPixel = 4;
    if (picture.format() == PixelFormat::Gray8) {
        format = AV_PIX_FMT_GRAY8;
        bytesPerPixel = 1;
    }
    std::unique_ptr<SwsContext, ScalerFree> scaler(sws_getContext(
        crop.width, crop.height, format, target.width(), target.height(), AV_PIX_FMT_YUV420P,
        SWS_BICUBIC | SWS_ACCURATE_RND, nullptr, nullptr, nullptr));
    check(scaler != nullptr, "无法分配画面");
    // Full-range RGB in, BT.709 limited range out: the colour form the movie is tagged with.
    sws_setColorspaceDetails(scaler.get(), sws_getCoefficients(SWS_CS_ITU709), 1,
                             sws_getCoefficients(SWS_CS_ITU709), 0, 0, 1 << 16, 1 << 16);
    const uint8_t* source[4] = {
        picture.row(crop.top) + static_cast<ptrdiff_t>(crop.left) * bytesPerPixel, nullptr, nullptr,
        nullptr};
    const int sourceStride[4] = {picture.stride(0), 0, 0, 0};
    uint8_t* destination[4] = {target.data(0), target.data(1), target.data(2), nullptr};
    const int destinationStride[4] = {target.stride(0), target.stride(1), target.stride(2), 0};
    sws_scale(scaler.get(), source, sourceStride, 0, crop.height, destination, destinationStride);
}

}  // namespace

void frameInto(const media::Image& picture, const Crop& crop, media::Image& target) {
    if (picture.format() != media::PixelFormat::I420) {
        convertInto(picture, crop, target);
        return;
    }
    const uint8_t* y = picture.row(crop.top, 0) + crop.left;
    const uint8_t* u = picture.row(crop.top / 2, 1) + crop.left / 2;
    const uint8_t* v = picture.row(crop.top / 2, 2) + crop.left / 2;
    libyuv::I420Scale(y, picture.stride(0), u, picture.stride(1), v, picture.stride(2), crop.width,
                      crop.height, target.data(0), target.stride(0), target.data(1),
                      target.stride(1), target.data(2), target.stride(2), target.width(),
                      target.height(), libyuv::kFilterBox);
}

}  // namespace lumo
