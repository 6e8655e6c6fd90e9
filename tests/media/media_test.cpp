// The media layer's picture type and operations, JPEG coding and the EXIF reader.

#include <gtest/gtest.h>

#include <string>

#include "media/demux.h"
#include "media/jpeg.h"
#include "media/photo.h"
#include "media/pixels.h"
#include "support/fixtures.h"

namespace lumo::media {
namespace {

TEST(Image, FreshPicturesAreZeroedAndAligned) {
    Image image(PixelFormat::I420, 7, 5);
    EXPECT_EQ(image.planes(), 3);
    EXPECT_EQ(image.planeWidth(1), 4);
    EXPECT_EQ(image.planeHeight(2), 3);
    for (int p = 0; p < 3; ++p) {
        EXPECT_EQ(image.stride(p) % 32, 0);
        for (int y = 0; y < image.planeHeight(p); ++y) {
            for (int x = 0; x < image.planeWidth(p); ++x) EXPECT_EQ(image.row(y, p)[x], 0);
        }
    }
    EXPECT_FALSE(image.shared());
    Image copy = image;
    EXPECT_TRUE(image.shared());
    EXPECT_EQ(copy.data(0), image.data(0));
    EXPECT_TRUE(Image(PixelFormat::RGBA8, 0, 4).empty());
}

// A 3 × 2 RGBA picture whose pixels are numbered 1 … 6 in the red channel, row by row.
Image numbered() {
    Image image(PixelFormat::RGBA8, 3, 2);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) image.row(y)[4 * x] = static_cast<uint8_t>(1 + y * 3 + x);
    }
    return image;
}

std::string layout(const Image& image) {
    std::string text;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            text += static_cast<char>('0' + image.row(y)[4 * x]);
        text += '/';
    }
    return text;
}

TEST(Pixels, OrientAllEight) {
    // 123/456 stored; the upright pictures for each EXIF tag.
    struct Case {
        int tag;
        const char* expected;
    } cases[] = {{1, "123/456/"},  {2, "321/654/"},  {3, "654/321/"},  {4, "456/123/"},
                 {5, "14/25/36/"}, {6, "41/52/63/"}, {7, "63/52/41/"}, {8, "36/25/14/"}};
    for (const Case& c : cases) {
        Orientation o = exifOrientation(c.tag);
        EXPECT_EQ(layout(orient(numbered(), o.rotationCw, o.mirror)), c.expected) << c.tag;
        Image into;
        orientInto(numbered(), o.rotationCw, o.mirror, into);
        EXPECT_EQ(layout(into), c.expected) << c.tag;
    }
}

TEST(Pixels, OrientIntoReusesAnUnsharedBuffer) {
    Image source(PixelFormat::I420, 64, 32);
    Image into;
    orientInto(source, 90, false, into);
    const uint8_t* memory = into.data(0);
    orientInto(source, 90, false, into);
    EXPECT_EQ(into.data(0), memory);
    Image held = into;  // someone still looks at it: fresh memory next time
    orientInto(source, 90, false, into);
    EXPECT_NE(into.data(0), memory);
    EXPECT_EQ(into.width(), 32);
    EXPECT_EQ(into.height(), 64);
}

TEST(Pixels, ScaleAndConvert) {
    Image grey(PixelFormat::I420, 33, 17);
    std::fill(grey.data(0), grey.data(0) + grey.stride(0) * 17, 235);
    std::fill(grey.data(1), grey.data(1) + grey.stride(1) * 9, 128);
    std::fill(grey.data(2), grey.data(2) + grey.stride(2) * 9, 128);
    for (YuvMatrix matrix : {YuvMatrix::Bt601, YuvMatrix::Bt709, YuvMatrix::Bt2020}) {
        grey.setYuv(matrix, false);
        Image scaled = scale(grey, 5, 3);
        EXPECT_EQ(scaled.width(), 5);
        EXPECT_EQ(scaled.matrix(), matrix);
        Image rgba = toRGBA(scaled);
        EXPECT_GE(rgba.row(1)[4], 250);  // limited-range white is (nearly) full white
        EXPECT_EQ(rgba.row(1)[7], 255);
    }
    Image red(PixelFormat::RGBA8, 16, 16);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            uint8_t* p = red.row(y) + 4 * x;
            p[0] = 250, p[1] = 10, p[2] = 10, p[3] = 255;
        }
    }
    Image back = toRGBA(toI420(red));
    EXPECT_NEAR(back.row(8)[32], 250, 6);
    EXPECT_NEAR(back.row(8)[33], 10, 6);
}

TEST(Jpeg, RoundTrip) {
    Image image(PixelFormat::RGBA8, 40, 24);
    for (int y = 0; y < 24; ++y) {
        for (int x = 0; x < 40; ++x) {
            uint8_t* p = image.row(y) + 4 * x;
            p[0] = x < 20 ? 255 : 0, p[1] = 0, p[2] = x < 20 ? 0 : 255, p[3] = 255;
        }
    }
    Image decoded = decodeJpeg(encodeJpeg(image));
    ASSERT_EQ(decoded.width(), 40);
    ASSERT_EQ(decoded.height(), 24);
    EXPECT_EQ(decoded.format(), PixelFormat::RGBA8);
    EXPECT_GT(decoded.row(12)[4 * 5], 230);
    EXPECT_GT(decoded.row(12)[4 * 35 + 2], 230);
    // Transparent pixels come out black.
    image.row(0)[3] = 0;
    for (int y = 0; y < 24; ++y) {
        for (int x = 0; x < 40; ++x) image.row(y)[4 * x + 3] = 0;
    }
    Image black = decodeJpeg(encodeJpeg(image));
    EXPECT_LT(black.row(12)[4 * 5], 10);
    EXPECT_THROW(encodeJpeg(Image()), LibraryError);
    EXPECT_THROW(decodeJpeg(Bytes{1, 2, 3}), LibraryError);
}

TEST(Jpeg, OrientationTag) {
    for (int tag = 1; tag <= 8; ++tag) {
        Bytes exif = testing::exifWithOrientation(tag);
        EXPECT_EQ(exifOrientationTag(exif.data(), exif.size()), tag);
    }
    Bytes little = {'E', 'x', 'i',  'f',  0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0,
                    1,   0,   0x12, 0x01, 3, 0, 1,   0,   0,  0, 6, 0, 0, 0};
    EXPECT_EQ(exifOrientationTag(little.data(), little.size()), 6);
    Bytes outOfRange = testing::exifWithOrientation(9);
    EXPECT_EQ(exifOrientationTag(outOfRange.data(), outOfRange.size()), 1);
    Bytes badOffset = testing::exifWithOrientation(6);
    badOffset[13] = 0xF0;  // the directory lies outside the block
    EXPECT_EQ(exifOrientationTag(badOffset.data(), badOffset.size()), 1);
}

// Every prefix of a photo with an EXIF block is read without crashing.
TEST(Jpeg, TruncatedFilesNeverCrash) {
    testing::TempDir dir;
    Bytes jpeg = testing::readFile(
        testing::makePhoto(dir.path(), "p.jpg", {.width = 32, .height = 16, .exifOrientation = 6}));
    EXPECT_EQ(jpegOrientation(jpeg.data(), jpeg.size()), 6);
    for (size_t n = 0; n < jpeg.size(); n += 7) {
        int tag = jpegOrientation(jpeg.data(), n);
        EXPECT_TRUE(tag == 1 || tag == 6);
        try {
            Image image = decodeJpeg(jpeg.data(), n);
            EXPECT_EQ(image.width(), 32);
        } catch (const LibraryError&) {
        }
    }
}

// Reduced while decoding as far as the size asked for allows: ½, ¼ or ⅛ of each side (rounded
// up), the whole picture when no reduction keeps it; the colours where they were.
TEST(Jpeg, ScaledDecodeKeepsTheSizeAskedFor) {
    Image image(PixelFormat::RGBA8, 200, 120);
    for (int y = 0; y < 120; ++y) {
        for (int x = 0; x < 200; ++x) {
            uint8_t* p = image.row(y) + 4 * x;
            p[0] = x < 100 ? 255 : 0, p[1] = 0, p[2] = x < 100 ? 0 : 255, p[3] = 255;
        }
    }
    const Bytes jpeg = encodeJpeg(image);
    struct Case {
        int leastWidth, leastHeight, width, height;
    };
    for (const Case c : {Case{0, 0, 200, 120}, Case{200, 120, 200, 120}, Case{101, 10, 200, 120},
                         Case{100, 60, 100, 60}, Case{99, 59, 100, 60}, Case{10, 31, 100, 60},
                         Case{50, 30, 50, 30}, Case{26, 1, 50, 30}, Case{25, 15, 25, 15},
                         Case{1, 1, 25, 15}, Case{0, 15, 200, 120}}) {
        const Image decoded = decodeJpeg(jpeg.data(), jpeg.size(), c.leastWidth, c.leastHeight);
        ASSERT_EQ(decoded.width(), c.width) << c.leastWidth << " x " << c.leastHeight;
        ASSERT_EQ(decoded.height(), c.height) << c.leastWidth << " x " << c.leastHeight;
        const uint8_t* row = decoded.row(c.height / 2);
        EXPECT_GT(row[4 * (c.width / 4)], 220);
        EXPECT_LT(row[4 * (c.width / 4) + 2], 40);
        EXPECT_GT(row[4 * (c.width * 3 / 4) + 2], 220);
        EXPECT_LT(row[4 * (c.width * 3 / 4)], 40);
    }
}

// A photo read for a sample may be a reduced picture of all of it, upright, at least the size
// asked for; its declared size is the whole one. The bright block of the drawn photo (top left as
// stored) lands where the whole decode puts it.
TEST(Photo, ReducedReadsAreUprightAndLargeEnough) {
    testing::TempDir dir;
    const std::string turned =
        testing::makePhoto(dir.path(), "t.jpg", {.width = 64, .height = 48, .exifOrientation = 6});
    const Photo whole = readPhoto(turned, PhotoKind::Jpeg);
    ASSERT_TRUE(whole.image);
    ASSERT_EQ(whole.image->width(), 48);
    ASSERT_EQ(whole.image->height(), 64);
    EXPECT_EQ(whole.width, 48);
    EXPECT_EQ(whole.height, 64);
    const Photo probed = probePhoto(turned, PhotoKind::Jpeg);
    EXPECT_FALSE(probed.image);
    EXPECT_EQ(probed.width, 48);
    EXPECT_EQ(probed.height, 64);
    // Upright 12 × 16 is a quarter of each side: stored 16 × 12, turned.
    const Photo quarter = readPhoto(turned, PhotoKind::Jpeg, 12, 16);
    ASSERT_TRUE(quarter.image);
    EXPECT_EQ(quarter.image->width(), 12);
    EXPECT_EQ(quarter.image->height(), 16);
    EXPECT_EQ(quarter.width, 48);
    EXPECT_EQ(quarter.height, 64);
    auto level = [](const Image& picture, double fx, double fy) {
        return picture.row(static_cast<int>(fy * picture.height()))[4 * static_cast<int>(
                                                                         fx * picture.width())];
    };
    for (const auto& [fx, fy] : {std::pair{0.2, 0.2}, {0.8, 0.2}, {0.2, 0.8}, {0.8, 0.8}}) {
        EXPECT_NEAR(level(*quarter.image, fx, fy), level(*whole.image, fx, fy), 40)
            << fx << ", " << fy;
    }

    // A HEIC with a stored thumbnail (32 × 24) gives it for a sample it covers, and the primary
    // picture for a larger one; PNG is read whole.
    const std::string png = testing::makePhoto(dir.path(), "p.png", {.width = 64, .height = 48});
    const std::string heic = dir.file("thumbed.heic");
    testing::runOrThrow({"heif-enc", "-q", "90", "-t", "32", "-o", heic, png});
    struct Case {
        PhotoKind kind;
        const std::string& path;
        int leastWidth, leastHeight, width, height;
    };
    for (const Case& c : {Case{PhotoKind::Heic, heic, 16, 12, 32, 24},
                          Case{PhotoKind::Heic, heic, 32, 24, 32, 24},
                          Case{PhotoKind::Heic, heic, 33, 12, 64, 48},
                          Case{PhotoKind::Heic, heic, 0, 0, 64, 48},
                          Case{PhotoKind::Png, png, 16, 12, 64, 48}}) {
        const Photo photo = readPhoto(c.path, c.kind, c.leastWidth, c.leastHeight);
        ASSERT_TRUE(photo.image) << c.path;
        EXPECT_EQ(photo.image->width(), c.width) << c.path << " " << c.leastWidth;
        EXPECT_EQ(photo.image->height(), c.height) << c.path << " " << c.leastWidth;
        EXPECT_EQ(photo.width, 64);
        EXPECT_EQ(photo.height, 48);
        EXPECT_GT(level(*photo.image, 0.2, 0.2), level(*photo.image, 0.8, 0.8) + 60) << c.path;
    }
}

TEST(Demuxer, RefusesWhatIsNotAMovie) {
    testing::TempDir dir;
    testing::writeFile(dir.file("text.mp4"), std::string("#EXTM3U\n"));
    EXPECT_THROW(Demuxer(dir.file("text.mp4")), LibraryError);
    EXPECT_THROW(Demuxer(dir.path()), LibraryError);
    EXPECT_THROW(Demuxer(dir.file("missing.mp4")), LibraryError);
    std::string clip = testing::makeVideo(
        dir.path(), "c.mov",
        {.width = 32, .height = 32, .seconds = 0.2, .sound = testing::Sound::Mono44k});
    Demuxer demuxer(clip);
    EXPECT_EQ(demuxer.videoStream(), 0);
    EXPECT_EQ(demuxer.audioStream(), 1);
}

}  // namespace
}  // namespace lumo::media
