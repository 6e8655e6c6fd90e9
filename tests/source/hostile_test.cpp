// Files a user may have been sent: playlists dressed as movies, odd names, things that are not
// files, pictures that declare huge sizes, truncated movies. Each is refused with an error (or,
// for odd names, opened as the plain local file it is); nothing else is opened, nothing hangs.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "source/source.h"
#include "common/failure.h"
#include "support/fixtures.h"

namespace lumo {
namespace {

using testing::makePhoto;
using testing::makeVideo;
using testing::TempDir;
using testing::failureOf;

// The error text of opening `path`, or "(opened)".
std::string openError(const std::string& path) {
    try {
        Source source(path);
    } catch (const std::exception& error) {
        return error.what();
    }
    return "(opened)";
}

// Paths under `dir` that `lumo probe path` opens, as strace sees them.
std::vector<std::string> openedUnder(const TempDir& dir, const std::string& path) {
    std::string log = dir.file("strace.log");
    testing::run({"strace", "-f", "-qq", "-e",
                  "trace=open,openat,openat2,creat,stat,newfstatat,access", "-o", log, LUMO_CLI,
                  "probe", path});
    std::istringstream lines(testing::runOrThrow({"cat", log}));
    std::vector<std::string> opened;
    for (std::string line; std::getline(lines, line);) {
        size_t quote = line.find('"');
        if (quote == std::string::npos) continue;
        size_t end = line.find('"', quote + 1);
        std::string name = line.substr(quote + 1, end - quote - 1);
        if (name.empty()) continue;  // calls on an open descriptor
        if (name.rfind(dir.path(), 0) == 0 || name.find('/') == std::string::npos)
            opened.push_back(name);
    }
    return opened;
}

TEST(Hostile, PlaylistsOpenNothingElse) {
    TempDir dir;
    std::string target =
        makeVideo(dir.path(), "target.mp4", {.width = 32, .height = 32, .seconds = 0.5});
    struct Case {
        const char* name;
        std::string text;
    } cases[] = {
        {"list.mp4",
         "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\n" + target + "\n#EXT-X-ENDLIST\n"},
        {"list.mov", "ffconcat version 1.0\nfile '" + target + "'\n"},
        {"list.MP4", "#EXTM3U\n#EXTINF:1,\nhttp://127.0.0.1:9/x.mp4\n"},
        {"seq.mov", "file:" + dir.path() + "/target.mp4\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir.file(c.name);
        testing::writeFile(path, c.text);
        EXPECT_EQ(openError(path), "无法读取视频轨");
        for (const std::string& opened : openedUnder(dir, path)) {
            EXPECT_TRUE(opened == path) << "also opened " << opened;
        }
    }
}

// Names that look like URLs or protocols are plain local file names.
TEST(Hostile, OddNamesAreJustNames) {
    TempDir dir;
    std::string a = makeVideo(dir.path(), "a.mp4", {.width = 32, .height = 32, .seconds = 0.5});
    makeVideo(dir.path(), "b.mp4", {.width = 48, .height = 32, .seconds = 0.5});
    for (const char* name :
         {"concat:a.mp4|b.mp4", "http:x.mov", "subfile,,start,0,end,0,,:a.mp4", "file:a.mp4"}) {
        SCOPED_TRACE(name);
        // Not there: refused, and neither a.mp4 nor b.mp4 is read instead.
        EXPECT_EQ(openError(dir.file(name)), "无法读取视频轨");
        // There: opened as itself.
        std::filesystem::copy_file(a, dir.file(name));
        Source source(dir.file(name));
        EXPECT_EQ(source.info().width, 32);
        std::filesystem::remove(dir.file(name));
    }
}

TEST(Hostile, NotRegularFilesAreRefusedAtOnce) {
    TempDir dir;
    std::string fifo = dir.file("pipe.mp4");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string photoFifo = dir.file("pipe.jpg");
    ASSERT_EQ(::mkfifo(photoFifo.c_str(), 0600), 0);
    std::filesystem::create_directory(dir.file("folder.mov"));
    for (const std::string& path : {fifo, photoFifo, dir.file("folder.mov"),
                                    std::string("/dev/zero"), std::string("/dev/null")}) {
        EXPECT_EQ(openError(path), "无法读取视频轨") << path;
    }
}

// A JPEG whose frame header is patched to 60000 × 60000.
std::string hugeJpeg(const TempDir& dir) {
    std::string path = makePhoto(dir.path(), "huge.jpg", {.width = 16, .height = 16});
    testing::Bytes bytes = testing::readFile(path);
    for (size_t i = 2; i + 9 < bytes.size(); ++i) {
        if (bytes[i] == 0xFF && (bytes[i + 1] == 0xC0 || bytes[i + 1] == 0xC2)) {
            bytes[i + 5] = 60000 >> 8;
            bytes[i + 6] = 60000 & 0xFF;
            bytes[i + 7] = 60000 >> 8;
            bytes[i + 8] = 60000 & 0xFF;
            break;
        }
    }
    testing::writeFile(path, bytes);
    return path;
}

// A PNG whose header chunk says 60000 × 60000 (checksum corrected), with no pixel data.
std::string hugePng(const TempDir& dir) {
    testing::Bytes png = {0x89, 'P', 'N',  'G',  '\r', '\n', 0x1A, '\n', 0,    0,
                          0,    13,  'I',  'H',  'D',  'R',  0,    0,    0xEA, 0x60,
                          0,    0,   0xEA, 0x60, 8,    6,    0,    0,    0};
    uLong crc = crc32(0, png.data() + 12, 17);
    for (int i = 3; i >= 0; --i) png.push_back(static_cast<uint8_t>(crc >> (8 * i)));
    testing::Bytes data = {0,    0,    0,    8,    'I',  'D',  'A',  'T',
                           0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01};
    crc = crc32(0, data.data() + 4, 12);
    for (int i = 3; i >= 0; --i) data.push_back(static_cast<uint8_t>(crc >> (8 * i)));
    png.insert(png.end(), data.begin(), data.end());
    testing::Bytes end = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
    png.insert(png.end(), end.begin(), end.end());
    std::string path = dir.file("huge.png");
    testing::writeFile(path, png);
    return path;
}

TEST(Hostile, HugeDeclaredPicturesAreRefused) {
    TempDir dir;
    EXPECT_EQ(openError(hugeJpeg(dir)), "素材尺寸无效");
    EXPECT_EQ(openError(hugePng(dir)), "素材尺寸无效");
    // Video pictures have the photos' limits too: a PNG-in-MOV frame 32800 pixels wide.
    const std::string wide = dir.file("wide.mov");
    testing::runOrThrow({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "color=s=32800x8",
                         "-frames:v", "1", "-c:v", "png", wide});
    EXPECT_EQ(openError(wide), "素材尺寸无效");
}

// A photo is decoded when it is used, not kept decoded; a file that no longer holds the picture
// it was opened as is refused with a sentence, never used at another size.
TEST(Hostile, PhotoChangedAfterOpeningIsRefused) {
    TempDir dir;
    const std::string path = testing::makePhoto(dir.path(), "p.png", {.width = 64, .height = 48});
    Source source(path);
    EXPECT_EQ(source.sample(0, 16, 12).at, 0);
    testing::makePhoto(dir.path(), "p.png", {.width = 80, .height = 48});
    EXPECT_EQ(failureOf([&] { source.sample(0, 16, 12); }), kPhotoChanged);
    testing::writeFile(path, std::string("not a picture"));
    EXPECT_EQ(failureOf([&] { source.photo(); }), kPhotoChanged);
}

// Opening a photo reads its header only: a JPEG whose frame header names a quantisation table the
// file does not define (its header reads, its picture does not decode) opens with the size its
// header declares, upright, and is refused when its picture is needed.
TEST(Hostile, PhotoThatDoesNotDecodeFailsWhenUsed) {
    TempDir dir;
    const std::string whole = testing::makePhoto(
        dir.path(), "whole.jpg", {.width = 64, .height = 48, .exifOrientation = 6});
    testing::Bytes bytes = testing::readFile(whole);
    size_t at = 2;
    while (at + 10 <= bytes.size() && bytes[at + 1] != 0xC0) {
        at += 2 + (size_t{bytes[at + 2]} << 8 | bytes[at + 3]);
    }
    ASSERT_LT(at + 10, bytes.size());
    for (int c = 0; c < bytes[at + 9]; ++c) bytes[at + 10 + 3 * c + 2] = 3;
    const std::string path = dir.file("damaged.jpg");
    testing::writeFile(path, bytes);
    Source source(path);
    EXPECT_TRUE(source.info().still);
    EXPECT_EQ(source.info().width, 48);
    EXPECT_EQ(source.info().height, 64);
    EXPECT_EQ(failureOf([&] { source.sample(0, 12, 16); }), kPhotoChanged);
    EXPECT_EQ(failureOf([&] { source.photo(); }), kPhotoChanged);
    // The whole file is read as ever.
    EXPECT_EQ(Source(whole).sample(0, 12, 16).at, 0);
}

TEST(Hostile, TruncatedAndGarbageFilesFail) {
    TempDir dir;
    std::string whole =
        makeVideo(dir.path(), "whole.mp4",
                  {.width = 64, .height = 48, .seconds = 3, .sound = testing::Sound::Stereo48k});
    testing::Bytes bytes = testing::readFile(whole);
    // The index is at the end: without it nothing opens.
    testing::writeFile(dir.file("half.mp4"),
                       testing::Bytes(bytes.begin(), bytes.begin() + bytes.size() / 2));
    EXPECT_EQ(openError(dir.file("half.mp4")), "无法读取视频轨");
    // The index first, the data cut short: opens, but pictures and sound past the cut fail or
    // stay silent; nothing crashes.
    std::string fast = dir.file("fast.mp4");
    testing::runOrThrow({"ffmpeg", "-nostdin", "-v", "error", "-i", whole, "-c", "copy",
                         "-movflags", "+faststart", fast});
    testing::Bytes fastBytes = testing::readFile(fast);
    testing::writeFile(dir.file("cut.mp4"),
                       testing::Bytes(fastBytes.begin(), fastBytes.begin() + fastBytes.size() / 3));
    Source cut(dir.file("cut.mp4"));
    EXPECT_NO_THROW(cut.sample(0, 32, 24));
    EXPECT_ANY_THROW(cut.sample(2.9, 32, 24));
    try {
        EXPECT_EQ(cut.pcm(0, 3).size(), 3u * 48000 * 4);
    } catch (const LibraryError&) {
    }
    // Garbage under every name.
    testing::Bytes garbage(4096);
    for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<uint8_t>(i * 7919 >> 3);
    for (const char* name : {"g.mp4", "g.mov", "g.jpg", "g.png", "g.heic"}) {
        testing::writeFile(dir.file(name), garbage);
        EXPECT_EQ(openError(dir.file(name)), "无法读取视频轨") << name;
    }
}

// Damaged copies of a small movie (bytes overwritten at pseudo-random places): every operation
// either works or fails with an exception.
TEST(Hostile, DamagedMoviesNeverCrash) {
    TempDir dir;
    testing::Bytes clean = testing::readFile(
        makeVideo(dir.path(), "clean.mp4",
                  {.width = 48, .height = 32, .seconds = 1, .sound = testing::Sound::Stereo48k}));
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (int variant = 0; variant < 40; ++variant) {
        testing::Bytes bytes = clean;
        for (int i = 0; i < 1 + variant % 8; ++i)
            bytes[next() % bytes.size()] = static_cast<uint8_t>(next());
        std::string path = dir.file("damaged" + std::to_string(variant) + ".mp4");
        testing::writeFile(path, bytes);
        try {
            Source source(path);
            try {
                source.sample(std::min(0.5, source.info().seconds / 2), 24, 16);
            } catch (const std::exception&) {
            }
            try {
                source.pcm(0, 0.5);
            } catch (const std::exception&) {
            }
        } catch (const std::exception&) {
        }
    }
}

}  // namespace
}  // namespace lumo
