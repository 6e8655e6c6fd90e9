#pragma once
// Track — a music file of the user's (MP3, AAC/M4A, WAV, FLAC, Ogg Vorbis or Opus), opened with
// the same safe open as every other medium: a plain regular file read through our own I/O, only
// the audio demuxers and decoders allowed, at most kMostMusicBytes and kMostMusicSeconds long.
//
// A Track is a value holding what was probed; every decoding call opens the file afresh and
// releases it on return. Sound is always decoded from the start of the file (no seek), so times
// are the decoder's own presentation times in every call, exactly the same for the analysis and
// for the movie's sound.
//
// Failures are the system's sentences: kCannotReadMusic (not a sound file of a kind we read,
// hostile or damaged; with the library's description when decoding breaks off), kMusicTooLong,
// kMusicTooLarge.
// Thread-safety: a const Track may be used from any thread; calls block while decoding.
// Cancellation: decoding checks `stop` at every packet and throws Cancelled.

#include <array>
#include <cstdint>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "music/sentences.h"

namespace lumo::music {

using Bytes = std::vector<uint8_t>;

inline constexpr double kMostMusicSeconds = 600.01;
inline constexpr int64_t kMostMusicBytes = int64_t{512} << 20;
// The names a music file of the kinds above may have (lower case, with the dot); the open
// panel offers these, the open itself goes by the content, not the name.
inline constexpr std::array<std::string_view, 7> kMusicExtensions = {
    ".mp3", ".m4a", ".aac", ".wav", ".flac", ".ogg", ".opus"};
using sentences::kCannotReadMusic;  // music/sentences.h
using sentences::kMusicTooLarge;
using sentences::kMusicTooLong;

// The rate of the mono analysis signal: beats and onsets need nothing above its 6 kHz.
inline constexpr int kAnalysisRate = 12000;

class Track {
  public:
    // Opens and probes `path`. Refusals: kCannotReadMusic, kMusicTooLong, kMusicTooLarge.
    explicit Track(std::string path);

    const std::string& path() const { return path_; }
    // The length the container states (or, where it states none, the decoded length is checked
    // while decoding).
    double seconds() const { return seconds_; }

    // The whole track as one channel (the mean of all channels) of floats at kAnalysisRate,
    // sample i at i / kAnalysisRate s. Fails with kMusicTooLong when the decoded sound runs past
    // the limit, and with kCannotReadMusic + the library's description when decoding fails.
    std::vector<float> mono(std::stop_token stop = {}) const;

    // `duration` seconds from `start` as the system's PCM (48 kHz stereo s16le): exactly
    // round(48000 × duration) frames, silence past the end of the music. `decodedFrames`, when
    // given, receives how many of them are music (the rest lies past its end).
    Bytes pcm(double start, double duration, std::stop_token stop = {},
              int64_t* decodedFrames = nullptr) const;

  private:
    std::string path_;
    double seconds_ = 0;
};

}  // namespace lumo::music
