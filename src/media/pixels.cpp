/*
 * Turns, mirrors, resizes and converts pictures in I420, RGBA8 and Gray8. libyuv does much of the
 * work, swscale handles RGBA enlargement, crops that change colour form and FFmpeg frames, and
 * reductions use the fixed-point area averaging written here. scale, orient, toRGBA and toI420
 * return a picture, while orientInto, cropScaleInto and copyInto write into one the caller
 * supplies. I420 pictures carry a matrix and a range beside their samples; the returned ones have
 * them set, because toRGBA chooses its conversion by them. The one cached object, shrinkFrame's
 * scaler, belongs to the caller.
 */
#include "media/pixels.h"

#include <libyuv.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <vector>

#include "media/ffmpeg.h"
#include "media/sentences.h"
#include "records/errors.h"

namespace lumo::media {

namespace {

// Angles other than 90, 180 and 270 mean no rotation, so callers bring theirs into 0 … 359 first:
// -90 would not be recognised as 270.
libyuv::RotationMode rotationMode(int degrees) {
    switch (degrees) {
        case 90:
            return libyuv::kRotate90;
        case 180:
            return libyuv::kRotate180;
        case 270:
            return libyuv::kRotate270;
        default:
            return libyuv::kRotate0;
    }
}

// Resampling or moving I420 samples leaves their meaning unchanged, so the new picture must carry
// the matrix and range of the old one. Without this step a later toRGBA could pick the wrong
// constants and shift the colours.
Image sameCoding(Image image, const Image& like) {
    image.setYuv(like.matrix(), like.fullRange());
    return image;
}

// Quarter turns swap the output's sides, while libyuv is given the source's width and height and
// works out the rest from the mode.
Image rotated(const Image& image, int degrees) {
    bool swap = degrees == 90 || degrees == 270;
    int w = swap ? image.height() : image.width();
    int h = swap ? image.width() : image.height();
    if (image.format() == PixelFormat::I420) {
        Image out(PixelFormat::I420, w, h);
        libyuv::I420Rotate(image.data(0), image.stride(0), image.data(1), image.stride(1),
                           image.data(2), image.stride(2), out.data(0), out.stride(0), out.data(1),
                           out.stride(1), out.data(2), out.stride(2), image.width(), image.height(),
                           rotationMode(degrees));
        return sameCoding(std::move(out), image);
    }
    if (image.format() == PixelFormat::RGBA8) {
        Image out(PixelFormat::RGBA8, w, h);
        // The channel order in libyuv's name does not matter here: whole four-byte pixels are
        // moved, so RGBA stays RGBA.
        libyuv::ARGBRotate(image.data(), image.stride(), out.data(), out.stride(), image.width(),
                           image.height(), rotationMode(degrees));
        return out;
    }
    Image out(PixelFormat::Gray8, w, h);
    libyuv::RotatePlane(image.data(), image.stride(), out.data(), out.stride(), image.width(),
                        image.height(), rotationMode(degrees));
    return out;
}

// Flips left to right; the size and format stay the same. A top-to-bottom flip is made by orient
// from a half turn followed by this.
Image mirrored(const Image& image) {
    Image out(image.format(), image.width(), image.height());
    if (image.format() == PixelFormat::I420) {
        libyuv::I420Mirror(image.data(0), image.stride(0), image.data(1), image.stride(1),
                           image.data(2), image.stride(2), out.data(0), out.stride(0), out.data(1),
                           out.stride(1), out.data(2), out.stride(2), image.width(),
                           image.height());
        return sameCoding(std::move(out), image);
    }
    if (image.format() == PixelFormat::RGBA8) {
        libyuv::ARGBMirror(image.data(), image.stride(), out.data(), out.stride(), image.width(),
                           image.height());
        return out;
    }
    libyuv::MirrorPlane(image.data(), image.stride(), out.data(), out.stride(), image.width(),
                        image.height());
    return out;
}

}  // namespace

namespace {

void scaleRgbaUp(const Image& image, Image& out) {
    // Accurate rounding is what keeps flat levels and opaque alpha unchanged, so the flag must
    // stay.
    std::unique_ptr<SwsContext, ScalerDeleter> context(sws_getContext(
        image.width(), image.height(), AV_PIX_FMT_RGBA, out.width(), out.height(), AV_PIX_FMT_RGBA,
        SWS_BILINEAR | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr));
    if (!context) throw std::runtime_error("cannot scale picture");
    // swscale takes arrays of four planes; packed RGBA uses the first and leaves the others null
    // with stride 0.
    const uint8_t* source[4] = {image.data(), nullptr, nullptr, nullptr};
    int sourceStride[4] = {image.stride(), 0, 0, 0};
    uint8_t* target[4] = {out.data(), nullptr, nullptr, nullptr};
    int targetStride[4] = {out.stride(), 0, 0, 0};
    sws_scale(context.get(), source, sourceStride, 0, image.height(), target, targetStride);
}

// Area averaging (every source pixel weighs by the part of it an output pixel covers), exact
// in fixed point: the weights of one output pixel sum to exactly 1, so a flat picture stays the
// same level at any factor. libyuv's box filter truncates its 1/area factor, which darkens flat
// areas (alpha 255 → 253) and, at the very large factors of an 8K picture sampled to 64 × 36,
// pulls chroma far off (a green cast).
struct Taps {
    std::vector<int> first;        // first source index of each output index
    std::vector<int> count;        // how many source indices it covers
    std::vector<uint32_t> weight;  // count weights per output index, each set summing to kOne
};
constexpr int kWeightBits = 12;
constexpr uint32_t kOne = 1u << kWeightBits;

// Works out, for one axis, which source indices each output index covers and how much each weighs.
// From 5 to 2 the step is 2.5: output 0 covers sources 0 to 2 with weights 1638, 1639 and 819, and
// output 1 covers sources 2 to 4 with 819, 1639 and 1638. Both sets add up to 4096, and source 2
// is shared between them.
Taps areaTaps(int source, int target) {
    Taps taps;
    taps.first.resize(target);
    taps.count.resize(target);
    const double step = static_cast<double>(source) / target;
    for (int i = 0; i < target; ++i) {
        double begin = i * step, end = (i + 1) * step;
        int first = static_cast<int>(std::floor(begin));
        // `end` is exclusive, hence the minus one: an end of 2.5 gives 2, and an end of 5 gives 4.
        // The min keeps a floating-point excess at the far edge from pointing past the source.
        int last = std::min(source - 1, static_cast<int>(std::ceil(end)) - 1);
        taps.first[i] = first;
        taps.count[i] = last - first + 1;
        // Cumulative rounding: the quantised weights always sum to kOne exactly.
        uint32_t given = 0;
        for (int k = first; k <= last; ++k) {
            double covered = std::min(end, k + 1.0) - std::max(begin, static_cast<double>(k));
            // Share of the output pixel covered up to and including source k. Each weight is the
            // difference between two rounded running totals, so rounding errors do not pile up:
            // 0.4 and 0.8 become 1638 and 3277, giving weights 1638 and 1639.
            double upTo = (std::min(end, k + 1.0) - begin) / step;
            auto total = static_cast<uint32_t>(std::lround(upTo * kOne));
            // The last source index takes whatever is left, so floating-point error in upTo cannot
            // make the sum miss kOne.
            if (k == last) total = kOne;
            taps.weight.push_back(covered > 0 ? total - given : 0);
            given = std::max(given, total);
        }
    }
    return taps;
}

// Shrinks one plane of `channels` interleaved bytes a pixel. (Compiled with the full vectoriser:
// the row sums are most of the work.)
__attribute__((optimize("O3"))) void areaPlane(const uint8_t* source, int sourceStride,
                                               int sourceWidth, int sourceHeight, uint8_t* target,
                                               int targetStride, int targetWidth, int targetHeight,
                                               int channels) {
    // Works in two passes for each output row: the source rows it covers are first summed by
    // weight into `sums`, then that one row is averaged across. Nothing is rounded to a byte until
    // both weights have been applied.
    Taps across = areaTaps(sourceWidth, targetWidth);
    Taps down = areaTaps(sourceHeight, targetHeight);
    const size_t rowValues = static_cast<size_t>(sourceWidth) * channels;
    // One running sum per channel value of a source row. The weights of a row add up to 4096, so a
    // sum reaches at most 255 × 4096 = 1,044,480 and fits in 32 bits.
    std::vector<uint32_t> sums(rowValues);
    // Runs on through all output rows, because the weights of all rows lie back to back in one
    // list. Rows must therefore be visited in order, with none skipped.
    size_t downWeight = 0;
    for (int y = 0; y < targetHeight; ++y) {
        std::fill(sums.begin(), sums.end(), 0u);
        for (int k = 0; k < down.count[y]; ++k) {
            const uint32_t w = down.weight[downWeight++];
            const uint8_t* __restrict row =
                source + static_cast<ptrdiff_t>(down.first[y] + k) * sourceStride;
            uint32_t* __restrict sum = sums.data();
            for (size_t i = 0; i < rowValues; ++i) sum[i] += w * row[i];
        }
        uint8_t* out = target + static_cast<ptrdiff_t>(y) * targetStride;
        size_t acrossWeight = 0;
        for (int x = 0; x < targetWidth; ++x) {
            for (int c = 0; c < channels; ++c) {
                uint64_t total = 0;
                const uint32_t* from =
                    sums.data() + static_cast<size_t>(across.first[x]) * channels + c;
                for (int k = 0; k < across.count[x]; ++k) {
                    total += uint64_t{across.weight[acrossWeight + k]} * from[k * channels];
                }
                // Both passes scale by 2^12, so the total is the level times 2^24. Adding half of
                // that before the shift rounds to nearest: a flat 128 gives 128 × 2^24 + 2^23,
                // which shifts down to 128 again.
                out[x * channels + c] = static_cast<uint8_t>(
                    (total + (uint64_t{1} << (2 * kWeightBits - 1))) >> (2 * kWeightBits));
            }
            // Moves on only after all channels of the pixel are done, since they share one set of
            // weights.
            acrossWeight += across.count[x];
        }
    }
}

// Each plane is reduced by its own dimensions, so the smaller chroma planes of I420 get their own
// weights. RGBA is one plane with four interleaved channels, each averaged separately.
void shrink(const Image& image, Image& out) {
    for (int p = 0; p < image.planes(); ++p) {
        areaPlane(image.data(p), image.stride(p), image.planeWidth(p), image.planeHeight(p),
                  out.data(p), out.stride(p), out.planeWidth(p), out.planeHeight(p),
                  image.format() == PixelFormat::RGBA8 ? 4 : 1);
    }
}

}  // namespace

// Resizes to exactly width × height without keeping the shape; a zero or negative size or an empty
// picture throws std::invalid_argument. Area averaging is used when neither side grows, which
// includes an unchanged size. A mixed case such as 100 × 100 to 200 × 50 takes the enlarging path
// below.
Image scale(const Image& image, int width, int height) {
    if (width <= 0 || height <= 0 || image.empty()) throw std::invalid_argument("empty picture");
    Image out(image.format(), width, height);
    if (width <= image.width() && height <= image.height()) {
        shrink(image, out);
        return image.format() == PixelFormat::I420 ? sameCoding(std::move(out), image) : out;
    }
    switch (image.format()) {
        case PixelFormat::I420:
            libyuv::I420Scale(image.data(0), image.stride(0), image.data(1), image.stride(1),
                              image.data(2), image.stride(2), image.width(), image.height(),
                              out.data(0), out.stride(0), out.data(1), out.stride(1), out.data(2),
                              out.stride(2), width, height, libyuv::kFilterBox);
            return sameCoding(std::move(out), image);
        case PixelFormat::RGBA8:
            if (width > image.width() || height > image.height()) {
                // libyuv's interleaved bilinear enlargement rounds every channel down (a flat 128
                // comes out 127, opaque alpha 253); swscale's accurate rounding keeps levels.
                scaleRgbaUp(image, out);
            } else {
                libyuv::ARGBScale(image.data(), image.stride(), image.width(), image.height(),
                                  out.data(), out.stride(), width, height, libyuv::kFilterBox);
            }
            return out;
        case PixelFormat::Gray8:
            libyuv::ScalePlane(image.data(), image.stride(), image.width(), image.height(),
                               out.data(), out.stride(), width, height, libyuv::kFilterBox);
            return out;
    }
    return out;
}

Image orient(const Image& image, int rotationCw, bool mirror) {
    // The % operator keeps the sign in C++, so 360 is added before the second one: -90 becomes
    // 270, and 450 becomes 90.
    rotationCw = ((rotationCw % 360) + 360) % 360;
    if (rotationCw == 0 && !mirror) return image;
    if (rotationCw == 0) return mirrored(image);
    // The turn comes first and the mirror second, the order exifOrientation's pairs are written
    // for. With a quarter turn, swapping the two steps would give a different picture.
    Image turned = rotated(image, rotationCw);
    return mirror ? mirrored(turned) : turned;
}

// Gives the same result as orient but writes into the existing buffer of `into` when a single
// libyuv call is enough. A turn with a mirror needs a picture in between, so that case goes
// through orient, as do Gray8 and the case with nothing to do.
void orientInto(const Image& image, int rotationCw, bool mirror, Image& into) {
    rotationCw = ((rotationCw % 360) + 360) % 360;
    bool swap = rotationCw == 90 || rotationCw == 270;
    int w = swap ? image.height() : image.width();
    int h = swap ? image.width() : image.height();
    // True for a mirror alone (true != false) and for a turn alone (false != true); false for both
    // steps together and for neither.
    bool single = (rotationCw == 0) != !mirror;  // exactly one of the two steps
    // A buffer that is shared must not be written, since its other holders would see their picture
    // change. Format and size have to match too, or a new picture is made.
    bool reusable = !into.empty() && !into.shared() && into.format() == image.format() &&
                    into.width() == w && into.height() == h;
    if (!single || image.format() == PixelFormat::Gray8 || (rotationCw == 0 && !mirror)) {
        into = orient(image, rotationCw, mirror);
        return;
    }
    if (!reusable) into = Image(image.format(), w, h);
    if (image.format() == PixelFormat::I420) {
        if (mirror) {
            libyuv::I420Mirror(image.data(0), image.stride(0), image.data(1), image.stride(1),
                               image.data(2), image.stride(2), into.data(0), into.stride(0),
                               into.data(1), into.stride(1), into.data(2), into.stride(2),
                               image.width(), image.height());
        } else {
            libyuv::I420Rotate(image.data(0), image.stride(0), image.data(1), image.stride(1),
                               image.data(2), image.stride(2), into.data(0), into.stride(0),
                               into.data(1), into.stride(1), into.data(2), into.stride(2),
                               image.width(), image.height(), rotationMode(rotationCw));
        }
        // A reused picture may still carry the matrix and range of what it held before, so they
        // are set each time.
        into.setYuv(image.matrix(), image.fullRange());
    } else if (mirror) {
        libyuv::ARGBMirror(image.data(), image.stride(), into.data(), into.stride(), image.width(),
                           image.height());
    } else {
        libyuv::ARGBRotate(image.data(), image.stride(), into.data(), into.stride(), image.width(),
                           image.height(), rotationMode(rotationCw));
    }
}

// Gray8 becomes equal R, G and B with opaque alpha, and an RGBA8 picture is returned as it is.
// I420 is converted by the matrix and range it carries.
Image toRGBA(const Image& image) {
    if (image.format() == PixelFormat::RGBA8) return image;
    Image out(PixelFormat::RGBA8, image.width(), image.height());
    if (image.empty()) return out;
    if (image.format() == PixelFormat::Gray8) {
        for (int y = 0; y < image.height(); ++y) {
            const uint8_t* in = image.row(y);
            uint8_t* o = out.row(y);
            for (int x = 0; x < image.width(); ++x) {
                o[4 * x] = o[4 * x + 1] = o[4 * x + 2] = in[x];
                o[4 * x + 3] = 255;
            }
        }
        return out;
    }
    // libyuv's "ARGB" is B, G, R, A in memory; swapping U and V with the mirrored (Yvu)
    // constants yields R, G, B, A in memory.
    const libyuv::YuvConstants* constants = &libyuv::kYvuI601Constants;
    // The range decides what counts as black and white: with neutral chroma, a luma of 16 turns
    // into 0 in limited range but stays 16 in full range.
    switch (image.matrix()) {
        case YuvMatrix::Bt601:
            constants = image.fullRange() ? &libyuv::kYvuJPEGConstants : &libyuv::kYvuI601Constants;
            break;
        case YuvMatrix::Bt709:
            constants = image.fullRange() ? &libyuv::kYvuF709Constants : &libyuv::kYvuH709Constants;
            break;
        case YuvMatrix::Bt2020:
            constants =
                image.fullRange() ? &libyuv::kYvuV2020Constants : &libyuv::kYvu2020Constants;
            break;
    }
    // Plane 2 (V) is passed before plane 1 (U) on purpose; together with the Yvu constants this
    // gives R, G, B order. Changing only one of the two would swap red and blue.
    libyuv::I420ToARGBMatrix(image.data(0), image.stride(0), image.data(2), image.stride(2),
                             image.data(1), image.stride(1), out.data(), out.stride(), constants,
                             image.width(), image.height());
    return out;
}

Image toI420(const Image& image) {
    if (image.format() == PixelFormat::I420) return image;
    Image rgba = toRGBA(image);
    Image out(PixelFormat::I420, image.width(), image.height());
    if (image.empty()) return out;
    // libyuv's "ABGR" is R, G, B, A in memory.
    libyuv::ABGRToI420(rgba.data(), rgba.stride(), out.data(0), out.stride(0), out.data(1),
                       out.stride(1), out.data(2), out.stride(2), image.width(), image.height());
    // ABGRToI420 writes BT.601 limited range, so the picture has to be marked that way for toRGBA
    // to undo it correctly.
    out.setYuv(YuvMatrix::Bt601, false);
    return out;
}

namespace {

// Crops, scales and converts RGBA or grey to I420 in one swscale pass. The crop must lie inside
// the picture, and the target must already be an I420 picture of the wanted size.
void convertInto(const Image& picture, const PixelRect& crop, Image& target) {
    AVPixelFormat format = AV_PIX_FMT_RGBA;
    int bytesPerPixel = 4;
    if (picture.format() == PixelFormat::Gray8) {
        format = AV_PIX_FMT_GRAY8;
        bytesPerPixel = 1;
    }
    ScalerPtr scaler(sws_getContext(crop.width, crop.height, format, target.width(),
                                    target.height(), AV_PIX_FMT_YUV420P,
                                    SWS_BICUBIC | SWS_ACCURATE_RND, nullptr, nullptr, nullptr));
    check(scaler != nullptr, sentences::kCannotAllocatePicture);
    // Full-range RGB in, BT.709 limited range out: the colour form the movie is tagged with.
    sws_setColorspaceDetails(scaler.get(), sws_getCoefficients(SWS_CS_ITU709), 1,
                             sws_getCoefficients(SWS_CS_ITU709), 0, 0, 1 << 16, 1 << 16);
    // Cropping is done by moving the start pointer: a left edge of 10 skips 40 bytes in RGBA and
    // 10 in grey. The stride stays that of the whole picture, so each step down lands on the same
    // column.
    const uint8_t* source[4] = {
        picture.row(crop.top) + static_cast<ptrdiff_t>(crop.left) * bytesPerPixel, nullptr, nullptr,
        nullptr};
    const int sourceStride[4] = {picture.stride(0), 0, 0, 0};
    uint8_t* destination[4] = {target.data(0), target.data(1), target.data(2), nullptr};
    const int destinationStride[4] = {target.stride(0), target.stride(1), target.stride(2), 0};
    sws_scale(scaler.get(), source, sourceStride, 0, crop.height, destination, destinationStride);
}

}  // namespace

// Fills the whole of `target` with the crop. I420 input is only resampled and keeps its colour
// coding; the other formats are converted to BT.709 limited range.
void cropScaleInto(const Image& picture, const PixelRect& crop, Image& target) {
    if (picture.format() != PixelFormat::I420) {
        convertInto(picture, crop, target);
        return;
    }
    const uint8_t* y = picture.row(crop.top, 0) + crop.left;
    // The chroma planes have half the resolution each way, so the offsets are halved: a crop at
    // left 100, top 50 starts at chroma column 50, row 25. Even offsets keep chroma and luma
    // exactly aligned.
    const uint8_t* u = picture.row(crop.top / 2, 1) + crop.left / 2;
    const uint8_t* v = picture.row(crop.top / 2, 2) + crop.left / 2;
    libyuv::I420Scale(y, picture.stride(0), u, picture.stride(1), v, picture.stride(2), crop.width,
                      crop.height, target.data(0), target.stride(0), target.data(1),
                      target.stride(1), target.data(2), target.stride(2), target.width(),
                      target.height(), libyuv::kFilterBox);
}

// The size is taken from `to`, so both pictures must be I420 and `from` at least as large.
void copyInto(const Image& from, Image& to) {
    libyuv::I420Copy(from.data(0), from.stride(0), from.data(1), from.stride(1), from.data(2),
                     from.stride(2), to.data(0), to.stride(0), to.data(1), to.stride(1), to.data(2),
                     to.stride(2), to.width(), to.height());
}

// Gives the clockwise turn and then the mirror that make a stored picture upright, in the order
// orient applies them. Tag 4, a top-to-bottom flip, is a half turn plus a mirror. Tag 5 swaps rows
// and columns: the quarter turn takes the stored top-left corner to the top right, and the mirror
// brings it back. Tag 1 and values out of range leave the picture alone.
Orientation exifOrientation(int tag) {
    switch (tag) {
        case 2:
            return {0, true};
        case 3:
            return {180, false};
        case 4:
            return {180, true};
        case 5:
            return {90, true};
        case 6:
            return {90, false};
        case 7:
            return {270, true};
        case 8:
            return {270, false};
        default:
            return {0, false};
    }
}

FramePtr shrinkFrame(const AVFrame* frame, int width, int height, ScalerPtr& scaler) {
    const auto format = static_cast<AVPixelFormat>(frame->format);
    // sws_getCachedContext returns the old context if its settings still fit and otherwise frees
    // it and makes a new one. Ownership is therefore released to it first; keeping the old pointer
    // in `scaler` would free it twice. Passing the same ScalerPtr for each frame saves rebuilding
    // it.
    scaler.reset(sws_getCachedContext(scaler.release(), frame->width, frame->height, format, width,
                                      height, format, SWS_AREA | SWS_ACCURATE_RND, nullptr, nullptr,
                                      nullptr));
    FramePtr out = allocFrame();
    check(scaler != nullptr && out != nullptr, sentences::kCannotAllocatePicture);
    out->format = frame->format;
    out->width = width;
    out->height = height;
    // av_frame_get_buffer allocates from the format, width and height, so these must be set before
    // it. av_frame_copy_props carries over metadata such as timestamps and colour tags, but not
    // the pixels.
    check(av_frame_get_buffer(out.get(), 0) >= 0 && av_frame_copy_props(out.get(), frame) >= 0,
          sentences::kCannotAllocatePicture);
    // The same layout in and out: the values are only resampled, never converted.
    sws_scale(scaler.get(), frame->data, frame->linesize, 0, frame->height, out->data,
              out->linesize);
    return out;
}

}  // namespace lumo::media
