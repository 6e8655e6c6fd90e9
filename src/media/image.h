#pragma once
// An 8-bit picture in one of the few layouts the engine works in.
//
// Pixel memory is shared by reference between copies (cheap to copy, like a decoded frame that
// has one owner); a picture that is shared must not be written to. `Image(format, w, h)` makes a
// fresh, zeroed picture that the caller owns alone. A picture may also wrap memory owned by
// something else (an FFmpeg frame, say): `owner` keeps that memory alive.
//
// Coordinates are top-left origin: row 0 is the top row.
// Thread-safety: a const Image may be read from any thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace lumo::media {

enum class PixelFormat {
    Gray8,  // one plane, 1 byte per pixel
    RGBA8,  // one plane, 4 bytes per pixel, R G B A in memory order, alpha not premultiplied
    I420,   // three planes Y, U, V; U and V at half width and height (rounded up)
};

// How the Y, U, V values of an I420 picture map to RGB. Ignored for the other layouts.
enum class YuvMatrix { Bt601, Bt709, Bt2020 };

class Image {
  public:
    Image() = default;
    // A fresh zeroed picture with tightly packed rows (each row aligned to 32 bytes).
    Image(PixelFormat format, int width, int height);
    // A picture over memory that `owner` keeps alive.
    Image(PixelFormat format, int width, int height, std::array<uint8_t*, 3> data,
          std::array<int, 3> stride, std::shared_ptr<const void> owner);

    PixelFormat format() const { return format_; }
    int width() const { return width_; }
    int height() const { return height_; }
    bool empty() const { return width_ <= 0 || height_ <= 0; }
    int planes() const { return format_ == PixelFormat::I420 ? 3 : 1; }

    uint8_t* data(int plane = 0) { return data_[plane]; }
    const uint8_t* data(int plane = 0) const { return data_[plane]; }
    int stride(int plane = 0) const { return stride_[plane]; }
    // Width and height of a plane in pixels.
    int planeWidth(int plane) const;
    int planeHeight(int plane) const;

    // The colour coding of an I420 picture (BT.601 limited range unless told otherwise).
    YuvMatrix matrix() const { return matrix_; }
    bool fullRange() const { return fullRange_; }
    void setYuv(YuvMatrix matrix, bool fullRange) {
        matrix_ = matrix;
        fullRange_ = fullRange;
    }

    // True when another Image (or the cursor that handed it out) still refers to this memory,
    // i.e. it must not be written to.
    bool shared() const { return owner_.use_count() > 1; }

    const uint8_t* row(int y, int plane = 0) const {
        return data_[plane] + static_cast<ptrdiff_t>(y) * stride_[plane];
    }
    uint8_t* row(int y, int plane = 0) {
        return data_[plane] + static_cast<ptrdiff_t>(y) * stride_[plane];
    }

  private:
    PixelFormat format_ = PixelFormat::RGBA8;
    int width_ = 0;
    int height_ = 0;
    std::array<uint8_t*, 3> data_{};
    std::array<int, 3> stride_{};
    std::shared_ptr<const void> owner_;
    YuvMatrix matrix_ = YuvMatrix::Bt601;
    bool fullRange_ = false;
};

}  // namespace lumo::media
