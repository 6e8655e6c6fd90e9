#include "render/framing.h"

#include <algorithm>
#include <cmath>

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

std::optional<Crop> convertedPart(const Crop& crop, int width, int height) {
    const int evenWidth = std::min(crop.width + (crop.width & 1), width - crop.left);
    const int evenHeight = std::min(crop.height + (crop.height & 1), height - crop.top);
    if (evenWidth % 2 != 0 || evenHeight % 2 != 0) return std::nullopt;
    return Crop{crop.left, crop.top, evenWidth, evenHeight};
}

std::optional<Crop> convertedPart(const Shot& shot, int width, int height, double trim,
                                  Size canvas) {
    const Window window = frameWindow(width, height, trim, canvas, shot.focusX, shot.focusY);
    return convertedPart(cropOf(window, width, height, trim), width, height);
}

void frameInto(const media::Image& picture, const Crop& crop, media::Image& target) {
    media::cropScaleInto(picture, crop, target);
}

}  // namespace lumo
