#pragma once
// Cursor — reads the pictures of one shot from its source in presentation order while a movie is
// rendered, and answers which picture of the source is showing at a source frame time.
//
// Only the shot's range is decoded, in order, with one frame of look-ahead; the cursor never
// seeks backwards. A photo answers every request with its still picture. Pictures come out
// upright (the track's rotation applied). Used on one thread only; not shareable.

#include <cstdint>
#include <memory>
#include <stop_token>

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
    std::unique_ptr<State> state_;
};

}  // namespace lumo
