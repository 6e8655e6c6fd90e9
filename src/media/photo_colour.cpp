// The photo half of media/colour.h: ICC profiles and HEIC nclx boxes to sRGB (Little CMS), PQ
// photos tone mapped (media/hdr.h), CMYK to RGBA.
#include "media/colour.h"

#include <lcms2.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "media/hdr.h"

namespace lumo::media {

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
