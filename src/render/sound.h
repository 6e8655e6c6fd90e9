#pragma once
// The movie's sound track: each shot's PCM shaped (gain, 10 ms fades) and joined in plan order
// during the render's first pass, then appended by the sound writer on its own thread
// ("lumo.audio") in chunks of exactly one video frame, 1600 sample frames, at pts 1600 × i (1/48000
// s).
//
// With music (MusicBed), the joined clip sound is laid under it before the sound writer starts:
// the clips at the mix's level while the music plays, the music faded in over its first 0.3 s
// and out over the movie's last 1.5 s (or its own, when it ends first), and the whole track
// brought to −14 LUFS integrated with a true peak of at most −1 dBTP (EBU R128). Without music
// the joined sound is exactly the clips' own.
//
// The sound writer shares the Writer with the picture side. It signals its semaphore exactly once
// when it stops, successfully or not; on a failure it hands "Audio: " and the description to its
// diagnostics and cancels the writer, which the picture side then notices.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <semaphore>
#include <stop_token>
#include <string>
#include <thread>

#include "media/encode.h"
#include "source/source.h"

namespace lumo {

inline constexpr int64_t kSamplesPerFrame = 1600;  // sample frames per video frame
inline constexpr int64_t kBytesPerFrame = kSamplesPerFrame * 4;
inline constexpr int64_t kFadeSamples = 480;  // 10 ms at 48 kHz

// Applies `gain` and the fade in and out to `count` interleaved stereo values, in place: value i
// is multiplied by gain × min(1, min(⌊(count − 1 − i) / 2⌋, ⌊i / 2⌋) / 480) and truncated.
void shape(int16_t* values, int64_t count, double gain);
void shape(Bytes& pcm, double gain);

// Readiness wait: returns once `isReady()` holds; fails with the writer's error, "编码已停止"
// when the writer is no longer writing, or "编码超时" after 15 s.
void ready(const std::function<bool()>& isReady, const media::Writer& writer,
           std::chrono::milliseconds timeout = std::chrono::seconds(15));

// How the clips' own sound stands under the music: the plan's Mix (records/records.h).
inline constexpr double kMusicFadeInSeconds = 0.3;
inline constexpr double kMusicFadeOutSeconds = 1.5;
inline constexpr double kTargetLufs = -14;
// The ceiling the mix is brought under before encoding (after a low-pass at the AAC encoder's
// band), so that the movie's sound stays at most −1 dBTP after AAC: its pre-echo before a sharp
// drum hit lifted one peak of a track limited at −2 dBTP by 1.5 dB.
inline constexpr double kCeilingDbtp = -3.0;

// The level of the clips' sound under the music, 0 … 1.
double clipLevel(Mix mix);

// The music a render lays under its clips: the file, the point of it where the movie starts, in
// seconds, and the mix.
struct MusicBed {
    std::string path;
    double start = 0;
    Mix mix = kDefaultMix;
};

// Lays `music` (the music's PCM from the movie's start, `musicFrames` sample frames of real
// sound, the rest silence) under `joined` (the clips' shaped PCM) in place, then normalises the
// whole. Music quieter than −14 LUFS on its own is first raised to it, so that the normaliser
// lifts the clips no more than with a track at a normal level. Both are the system's PCM;
// `joined` keeps its length.
void mixUnder(Bytes& joined, const Bytes& music, int64_t musicFrames, Mix mix);

// Reads `bed`'s music for the movie's `total` frames and lays it under `joined` (mixUnder).
// Refusals: those of opening and decoding music (music/track.h).
std::shared_ptr<const Bytes> underMusic(std::shared_ptr<const Bytes> joined, const MusicBed& bed,
                                        int64_t total, std::stop_token stop = {});

using Chunk = media::FramePtr;

// Chunk `index` of the joined sound `data`: 1600 sample frames s16 stereo at pts 1600 × index.
// Refusals: "音频样本写入失败" (data too short), then those of media::soundChunk.
Chunk audioSample(const Bytes& data, int64_t index, const media::PcmFormat& format);

// Runs the sound side of one render. Thread-safety: construct, wait and destroy on one thread.
class SoundWriter {
  public:
    // Starts the "lumo.audio" thread over `sound` (6400 × total bytes). `writer` must outlive it.
    // `diagnostics` receives the "Audio: …" line (nobody when empty).
    SoundWriter(std::shared_ptr<const Bytes> sound, int64_t total, media::Writer& writer,
                const media::PcmFormat& format,
                std::function<void(const std::string&)> diagnostics = {});
    // Joins the thread. Callers that give up on the sound cancel the writer first, so that the
    // thread stops at its next readiness wait.
    ~SoundWriter();
    SoundWriter(const SoundWriter&) = delete;
    SoundWriter& operator=(const SoundWriter&) = delete;

    // True when the sound writer signalled within `timeout`.
    bool wait(std::chrono::milliseconds timeout);

  private:
    void run();
    void report(const std::string& line) const;

    std::shared_ptr<const Bytes> sound_;
    int64_t total_;
    media::Writer& writer_;
    media::PcmFormat format_;
    std::function<void(const std::string&)> diagnostics_;
    std::binary_semaphore done_{0};
    std::thread thread_;
};

// Adds the movie's video stream and its sound stream of `format` to `writer` and starts it;
// throws the writer's own error, or Failure("无法创建 MP4").
void startMovie(media::Writer& writer, const media::PcmFormat& format);

}  // namespace lumo
