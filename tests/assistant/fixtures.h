#pragma once
// Small media made on the spot with the ffmpeg command, in one temporary folder per test binary,
// and an isolated session store: the stored session of these tests lives in that folder (no
// session bus is reachable), so the user's own keychain is never touched.

#include <string>
#include <vector>

namespace lumo::assistant_test {

// The temporary folder of this test binary (created on first use, removed at exit).
const std::string& folder();

// A 30 fps video of `seconds` s and width × height pixels, with a 440 Hz tone when `sound`, a key
// frame every `gop` frames. Made once per distinct set of arguments.
std::string video(double seconds, int width, int height, bool sound, int gop = 30);

// A one-picture file (".jpg" or ".png") of width × height pixels.
std::string photo(int width, int height, const std::string& extension);

// What a run of the built `lumo` command ended with.
struct Outcome {
    int code = -1;
    std::string lastErrorLine;  // the last non-empty line of its standard error
};

// Runs the built `lumo` with `args` (standard output discarded).
Outcome lumo(const std::vector<std::string>& args);

// Points the stored session at `folder()`; call before any session call.
void isolateSession();

}  // namespace lumo::assistant_test
