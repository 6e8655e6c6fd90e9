#include "media/hdr.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

extern "C" {
#include <libavutil/mastering_display_metadata.h>
#include <libavutil/pixdesc.h>
}

namespace lumo::media {

namespace {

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

// SMPTE ST 2084: signal (0 … 1) to cd/m² and back.
constexpr double kPqM1 = 0.1593017578125, kPqM2 = 78.84375, kPqC1 = 0.8359375,
                 kPqC2 = 18.8515625, kPqC3 = 18.6875;

double nitsToPq(double nits) {
    const double y = std::pow(std::clamp(nits / 10000.0, 0.0, 1.0), kPqM1);
    return std::pow((kPqC1 + kPqC2 * y) / (1 + kPqC3 * y), kPqM2);
}

}  // namespace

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

double pqToNits(double e) {
    e = std::clamp(e, 0.0, 1.0);
    const double p = std::pow(e, 1 / kPqM2);
    return 10000.0 * std::pow(std::max(p - kPqC1, 0.0) / (kPqC2 - kPqC3 * p), 1 / kPqM1);
}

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

bool sceneCut(const Light& a, const Light& b) {
    return std::abs(a.mean - b.mean) > 0.06 || std::abs(a.peak - b.peak) > 0.12;
}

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

}  // namespace lumo::media
