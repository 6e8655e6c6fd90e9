#include "media/photo.h"

#include <libheif/heif.h>
#include <png.h>
#include <turbojpeg.h>

#include <cstring>
#include <memory>

#include "media/file.h"
#include "media/jpeg.h"
#include "media/pixels.h"
#include "records/errors.h"

namespace lumo::media {

namespace {

constexpr int64_t kMaxPhotoFileBytes = int64_t{512} << 20;

bool withinLimits(int64_t width, int64_t height) {
    return width > 0 && height > 0 && width <= kMaxImageSide && height <= kMaxImageSide &&
           width * height <= kMaxImagePixels;
}

Photo readJpeg(const Bytes& bytes) {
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
        photo.tooLarge = width > 0 && height > 0;
        return photo;
    }
    try {
        Image stored = decodeJpeg(bytes);
        Orientation o = exifOrientation(jpegOrientation(bytes.data(), bytes.size()));
        photo.image = orient(stored, o.rotationCw, o.mirror);
    } catch (const LibraryError&) {
    }
    return photo;
}

Photo readPng(const Bytes& bytes) {
    Photo photo;
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size())) return photo;
    std::unique_ptr<png_image, void (*)(png_imagep)> guard(&png, png_image_free);
    if (!withinLimits(png.width, png.height)) {
        photo.tooLarge = png.width > 0 && png.height > 0;
        return photo;
    }
    png.format = PNG_FORMAT_RGBA;
    Image image(PixelFormat::RGBA8, static_cast<int>(png.width), static_cast<int>(png.height));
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

Photo readHeic(const Bytes& bytes) {
    Photo photo;
    std::unique_ptr<heif_context, HeifContextDeleter> context(heif_context_alloc());
    if (!context) return photo;
    heif_context_set_maximum_image_size_limit(context.get(), 8192);
    if (heif_context_read_from_memory_without_copy(context.get(), bytes.data(), bytes.size(),
                                                   nullptr)
            .code != heif_error_Ok) {
        return photo;
    }
    heif_image_handle* raw = nullptr;
    if (heif_context_get_primary_image_handle(context.get(), &raw).code != heif_error_Ok) {
        return photo;
    }
    std::unique_ptr<heif_image_handle, HeifHandleDeleter> handle(raw);
    int width = heif_image_handle_get_width(handle.get());
    int height = heif_image_handle_get_height(handle.get());
    if (!withinLimits(width, height)) {
        photo.tooLarge = width > 0 && height > 0;
        return photo;
    }
    heif_image* decoded = nullptr;
    heif_error error = heif_decode_image(handle.get(), &decoded, heif_colorspace_RGB,
                                         heif_chroma_interleaved_RGBA, nullptr);
    if (error.code != heif_error_Ok || !decoded) {
        // A limit reached while decoding counts as too large, not as unreadable.
        if (error.code == heif_error_Memory_allocation_error ||
            error.subcode == heif_suberror_Security_limit_exceeded) {
            photo.tooLarge = true;
        }
        if (decoded) heif_image_release(decoded);
        return photo;
    }
    std::shared_ptr<heif_image> owner(decoded, heif_image_release);
    int stride = 0;
    const uint8_t* pixels =
        heif_image_get_plane_readonly(decoded, heif_channel_interleaved, &stride);
    int w = heif_image_get_width(decoded, heif_channel_interleaved);
    int h = heif_image_get_height(decoded, heif_channel_interleaved);
    if (!pixels || w <= 0 || h <= 0) return photo;
    photo.image = Image(PixelFormat::RGBA8, w, h, {const_cast<uint8_t*>(pixels), nullptr, nullptr},
                        {stride, 0, 0}, owner);
    return photo;
}

}  // namespace

Photo readPhoto(const std::string& path, PhotoKind kind) {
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
            return readJpeg(bytes);
        case PhotoKind::Png:
            return readPng(bytes);
        case PhotoKind::Heic:
            return readHeic(bytes);
    }
    return {};
}

}  // namespace lumo::media
