#pragma once
// JPEG encoding and decoding of Image (libjpeg-turbo), and the EXIF orientation tag of a JPEG.
//
// Thread-safety: no shared state; every call makes its own codec handle.

#include <cstdint>
#include <vector>

#include "media/image.h"

namespace lumo::media {

using Bytes = std::vector<uint8_t>;

// The largest picture any image decoder here accepts, checked before pixel memory is allocated.
inline constexpr int64_t kMaxImagePixels = int64_t{1} << 26;  // 67 megapixels
inline constexpr int kMaxImageSide = 32768;

// JPEG bytes (sRGB, 4:2:0) of any Image; transparent pixels are shown over black. Throws
// LibraryError on failure.
Bytes encodeJpeg(const Image& image, int quality = 90);

// Decodes JPEG bytes to RGBA8 sRGB (the orientation tag is not applied): an embedded ICC profile
// (APP2) is converted with Little CMS; CMYK and YCCK files through their CMYK profile, or the
// plain complement formula, with Adobe's inverted inks undone. Throws
// LibraryError when the bytes are not a JPEG, are damaged, or declare a picture above the limits.
Image decodeJpeg(const uint8_t* data, size_t size);
inline Image decodeJpeg(const Bytes& bytes) {
    return decodeJpeg(bytes.data(), bytes.size());
}

// The same, reduced while decoding (libjpeg-turbo's scaled decode, ½, ¼ or ⅛ of each side) as far
// as the picture stays at least `leastWidth` × `leastHeight` (stored orientation); the whole
// picture when no reduction keeps that size. Most of the decoding work falls away with the pixels
// not made: an eighth is several times faster than the whole.
Image decodeJpeg(const uint8_t* data, size_t size, int leastWidth, int leastHeight);

// The ICC profile of JPEG bytes (its APP2 chunks joined in order); empty when there is none or
// its chunks are incomplete.
std::vector<uint8_t> jpegIccProfile(const uint8_t* data, size_t size);
// True when JPEG bytes carry Adobe's APP14 marker.
bool jpegHasAdobeMarker(const uint8_t* data, size_t size);

// The EXIF orientation tag (1 … 8) of JPEG bytes; 1 when there is none or it is unreadable.
int jpegOrientation(const uint8_t* data, size_t size);

// The orientation tag inside an EXIF block ("Exif\0\0" then TIFF data); 1 when unreadable.
int exifOrientationTag(const uint8_t* data, size_t size);

}  // namespace lumo::media
