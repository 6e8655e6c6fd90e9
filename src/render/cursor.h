#pragma once
// Cursor — reads the pictures of one shot from its source in presentation order while a movie is
// rendered, and answers which picture of the source is showing at a source frame time.
//
// Only the shot's range is handed out, in order, with one frame of look-ahead; the cursor never
// seeks backwards. A photo answers every request with its still picture. Pictures come out
// upright (the track's rotation applied). Used on one thread only; not shareable.
//
// ShotReader — the shots of one render, read through one forward reader per video source. It
// knows the whole plan, so for any order of shots:
//  - a source's reader is kept while the plan goes elsewhere when the source's next shot starts
//    ahead of where the reader stands with no key frame in between (seeking back to the key frame
//    would decode again what the reader has already decoded), or when decoding on to it costs
//    less than the seek and its lead-in; it then decodes on (frames nobody looks at skipped);
//  - the letterbox measurement's pictures (Source::matte) are taken from that same walk: the
//    frames of the shot decoded on the way to them are held for the cursor instead of being
//    decoded a second time. Once about 40 MB of frames as decoded are held, the shot's further
//    frames are held converted to the part the framing of an untrimmed picture keeps (with
//    `PartOf`; a 4K HDR frame's part for a portrait canvas is a sixth of the frame); a trim
//    that asks for another part reads the shot afresh. When the pictures lie too far into the
//    shot even so, the walk lets the held frames go, goes on to them as a Sampler would, and
//    the shot then starts afresh from a key frame (as every shot did before).
// The trim and the frames are exactly those of Source::matte and a fresh Cursor. The readers
// kept are bounded (at most four, about 100 MB of decoders; beyond that the one needed again
// last goes), and a reader started beside others takes fewer decoder threads, so memory stays
// flat whatever the plan.
// Thread-safety: one thread; the cursors it hands out share its readers and are used one at a
// time, in plan order.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "media/image.h"
#include "media/video.h"
#include "records/records.h"
#include "source/sources.h"

namespace lumo {

// Where `upright`, a region of a video picture as shown (turned `rotationCw` clockwise, then
// mirrored when `mirror`), lies in the picture as stored (`width` × `height`). Only where every
// edge of both falls on an even pixel, so that the 4:2:0 chroma of the part, turned, is that of
// the turned whole; otherwise none.
std::optional<media::VideoReader::Region> storedRegion(const media::VideoReader::Region& upright,
                                                       int rotationCw, bool mirror, int width,
                                                       int height);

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

    // From the next decoded frame on, `at` may hand out only `left, top, width × height` of the
    // upright picture (even left and top), converted: for pictures that are converted to the
    // working space (HDR, BT.2020, 10-bit), so that only what the framing keeps is converted. A
    // turned or mirrored source is cut where the part lies in its stored picture, then turned,
    // when every edge falls on an even pixel. `regional()` tells whether the picture `at` gave
    // last is that part.
    void crop(int left, int top, int width, int height);
    bool regional() const;

    struct State;

  private:
    friend class ShotReader;
    explicit Cursor(std::unique_ptr<State> state);

    std::unique_ptr<State> state_;
};

class ShotReader {
  public:
    // The part of a shot's upright `width` × `height` video pictures that the caller will ask its
    // cursor for (Cursor::crop after the shot's first picture) for the letterbox trim `trim`;
    // none for the whole pictures.
    using PartOf = std::function<std::optional<media::VideoReader::Region>(
        const Shot& shot, int width, int height, double trim)>;

    // `plan` must outlive the reader (it keeps `sources`, which shares the opened files);
    // `canvas` is the movie's size. With `partOf`, the frames held on the way to a shot's
    // letterbox pictures are converted at once to the part that a trim of 0 keeps (the cursor
    // must then be cropped as `partOf` says for the trim `prepare` gives; where the trim is
    // another, the shot is read afresh).
    ShotReader(const Plan& plan, const Sources& sources, Size canvas, std::stop_token stop = {},
               PartOf partOf = {});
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

    // Letterbox pictures taken with the frames before them held for the cursor, and those taken
    // otherwise (the walk gone on without holding, or a Sampler of their own); shots reached by
    // decoding on and by seeking (for the benchmarks and tests).
    struct Counts {
        int64_t sharedSamples = 0;
        int64_t separateSamples = 0;
        int64_t continued = 0;  // shots reached by decoding on
        int64_t sought = 0;     // shots reached by seeking
        int64_t packets = 0;    // packets handed to the decoders (shots whose cursors are gone)
    };
    Counts counts() const;

    struct State;

  private:
    std::unique_ptr<State> state_;
};

}  // namespace lumo
