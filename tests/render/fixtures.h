#pragma once
// Generated media for the render tests (the ffmpeg command with lavfi sources, made once per test
// run in a fresh folder under the build tree) and the decoders that read finished movies back.

#include <cstdint>
#include <string>
#include <vector>

namespace lumo::test {

// Runs a shell command; throws with the command's text when it fails.
void run(const std::string& command);
// Runs a shell command and returns its standard output.
std::string capture(const std::string& command);
// Single-quoted for the shell.
std::string quote(const std::string& text);

struct Fixtures {
    std::string folder;
    // 640 × 360 clips whose every frame shows its own index as 10 binary columns (column k, 64
    // pixels wide, is bright when bit k is set), with a 440 Hz sine at 1/8 of full scale.
    std::string counter30;  // 12 s at 30 fps
    std::string counter24;  // 4 s at 24 fps
    std::string counter60;  // 4 s at 60 fps
    std::string photo;      // 800 × 600 PNG, blue, a white 200 × 150 block in the top-left corner
    std::string tall;       // 640 × 480 (4:3), grey with a white band in its top 40 rows, 4 s
    std::string letterbox;  // 640 × 360, white with 36 black rows at top and bottom, 4 s
    std::string rotated;  // coded 320 × 180, left quarter white, shown a quarter turn: 180 × 320
};

// Made on first use; removed when the test program ends.
const Fixtures& fixtures();

// A new empty folder for one test.
std::string freshFolder(const std::string& name);
// The names in a folder, hidden ones included.
std::vector<std::string> listFolder(const std::string& folder);

// Every video frame of `movie` as grey `width` × `height` pictures.
std::vector<std::vector<uint8_t>> greyFrames(const std::string& movie, int width, int height);
// The movie's sound as 48 kHz stereo s16 values.
std::vector<int16_t> soundOf(const std::string& movie);
// Root mean square of stereo values between two times, in seconds.
double rms(const std::vector<int16_t>& sound, double from, double to);

// The index a counter frame shows, read from a grey picture of `width` × `height` whose columns
// [x0, x0 + span) show the source's full width; only the first `bits` columns are read.
int64_t counterIndex(const std::vector<uint8_t>& grey, int width, int height, double x0,
                     double span, int bits = 10);

}  // namespace lumo::test
