#pragma once
// Source — one of the user's media files, opened read-only and probed once: a photo (PNG, JPEG,
// HEIC, orientation applied) or a video with an optional sound track.
//
// A Source is a value; copies share the probed state, which is never changed after opening, so a
// Source may be used from any thread. Every operation opens what it needs (demuxer, decoder) and
// releases it on return; nothing needs closing. Operations block the calling thread.
//
// Failures: the system's own refusals are Failure (Chinese sentences, exactly as the product
// states them); failures of a library are LibraryError with the library's own description.
//
// Cancellation: the decoding operations take a std::stop_token, checked at every packet read,
// sent or received, and throw Cancelled soon after a stop is requested.

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "media/image.h"
#include "records/records.h"
#include "source/sentences.h"

namespace lumo {

using Bytes = std::vector<uint8_t>;

// How far in seconds the frame of a sampled picture may lie from the time asked for.
inline constexpr double kSampleToleranceSeconds = 0.2;

// One sampled picture: JPEG bytes (sRGB) and the time in seconds of the frame actually decoded.
struct Sample {
    Bytes jpeg;
    double at = 0;
};

// What a user is told, before the library's own description, when a source's pictures or sound
// cannot be decoded, when a photo changed, and when a photo cannot be opened at all (the
// sentences are source/sentences.h's).
using sentences::kCannotOpenPhoto;
using sentences::kCannotReadPictures;
using sentences::kCannotReadSound;
using sentences::kPhotoChanged;

class Source {
  public:
    // Opens and probes the file at `path`. Refusals: "无法读取视频轨", "视频长度须在三分钟内",
    // "素材尺寸无效"; a name with a photo's extension that cannot be opened at all (missing, no
    // permission) fails with LibraryError (the system's description, action kCannotOpenPhoto),
    // never as a video.
    explicit Source(const std::string& path);

    const std::string& path() const;
    const Info& info() const;

    // The upright photo (RGBA8), decoded afresh from the file on each call (nothing keeps it
    // decoded between uses); nothing for a video. A photo file that no longer decodes to the
    // picture it was opened as fails with kPhotoChanged.
    std::optional<media::Image> photo() const;
    // The same, or a reduced picture of the whole photo that is at least `leastWidth` ×
    // `leastHeight` (see media::readPhoto): what sampling needs, decoded at far less cost.
    std::optional<media::Image> photo(int64_t leastWidth, int64_t leastHeight) const;

    // The video track's display rotation in degrees clockwise (0, 90, 180 or 270) and whether the
    // turned picture is then mirrored left to right; 0 and false for photos (whose picture is
    // upright already). The frames a decoder hands out must be turned by this to be upright.
    int rotation() const;
    bool mirrored() const;

    // A picture within 0.2 s of `seconds` — the key frame nearest it when one is in reach
    // (cheapest to decode), otherwise the earliest frame in reach, and for a clip too slow to
    // have any, the frame on display at `seconds` — upright, stretched to exactly width × height,
    // as JPEG in sRGB, with the actual time (0 for photos, whose `seconds` is ignored).
    // Refusals: "时间超出视频", "无效采样范围", "帧压缩失败".
    Sample sample(double seconds, int64_t width, int64_t height, std::stop_token stop = {}) const;

    // Pixels of source height to trim at top and bottom (letterbox bars) when `shot` fills a
    // portrait `canvas`; 0 for no trimming.
    double matte(const Shot& shot, Size canvas, std::stop_token stop = {}) const;

    // `duration` seconds of sound from `start`, as 48 kHz stereo s16le PCM: exactly
    // round(48000 × duration) frames, silence where there is no sound. Refusals: "音频区间错误",
    // "无法启动音频读取", "音频缺少样本", "音频读取失败".
    Bytes pcm(double start, double duration, std::stop_token stop = {}) const;

    struct State;

  private:
    std::shared_ptr<const State> state_;
};

// Samples many increasing times of one source without reopening or seeking afresh for each;
// gives the same pictures as Source::sample. Not thread-safe; one per walk.
class Sampler {
  public:
    // Every sample checks `stop` (see Source). `threads`: the decoder's frame threads (0: its
    // default, for a Sampler that has the cores to itself).
    explicit Sampler(const Source& source, std::stop_token stop = {}, int threads = 0);
    ~Sampler();
    Sampler(Sampler&&) noexcept;
    Sampler& operator=(Sampler&&) noexcept;

    // Times must not decrease from one call to the next (a smaller time reopens).
    Sample sample(double seconds, int64_t width, int64_t height);

    // The sample for `seconds`, exactly as sample() gives it, with a glance at its frame and at
    // the frame shown next to it: for measuring how the camera moves. The neighbour is the frame
    // shown right before, which the decoder passes on its way (one more frame decoded at most:
    // a frame no other refers to, otherwise skipped), or, for a key frame (decoded by itself),
    // the frame shown right after it. No seek of its own; no glances at the end of a video or
    // for a photo.
    //
    // A glance is the frame's luma shrunk by the smallest whole factor that brings its longer
    // side to at most `glanceSide` (each pixel the mean of a factor × factor block; the few rows
    // and columns left over at the right and bottom are dropped), then turned upright: a Gray8
    // picture made straight from the decoded planes, without converting the frame.
    struct Glance {
        media::Image grey;
        double at = 0;  // the frame's time in seconds
    };
    struct Pair {
        Sample sample;
        std::optional<Glance> glance;     // the sample's own frame
        std::optional<Glance> neighbour;  // the frame shown next to it (both or neither)
    };
    Pair samplePair(double seconds, int64_t width, int64_t height, int64_t glanceSide);

    struct State;

  private:
    std::unique_ptr<State> state_;
};

// How a SampleWalk cuts its list and walks it. The defaults suit sampling a source at about one
// moment a second; a list whose times each follow a key frame of their own (the thumbnails of a
// movie whose shots start on key frames) is cut at every one and walked by one worker per core.
struct WalkShape {
    size_t leastPerStretch = 3;  // fewer times than this are not worth a decoder
    size_t mostStretches = 4;
    size_t workers = 2;
    int decoderThreads = 0;  // each Sampler's (0: the decoder's default)
    int64_t glanceSide = 0;  // above 0: each time's picture with its glances (Sampler::samplePair)
};

// Samples a list of non-decreasing times of one source, handed out in order. The list is cut at
// key frames into stretches that share no decoding (a few, by default), walked several at once,
// each by a Sampler, so every picture is the one Source::sample gives. A failure for a time is
// raised by next() when that time's turn comes, exactly as a single walk would raise it. The
// walks run ahead of next() on their own threads (the samples are small JPEGs) and stop when the
// SampleWalk is destroyed. A stop requested on `stop` stops the walks, and next() throws Cancelled.
class SampleWalk {
  public:
    SampleWalk(const Source& source, std::vector<double> times, int64_t width, int64_t height,
               std::stop_token stop = {}, WalkShape shape = {});
    ~SampleWalk();
    SampleWalk(const SampleWalk&) = delete;
    SampleWalk& operator=(const SampleWalk&) = delete;

    // The sample for the next time in the list; throws when the list is used up.
    Sample next();
    // The same with its glances, as Sampler::samplePair gives them (a walk shaped with a
    // `glanceSide`; otherwise the pair has no glances).
    Sampler::Pair nextPair();

    // How many stretches the list is cut into (1 when it is short or no key frame cuts it).
    int stretches() const;

    struct State;

  private:
    void stopWorkers();

    std::unique_ptr<State> state_;
};

// The 44-byte WAV header of the system's PCM format, then the PCM.
Bytes wave(const Bytes& pcm);

// A thumbnail of a media file: longer side `side` pixels, at `at` seconds (never later than
// 40 ms before the end of a video). RGBA8. Refusal: "无法生成缩略图" (plus those of opening).
media::Image still(const std::string& path, double at, int64_t side, std::stop_token stop = {});

// The thumbnails of one media file at several non-decreasing times, each exactly what `still`
// gives for that time. The list is walked forward (SampleWalk) and cut at every key frame between
// two times, the stretches taken in parallel, one per core: a rendered movie, whose every shot
// starts on a key frame, has each of its shots' thumbnails decoded from that shot's own key frame
// only.
std::vector<media::Image> stills(const std::string& path, const std::vector<double>& times,
                                 int64_t side, std::stop_token stop = {});

}  // namespace lumo
