#include "media/image.h"

#include <cstdlib>
#include <new>

extern "C" {
#include <libavutil/mem.h>
}

namespace lumo::media {

namespace {

int bytesPerPixel(PixelFormat format) {
    return format == PixelFormat::RGBA8 ? 4 : 1;
}

int align32(int bytes) {
    return (bytes + 31) & ~31;
}

}  // namespace

Image::Image(PixelFormat format, int width, int height)
    : format_(format), width_(width), height_(height) {
    if (width <= 0 || height <= 0) {
        width_ = height_ = 0;
        return;
    }
    size_t total = 0;
    std::array<size_t, 3> offsets{};
    for (int plane = 0; plane < planes(); ++plane) {
        stride_[plane] = align32(planeWidth(plane) * bytesPerPixel(format));
        offsets[plane] = total;
        total += static_cast<size_t>(stride_[plane]) * static_cast<size_t>(planeHeight(plane));
    }
    auto* memory = static_cast<uint8_t*>(av_mallocz(total));
    if (!memory) throw std::bad_alloc();
    owner_ =
        std::shared_ptr<const void>(memory, [](const void* p) { av_free(const_cast<void*>(p)); });
    for (int plane = 0; plane < planes(); ++plane) data_[plane] = memory + offsets[plane];
}

Image::Image(PixelFormat format, int width, int height, std::array<uint8_t*, 3> data,
             std::array<int, 3> stride, std::shared_ptr<const void> owner)
    : format_(format),
      width_(width),
      height_(height),
      data_(data),
      stride_(stride),
      owner_(std::move(owner)) {}

int Image::planeWidth(int plane) const {
    if (format_ == PixelFormat::I420 && plane > 0) return (width_ + 1) / 2;
    return width_;
}

int Image::planeHeight(int plane) const {
    if (format_ == PixelFormat::I420 && plane > 0) return (height_ + 1) / 2;
    return height_;
}

}  // namespace lumo::media
