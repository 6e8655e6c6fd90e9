#pragma once
// VideoReader — decodes the first video stream of a movie forward, in presentation order.
//
//   Demuxer (safe open) -> packets of the video stream -> decoder (its own frame threads)
//   -> frames in presentation order, with presentation times in stream units.
//
// The caller positions it with `seek` (to the key frame at or before a time) and pulls frames
// with `next`. `next` takes a predicate on a packet's presentation time: packets it rejects are
// decoded only when other frames refer to them (non-reference frames are skipped), which is how
// a walk towards a target avoids decoding pictures nobody will look at.
//
// `picture` turns a decoded frame into an I420 Image: the frame's own planes when the decoder
// works in 4:2:0 8-bit (no copy; the Image keeps the frame alive), otherwise one conversion.
// Thread-safety: one thread at a time. Ownership: the reader owns the demuxer and the decoder;
// frames handed out belong to the caller.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "media/demux.h"
#include "media/ffmpeg.h"
#include "media/image.h"

namespace lumo::media {

// Display rotation of a video stream: turn `rotationCw` degrees clockwise, then mirror left to
// right when `mirror` is set (the stream's display matrix, rounded to quarter turns).
struct DisplayTransform {
    int rotationCw = 0;
    bool mirror = false;
};
DisplayTransform displayTransform(const AVStream* stream);

class VideoReader {
  public:
    // Opens the file; throws LibraryError when it cannot be opened or has no video stream.
    explicit VideoReader(const std::string& path);
    ~VideoReader();

    // Opens the decoder; returns 0 or a negative FFmpeg error code (nothing is thrown).
    int start();

    const AVStream* stream() const { return stream_; }
    AVRational timeBase() const { return stream_->time_base; }
    // A time in seconds in stream units, rounded down.
    int64_t toStream(double seconds) const;
    double toSeconds(int64_t pts) const;

    // The decode time of the last key frame whose decode time is at or before `ts`, from the
    // demuxer's index; nothing when the index does not know.
    std::optional<int64_t> keyframeBefore(int64_t ts) const;

    // Moves to the last key frame whose presentation time is at or before `ts` (so every frame
    // from `ts` on can be decoded) and empties the decoder.
    void seek(int64_t ts);

    // The next decoded frame, or nullptr after the last one. Packets whose presentation time
    // `wanted` rejects may be skipped when no other frame refers to them. Decoding errors throw
    // LibraryError.
    //
    // With `drainAfter`, and when the stream shows its frames in decode order (no reordering),
    // no packet is read after one whose presentation time is later than `drainAfter`: the
    // decoder is drained instead, so the frames in flight come out without decoding more. After
    // that the reader needs a seek before it can go on (`drained()`).
    FramePtr next(const std::function<bool(int64_t pts)>& wanted,
                  std::optional<int64_t> drainAfter = std::nullopt);
    bool drained() const { return draining_; }

    // The presentation time of the first key frame at or after `ts` (from the index), if any.
    std::optional<int64_t> keyframeAfter(int64_t ts) const;

    // The decode time of the last packet handed to the decoder since the last seek.
    std::optional<int64_t> lastSentDts() const { return lastSentDts_; }
    // The largest presentation time of a packet that was allowed to be skipped since the last
    // seek.
    std::optional<int64_t> lastSkippablePts() const { return lastSkippablePts_; }

    // The frame as an I420 picture with its colour coding (see above).
    Image picture(FramePtr frame);

    // The presentation time of a decoded frame in stream units.
    static int64_t framePts(const AVFrame* frame);

  private:
    Demuxer demuxer_;
    AVStream* stream_ = nullptr;
    CodecContextPtr decoder_;
    PacketPtr packet_;
    ScalerPtr scaler_;
    bool draining_ = false;
    std::optional<int64_t> lastSentDts_;
    std::optional<int64_t> lastSentPts_;
    std::optional<int64_t> lastSkippablePts_;
};

}  // namespace lumo::media
