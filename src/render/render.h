#pragma once
// render — turns a Plan into a finished, checked MP4 movie: H.264 at 30 fps (1920 × 1080 for
// "16:9", 1080 × 1920 for "9:16") and AAC stereo sound.
//
// What runs where: the call blocks its thread for the whole render. A first pass checks every
// shot and builds the whole sound track; then the sound writer appends it on its own thread
// ("lumo.audio") while this thread decodes each shot (Cursor), frames it around its focus, lays
// its caption over it and encodes it. The movie is written to a hidden working file
// "." + UUID + ".mp4" next to `destination`, reopened as a Source and checked, and only then moved
// to `destination`. Every way out removes the working file: a failure leaves nothing behind.
//
// The diagnostics (RenderSettings; none unless asked for, `standardError` for a command line) get
// "N/TOTAL frames" every 30 pictures, and "Audio: …" when the sound writer fails.
// `progress(done, total)` is called every 15 pictures; whatever it throws stops the render with
// that same exception.
//
// Cancellation: `stop` is checked in the first pass (per shot and inside its sound decoding), in
// each shot's letterbox measurement and decoding, at every picture and in the check of the
// result; a requested stop ends the render with Cancelled and leaves nothing behind.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <stop_token>
#include <string>

#include "records/ratio.h"
#include "records/records.h"
#include "source/sources.h"

namespace lumo {

using Progress = std::function<void(int64_t done, int64_t total)>;

struct MusicBed;  // render/sound.h

// The encoder's speed/quality trade, chosen on measured speed and quality (bench/render/run
// --presets: the 45 s 9:16 edit on two cores, SSIM against a lossless render of the same frames):
// ultrafast 62.7 fps / 0.881, superfast 45.3 / 0.907, veryfast 39.0 / 0.916, faster 28.7 / 0.916.
// veryfast keeps nearly all of the quality of the slower presets at a third more speed.
inline constexpr const char* kRenderPreset = "veryfast";

// Where the render's diagnostic lines go: each call gets one whole line with its line feed. It is
// called from the render's thread and from the sound writer's. Empty: nowhere.
using Diagnostics = std::function<void(const std::string& line)>;

// Standard error, where a command line wants the diagnostic lines.
void standardError(const std::string& line);

struct RenderSettings {
    std::string preset = kRenderPreset;
    int threads = 0;        // x264's own threads; 0 lets x264 choose
    bool lossless = false;  // for measuring encoder quality only (bench/render)
    // Each source's reader kept from shot to shot, the letterbox pictures taken from it
    // (ShotReader). Off: every shot measured by Source::matte and read by a fresh Cursor, which
    // gives the same movie more slowly (kept to compare the two, in tests and benchmarks).
    bool shareReaders = true;
    Diagnostics diagnostics;  // none: the engine prints nothing
    // Music laid under the clips' sound (render/sound.h); none: the clips' sound alone.
    std::shared_ptr<const MusicBed> music;
};

void render(const Plan& plan, const Sources& sources, const std::string& destination,
            const Progress& progress = {}, const RenderSettings& settings = {},
            std::stop_token stop = {});

// The checks of render that need no media, with its messages, for faces that want to refuse a
// plan before opening anything (render makes them again in its own order): the plan's limits
// ("无效分镜", "片长或画幅无效"; returns the total frames), and one shot's own values ("镜头参数无效",
// then the caption's text: captionTextProblem in render/text.h).
int64_t checkPlanLimits(const Plan& plan);
// The movie's length and ratio alone (kBadLengthOrRatio), e.g. for a cut before it is made.
void checkLengthAndRatio(int64_t totalFrames, const std::string& ratio);
void checkShotValues(const Shot& shot);

// Whether a file name is one of render's working files ("." + upper-case UUID + ".mp4").
bool isWorkingName(const std::string& name);

// The canvas of a ratio's name: canvasOf in records/ratio.h (an unknown name is refused).

}  // namespace lumo
