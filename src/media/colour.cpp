#include "media/colour.h"

#include <zimg.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>

extern "C" {
#include <libavutil/cpu.h>
#include <libavutil/pixdesc.h>
}

#include "media/bands.h"
#include "media/hdr.h"

namespace lumo::media {

namespace {

// The colour tags of a frame, with the stream's where the frame says nothing.
struct Tags {
    AVColorSpace matrix = AVCOL_SPC_UNSPECIFIED;
    AVColorPrimaries primaries = AVCOL_PRI_UNSPECIFIED;
    AVColorTransferCharacteristic transfer = AVCOL_TRC_UNSPECIFIED;
    AVColorRange range = AVCOL_RANGE_UNSPECIFIED;
    AVChromaLocation chroma = AVCHROMA_LOC_UNSPECIFIED;
};

Tags tagsOf(const AVFrame* f, const AVStream* stream) {
    Tags t{f->colorspace, f->color_primaries, f->color_trc, f->color_range, f->chroma_location};
    if (stream && stream->codecpar) {
        const AVCodecParameters* p = stream->codecpar;
        if (t.matrix == AVCOL_SPC_UNSPECIFIED) t.matrix = p->color_space;
        if (t.primaries == AVCOL_PRI_UNSPECIFIED) t.primaries = p->color_primaries;
        if (t.transfer == AVCOL_TRC_UNSPECIFIED) t.transfer = p->color_trc;
        if (t.range == AVCOL_RANGE_UNSPECIFIED) t.range = p->color_range;
        if (t.chroma == AVCHROMA_LOC_UNSPECIFIED) t.chroma = p->chroma_location;
    }
    // The "reserved" code points mean nothing either.
    if (t.matrix == AVCOL_SPC_RESERVED) t.matrix = AVCOL_SPC_UNSPECIFIED;
    if (t.primaries == AVCOL_PRI_RESERVED || t.primaries == AVCOL_PRI_RESERVED0) {
        t.primaries = AVCOL_PRI_UNSPECIFIED;
    }
    if (t.transfer == AVCOL_TRC_RESERVED || t.transfer == AVCOL_TRC_RESERVED0) {
        t.transfer = AVCOL_TRC_UNSPECIFIED;
    }
    return t;
}

bool hdr(AVColorTransferCharacteristic t) {
    return t == AVCOL_TRC_SMPTE2084 || t == AVCOL_TRC_ARIB_STD_B67;
}

// Primaries shown as BT.709 without conversion (the SD ones differ too little to matter, and
// every player treats them so).
bool primariesLike709(AVColorPrimaries p) {
    return p == AVCOL_PRI_UNSPECIFIED || p == AVCOL_PRI_BT709 || p == AVCOL_PRI_BT470BG ||
           p == AVCOL_PRI_SMPTE170M || p == AVCOL_PRI_SMPTE240M;
}

YuvMatrix guessedMatrix(const AVFrame* frame, AVColorSpace matrix) {
    switch (matrix) {
        case AVCOL_SPC_BT709:
            return YuvMatrix::Bt709;
        case AVCOL_SPC_BT2020_NCL:
        case AVCOL_SPC_BT2020_CL:
            return YuvMatrix::Bt2020;
        case AVCOL_SPC_BT470BG:
        case AVCOL_SPC_SMPTE170M:
        case AVCOL_SPC_FCC:
            return YuvMatrix::Bt601;
        default:
            return frame->height >= 720 ? YuvMatrix::Bt709 : YuvMatrix::Bt601;
    }
}

// The frame's own planes as an I420 Image that keeps the frame alive.
Image wrapped(FramePtr frame, YuvMatrix matrix, bool full) {
    AVFrame* f = frame.get();
    int width = f->width, height = f->height;
    std::array<uint8_t*, 3> data{f->data[0], f->data[1], f->data[2]};
    std::array<int, 3> stride{f->linesize[0], f->linesize[1], f->linesize[2]};
    std::shared_ptr<const void> owner(frame.release(), [](const void* p) {
        auto* owned = static_cast<AVFrame*>(const_cast<void*>(p));
        av_frame_free(&owned);
    });
    Image image(PixelFormat::I420, width, height, data, stride, std::move(owner));
    image.setYuv(matrix, full);
    return image;
}

zimg_matrix_coefficients_e zimgMatrix(AVColorSpace m) {
    switch (m) {
        case AVCOL_SPC_RGB:
            return ZIMG_MATRIX_RGB;
        case AVCOL_SPC_BT709:
            return ZIMG_MATRIX_709;
        case AVCOL_SPC_FCC:
            return ZIMG_MATRIX_FCC;
        case AVCOL_SPC_BT470BG:
            return ZIMG_MATRIX_470BG;
        case AVCOL_SPC_SMPTE170M:
            return ZIMG_MATRIX_170M;
        case AVCOL_SPC_SMPTE240M:
            return ZIMG_MATRIX_240M;
        case AVCOL_SPC_YCGCO:
            return ZIMG_MATRIX_YCGCO;
        case AVCOL_SPC_BT2020_NCL:
            return ZIMG_MATRIX_2020_NCL;
        case AVCOL_SPC_BT2020_CL:
            return ZIMG_MATRIX_2020_CL;
        case AVCOL_SPC_CHROMA_DERIVED_NCL:
            return ZIMG_MATRIX_CHROMATICITY_DERIVED_NCL;
        case AVCOL_SPC_CHROMA_DERIVED_CL:
            return ZIMG_MATRIX_CHROMATICITY_DERIVED_CL;
        case AVCOL_SPC_ICTCP:
            return ZIMG_MATRIX_ICTCP;
        default:
            return ZIMG_MATRIX_UNSPECIFIED;
    }
}

zimg_transfer_characteristics_e zimgTransfer(AVColorTransferCharacteristic t) {
    switch (t) {
        case AVCOL_TRC_BT709:
            return ZIMG_TRANSFER_709;
        case AVCOL_TRC_GAMMA22:
            return ZIMG_TRANSFER_470_M;
        case AVCOL_TRC_GAMMA28:
            return ZIMG_TRANSFER_470_BG;
        case AVCOL_TRC_SMPTE170M:
            return ZIMG_TRANSFER_601;
        case AVCOL_TRC_SMPTE240M:
            return ZIMG_TRANSFER_240M;
        case AVCOL_TRC_LINEAR:
            return ZIMG_TRANSFER_LINEAR;
        case AVCOL_TRC_LOG:
            return ZIMG_TRANSFER_LOG_100;
        case AVCOL_TRC_LOG_SQRT:
            return ZIMG_TRANSFER_LOG_316;
        case AVCOL_TRC_IEC61966_2_4:
            return ZIMG_TRANSFER_IEC_61966_2_4;
        case AVCOL_TRC_BT2020_10:
            return ZIMG_TRANSFER_2020_10;
        case AVCOL_TRC_BT2020_12:
            return ZIMG_TRANSFER_2020_12;
        case AVCOL_TRC_SMPTE2084:
            return ZIMG_TRANSFER_ST2084;
        case AVCOL_TRC_ARIB_STD_B67:
            return ZIMG_TRANSFER_ARIB_B67;
        case AVCOL_TRC_IEC61966_2_1:
            return ZIMG_TRANSFER_IEC_61966_2_1;
        default:
            return ZIMG_TRANSFER_709;  // an SDR picture of unknown transfer: the usual one
    }
}

zimg_color_primaries_e zimgPrimaries(AVColorPrimaries p) {
    switch (p) {
        case AVCOL_PRI_BT470M:
            return ZIMG_PRIMARIES_470_M;
        case AVCOL_PRI_FILM:
            return ZIMG_PRIMARIES_FILM;
        case AVCOL_PRI_BT2020:
            return ZIMG_PRIMARIES_2020;
        case AVCOL_PRI_SMPTE428:
            return ZIMG_PRIMARIES_ST428;
        case AVCOL_PRI_SMPTE431:
            return ZIMG_PRIMARIES_ST431_2;
        case AVCOL_PRI_SMPTE432:
            return ZIMG_PRIMARIES_ST432_1;
        case AVCOL_PRI_EBU3213:
            return ZIMG_PRIMARIES_EBU3213_E;
        default:
            return ZIMG_PRIMARIES_709;  // BT.709 and the SD primaries (see primariesLike709)
    }
}

zimg_chroma_location_e zimgChroma(AVChromaLocation c) {
    switch (c) {
        case AVCHROMA_LOC_CENTER:
            return ZIMG_CHROMA_CENTER;
        case AVCHROMA_LOC_TOPLEFT:
            return ZIMG_CHROMA_TOP_LEFT;
        case AVCHROMA_LOC_TOP:
            return ZIMG_CHROMA_TOP;
        case AVCHROMA_LOC_BOTTOMLEFT:
            return ZIMG_CHROMA_BOTTOM_LEFT;
        case AVCHROMA_LOC_BOTTOM:
            return ZIMG_CHROMA_BOTTOM;
        default:
            return ZIMG_CHROMA_LEFT;
    }
}

bool aligned(const void* p, ptrdiff_t stride, unsigned bytes) {
    return (reinterpret_cast<uintptr_t>(p) & (bytes - 1)) == 0 && (stride & (bytes - 1)) == 0;
}

}  // namespace

struct FrameColour::State {
    // Whether the working-space picture of a whole frame of this size has 64-byte aligned planes
    // (for parts cut from such frames).
    struct WholeOut {
        int width = 0, height = 0;
        bool aligned = false;
    };
    std::optional<WholeOut> wholeOut;
    // What the cached graphs were built for.
    struct Key {
        int width = 0, height = 0, format = -1;
        bool wide = false;
        Tags tags;
        bool operator==(const Key& o) const {
            return width == o.width && height == o.height && format == o.format && wide == o.wide &&
                   tags.matrix == o.tags.matrix && tags.primaries == o.tags.primaries &&
                   tags.transfer == o.tags.transfer && tags.range == o.tags.range &&
                   tags.chroma == o.tags.chroma;
        }
    };
    Key key;
    std::unique_ptr<Conversion> conversion;
    bool unconvertible = false;  // zimg refused the frame format of `key`
    ScalerPtr scaler;            // the untagged path's one conversion
    double peak = 0;             // the last PQ signal peak a frame's metadata gave (cd/m²)

    // PQ without metadata: the light of the current scene's anchor picture, and the peaks the
    // latest decoded pictures are to be tone mapped for (by presentation time). Guarded by
    // `measuring`: the reader may decode on one thread while another converts.
    struct Seen {
        int64_t pts = 0;
        double peak = 0;  // cd/m²
    };
    std::mutex measuring;
    std::optional<Light> anchor;
    std::deque<Seen> seen;
    static constexpr size_t kSeen = 256;  // more than any decoder or pipeline holds back
};

FrameColour::FrameColour() : state_(std::make_unique<State>()) {}
FrameColour::~FrameColour() = default;

namespace {

int64_t presentationTime(const AVFrame* f) {
    return f->pts != AV_NOPTS_VALUE ? f->pts : f->best_effort_timestamp;
}

bool fullRange(const AVFrame* f, const Tags& tags) {
    const auto format = static_cast<AVPixelFormat>(f->format);
    return tags.range == AVCOL_RANGE_JPEG || format == AV_PIX_FMT_YUVJ420P ||
           format == AV_PIX_FMT_YUVJ422P || format == AV_PIX_FMT_YUVJ444P ||
           format == AV_PIX_FMT_YUVJ440P || format == AV_PIX_FMT_YUVJ411P;
}

std::optional<Light> lightOf(const AVFrame* f, const Tags& tags) {
    return measureLight(f, tags.matrix, fullRange(f, tags));
}

}  // namespace

void FrameColour::observe(const AVFrame* f, const AVStream* stream) {
    if (!f) return;
    const Tags tags = tagsOf(f, stream);
    if (tags.transfer != AVCOL_TRC_SMPTE2084) return;
    double none = 0;
    if (metadataPeak(f, stream, none) > 0) return;  // tone mapped for what the metadata says
    const std::optional<Light> own = lightOf(f, tags);
    if (!own) return;
    State& s = *state_;
    std::lock_guard lock(s.measuring);
    // A scene is anchored at a key frame (every way of reaching a picture decodes the key frame
    // before it) or at the intra picture that begins a new scene (intra pictures are never
    // skipped either), so the peak never depends on where decoding started.
    const bool intra = f->pict_type == AV_PICTURE_TYPE_I;
    if (!s.anchor || f->key_frame || (intra && sceneCut(*s.anchor, *own))) s.anchor = own;
    s.seen.push_back({presentationTime(f), scenePeak(*s.anchor, *own)});
    if (s.seen.size() > State::kSeen) s.seen.pop_front();
}

void FrameColour::restart() {
    State& s = *state_;
    std::lock_guard lock(s.measuring);
    s.anchor.reset();
}

namespace {

// The way an untagged frame has always been taken.
Image untagged(FramePtr frame, const Tags& tags, ScalerPtr& scaler) {
    AVFrame* f = frame.get();
    bool full = f->color_range == AVCOL_RANGE_JPEG || f->format == AV_PIX_FMT_YUVJ420P;
    YuvMatrix matrix = guessedMatrix(f, tags.matrix);
    if (f->format == AV_PIX_FMT_YUV420P || f->format == AV_PIX_FMT_YUVJ420P) {
        return wrapped(std::move(frame), matrix, full);
    }
    // Any other layout: one conversion to 8-bit 4:2:0 at the same size.
    scaler.reset(sws_getCachedContext(scaler.release(), f->width, f->height,
                                      static_cast<AVPixelFormat>(f->format), f->width, f->height,
                                      AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr));
    if (!scaler) throw LibraryError(avErrorText(AVERROR(EINVAL)));
    Image image(PixelFormat::I420, f->width, f->height);
    uint8_t* dst[4] = {image.data(0), image.data(1), image.data(2), nullptr};
    int dstStride[4] = {image.stride(0), image.stride(1), image.stride(2), 0};
    avCheck(sws_scale(scaler.get(), f->data, f->linesize, 0, f->height, dst, dstStride));
    // The scaler maps the full-range (J) layouts to limited range on the way.
    bool jLayout = f->format == AV_PIX_FMT_YUVJ422P || f->format == AV_PIX_FMT_YUVJ444P ||
                   f->format == AV_PIX_FMT_YUVJ440P || f->format == AV_PIX_FMT_YUVJ411P;
    image.setYuv(matrix, full && !jLayout);
    return image;
}

// A frame zimg can read: planar Y'CbCr (or GBR) of 8 to 16 bits.
bool zimgReadable(const AVPixFmtDescriptor* d) {
    if (!d || (d->flags & (AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_HWACCEL |
                           AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_FLOAT | AV_PIX_FMT_FLAG_BE))) {
        return false;
    }
    if (!(d->flags & AV_PIX_FMT_FLAG_PLANAR) || d->nb_components < 3) return false;
    for (int c = 0; c < 3; ++c) {
        if (d->comp[c].shift != 0 || d->comp[c].depth < 8 || d->comp[c].depth > 16) return false;
        if (d->comp[c].step != (d->comp[0].depth > 8 ? 2 : 1)) return false;
        if (d->comp[c].depth != d->comp[0].depth) return false;
    }
    return true;
}

}  // namespace

bool FrameColour::convertsByPixel(const AVFrame* f, const AVStream* stream) const {
    const Tags tags = tagsOf(f, stream);
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(f->format));
    if (!desc || (desc->flags & AV_PIX_FMT_FLAG_RGB) || !zimgReadable(desc)) return false;
    if (desc->log2_chroma_w > 1 || desc->log2_chroma_h > 1) return false;
    const bool noTags = tags.matrix == AVCOL_SPC_UNSPECIFIED &&
                        tags.primaries == AVCOL_PRI_UNSPECIFIED &&
                        tags.transfer == AVCOL_TRC_UNSPECIFIED;
    // Untagged pictures and SDR ones without a matrix have it guessed from their height.
    const bool matrixKnown = tags.matrix != AVCOL_SPC_UNSPECIFIED || hdr(tags.transfer) ||
                             tags.primaries == AVCOL_PRI_BT2020;
    // What is converted at all: HDR, BT.2020, more than 8 bits (the working space's own 8-bit
    // pictures are handed out as they are, and stay so).
    const bool converted = hdr(tags.transfer) || tags.primaries == AVCOL_PRI_BT2020 ||
                           desc->comp[0].depth > 8;
    return !noTags && matrixKnown && converted;
}

Image FrameColour::convert(FramePtr frame, const AVStream* stream) {
    return convert(std::move(frame), stream, nullptr);
}


Image FrameColour::convert(FramePtr frame, const AVStream* stream, const Whole& whole) {
    return convert(std::move(frame), stream, &whole);
}

Image FrameColour::convert(FramePtr frame, const AVStream* stream, const Whole* whole) {
    State& s = *state_;
    AVFrame* f = frame.get();
    Tags tags = tagsOf(f, stream);
    const auto format = static_cast<AVPixelFormat>(f->format);
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
    bool rgb = desc && (desc->flags & AV_PIX_FMT_FLAG_RGB);

    bool noTags = tags.matrix == AVCOL_SPC_UNSPECIFIED && tags.primaries == AVCOL_PRI_UNSPECIFIED &&
                  tags.transfer == AVCOL_TRC_UNSPECIFIED;
    bool sdr709 = !hdr(tags.transfer) && primariesLike709(tags.primaries);
    if (noTags || !zimgReadable(desc) || (rgb && sdr709)) {
        return untagged(std::move(frame), tags, s.scaler);
    }
    bool full = tags.range == AVCOL_RANGE_JPEG || format == AV_PIX_FMT_YUVJ420P ||
                format == AV_PIX_FMT_YUVJ422P || format == AV_PIX_FMT_YUVJ444P ||
                format == AV_PIX_FMT_YUVJ440P || format == AV_PIX_FMT_YUVJ411P;
    AVColorSpace matrix = tags.matrix;
    if (matrix == AVCOL_SPC_UNSPECIFIED) {
        // HDR and BT.2020 pictures come with the BT.2020 matrix; others with the usual guess.
        if (hdr(tags.transfer) || tags.primaries == AVCOL_PRI_BT2020) {
            matrix = AVCOL_SPC_BT2020_NCL;
        } else {
            matrix = guessedMatrix(f, matrix) == YuvMatrix::Bt709 ? AVCOL_SPC_BT709
                                                                  : AVCOL_SPC_SMPTE170M;
        }
    }
    if (rgb) matrix = AVCOL_SPC_RGB;
    if (sdr709 && matrix == AVCOL_SPC_BT709 && !full && format == AV_PIX_FMT_YUV420P) {
        return wrapped(std::move(frame), YuvMatrix::Bt709, false);  // already the working space
    }

    // zimg wants 32-byte aligned planes (64 for AVX-512); decoders nearly always give them.
    FramePtr copy;
    const AVFrame* in = f;
    for (int p = 0; p < 3; ++p) {
        if (!aligned(f->data[p], f->linesize[p], 32)) {
            copy = allocFrame();
            copy->format = f->format;
            copy->width = f->width;
            copy->height = f->height;
            avCheck(av_frame_get_buffer(copy.get(), 64));
            avCheck(av_frame_copy(copy.get(), f));
            in = copy.get();
            break;
        }
    }
    Image out(PixelFormat::I420, f->width, f->height);
    bool wide = true;
    for (int p = 0; p < 3; ++p) {
        wide = wide && aligned(in->data[p], in->linesize[p], 64) &&
               aligned(out.data(p), out.stride(p), 64);
    }
    // A part is converted with the kernels its whole frame would have had (it may be copied to
    // aligned planes first, and only narrower kernels can be used on unaligned ones).
    std::optional<bool> wholeWide;
    if (whole) {
        if (!s.wholeOut || s.wholeOut->width != whole->width ||
            s.wholeOut->height != whole->height) {
            const Image probe(PixelFormat::I420, whole->width, whole->height);
            bool fits = true;
            for (int p = 0; p < 3; ++p) fits = fits && aligned(probe.data(p), probe.stride(p), 64);
            s.wholeOut = State::WholeOut{whole->width, whole->height, fits};
        }
        wholeWide = whole->aligned && s.wholeOut->aligned;
        wide = wide && *wholeWide;
    }
    if (wholeWide && *wholeWide && !wide) {
        FramePtr aligned64 = allocFrame();
        aligned64->format = in->format;
        aligned64->width = in->width;
        aligned64->height = in->height;
        avCheck(av_frame_get_buffer(aligned64.get(), 64));
        avCheck(av_frame_copy(aligned64.get(), in));
        copy = std::move(aligned64);
        in = copy.get();
        wide = true;
        for (int p = 0; p < 3; ++p) wide = wide && aligned(out.data(p), out.stride(p), 64);
    }

    State::Key key{f->width, f->height, f->format, wide, tags};
    key.tags.matrix = matrix;
    bool pq = tags.transfer == AVCOL_TRC_SMPTE2084;
    if (!(key == s.key) || (!s.conversion && !s.unconvertible)) {
        s.conversion.reset();
        s.unconvertible = false;
        zimg_image_format from;
        zimg_image_format_default(&from, ZIMG_API_VERSION);
        from.width = static_cast<unsigned>(f->width);
        from.height = static_cast<unsigned>(f->height);
        from.depth = static_cast<unsigned>(desc->comp[0].depth);
        from.pixel_type = from.depth > 8 ? ZIMG_PIXEL_WORD : ZIMG_PIXEL_BYTE;
        from.subsample_w = rgb ? 0 : desc->log2_chroma_w;
        from.subsample_h = rgb ? 0 : desc->log2_chroma_h;
        from.color_family = rgb ? ZIMG_COLOR_RGB : ZIMG_COLOR_YUV;
        from.matrix_coefficients = zimgMatrix(matrix);
        from.transfer_characteristics = zimgTransfer(tags.transfer);
        from.color_primaries = hdr(tags.transfer) && tags.primaries == AVCOL_PRI_UNSPECIFIED
                                   ? ZIMG_PRIMARIES_2020
                                   : zimgPrimaries(tags.primaries);
        from.pixel_range = full || rgb ? ZIMG_RANGE_FULL : ZIMG_RANGE_LIMITED;
        from.chroma_location = zimgChroma(tags.chroma);
        zimg_image_format to = workingFormat(f->width, f->height, from.chroma_location);
        // Bands on up to four of the cores this process may use: the conversion is most of the
        // cost of an HDR frame, and the render's other work runs on threads of its own.
        try {
            s.conversion =
                std::make_unique<Conversion>(from, to, pq, wide, std::min(4, av_cpu_count()));
        } catch (const LibraryError&) {
            // A layout zimg refuses (a 4:2:0 picture of odd size, say): shown as an untagged
            // picture rather than not at all.
            s.unconvertible = true;
        }
        s.key = key;
    }
    if (!s.conversion) return untagged(std::move(frame), tags, s.scaler);

    // zimg's plane order is Y, U, V (or R, G, B); FFmpeg's planar RGB is stored G, B, R.
    std::array<const void*, 3> planes{in->data[0], in->data[1], in->data[2]};
    std::array<ptrdiff_t, 3> strides{in->linesize[0], in->linesize[1], in->linesize[2]};
    if (rgb) {
        planes = {in->data[2], in->data[0], in->data[1]};
        strides = {in->linesize[2], in->linesize[0], in->linesize[1]};
    }
    std::array<void*, 3> outPlanes{out.data(0), out.data(1), out.data(2)};
    std::array<ptrdiff_t, 3> outStrides{out.stride(0), out.stride(1), out.stride(2)};
    float peak = 0;
    if (pq) {
        double nits = metadataPeak(f, stream, s.peak);
        if (!(nits > 0)) {
            // What the picture's scene measured when it was decoded; for a picture the reader
            // did not decode itself, its own light.
            std::optional<double> measured;
            {
                std::lock_guard lock(s.measuring);
                const int64_t pts = presentationTime(f);
                for (auto it = s.seen.rbegin(); it != s.seen.rend() && !measured; ++it) {
                    if (it->pts == pts) measured = it->peak;
                }
            }
            if (!measured) {
                const std::optional<Light> own = lightOf(f, tags);
                measured = own ? scenePeak(*own, *own) : 10000.0;
            }
            nits = *measured;
        }
        peak = static_cast<float>(std::max(nits / 100.0, 1.0));
    }
    s.conversion->run(planes, strides, outPlanes, outStrides, peak);
    out.setYuv(YuvMatrix::Bt709, false);
    return out;
}

}  // namespace lumo::media
