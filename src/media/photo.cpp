/*
 * Turns the bytes of a JPEG, PNG or HEIC file into an upright RGBA8 sRGB picture, or only into its
 * upright size. readPhoto and probePhoto both go through read, which loads the file and hands it
 * to one reader by kind; they differ only in the Want they pass. The readers share one order:
 * parse the header, check the size against the limits, record width and height, stop if no pixels
 * are wanted, then decode. A Photo with a size but no image therefore had a good header, and its
 * pixels were either not asked for or did not decode.
 */
#include "media/photo.h"

#include <libheif/heif.h>
#include <png.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "media/colour.h"
#include "media/file.h"
#include "media/jpeg.h"
#include "media/pixels.h"
#include "records/errors.h"

namespace lumo::media {

namespace {

constexpr int64_t kMaxPhotoFileBytes = int64_t{512} << 20;

// Both sides are capped before they are multiplied, and the product is 64-bit, so it cannot
// overflow. 32768 × 2048 is exactly 2^26 pixels and passes; 32768 × 2049 does not.
bool withinLimits(int64_t width, int64_t height) {
    return width > 0 && height > 0 && width <= kMaxImageSide && height <= kMaxImageSide &&
           width * height <= kMaxImagePixels;
}

// What a photo is read for: its header only, the whole picture, or a picture at least some size.
struct Want {
    bool decode = true;
    int leastWidth = 0;  // upright; 0: the whole picture
    int leastHeight = 0;
};

// The header is read with a handle of its own, released before decodeJpeg runs. A decode that
// throws LibraryError leaves the size filled in and the image absent.
Photo readJpeg(const Bytes& bytes, const Want& want) {
    Photo photo;
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    {
        std::unique_ptr<void, int (*)(void*)> handle(tjInitDecompress(), tjDestroy);
        if (!handle || tjDecompressHeader3(handle.get(), bytes.data(),
                                           static_cast<unsigned long>(bytes.size()), &width,
                                           &height, &subsampling, &colorspace) != 0) {
            return photo;
        }
    }
    if (!withinLimits(width, height)) {
        // A side of zero means a broken header, not a large picture, so the flag needs both sides
        // to be positive.
        photo.tooLarge = width > 0 && height > 0;
        return photo;
    }
    const Orientation o = exifOrientation(jpegOrientation(bytes.data(), bytes.size()));
    // A quarter turn swaps the sides: a file stored as 4000 × 3000 with tag 6 is 3000 × 4000
    // upright.
    const bool quarter = o.rotationCw == 90 || o.rotationCw == 270;
    photo.width = quarter ? height : width;
    photo.height = quarter ? width : height;
    if (!want.decode) return photo;
    try {
        // The wanted size is upright but decodeJpeg measures the stored picture, so a quarter turn
        // swaps the two minimums. At least 300 × 400 upright becomes at least 400 × 300 stored for
        // a file with tag 6.
        Image stored = decodeJpeg(bytes.data(), bytes.size(),
                                  quarter ? want.leastHeight : want.leastWidth,
                                  quarter ? want.leastWidth : want.leastHeight);
        photo.image = orient(stored, o.rotationCw, o.mirror);
    } catch (const LibraryError&) {
    }
    return photo;
}

// libpng's own reading, for what its simplified interface gets wrong: 16-bit files (which it
// takes for linear light, so a 40 % grey comes out at 66 %) and files with an ICC profile (which
// it does not report). Errors come back by longjmp, so these functions hold no C++ objects.
struct PngSource {
    const uint8_t* data = nullptr;
    size_t size = 0;
    // Bytes handed out so far; never above size, so size - at in pngRead cannot wrap around.
    size_t at = 0;
};

// libpng's read callback. Asking for more than is left ends in png_error, which does not return:
// it jumps to the setjmp of whichever of pngHeader or pngPixels is running.
void pngRead(png_structp png, png_bytep out, png_size_t length) {
    auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
    if (length > source->size - source->at) png_error(png, "truncated PNG");
    std::memcpy(out, source->data + source->at, length);
    source->at += length;
}

// Replaces libpng's default warning handler, which prints to stderr.
void pngWarning(png_structp, png_const_charp) {}

struct PngFacts {
    png_uint_32 width = 0, height = 0;
    int depth = 0;
    bool icc = false;  // the file carries an iCCP chunk
};

// Owns libpng's two structs. libpng keeps the address of `source` from pngHeader on, so the reader
// must stay where it is until the pixels are read. The destructor also copes with a half-made
// reader: a null png is ignored by libpng, and a missing info is passed as null.
struct PngReader {
    png_structp png = nullptr;
    png_infop info = nullptr;
    PngSource source;
    ~PngReader() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

// Creates the structs and reads every chunk before the pixel data, leaving the reader ready for
// pngPixels. On false the reader still has to be destroyed, which its destructor does.
bool pngHeader(PngReader& r, PngFacts& facts) {
    r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, pngWarning);
    if (!r.png) return false;
    r.info = png_create_info_struct(r.png);
    if (!r.info) return false;
    if (setjmp(png_jmpbuf(r.png))) return false;
    // Has to come before png_read_info, which is where libpng compares the header with these
    // limits. They bound each side only; the pixel count is left to withinLimits.
    png_set_user_limits(r.png, kMaxImageSide, kMaxImageSide);
    png_set_read_fn(r.png, &r.source, pngRead);
    png_read_info(r.png, r.info);
    facts.width = png_get_image_width(r.png, r.info);
    facts.height = png_get_image_height(r.png, r.info);
    facts.depth = png_get_bit_depth(r.png, r.info);
    facts.icc = png_get_valid(r.png, r.info, PNG_INFO_iCCP) != 0;
    return true;
}

// Reads the pixels as RGBA8 into `rows`, and the ICC profile into `icc` (of `iccBytes`).
bool pngPixels(PngReader& r, png_bytepp rows, png_bytep* icc, png_uint_32* iccBytes) {
    // The jump target set in pngHeader died when that function returned, so a new one is needed
    // before any libpng call that can fail.
    if (setjmp(png_jmpbuf(r.png))) return false;
    png_structp png = r.png;
    png_infop info = r.info;
    int type = png_get_color_type(png, info);
    png_charp name = nullptr;
    int compression = 0;
    if (png_get_iCCP(png, info, &name, &compression, icc, iccBytes) == 0) {
        *icc = nullptr;
        *iccBytes = 0;
    }
    double gamma = 0;
    bool srgb = png_get_valid(png, info, PNG_INFO_sRGB) != 0;
    // Gamma is corrected only when neither an ICC profile nor an sRGB chunk describes the colours.
    // With a profile the caller runs toSrgb afterwards, and doing both would correct the picture
    // twice.
    if (!*icc && !srgb && png_get_gAMA(png, info, &gamma) && gamma > 0) {
        png_set_gamma(png, PNG_DEFAULT_sRGB, gamma);  // a file that says its gamma is shown so
    }
    png_set_expand(png);  // palette to RGB, low grey depths to 8 bits, tRNS to alpha
    // Scales with rounding where dropping the low byte would truncate: 0x00FF becomes 1, not 0.
    if (png_get_bit_depth(png, info) == 16) png_set_scale_16(png);
    if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) {
        png_set_gray_to_rgb(png);
    }
    // Adds opaque alpha only where no other source of alpha exists. A tRNS chunk has already been
    // turned into an alpha channel by png_set_expand, so each colour type ends up with four
    // channels.
    if (!(type & PNG_COLOR_MASK_ALPHA) && !png_get_valid(png, info, PNG_INFO_tRNS)) {
        png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
    }
    png_set_interlace_handling(png);
    // Settles the output layout from the transformations requested above, so those must all come
    // first and the row size can only be checked after it.
    png_read_update_info(png, info);
    // The caller's rows hold four bytes a pixel; any other layout would not fit them, so it counts
    // as a failure.
    if (png_get_rowbytes(png, info) != png_get_image_width(png, info) * 4) return false;
    png_read_image(png, rows);
    return true;
}

// Reads the file again from its first byte with a fresh reader. The picture and the row table live
// here and not in pngPixels, because a longjmp out of that function would skip their destructors.
Photo readPngByRows(const Bytes& bytes) {
    Photo photo;

    PngReader reader;
    reader.source = {bytes.data(), bytes.size(), 0};
    PngFacts facts;
    if (!pngHeader(reader, facts)) return photo;
    if (!withinLimits(facts.width, facts.height)) {
        photo.tooLarge = facts.width > 0 && facts.height > 0;
        return photo;
    }
    photo.width = static_cast<int>(facts.width);
    photo.height = static_cast<int>(facts.height);
    Image image(PixelFormat::RGBA8, static_cast<int>(facts.width), static_cast<int>(facts.height));
    std::vector<png_bytep> rows(facts.height);
    for (png_uint_32 y = 0; y < facts.height; ++y) rows[y] = image.row(static_cast<int>(y));
    png_bytep icc = nullptr;
    png_uint_32 iccBytes = 0;
    if (!pngPixels(reader, rows.data(), &icc, &iccBytes)) return photo;
    // `icc` points into memory owned by the reader's info struct, so it is copied while the reader
    // is alive. The result of toSrgb is not needed: when it cannot use the profile, for example a
    // grey one, the pixels stay as decoded.
    if (icc && iccBytes > 0) toSrgb(image, PhotoColour{std::vector<uint8_t>(icc, icc + iccBytes)});
    photo.image = std::move(image);
    return photo;
}

// Uses libpng's simplified interface for the header and for ordinary files. Once decoding is
// wanted, a second look with the full interface finds the depth and the profile, and 16-bit or
// profiled files go to readPngByRows.
Photo readPng(const Bytes& bytes, const Want& want) {
    Photo photo;
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size())) return photo;
    // Frees what the simplified interface allocated on each return below, including the one that
    // hands over to readPngByRows.
    std::unique_ptr<png_image, void (*)(png_imagep)> guard(&png, png_image_free);
    if (!withinLimits(png.width, png.height)) {
        photo.tooLarge = png.width > 0 && png.height > 0;
        return photo;
    }
    photo.width = static_cast<int>(png.width);
    photo.height = static_cast<int>(png.height);
    if (!want.decode) return photo;
    {
        PngReader reader;
        reader.source = {bytes.data(), bytes.size(), 0};
        PngFacts facts;
        if (pngHeader(reader, facts) && (facts.depth == 16 || facts.icc)) {
            return readPngByRows(bytes);
        }
    }
    png.format = PNG_FORMAT_RGBA;
    Image image(PixelFormat::RGBA8, static_cast<int>(png.width), static_cast<int>(png.height));
    // libpng counts the stride in components, which for 8-bit RGBA equals bytes. No background
    // colour is passed since the alpha channel is kept.
    if (!png_image_finish_read(&png, nullptr, image.data(), image.stride(), nullptr)) return photo;
    photo.image = std::move(image);
    return photo;
}

struct HeifContextDeleter {
    void operator()(heif_context* c) const { heif_context_free(c); }
};
struct HeifHandleDeleter {
    void operator()(heif_image_handle* h) const { heif_image_handle_release(h); }
};

using HeifHandle = std::unique_ptr<heif_image_handle, HeifHandleDeleter>;

// The colours a HEIC image says it holds: an ICC profile first, else the nclx box's primaries and
// transfer (libheif has already used its matrix and range). Nothing when it says nothing.
std::optional<PhotoColour> heifColour(const heif_image_handle* handle) {
    // A profile that is declared but cannot be fetched is cleared, which lets the nclx values be
    // tried next. Nothing is returned only when no profile is declared, and then heifPicture uses
    // its fallback.
    PhotoColour colour;
    heif_color_profile_type type = heif_image_handle_get_color_profile_type(handle);
    if (type == heif_color_profile_type_not_present) return std::nullopt;
    if (type == heif_color_profile_type_rICC || type == heif_color_profile_type_prof) {
        colour.icc.resize(heif_image_handle_get_raw_color_profile_size(handle));
        if (colour.icc.empty() ||
            heif_image_handle_get_raw_color_profile(handle, colour.icc.data()).code !=
                heif_error_Ok) {
            colour.icc.clear();
        }
    }
    heif_color_profile_nclx* nclx = nullptr;
    if (colour.icc.empty() && heif_image_handle_get_nclx_color_profile(handle, &nclx).code ==
                                  heif_error_Ok &&
        nclx) {
        colour.primaries = nclx->color_primaries;
        colour.transfer = nclx->transfer_characteristics;
    }
    if (nclx) heif_nclx_color_profile_free(nclx);
    return colour;
}

// A stored thumbnail of the primary image that is at least `want`'s size and of the same shape
// (each side the primary's, scaled alike, give or take the rounding of one pixel); the smallest
// such one.
HeifHandle heifThumbnail(const heif_image_handle* primary, const Want& want) {
    HeifHandle best;
    if (want.leastWidth <= 0 || want.leastHeight <= 0) return best;
    const int count = heif_image_handle_get_number_of_thumbnails(primary);
    if (count <= 0) return best;
    std::vector<heif_item_id> ids(static_cast<size_t>(count));
    ids.resize(static_cast<size_t>(std::max(
        0, heif_image_handle_get_list_of_thumbnail_IDs(primary, ids.data(), count))));
    const double width = heif_image_handle_get_width(primary);
    const double height = heif_image_handle_get_height(primary);
    for (heif_item_id id : ids) {
        heif_image_handle* raw = nullptr;
        if (heif_image_handle_get_thumbnail(primary, id, &raw).code != heif_error_Ok || !raw) {
            continue;
        }
        HeifHandle thumb(raw);
        const int w = heif_image_handle_get_width(raw), h = heif_image_handle_get_height(raw);
        if (w < want.leastWidth || h < want.leastHeight) continue;
        // The shape test scales the primary by the thumbnail's width, then by its height. For a
        // 4000 × 3000 primary, 320 × 240 gives k = 0.08 and an expected height of 240, a match;
        // 320 × 180 is 60 rows short and is skipped.
        const double k = w / width;
        if (std::fabs(height * k - h) > 1.0 + k || std::fabs(width * (h / height) - w) > 1.0 + k) {
            continue;  // another shape: a crop of the picture, not all of it
        }
        if (!best || w < heif_image_handle_get_width(best.get())) best = std::move(thumb);
    }
    return best;
}

// Decodes one image of the file (the primary or a thumbnail) as upright RGBA8 sRGB; nothing when
// it does not decode.
std::optional<Image> heifPicture(const heif_image_handle* handle, const PhotoColour& fallback,
                                 bool& tooLarge) {
    heif_image* decoded = nullptr;
    heif_error error = heif_decode_image(handle, &decoded, heif_colorspace_RGB,
                                         heif_chroma_interleaved_RGBA, nullptr);
    if (error.code != heif_error_Ok || !decoded) {
        // A limit reached while decoding counts as too large, not as unreadable.
        if (error.code == heif_error_Memory_allocation_error ||
            error.subcode == heif_suberror_Security_limit_exceeded) {
            tooLarge = true;
        }
        if (decoded) heif_image_release(decoded);
        return std::nullopt;
    }
    // From here the decoded image is released by its last holder, so the early return below and
    // the Image that borrows its pixels both need no release of their own.
    std::shared_ptr<heif_image> owner(decoded, heif_image_release);
    int stride = 0;
    const uint8_t* pixels =
        heif_image_get_plane_readonly(decoded, heif_channel_interleaved, &stride);
    int w = heif_image_get_width(decoded, heif_channel_interleaved);
    int h = heif_image_get_height(decoded, heif_channel_interleaved);
    if (!pixels || w <= 0 || h <= 0) return std::nullopt;
    // Borrows libheif's pixels without copying them; `owner` keeps them alive as long as the Image
    // uses them.
    Image image(PixelFormat::RGBA8, w, h, {const_cast<uint8_t*>(pixels), nullptr, nullptr},
                {stride, 0, 0}, owner);
    const PhotoColour colour = heifColour(handle).value_or(fallback);
    bool wide = colour.primaries != heif_color_primaries_ITU_R_BT_709_5 &&
                colour.primaries != heif_color_primaries_unspecified;
    if (!colour.icc.empty() || wide) {
        // toSrgb works in place and the borrowed pixels are libheif's read-only plane, so the
        // conversion runs on a copy. Rows are copied one at a time because the strides may differ.
        // If toSrgb fails, the unconverted picture is returned.
        Image own(PixelFormat::RGBA8, w, h);
        for (int y = 0; y < h; ++y) std::memcpy(own.row(y), image.row(y), size_t(w) * 4);
        if (toSrgb(own, colour)) image = std::move(own);
    }
    return image;
}

// Grid tiles are decoded on this many threads (libheif's own; the codec may add more).
int heifThreads() {
    // hardware_concurrency may return 0 when the count is unknown; the clamp turns that into 1.
    return static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
}

Photo readHeic(const Bytes& bytes, const Want& want) {
    Photo photo;
    std::unique_ptr<heif_context, HeifContextDeleter> context(heif_context_alloc());
    if (!context) return photo;
    // libheif squares this number to get its limit in pixels: 8192 × 8192 is 2^26, the same as
    // kMaxImagePixels.
    heif_context_set_maximum_image_size_limit(context.get(), 8192);
    heif_context_set_max_decoding_threads(context.get(), heifThreads());
    // libheif keeps pointing into `bytes`, which the caller holds until this function has
    // returned.
    if (heif_context_read_from_memory_without_copy(context.get(), bytes.data(), bytes.size(),
                                                   nullptr)
            .code != heif_error_Ok) {
        return photo;
    }
    heif_image_handle* raw = nullptr;
    if (heif_context_get_primary_image_handle(context.get(), &raw).code != heif_error_Ok) {
        return photo;
    }
    HeifHandle handle(raw);
    // The handle's size is the upright one (rotation and cropping applied).
    int width = heif_image_handle_get_width(handle.get());
    int height = heif_image_handle_get_height(handle.get());
    if (!withinLimits(width, height)) {
        photo.tooLarge = width > 0 && height > 0;
        return photo;
    }
    photo.width = width;
    photo.height = height;
    if (!want.decode) return photo;
    const PhotoColour primary = heifColour(handle.get()).value_or(PhotoColour{});
    // A fitting thumbnail saves decoding the full picture. If it fails to decode, the primary is
    // tried, so its too-large flag is dropped. Width and height remain the primary's either way.
    if (HeifHandle thumbnail = heifThumbnail(handle.get(), want)) {
        bool ignored = false;
        photo.image = heifPicture(thumbnail.get(), primary, ignored);
        if (photo.image) return photo;
    }
    photo.image = heifPicture(handle.get(), primary, photo.tooLarge);
    return photo;
}

// A file that cannot be read, or is empty, gives a default Photo: no image, size 0, not too large.
Photo read(const std::string& path, PhotoKind kind, const Want& want) {
    Bytes bytes;
    try {
        File file(path);
        bytes = file.readAll(kMaxPhotoFileBytes);
    } catch (const LibraryError&) {
        return {};
    }
    if (bytes.empty()) return {};
    switch (kind) {
        case PhotoKind::Jpeg:
            return readJpeg(bytes, want);
        case PhotoKind::Png:
            return readPng(bytes, want);
        case PhotoKind::Heic:
            return readHeic(bytes, want);
    }
    return {};
}

}  // namespace

Photo readPhoto(const std::string& path, PhotoKind kind, int leastWidth, int leastHeight) {
    return read(path, kind, Want{true, leastWidth, leastHeight});
}

Photo probePhoto(const std::string& path, PhotoKind kind) {
    return read(path, kind, Want{false, 0, 0});
}

}  // namespace lumo::media
