#pragma once
// The pieces of sampling that a caller with a decoder of its own (the renderer's forward walk
// through a source) reuses, so that what it measures is exactly what Source::sample and
// Source::matte give:
//  - FrameChoice tells, from the packets around a time, which frame Source::sample returns for
//    it, without decoding anything;
//  - sampleOf turns that decoded frame into the sample Source::sample returns;
//  - matteOf is Source::matte's measurement over samples supplied by the caller.
//
// Thread-safety: FrameChoice is used by one thread at a time; the functions keep no state.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "media/ffmpeg.h"
#include "source/source.h"

namespace lumo {

namespace media {
class VideoReader;
}

// The size of the pictures the letterbox measurement looks at.
inline constexpr int64_t kMatteWidth = 96;
inline constexpr int64_t kMatteHeight = 180;

// Whether Source::matte looks at any picture for this source and canvas (a landscape video on a
// portrait canvas); otherwise its result is 0 at once.
bool matteLooks(const Source& source, Size canvas);

// The time in seconds of the matte's moment `k` (0, 1, 2) of `shot`.
double matteMoment(const Shot& shot, int k);

// Source::matte's measurement, with the picture at each moment it examines (in increasing order,
// stopping early when the answer is known) taken from `sampleAt(seconds)`, which must give what
// Source::sample(seconds, 96, 180) gives.
double matteOf(const Source& source, const Shot& shot, Size canvas,
               const std::function<Sample(double seconds)>& sampleAt);

// Which frame Source::sample returns for a time, read from the packets around it (a reader of
// its own, which never decodes). Times may come in any order; increasing ones read on.
class FrameChoice {
  public:
    explicit FrameChoice(const Source& source);
    ~FrameChoice();
    FrameChoice(FrameChoice&&) noexcept;
    FrameChoice& operator=(FrameChoice&&) noexcept;

    // The presentation time (stream units) of the frame Source::sample(seconds, …) returns, or
    // nothing when it would find none (then it fails). Only for videos; `seconds` within
    // 0 … the source's length.
    std::optional<int64_t> pts(double seconds);

    struct State;

  private:
    std::unique_ptr<State> state_;
};

// The sample Source::sample(…, width, height) makes of `frame` (a frame decoded by `reader` of a
// video source): upright, stretched to width × height, as JPEG, with the frame's time.
Sample sampleOf(const Source& source, media::VideoReader& reader, media::FramePtr frame,
                int64_t width, int64_t height);

}  // namespace lumo
