#include "media/colour.h"

#include <lcms2.h>
#include <zimg.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <new>
#include <optional>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/cpu.h>
#include <libavutil/mastering_display_metadata.h>
#include <libavutil/pixdesc.h>
}

namespace lumo::media {

namespace {

// ---------------------------------------------------------------------------------------------
// Video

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

[[noreturn]] void zimgFail() {
    char text[1024] = {0};
    zimg_get_last_error(text, sizeof text);
    throw LibraryError(text[0] ? text : "zimg: conversion failed");
}

struct AlignedFree {
    void operator()(void* p) const { std::free(p); }
};
using AlignedBuffer = std::unique_ptr<void, AlignedFree>;

AlignedBuffer alignedBuffer(size_t bytes) {
    void* p = std::aligned_alloc(64, std::max<size_t>(64, (bytes + 63) & ~size_t{63}));
    if (!p) throw std::bad_alloc();
    return AlignedBuffer(p);
}

// One zimg graph with its scratch memory.
class Graph {
  public:
    Graph(const zimg_image_format& from, const zimg_image_format& to,
          const zimg_graph_builder_params& params) {
        graph_ = zimg_filter_graph_build(&from, &to, &params);
        if (!graph_) zimgFail();
        size_t bytes = 0;
        if (zimg_filter_graph_get_tmp_size(graph_, &bytes) != ZIMG_ERROR_SUCCESS) {
            zimg_filter_graph_free(graph_);
            zimgFail();
        }
        tmp_ = alignedBuffer(bytes);
    }
    ~Graph() { zimg_filter_graph_free(graph_); }
    Graph(const Graph&) = delete;
    Graph& operator=(const Graph&) = delete;

    void run(const std::array<const void*, 3>& in, const std::array<ptrdiff_t, 3>& inStride,
             const std::array<void*, 3>& out, const std::array<ptrdiff_t, 3>& outStride) {
        zimg_image_buffer_const src{};
        src.version = ZIMG_API_VERSION;
        zimg_image_buffer dst{};
        dst.version = ZIMG_API_VERSION;
        for (int p = 0; p < 3; ++p) {
            src.plane[p].data = in[p];
            src.plane[p].stride = inStride[p];
            src.plane[p].mask = ZIMG_BUFFER_MAX;
            dst.plane[p].data = out[p];
            dst.plane[p].stride = outStride[p];
            dst.plane[p].mask = ZIMG_BUFFER_MAX;
        }
        if (zimg_filter_graph_process(graph_, &src, &dst, tmp_.get(), nullptr, nullptr, nullptr,
                                      nullptr) != ZIMG_ERROR_SUCCESS) {
            zimgFail();
        }
    }

  private:
    zimg_filter_graph* graph_ = nullptr;
    AlignedBuffer tmp_;
};

zimg_graph_builder_params defaultParams(bool wide) {
    // As the ffmpeg command's zscale sets them: bilinear chroma, no dithering, approximate
    // gamma allowed, the library's nominal peak (100 cd/m²). `wide`: every plane is 64-byte
    // aligned, so zimg may use AVX-512 (a quarter faster here).
    zimg_graph_builder_params params;
    zimg_graph_builder_params_default(&params, ZIMG_API_VERSION);
    params.resample_filter = ZIMG_RESIZE_BILINEAR;
    params.resample_filter_uv = ZIMG_RESIZE_BILINEAR;
    params.dither_type = ZIMG_DITHER_NONE;
    params.cpu_type = wide ? ZIMG_CPU_AUTO_64B : ZIMG_CPU_AUTO;
    params.allow_approximate_gamma = 1;
    return params;
}

// The working space's I420 layout for zimg.
zimg_image_format workingFormat(int width, int height, zimg_chroma_location_e chroma) {
    zimg_image_format f;
    zimg_image_format_default(&f, ZIMG_API_VERSION);
    f.width = static_cast<unsigned>(width);
    f.height = static_cast<unsigned>(height);
    f.pixel_type = ZIMG_PIXEL_BYTE;
    f.subsample_w = 1;
    f.subsample_h = 1;
    f.color_family = ZIMG_COLOR_YUV;
    f.matrix_coefficients = ZIMG_MATRIX_709;
    f.transfer_characteristics = ZIMG_TRANSFER_709;
    f.color_primaries = ZIMG_PRIMARIES_709;
    f.depth = 8;
    f.pixel_range = ZIMG_RANGE_LIMITED;
    f.chroma_location = chroma;
    return f;
}

// Linear-light planar float RGB in BT.709 primaries (1.0 = 100 cd/m²).
zimg_image_format linearFormat(int width, int height) {
    zimg_image_format f;
    zimg_image_format_default(&f, ZIMG_API_VERSION);
    f.width = static_cast<unsigned>(width);
    f.height = static_cast<unsigned>(height);
    f.pixel_type = ZIMG_PIXEL_FLOAT;
    f.color_family = ZIMG_COLOR_RGB;
    f.matrix_coefficients = ZIMG_MATRIX_RGB;
    f.transfer_characteristics = ZIMG_TRANSFER_LINEAR;
    f.color_primaries = ZIMG_PRIMARIES_709;
    f.depth = 32;
    f.pixel_range = ZIMG_RANGE_FULL;
    return f;
}

// Hable's filmic curve ("Uncharted 2"), with its published constants.
float hable(float x) {
    constexpr float a = 0.15f, b = 0.50f, c = 0.10f, d = 0.20f, e = 0.02f, f = 0.30f;
    return (x * (x * a + b * c) + d * e) / (x * (x * a + b) + d * f) - e / f;
}

// The signal peak in cd/m² that light-level or mastering metadata gives, or 0.
double peakOf(const AVContentLightMetadata* light, const AVMasteringDisplayMetadata* mastering) {
    double peak = light ? light->MaxCLL : 0;
    if (!(peak > 0) && mastering && mastering->has_luminance && mastering->max_luminance.den) {
        peak = av_q2d(mastering->max_luminance);
    }
    return peak > 0 && std::isfinite(peak) ? peak : 0;
}

// The signal peak of a PQ frame in cd/m² from metadata: its content light level, else its
// mastering display's peak (the frame's own, else its stream's, else the last frame's that had
// any: encoders repeat them only at key frames); 0 when there is none.
double metadataPeak(const AVFrame* f, const AVStream* stream, double& remembered) {
    const AVFrameSideData* light = av_frame_get_side_data(f, AV_FRAME_DATA_CONTENT_LIGHT_LEVEL);
    const AVFrameSideData* mastering =
        av_frame_get_side_data(f, AV_FRAME_DATA_MASTERING_DISPLAY_METADATA);
    double peak = peakOf(
        light ? reinterpret_cast<const AVContentLightMetadata*>(light->data) : nullptr,
        mastering ? reinterpret_cast<const AVMasteringDisplayMetadata*>(mastering->data) : nullptr);
    if (peak > 0) remembered = peak;
    if (!(peak > 0) && stream) {
        const uint8_t* l =
            av_stream_get_side_data(stream, AV_PKT_DATA_CONTENT_LIGHT_LEVEL, nullptr);
        const uint8_t* m =
            av_stream_get_side_data(stream, AV_PKT_DATA_MASTERING_DISPLAY_METADATA, nullptr);
        peak = peakOf(reinterpret_cast<const AVContentLightMetadata*>(l),
                      reinterpret_cast<const AVMasteringDisplayMetadata*>(m));
    }
    if (!(peak > 0)) peak = remembered;
    return peak > 0 ? peak : 0;
}

// SMPTE ST 2084: signal (0 … 1) to cd/m² and back.
constexpr double kPqM1 = 0.1593017578125, kPqM2 = 78.84375, kPqC1 = 0.8359375,
                 kPqC2 = 18.8515625, kPqC3 = 18.6875;

double pqToNits(double e) {
    e = std::clamp(e, 0.0, 1.0);
    const double p = std::pow(e, 1 / kPqM2);
    return 10000.0 * std::pow(std::max(p - kPqC1, 0.0) / (kPqC2 - kPqC3 * p), 1 / kPqM1);
}

double nitsToPq(double nits) {
    const double y = std::pow(std::clamp(nits / 10000.0, 0.0, 1.0), kPqM1);
    return std::pow((kPqC1 + kPqC2 * y) / (1 + kPqC3 * y), kPqM2);
}

// What a PQ picture's own pixels say about its light, from a grid of about 128 × 72 points:
// `peak`, where its highlights reach (peakOfLight), and `mean`, its average brightness; both as
// PQ signal values of the brightest component (the one the tone curve maps), in the picture's
// own primaries.
struct Light {
    double peak = 0;
    double mean = 0;
};

// The peak of a picture from the light of the brightest component at points spread over it
// (cd/m², not empty; reordered). The body of the picture's light (what all but a twentieth
// stays under) and its highlights (all but a thousandth): a tail that reaches far above the
// body is highlights and sets the peak; a fringe just above it (a few per cent of over-bright
// saturated colours or ringing, as SDR pictures carried in PQ have) does not. In between the
// peak moves smoothly from the one to the other.
double peakOfLight(std::vector<float>& brightest) {
    auto quantile = [&](double q) {
        const size_t at = std::min(brightest.size() - 1,
                                   static_cast<size_t>(q * static_cast<double>(brightest.size())));
        std::nth_element(brightest.begin(), brightest.begin() + static_cast<ptrdiff_t>(at),
                         brightest.end());
        return std::max(static_cast<double>(brightest[at]), 1e-3);
    };
    const double highlights = quantile(0.999);
    const double body = std::min(quantile(0.95), highlights);
    const double reach = std::log2(highlights / body);  // stops above the body
    const double weight = std::clamp(reach - 1.5, 0.0, 1.0);  // 0 up to 2.8×, 1 from 5.7× on
    return body * std::exp2(weight * reach);
}

// The light of a planar Y'CbCr (or GBR) frame of 8 to 16 bits; nothing for other layouts.
std::optional<Light> measureLight(const AVFrame* f, AVColorSpace matrix, bool full) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(f->format));
    if (!d || !(d->flags & AV_PIX_FMT_FLAG_PLANAR) || d->nb_components < 3 ||
        (d->flags & (AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_PAL |
                     AV_PIX_FMT_FLAG_FLOAT | AV_PIX_FMT_FLAG_BE))) {
        return std::nullopt;
    }
    const int depth = d->comp[0].depth;
    if (depth < 8 || depth > 16 || f->width <= 0 || f->height <= 0) return std::nullopt;
    const bool rgb = d->flags & AV_PIX_FMT_FLAG_RGB;
    const bool words = depth > 8;
    const int cw = rgb ? 0 : d->log2_chroma_w, ch = rgb ? 0 : d->log2_chroma_h;
    // Code values to signal: Y' and R'G'B' to 0 … 1, Cb and Cr to -0.5 … 0.5.
    const double scale = std::ldexp(1.0, depth - 8);
    double yLow = 16 * scale, yRange = 219 * scale, cMid = 128 * scale, cRange = 224 * scale;
    if (full || rgb) {
        yLow = 0;
        yRange = std::ldexp(1.0, depth) - 1;
        cMid = std::ldexp(1.0, depth - 1);
        cRange = yRange;
    }
    double kr = 0.2627, kb = 0.0593;  // BT.2020 (and what untagged HDR pictures use)
    if (matrix == AVCOL_SPC_BT709) {
        kr = 0.2126, kb = 0.0722;
    } else if (matrix == AVCOL_SPC_BT470BG || matrix == AVCOL_SPC_SMPTE170M) {
        kr = 0.299, kb = 0.114;
    }
    const double kg = 1 - kr - kb;
    // PQ signal to light on a fine table (linear in between), and light back to signal.
    static const std::vector<float> toLight = [] {
        std::vector<float> t(4097);
        for (size_t i = 0; i < t.size(); ++i) t[i] = static_cast<float>(pqToNits(i / 4096.0));
        return t;
    }();
    auto light = [](double e) {
        const double x = std::clamp(e, 0.0, 1.0) * 4096;
        const int i = std::min(static_cast<int>(x), 4095);
        const double t = x - i;
        return toLight[i] + (toLight[i + 1] - toLight[i]) * t;
    };
    auto sample = [&](int plane, int x, int y) -> double {
        const uint8_t* row = f->data[plane] + static_cast<ptrdiff_t>(y) * f->linesize[plane];
        return words ? reinterpret_cast<const uint16_t*>(row)[x] : row[x];
    };
    // Points on the chroma planes' grid, each with the average of the luma samples its chroma
    // sample stands for: a luma sample with chroma from across an edge would be a colour that
    // is not in the picture (far brighter, in one component, than anything there).
    const int blockW = 1 << cw, blockH = 1 << ch;
    const int chromaW = (f->width + blockW - 1) >> cw, chromaH = (f->height + blockH - 1) >> ch;
    const int step = std::max(1, std::min(chromaW / 128, chromaH / 72));
    std::vector<float> brightest;
    brightest.reserve(static_cast<size_t>(chromaW / step + 1) * (chromaH / step + 1));
    double signalSum = 0;
    for (int cy = step / 2; cy < chromaH; cy += step) {
        for (int cx = step / 2; cx < chromaW; cx += step) {
            double r, g, b;
            const int x = cx << cw, y = cy << ch;
            if (rgb) {  // FFmpeg's planar RGB is stored G, B, R
                g = sample(0, x, y) / yRange;
                b = sample(1, x, y) / yRange;
                r = sample(2, x, y) / yRange;
            } else {
                double sum = 0;
                int count = 0;
                for (int dy = 0; dy < blockH && y + dy < f->height; ++dy) {
                    for (int dx = 0; dx < blockW && x + dx < f->width; ++dx) {
                        sum += sample(0, x + dx, y + dy);
                        ++count;
                    }
                }
                const double luma = (sum / count - yLow) / yRange;
                const double cb = (sample(1, cx, cy) - cMid) / cRange;
                const double cr = (sample(2, cx, cy) - cMid) / cRange;
                r = luma + 2 * (1 - kr) * cr;
                b = luma + 2 * (1 - kb) * cb;
                g = (luma - kr * r - kb * b) / kg;
            }
            // In the source's own primaries: BT.709 colours carried in BT.2020 stay at or under
            // their white there (in BT.709 the slight overshoots of saturated colours that
            // chroma subsampling and coding leave would count as highlights).
            const double R = light(r), G = light(g), B = light(b);
            brightest.push_back(static_cast<float>(std::max({R, G, B, 0.0})));
            signalSum += std::clamp(std::max({r, g, b}), 0.0, 1.0);
        }
    }
    if (brightest.empty()) return std::nullopt;
    return Light{nitsToPq(peakOfLight(brightest)),
                 signalSum / static_cast<double>(brightest.size())};
}

// Whether two pictures of a stream show different scenes: the average brightness or the
// highlights moved further than they do within a shot.
bool sceneCut(const Light& a, const Light& b) {
    return std::abs(a.mean - b.mean) > 0.06 || std::abs(a.peak - b.peak) > 0.12;
}

// The peak a picture is tone mapped for, in cd/m², from the light of the scene's anchor picture
// (the key frame it follows, or the intra picture where the scene began) and its own: the
// anchor's, so the pictures of a scene share one curve and nothing flickers, raised only where
// the picture's own highlights go clearly above it (a light coming into the shot), and never
// below SDR white.
double scenePeak(const Light& anchor, const Light& own) {
    const double peak = sceneCut(anchor, own) ? own.peak : std::max(anchor.peak, own.peak - 0.02);
    return std::clamp(pqToNits(peak), 100.0, 10000.0);
}

// Tone maps linear BT.709 RGB (1.0 = 100 cd/m²) into 0 … 1 in place, row by row.
// Written without branches so that the compiler does eight pixels at once (AVX2, where the
// processor has it): the same operations in the same order as one pixel at a time, so the
// result does not depend on the processor. Most of an HDR frame's cost is here.
// (Without trapping maths, so that the selects below may compute both sides: exceptions are
// masked here and no value changes.)
__attribute__((target_clones("avx2", "default"), optimize("O3", "no-trapping-math"))) void toneMap(
    float* __restrict r, float* __restrict g, float* __restrict b, size_t count, float peak) {
    // As the ffmpeg command's tonemap filter: highlights above 2.0 (200 cd/m²) are desaturated
    // towards their luminance, then the brightest component is mapped by the curve and the
    // three are scaled by the same factor, so the hue stays.
    // Its weights are the source's (BT.2020) luma weights, as the filter takes them from the
    // frame's matrix; mixing with any grey keeps the hue.
    constexpr float kDesat = 2.0f;
    constexpr float wr = 0.2627f, wg = 0.6780f, wb = 0.0593f;
    constexpr float kr = 0.2126f, kg = 0.7152f, kb = 0.0722f;  // BT.709 luminance
    const float scale = 1.0f / hable(peak);
    // Hable's curve as hable() has it, written out: the loop calls nothing.
    constexpr float ha = 0.15f, hb = 0.50f, hc = 0.10f, hd = 0.20f, he = 0.02f, hf = 0.30f;
    for (size_t i = 0; i < count; ++i) {
        float R = r[i], G = g[i], B = b[i];
        const float luma = wr * R + wg * G + wb * B;
        const float excess = luma - kDesat;
        const float over = (excess < 1e-6f ? 1e-6f : excess) / (luma < 1e-6f ? 1e-6f : luma);
        R += (luma - R) * over;
        G += (luma - G) * over;
        B += (luma - B) * over;
        float signal = R < G ? G : R;
        signal = signal < B ? B : signal;
        signal = signal < 1e-6f ? 1e-6f : signal;
        const float curve = (signal * (signal * ha + hb * hc) + hd * he) /
                                (signal * (signal * ha + hb) + hd * hf) -
                            he / hf;
        const float k = curve * scale / signal;
        R *= k;
        G *= k;
        B *= k;
        // Still outside BT.709 (a negative component): move towards the grey of the same
        // luminance just far enough, which keeps the luminance and the hue (black where even
        // that is not above zero).
        float low = G < R ? G : R;
        low = B < low ? B : low;
        const float y = kr * R + kg * G + kb * B;
        const bool outside = low < 0;
        const bool dark = y <= 0;
        const float t = y / (dark ? 1.0f : y - low);
        const float toR = dark ? 0.0f : y + (R - y) * t;
        const float toG = dark ? 0.0f : y + (G - y) * t;
        const float toB = dark ? 0.0f : y + (B - y) * t;
        R = outside ? toR : R;
        G = outside ? toG : G;
        B = outside ? toB : B;
        // Above the stated peak the curve passes 1: scale the three down together rather than
        // clipping the brightest alone.
        float high = R < G ? G : R;
        high = high < B ? B : high;
        const float divisor = high > 1.0f ? high : 1.0f;
        r[i] = R / divisor;  // exactly R where the divisor is 1
        g[i] = G / divisor;
        b[i] = B / divisor;
    }
}

bool aligned(const void* p, ptrdiff_t stride, unsigned bytes) {
    return (reinterpret_cast<uintptr_t>(p) & (bytes - 1)) == 0 && (stride & (bytes - 1)) == 0;
}

}  // namespace

// Threads kept for the bands of every frame a Conversion converts (not started anew per frame):
// run(count, fn) runs fn(0) on the caller and fn(1) … fn(count - 1) on the workers, and returns
// once all are done; the first failure is rethrown then.
class BandWorkers {
  public:
    explicit BandWorkers(int workers) {
        for (int i = 0; i < workers; ++i) threads_.emplace_back([this, i] { serve(i + 1); });
    }
    ~BandWorkers() {
        {
            std::lock_guard lock(mutex_);
            closing_ = true;
        }
        wake_.notify_all();
        threads_.clear();  // joins
    }
    BandWorkers(const BandWorkers&) = delete;
    BandWorkers& operator=(const BandWorkers&) = delete;

    void run(int count, const std::function<void(int)>& fn) {
        count = std::min(count, static_cast<int>(threads_.size()) + 1);
        failures_.assign(static_cast<size_t>(std::max(count, 1)), nullptr);
        {
            std::lock_guard lock(mutex_);
            job_ = &fn;
            count_ = count;
            pending_ = count - 1;
            ++round_;
        }
        wake_.notify_all();
        try {
            fn(0);
        } catch (...) {
            failures_[0] = std::current_exception();
        }
        {
            std::unique_lock lock(mutex_);
            done_.wait(lock, [this] { return pending_ == 0; });
            job_ = nullptr;
        }
        for (const std::exception_ptr& failure : failures_) {
            if (failure) std::rethrow_exception(failure);
        }
    }

  private:
    void serve(int index) {
        uint64_t seen = 0;
        for (;;) {
            const std::function<void(int)>* job = nullptr;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [&] { return closing_ || round_ != seen; });
                if (closing_) return;
                seen = round_;
                if (index >= count_) continue;
                job = job_;
            }
            try {
                (*job)(index);
            } catch (...) {
                failures_[static_cast<size_t>(index)] = std::current_exception();
            }
            {
                std::lock_guard lock(mutex_);
                if (--pending_ == 0) done_.notify_one();
            }
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_, done_;
    const std::function<void(int)>* job_ = nullptr;
    int count_ = 0;
    int pending_ = 0;
    uint64_t round_ = 0;
    bool closing_ = false;
    std::vector<std::exception_ptr> failures_;
    std::vector<std::jthread> threads_;  // last: joined before the rest goes
};

// A whole-frame conversion cut into horizontal bands converted at once on several threads (as
// the ffmpeg command's zscale does it): each band's graph reads the rows around it that its
// chroma filter needs. Its output is made with `kBandMargin` rows more on each inner side, kept
// in a scratch picture, and only its own rows are copied out: the 4:2:0 chroma of a band's edge
// rows is filtered from the rows beyond them, as in a conversion of the whole frame at once, so
// no seam shows where two bands meet. For PQ two graphs with the tone mapping between them in
// linear light; all bands finish the first before any starts the second.
class Conversion {
  public:
    Conversion(const zimg_image_format& from, const zimg_image_format& to, bool pq, bool wide,
               int bands)
        : height_(static_cast<int>(from.height)), pq_(pq) {
        const int width = static_cast<int>(from.width);
        bands = std::clamp(bands, 1, std::max(1, height_ / 64));
        workers_ = std::make_unique<BandWorkers>(bands - 1);
        for (int i = 0; i < bands; ++i) {
            Band band;
            band.top = i == 0 ? 0 : (height_ * i / bands) & ~1;
            int bottom = i == bands - 1 ? height_ : (height_ * (i + 1) / bands) & ~1;
            band.rows = bottom - band.top;
            band.made = i == 0 ? 0 : std::max(0, band.top - kBandMargin);
            band.madeRows = (i == bands - 1 ? height_ : std::min(height_, bottom + kBandMargin)) -
                            band.made;
            bands_.push_back(std::move(band));
        }
        for (Band& band : bands_) {
            // The rows the band's output graph makes: its own and the margins.
            const bool margins = band.madeRows != band.rows;
            zimg_image_format source = from;
            source.active_region.left = 0;
            source.active_region.top = pq ? band.top : band.made;
            source.active_region.width = width;
            source.active_region.height = pq ? band.rows : band.madeRows;
            zimg_image_format target = to;
            target.height = static_cast<unsigned>(band.madeRows);
            if (margins) band.scratch = Scratch(width, band.madeRows);
            if (!pq) {
                band.first = std::make_unique<Graph>(source, target, defaultParams(wide));
                continue;
            }
            zimg_graph_builder_params params = defaultParams(wide);
            params.nominal_peak_luminance = 100;
            zimg_image_format linearBand = linearFormat(width, band.rows);
            band.first = std::make_unique<Graph>(source, linearBand, params);
            zimg_image_format linearAll = linearFormat(width, height_);
            linearAll.active_region.left = 0;
            linearAll.active_region.top = band.made;
            linearAll.active_region.width = width;
            linearAll.active_region.height = band.madeRows;
            band.second = std::make_unique<Graph>(linearAll, target, defaultParams(wide));
        }
        width_ = width;
        if (pq) {
            linearStride_ = (static_cast<ptrdiff_t>(width) * 4 + 63) & ~ptrdiff_t{63};
            linear_ = alignedBuffer(static_cast<size_t>(linearStride_) * height_ * 3);
        }
    }

    // `out` is the working space's I420 (chroma planes at half height).
    void run(const std::array<const void*, 3>& in, const std::array<ptrdiff_t, 3>& inStride,
             const std::array<void*, 3>& out, const std::array<ptrdiff_t, 3>& outStride,
             float peak) {
        auto at = [](void* plane, ptrdiff_t stride, int row) {
            return static_cast<void*>(static_cast<uint8_t*>(plane) + stride * row);
        };
        // A band's output graph writes into the picture itself, or into its scratch picture and
        // then its own rows are copied over.
        auto produce = [&](Band& b, Graph& graph, const std::array<const void*, 3>& from,
                           const std::array<ptrdiff_t, 3>& fromStride) {
            if (!b.scratch.memory) {
                graph.run(from, fromStride,
                          {at(out[0], outStride[0], b.top), at(out[1], outStride[1], b.top / 2),
                           at(out[2], outStride[2], b.top / 2)},
                          outStride);
                return;
            }
            Scratch& scratch = b.scratch;
            graph.run(from, fromStride, {scratch.plane[0], scratch.plane[1], scratch.plane[2]},
                      scratch.stride);
            const int skip = b.top - b.made;
            for (int p = 0; p < 3; ++p) {
                const int shift = p == 0 ? 0 : 1;
                const size_t bytes = static_cast<size_t>(p == 0 ? width_ : (width_ + 1) / 2);
                for (int y = 0; y < (b.rows >> shift); ++y) {
                    std::memcpy(at(out[p], outStride[p], (b.top >> shift) + y),
                                scratch.plane[p] + scratch.stride[p] * ((skip >> shift) + y),
                                bytes);
                }
            }
        };
        const int count = static_cast<int>(bands_.size());
        if (!pq_) {
            workers_->run(count, [&](int i) { produce(bands_[i], *bands_[i].first, in, inStride); });
            return;
        }
        auto* base = static_cast<uint8_t*>(linear_.get());
        const size_t planeBytes = static_cast<size_t>(linearStride_) * height_;
        std::array<void*, 3> linear{base, base + planeBytes, base + 2 * planeBytes};
        std::array<ptrdiff_t, 3> linearStride{linearStride_, linearStride_, linearStride_};
        workers_->run(count, [&](int i) {
            const Band& b = bands_[i];
            b.first->run(in, inStride,
                         {at(linear[0], linearStride_, b.top), at(linear[1], linearStride_, b.top),
                          at(linear[2], linearStride_, b.top)},
                         linearStride);
            for (int y = b.top; y < b.top + b.rows; ++y) {
                toneMap(static_cast<float*>(at(linear[0], linearStride_, y)),
                        static_cast<float*>(at(linear[1], linearStride_, y)),
                        static_cast<float*>(at(linear[2], linearStride_, y)),
                        static_cast<size_t>(width_), peak);
            }
        });
        workers_->run(count, [&](int i) {
            produce(bands_[i], *bands_[i].second, {linear[0], linear[1], linear[2]}, linearStride);
        });
    }

  private:
    // Rows converted beyond a band's inner edges for its chroma: bilinear 4:2:0 chroma reads
    // two rows either side (a multiple of four: whole chroma rows on both sides of the cut).
    static constexpr int kBandMargin = 8;
    // An 8-bit I420 picture on 64-byte aligned rows, as zimg's widest kernels want them.
    struct Scratch {
        Scratch() = default;
        Scratch(int width, int rows) {
            const ptrdiff_t luma = (static_cast<ptrdiff_t>(width) + 63) & ~ptrdiff_t{63};
            const ptrdiff_t chroma = (static_cast<ptrdiff_t>(width + 1) / 2 + 63) & ~ptrdiff_t{63};
            const size_t lumaBytes = static_cast<size_t>(luma) * rows;
            const size_t chromaBytes = static_cast<size_t>(chroma) * ((rows + 1) / 2);
            memory = alignedBuffer(lumaBytes + 2 * chromaBytes);
            auto* base = static_cast<uint8_t*>(memory.get());
            plane = {base, base + lumaBytes, base + lumaBytes + chromaBytes};
            stride = {luma, chroma, chroma};
        }
        AlignedBuffer memory;
        std::array<uint8_t*, 3> plane{};
        std::array<ptrdiff_t, 3> stride{};
    };
    struct Band {
        int top = 0, rows = 0;
        int made = 0, madeRows = 0;  // the rows its output graph makes, margins included
        Scratch scratch;             // those rows, where they are more than its own
        std::unique_ptr<Graph> first, second;
    };
    int height_ = 0, width_ = 0;
    bool pq_ = false;
    std::vector<Band> bands_;
    AlignedBuffer linear_;  // three float planes (PQ only)
    ptrdiff_t linearStride_ = 0;
    std::unique_ptr<BandWorkers> workers_;  // the bands but the first, frame after frame
};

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

// ---------------------------------------------------------------------------------------------
// Photos

namespace {

struct ProfileDeleter {
    void operator()(void* p) const { cmsCloseProfile(p); }
};
using Profile = std::unique_ptr<void, ProfileDeleter>;
struct TransformDeleter {
    void operator()(void* t) const { cmsDeleteTransform(t); }
};
using Transform = std::unique_ptr<void, TransformDeleter>;

// An RGB profile from H.273 primaries and an SDR transfer; nothing when not needed or unknown.
Profile nclxProfile(int primaries, int transfer) {
    cmsCIExyYTRIPLE p{};
    switch (primaries) {
        case 9:  // BT.2020
            p = {{0.708, 0.292, 1}, {0.170, 0.797, 1}, {0.131, 0.046, 1}};
            break;
        case 11:  // DCI-P3 (SMPTE RP 431-2) as shown on a D65 display
        case 12:  // Display P3 (SMPTE EG 432-1)
            p = {{0.680, 0.320, 1}, {0.265, 0.690, 1}, {0.150, 0.060, 1}};
            break;
        default:
            return nullptr;  // BT.709 / sRGB, unspecified, or primaries we do not know
    }
    cmsCIExyY white{0.3127, 0.3290, 1};
    cmsToneCurve* curve = nullptr;
    switch (transfer) {
        case 1:
        case 6:
        case 14:
        case 15: {  // BT.709 / BT.601 / BT.2020 OETF, inverted
            const double params[5] = {1 / 0.45, 1 / 1.099, 0.099 / 1.099, 1 / 4.5, 0.081};
            curve = cmsBuildParametricToneCurve(nullptr, 4, params);
            break;
        }
        case 4:  // gamma 2.2
            curve = cmsBuildGamma(nullptr, 2.2);
            break;
        case 2:
        case 13:  // sRGB (and unspecified, as an SDR photo is)
        default: {
            if (transfer != 2 && transfer != 13) return nullptr;  // HDR or unknown transfers
            const double params[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
            curve = cmsBuildParametricToneCurve(nullptr, 4, params);
            break;
        }
    }
    if (!curve) return nullptr;
    cmsToneCurve* curves[3] = {curve, curve, curve};
    Profile profile(cmsCreateRGBProfile(&white, &p, curves));
    cmsFreeToneCurve(curve);
    return profile;
}

// True when the transform maps a lattice of colours onto itself (an sRGB profile).
bool identity(void* transform) {
    constexpr int kSteps = 16;
    std::vector<uint8_t> in(kSteps * kSteps * kSteps * 4), out(in.size());
    size_t i = 0;
    for (int r = 0; r < kSteps; ++r)
        for (int g = 0; g < kSteps; ++g)
            for (int b = 0; b < kSteps; ++b) {
                in[i++] = static_cast<uint8_t>(r * 17);
                in[i++] = static_cast<uint8_t>(g * 17);
                in[i++] = static_cast<uint8_t>(b * 17);
                in[i++] = 255;
            }
    cmsDoTransform(transform, in.data(), out.data(), kSteps * kSteps * kSteps);
    for (size_t k = 0; k < in.size(); k += 4) {
        if (std::memcmp(&in[k], &out[k], 3) != 0) return false;
    }
    return true;
}

void silence(cmsContext, cmsUInt32Number, const char*) {}

// Little CMS reports damaged profiles through a process-wide handler; ours stays quiet (the
// caller learns of the failure from the result). Set once, before any thread uses the library.
void quietLittleCms() {
    static std::once_flag once;
    std::call_once(once, [] { cmsSetLogErrorHandler(silence); });
}

}  // namespace

namespace {

// A PQ photo (H.273 transfer 16, as HEIC's nclx box says) to sRGB in place: tone mapped as PQ
// video is, for the peak measured from its own pixels (a photo carries no light level).
// Primaries BT.2020, Display P3 or BT.709; false for others.
bool pqPhotoToSrgb(Image& rgba, int primaries) {
    // The photo's primaries to BT.709 (linear light).
    std::array<float, 9> m{1, 0, 0, 0, 1, 0, 0, 0, 1};
    switch (primaries) {
        case 9:  // BT.2020
            m = {1.6605f, -0.5876f, -0.0728f, -0.1246f, 1.1329f, -0.0083f,
                 -0.0182f, -0.1006f, 1.1187f};
            break;
        case 11:
        case 12:  // Display P3 (D65)
            m = {1.2249f, -0.2247f, 0.0f, -0.0420f, 1.0419f, 0.0f, -0.0197f, -0.0786f, 1.0979f};
            break;
        case 1:
        case 2:
            break;
        default:
            return false;
    }
    std::array<float, 256> light{};  // 100 cd/m² = 1.0
    for (int v = 0; v < 256; ++v) light[v] = static_cast<float>(pqToNits(v / 255.0) / 100);
    const int width = rgba.width(), height = rgba.height();
    const int step = std::max(1, std::min(width / 256, height / 144));
    std::vector<float> brightest;
    for (int y = step / 2; y < height; y += step) {
        const uint8_t* row = rgba.row(y);
        for (int x = step / 2; x < width; x += step) {
            const uint8_t* p = row + 4 * x;
            brightest.push_back(100 * std::max({light[p[0]], light[p[1]], light[p[2]]}));
        }
    }
    if (brightest.empty()) return true;
    const float peak = static_cast<float>(std::clamp(peakOfLight(brightest), 100.0, 10000.0) / 100);
    // Linear 0 … 1 to sRGB levels.
    std::vector<uint8_t> encode(4097);
    for (size_t i = 0; i < encode.size(); ++i) {
        const double v = i / 4096.0;
        const double e = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
        encode[i] = static_cast<uint8_t>(std::lround(std::clamp(e, 0.0, 1.0) * 255));
    }
    std::vector<float> r(static_cast<size_t>(width)), g(r.size()), b(r.size());
    for (int y = 0; y < height; ++y) {
        uint8_t* row = rgba.row(y);
        for (int x = 0; x < width; ++x) {
            const float R = light[row[4 * x]], G = light[row[4 * x + 1]], B = light[row[4 * x + 2]];
            r[x] = m[0] * R + m[1] * G + m[2] * B;
            g[x] = m[3] * R + m[4] * G + m[5] * B;
            b[x] = m[6] * R + m[7] * G + m[8] * B;
        }
        toneMap(r.data(), g.data(), b.data(), r.size(), peak);
        auto level = [&](float v) {
            return encode[static_cast<size_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 4096))];
        };
        for (int x = 0; x < width; ++x) {
            row[4 * x] = level(r[x]);
            row[4 * x + 1] = level(g[x]);
            row[4 * x + 2] = level(b[x]);
        }
    }
    return true;
}

}  // namespace

bool toSrgb(Image& rgba, const PhotoColour& colour) {
    if (rgba.format() != PixelFormat::RGBA8 || rgba.empty()) return false;
    if (colour.icc.empty() && colour.transfer == 16) return pqPhotoToSrgb(rgba, colour.primaries);
    quietLittleCms();
    Profile source;
    if (!colour.icc.empty()) {
        source.reset(cmsOpenProfileFromMem(colour.icc.data(),
                                           static_cast<cmsUInt32Number>(colour.icc.size())));
        if (!source) return false;
        if (cmsGetColorSpace(source.get()) != cmsSigRgbData) return false;
    } else {
        source = nclxProfile(colour.primaries, colour.transfer);
        if (!source) return true;  // nothing to convert
    }
    Profile srgb(cmsCreate_sRGBProfile());
    if (!srgb) return false;
    Transform transform(cmsCreateTransform(source.get(), TYPE_RGBA_8, srgb.get(), TYPE_RGBA_8,
                                           INTENT_PERCEPTUAL, cmsFLAGS_COPY_ALPHA));
    if (!transform) return false;
    if (identity(transform.get())) return true;
    for (int y = 0; y < rgba.height(); ++y) {
        cmsDoTransform(transform.get(), rgba.row(y), rgba.row(y),
                       static_cast<cmsUInt32Number>(rgba.width()));
    }
    return true;
}

Image cmykToRgba(const uint8_t* cmyk, int width, int height, int stride,
                 const std::vector<uint8_t>& icc) {
    Image out(PixelFormat::RGBA8, width, height);
    if (out.empty()) return out;
    quietLittleCms();
    Transform transform;
    if (!icc.empty()) {
        Profile source(cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size())));
        if (source && cmsGetColorSpace(source.get()) == cmsSigCmykData) {
            Profile srgb(cmsCreate_sRGBProfile());
            transform.reset(cmsCreateTransform(source.get(), TYPE_CMYK_8, srgb.get(), TYPE_RGBA_8,
                                               INTENT_PERCEPTUAL, 0));
        }
    }
    for (int y = 0; y < height; ++y) {
        const uint8_t* in = cmyk + static_cast<ptrdiff_t>(y) * stride;
        uint8_t* o = out.row(y);
        if (transform) {
            cmsDoTransform(transform.get(), in, o, static_cast<cmsUInt32Number>(width));
            for (int x = 0; x < width; ++x) o[4 * x + 3] = 255;
            continue;
        }
        for (int x = 0; x < width; ++x) {
            unsigned k = 255u - in[4 * x + 3];
            for (int c = 0; c < 3; ++c) {
                o[4 * x + c] = static_cast<uint8_t>(((255u - in[4 * x + c]) * k + 127) / 255);
            }
            o[4 * x + 3] = 255;
        }
    }
    return out;
}

}  // namespace lumo::media
