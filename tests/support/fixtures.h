#pragma once
// Test fixtures made on the spot: small movies from the `ffmpeg` command's lavfi sources, drawn
// photos (PNG, JPEG with an EXIF orientation, HEIC through heif-enc), temporary folders and a
// plain process runner. Nothing is committed; every fixture is written into a TempDir.
//
// Use from a test folder's CMakeLists.txt:
//
//   if(NOT TARGET lumo_test_support)
//     add_subdirectory(${PROJECT_SOURCE_DIR}/tests/support ${CMAKE_BINARY_DIR}/tests/support)
//   endif()
//   lumo_test(my_test SOURCES my_test.cpp DEPS lumo_source lumo_test_support)
//
// and `#include "support/fixtures.h"`.
//
// The pictures of makeVideo tell which frame they are: the left half (below the marker) has the
// grey level 40 + 8 × (n mod 24) and the right half 40 + 8 × (⌊n / 24⌋ mod 24), for frame n, so
// frameIndex() reads n back (0 … 575) from a decoded picture even after JPEG compression. A
// bright block (grey 235) fills the top-left quarter (W/4 × H/4) so orientation can be checked.
// Letterbox bars, when asked for, are black rows at the top and bottom over all of that.
//
// Failures (ffmpeg missing, a command failing) throw std::runtime_error with the command's
// standard error. Thread-safety: none needed; tests call these from one thread.

#include <cstdint>
#include <string>
#include <vector>

namespace lumo::testing {

using Bytes = std::vector<uint8_t>;

// A fresh folder under $TMPDIR (or /tmp), removed with everything in it when destroyed.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    // path() + "/" + name
    std::string file(const std::string& name) const;

  private:
    std::string path_;
};

// The permission bits of `path` itself (links not followed); 07777 when it does not exist.
unsigned modeOf(const std::string& path);
// Whether anything (a file, a folder, a dangling link) stands at `path`.
bool exists(const std::string& path);

struct RunResult {
    int status = -1;  // exit status, or 128 + signal
    std::string out;
    std::string err;
};

// Runs argv[0] (looked up in PATH) with the arguments, no shell involved; collects both outputs.
RunResult run(const std::vector<std::string>& argv);
// The same, throwing std::runtime_error unless the exit status is 0.
std::string runOrThrow(const std::vector<std::string>& argv);

void writeFile(const std::string& path, const Bytes& bytes);
void writeFile(const std::string& path, const std::string& text);
Bytes readFile(const std::string& path);

enum class Sound {
    None,
    Stereo48k,  // a rising tone at 48 kHz, different on the two channels, AAC
    Mono44k,    // a rising tone at 44.1 kHz, one channel, AAC
};

struct VideoOptions {
    int width = 320;
    int height = 240;
    double fps = 30;
    double seconds = 2;
    Sound sound = Sound::None;
    double soundSeconds = 0;  // 0: as long as the picture
    // The `rotate` tag written after encoding (0/90/180/270). As FFmpeg 5.1 writes it, the tag
    // turns the picture anticlockwise for display: rotate=90 shows the stored top-left corner at
    // the bottom left (ffprobe: rotation=90), rotate=270 is a phone held upright (clockwise).
    int rotation = 0;
    int letterboxRows = 0;         // black rows at the top (and at the bottom, unless told below)
    int letterboxBottomRows = -1;  // black rows at the bottom; -1: as many as at the top
    int keyframeInterval = 0;      // 0: the encoder's default (long GOP)
    int bFrames = -1;              // -1: the encoder's default
    std::string codec = "libx264";
};

// Makes dir/name (the container follows the name's extension; .png/.jpg names get an MP4) and
// returns its path.
std::string makeVideo(const std::string& dir, const std::string& name,
                      const VideoOptions& options = {});

// The frame number that a decoded makeVideo picture shows, from 8-bit RGBA pixels (row 0 on
// top) of the upright picture of width × height pixels and `stride` bytes per row.
// Returns -1 when the picture does not look like one (levels off the grid).
int frameIndex(const uint8_t* rgba, int width, int height, int stride);
// The same from the luma plane of an upright I420 picture (limited range, as decoded).
int frameIndexFromLuma(const uint8_t* luma, int width, int height, int stride);
// The same from JPEG bytes (decoded with libjpeg-turbo).
int frameIndexOfJpeg(const Bytes& jpeg);

struct PhotoOptions {
    int width = 64;
    int height = 48;
    int exifOrientation = 0;  // 0: no EXIF block; 1 … 8: a JPEG APP1 with that orientation tag
};

// A drawn photo: mid-grey with a bright block in the top-left quarter (as stored). The format
// follows the name's extension, compared in lower case: .png, .jpg/.jpeg (JPEG, with the EXIF
// block when asked), .heic (heif-enc). Returns its path.
std::string makePhoto(const std::string& dir, const std::string& name,
                      const PhotoOptions& options = {});

// The whole sound of a file as the ffmpeg command decodes it: 48 kHz stereo s16le.
Bytes ffmpegPcm(const std::string& path);

// The amplitude (0 … 1 of full scale) of `frequency` Hz in the left channel of a file's sound
// over [from, to) seconds, from ffmpegPcm(); 0 when the sound ends before `from`.
double toneIn(const std::string& path, double frequency, double from, double to);

struct Loudness {
    double integrated = 0;  // LUFS
    double truePeak = 0;    // dBTP; -infinity for silence
};
// The ffmpeg command's EBU R128 measure of a file's sound (`ebur128=peak=true`); throws when
// the command prints no summary.
Loudness ebur128(const std::string& path);

// A minimal EXIF APP1 payload ("Exif\0\0", big-endian TIFF, one IFD entry 0x0112).
Bytes exifWithOrientation(int orientation);

}  // namespace lumo::testing
