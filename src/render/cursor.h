#pragma once
// Cursor — reads the pictures of one shot from its source in presentation order while a movie is
// rendered, and answers which picture of the source is showing at a source frame time.
//
// Only the shot's range is handed out, in order, with one frame of look-ahead; the cursor never
// seeks backwards. A photo answers every request with its still picture. Pictures come out
// upright (the track's rotation applied). Used on one thread only; not shareable.
//
// ShotReader — the shots of one render, read through one forward reader per video source that is
// kept from one shot of that source to its next:
//  - a shot that starts ahead of where the source's reader stands, with no key frame in between,
//    is reached by decoding on (frames nobody looks at skipped) instead of seeking back to a key
//    frame and decoding the lead-in again;
//  - the letterbox measurement's pictures (Source::matte) are taken from that same walk: the
//    frames of the shot decoded on the way to them are held for the cursor instead of being
//    decoded a second time. Only when they lie too far into the shot (more than a few dozen
//    frames would have to be held) does a separate walk sample them.
// The trim and the frames are exactly those of Source::matte and a fresh Cursor. Readers are
// kept only for sources the plan comes back to, at most three at a time (the one needed again
// last is let go first), so memory stays flat.
// Thread-safety: one thread; the cursors it hands out share its readers and are used one at a
// time, in plan order.

#include <cstdint>
#include <map>
#include <memory>
#include <stop_token>
#include <string>

#include "media/image.h"
#include "records/records.h"
#include "source/source.h"

namespace lumo {

class Cursor {
  public:
    // Refusal: "视频解码失败"; library errors pass through. Decoding checks `stop` at every
    // packet and throws Cancelled once a stop is requested.
    Cursor(const Source& source, const Shot& shot, std::stop_token stop = {});
    ~Cursor();
    Cursor(Cursor&&) noexcept;
    Cursor& operator=(Cursor&&) noexcept;

    // The picture showing at frame `frame` of the source on the 30 fps clock: the first request
    // takes the first decoded frame; afterwards the latest frame whose time is not later than the
    // requested time; past the end the last frame repeats. The reference stays valid until the
    // next call. Video frames are I420 (the decoder's own layout where it is 4:2:0), photos RGBA8.
    // Refusal: "源片缺帧"; decoding errors pass through.
    const media::Image& at(int64_t frame);

    struct State;

  private:
    friend class ShotReader;
    explicit Cursor(std::unique_ptr<State> state);

    std::unique_ptr<State> state_;
};

class ShotReader {
  public:
    // `plan` and `sources` must outlive the reader; `canvas` is the movie's size.
    ShotReader(const Plan& plan, const std::map<std::string, Source>& sources, Size canvas,
               std::stop_token stop = {});
    ~ShotReader();
    ShotReader(const ShotReader&) = delete;
    ShotReader& operator=(const ShotReader&) = delete;

    struct Prepared {
        double trim = 0;  // exactly Source::matte(shot, canvas)
        Cursor cursor;    // the frames Cursor(source, shot) gives
    };

    // Shot `index` of the plan, whose source is `source`. Shots are prepared in plan order, each
    // once its predecessor's cursor is done with. Failures: those of Source::matte and Cursor.
    Prepared prepare(size_t index, const Source& source);

    // Frames of the shots decoded on the way to the letterbox pictures and held for the cursor,
    // and the letterbox pictures that needed a walk of their own (for the benchmarks and tests).
    struct Counts {
        int64_t sharedSamples = 0;
        int64_t separateSamples = 0;
        int64_t continued = 0;  // shots reached by decoding on
        int64_t sought = 0;     // shots reached by seeking
    };
    const Counts& counts() const;

    struct State;

  private:
    std::unique_ptr<State> state_;
};

}  // namespace lumo
