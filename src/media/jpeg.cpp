#include "media/jpeg.h"

#include <turbojpeg.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "media/colour.h"
#include "media/pixels.h"
#include "records/errors.h"

namespace lumo::media {

namespace {

struct TjDeleter {
    void operator()(void* handle) const { tjDestroy(handle); }
};
using TjHandle = std::unique_ptr<void, TjDeleter>;

[[noreturn]] void tjFail(void* handle) {
    throw LibraryError(tjGetErrorStr2(handle));
}

TjHandle makeHandle(bool compress) {
    TjHandle handle(compress ? tjInitCompress() : tjInitDecompress());
    if (!handle) throw LibraryError(tjGetErrorStr2(nullptr));
    return handle;
}

bool opaque(const Image& rgba) {
    for (int y = 0; y < rgba.height(); ++y) {
        const uint8_t* p = rgba.row(y);
        for (int x = 0; x < rgba.width(); ++x) {
            if (p[4 * x + 3] != 255) return false;
        }
    }
    return true;
}

// The picture over black: colour × alpha, fully opaque.
Image overBlack(const Image& rgba) {
    Image out(PixelFormat::RGBA8, rgba.width(), rgba.height());
    for (int y = 0; y < rgba.height(); ++y) {
        const uint8_t* in = rgba.row(y);
        uint8_t* o = out.row(y);
        for (int x = 0; x < rgba.width(); ++x) {
            unsigned a = in[4 * x + 3];
            for (int c = 0; c < 3; ++c)
                o[4 * x + c] = static_cast<uint8_t>((in[4 * x + c] * a + 127) / 255);
            o[4 * x + 3] = 255;
        }
    }
    return out;
}

uint16_t read16(const uint8_t* p, bool bigEndian) {
    return bigEndian ? static_cast<uint16_t>(p[0] << 8 | p[1])
                     : static_cast<uint16_t>(p[1] << 8 | p[0]);
}

uint32_t read32(const uint8_t* p, bool bigEndian) {
    return bigEndian ? (uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3])
                     : (uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0]);
}

}  // namespace

Bytes encodeJpeg(const Image& image, int quality) {
    if (image.empty()) throw LibraryError("empty picture");
    Image rgba = toRGBA(image);
    if (!opaque(rgba)) rgba = overBlack(rgba);
    TjHandle handle = makeHandle(true);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    int code = tjCompress2(handle.get(), rgba.data(), rgba.width(), rgba.stride(), rgba.height(),
                           TJPF_RGBA, &out, &size, TJSAMP_420, quality, TJFLAG_ACCURATEDCT);
    std::unique_ptr<unsigned char, void (*)(unsigned char*)> owned(out, tjFree);
    if (code != 0) tjFail(handle.get());
    return Bytes(out, out + size);
}

Image decodeJpeg(const uint8_t* data, size_t size) {
    return decodeJpeg(data, size, 0, 0);
}

Image decodeJpeg(const uint8_t* data, size_t size, int leastWidth, int leastHeight) {
    TjHandle handle = makeHandle(false);
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    if (size == 0 || size > 0xffffffffu) throw LibraryError("not a JPEG file");
    if (tjDecompressHeader3(handle.get(), data, static_cast<unsigned long>(size), &width, &height,
                            &subsampling, &colorspace) != 0) {
        tjFail(handle.get());
    }
    if (width <= 0 || height <= 0 || width > kMaxImageSide || height > kMaxImageSide ||
        int64_t{width} * height > kMaxImagePixels) {
        throw LibraryError("JPEG picture of " + std::to_string(width) + " x " +
                           std::to_string(height) + " pixels is too large");
    }
    // The smallest reduction that keeps the size asked for (whole sides, as the decoder rounds
    // them up).
    for (int denominator : {8, 4, 2}) {
        const tjscalingfactor factor{1, denominator};
        const int w = TJSCALED(width, factor), h = TJSCALED(height, factor);
        if (leastWidth > 0 && leastHeight > 0 && w >= leastWidth && h >= leastHeight) {
            width = w;
            height = h;
            break;
        }
    }
    std::vector<uint8_t> icc = jpegIccProfile(data, size);
    if (colorspace == TJCS_CMYK || colorspace == TJCS_YCCK) {
        // Print-ready photos: decoded to CMYK (libjpeg undoes YCCK), then to RGB.
        const int stride = width * 4;
        std::vector<uint8_t> cmyk(static_cast<size_t>(stride) * static_cast<size_t>(height));
        if (tjDecompress2(handle.get(), data, static_cast<unsigned long>(size), cmyk.data(), width,
                          stride, height, TJPF_CMYK, TJFLAG_ACCURATEDCT) != 0) {
            if (tjGetErrorCode(handle.get()) != TJERR_WARNING) tjFail(handle.get());
        }
        // Files with Adobe's APP14 marker (Photoshop and nearly every other writer) store the
        // ink amounts inverted: 255 is no ink.
        if (jpegHasAdobeMarker(data, size)) {
            for (uint8_t& v : cmyk) v = static_cast<uint8_t>(255 - v);
        }
        return cmykToRgba(cmyk.data(), width, height, stride, icc);
    }
    Image out(PixelFormat::RGBA8, width, height);
    if (tjDecompress2(handle.get(), data, static_cast<unsigned long>(size), out.data(), width,
                      out.stride(), height, TJPF_RGBA, TJFLAG_ACCURATEDCT) != 0) {
        // A warning (a slightly damaged but decodable file) is not an error.
        if (tjGetErrorCode(handle.get()) != TJERR_WARNING) tjFail(handle.get());
    }
    if (!icc.empty()) toSrgb(out, PhotoColour{std::move(icc)});
    return out;
}

namespace {

// Calls `visit(marker, payload, length)` for every marker segment before the image data, until
// it returns true.
template <typename Visit>
void jpegSegments(const uint8_t* data, size_t size, Visit visit) {
    if (size < 4 || data[0] != 0xFF || data[1] != 0xD8) return;
    size_t at = 2;
    while (at + 4 <= size) {
        if (data[at] != 0xFF) return;
        uint8_t marker = data[at + 1];
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        if (marker == 0xDA || marker == 0xD9) return;  // image data begins
        size_t length = size_t{data[at + 2]} << 8 | data[at + 3];
        if (length < 2 || at + 2 + length > size) return;
        if (visit(marker, data + at + 4, length - 2)) return;
        at += 2 + length;
    }
}

}  // namespace

std::vector<uint8_t> jpegIccProfile(const uint8_t* data, size_t size) {
    // APP2 "ICC_PROFILE\0", then the chunk's number (from 1) and the number of chunks.
    static const char kTag[] = "ICC_PROFILE";
    std::vector<std::vector<uint8_t>> chunks;
    bool broken = false;
    jpegSegments(data, size, [&](uint8_t marker, const uint8_t* p, size_t length) {
        if (marker != 0xE2 || length < 14 || std::memcmp(p, kTag, 12) != 0) return false;
        unsigned number = p[12], count = p[13];
        if (number == 0 || count == 0 || number > count) {
            broken = true;
            return true;
        }
        if (chunks.empty()) chunks.resize(count);
        if (chunks.size() != count || !chunks[number - 1].empty()) {
            broken = true;
            return true;
        }
        chunks[number - 1].assign(p + 14, p + length);
        return false;
    });
    std::vector<uint8_t> profile;
    if (broken) return profile;
    for (const auto& chunk : chunks) {
        if (chunk.empty()) return {};
        profile.insert(profile.end(), chunk.begin(), chunk.end());
    }
    return profile;
}

bool jpegHasAdobeMarker(const uint8_t* data, size_t size) {
    bool found = false;
    jpegSegments(data, size, [&](uint8_t marker, const uint8_t* p, size_t length) {
        found = marker == 0xEE && length >= 12 && std::memcmp(p, "Adobe", 5) == 0;
        return found;
    });
    return found;
}

int exifOrientationTag(const uint8_t* data, size_t size) {
    if (size < 14 || std::memcmp(data, "Exif\0\0", 6) != 0) return 1;
    const uint8_t* tiff = data + 6;
    size_t length = size - 6;
    bool big;
    if (tiff[0] == 'M' && tiff[1] == 'M')
        big = true;
    else if (tiff[0] == 'I' && tiff[1] == 'I')
        big = false;
    else
        return 1;
    if (read16(tiff + 2, big) != 42) return 1;
    uint32_t ifd = read32(tiff + 4, big);
    if (ifd > length || length - ifd < 2) return 1;
    uint16_t entries = read16(tiff + ifd, big);
    for (uint32_t i = 0; i < entries; ++i) {
        uint64_t at = uint64_t{ifd} + 2 + uint64_t{i} * 12;
        if (at + 12 > length) return 1;
        const uint8_t* entry = tiff + at;
        if (read16(entry, big) == 0x0112) {
            uint16_t type = read16(entry + 2, big);
            int value = type == 3 ? read16(entry + 8, big) : 1;  // SHORT, stored in place
            return value >= 1 && value <= 8 ? value : 1;
        }
    }
    return 1;
}

int jpegOrientation(const uint8_t* data, size_t size) {
    if (size < 4 || data[0] != 0xFF || data[1] != 0xD8) return 1;
    size_t at = 2;
    while (at + 4 <= size) {
        if (data[at] != 0xFF) return 1;
        uint8_t marker = data[at + 1];
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        if (marker == 0xDA || marker == 0xD9) return 1;  // image data begins: no EXIF before it
        size_t length = size_t{data[at + 2]} << 8 | data[at + 3];
        if (length < 2 || at + 2 + length > size) return 1;
        if (marker == 0xE1) {
            int tag = exifOrientationTag(data + at + 4, length - 2);
            if (std::memcmp(data + at + 4, "Exif\0\0", std::min<size_t>(6, length - 2)) == 0 &&
                length - 2 >= 6) {
                return tag;
            }
        }
        at += 2 + length;
    }
    return 1;
}

}  // namespace lumo::media
