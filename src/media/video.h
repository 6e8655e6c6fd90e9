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
// `readAhead` reads packets ahead of the decoder without decoding them (they are queued and
// decoded later, in order), so that a caller can learn which frames lie in a stretch of time and
// which of them are key frames before deciding what to decode; `packets` lists what was read
// since the last seek. `decodeAlone` decodes one key frame by itself.
//
// `picture` turns a decoded frame into an I420 Image in the working space (media/colour.h): the
// frame's own planes when it is 8-bit 4:2:0 already in that space or untagged (no copy; the Image
// keeps the frame alive), otherwise one conversion.
// Thread-safety: one thread at a time. Ownership: the reader owns the demuxer and the decoder;
// frames handed out belong to the caller.

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "media/colour.h"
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

    // Opens the decoder with `threads` frame threads (0: twice as many as cores, and one more,
    // which suits a reader that has the cores to itself); returns 0 or a negative FFmpeg error
    // code (nothing is thrown).
    int start(int threads = 0);

    // From now on every loop of the reader (reading, sending and receiving) checks `stop` and
    // throws Cancelled once a stop is requested.
    void watch(std::stop_token stop) { stop_ = std::move(stop); }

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
    // no packet is sent after one whose presentation time is at or after `drainAfter`: the
    // decoder is drained instead, so the frames in flight come out without decoding more. After
    // that the reader needs a seek before it can go on (`drained()`).
    FramePtr next(const std::function<bool(int64_t pts)>& wanted,
                  std::optional<int64_t> drainAfter = std::nullopt);
    bool drained() const { return draining_; }

    // What the reader knows of a packet of the video stream (times in stream units; either may
    // be AV_NOPTS_VALUE).
    struct PacketFacts {
        int64_t pts = 0;
        int64_t dts = 0;
        bool key = false;        // the container marks it as a key frame
        bool discard = false;    // the container says its frame is not to be shown
        bool sent = false;       // handed to the decoder (or dropped by `decodeAlone`)
        bool skippable = false;  // handed over as skippable (see `next`)
    };

    // Reads packets ahead of the decoder until one whose decode time (its presentation time when
    // it has none) is later than `ts` has been read, or the stream ends. Nothing is decoded:
    // `next` decodes the queued packets first. Demuxing errors throw LibraryError.
    void readAhead(int64_t ts);
    // Every packet of the video stream read since the last seek, in decode order.
    const std::vector<PacketFacts>& packets() const { return facts_; }

    // Decodes the key frame whose packet has presentation time `pts` by itself: reads on to that
    // packet (queued ones first) and drops every packet before it, empties the decoder, decodes
    // that one packet and drains. Returns the frame, or nullptr when the packet is not found
    // before the decode time passes `pts` or the decoder gives no frame for it. Afterwards the
    // reader is drained. Decoding errors throw LibraryError.
    FramePtr decodeAlone(int64_t pts);

    // The presentation time of the first key frame at or after `ts` (from the index), if any.
    std::optional<int64_t> keyframeAfter(int64_t ts) const;

    // The decode time of the last packet handed to the decoder since the last seek.
    std::optional<int64_t> lastSentDts() const { return lastSentDts_; }
    // The largest presentation time of a packet that was allowed to be skipped since the last
    // seek.
    std::optional<int64_t> lastSkippablePts() const { return lastSkippablePts_; }

    // How many packets `next` has handed to the decoder since the reader was opened (for the
    // benchmarks and tests: a walk that decodes something twice shows here).
    int64_t sentPackets() const { return sentPackets_; }

    // The frame as an I420 picture in the working space (see above).
    Image picture(FramePtr frame);

    // A rectangle of a frame in its stored pixels (left and top even).
    struct Region {
        int left = 0, top = 0, width = 0, height = 0;
    };
    // Only `region` of the frame, converted (`cropped` set), where that gives the region of the
    // whole frame's conversion (FrameColour::convertsByPixel): the 10-bit or HDR frame is cut
    // first and only the part kept is converted. Otherwise the whole picture (`cropped` clear).
    Image picture(FramePtr frame, const Region& region, bool& cropped);

    // The presentation time of a decoded frame in stream units.
    static int64_t framePts(const AVFrame* frame);

  private:
    struct Queued {
        PacketPtr packet;
        size_t fact = 0;  // index into facts_
    };
    // The next packet of the video stream from the demuxer (recorded in facts_), or nothing at
    // the end of the stream.
    std::optional<Queued> readPacket();
    // The next packet to decode: queued ones first, then the demuxer's.
    std::optional<Queued> takePacket();

    Demuxer demuxer_;
    AVStream* stream_ = nullptr;
    CodecContextPtr decoder_;
    PacketPtr packet_;
    FrameColour colour_;  // brings every frame into the working space
    bool draining_ = false;
    std::optional<int64_t> lastSentDts_;
    std::optional<int64_t> lastSentPts_;
    std::optional<int64_t> lastSkippablePts_;
    std::deque<Queued> queue_;        // read ahead, not yet decoded
    std::vector<PacketFacts> facts_;  // every packet read since the last seek
    bool ended_ = false;              // the demuxer reached the end of the stream
    int64_t sentPackets_ = 0;
    std::stop_token stop_;
};

// The video stream's packets read for their facts alone, the way a VideoReader reads them after
// its seek, with nothing decoded (no decoder is opened): which frames lie around a time and which
// of them are key frames. Thread-safety: one thread at a time; it owns its demuxer.
class PacketScan {
  public:
    // Opens the file; throws LibraryError when it cannot be opened or has no video stream.
    explicit PacketScan(const std::string& path);
    ~PacketScan();

    // A time in seconds in stream units, rounded down (as VideoReader::toStream).
    int64_t toStream(double seconds) const;
    AVRational timeBase() const { return stream_->time_base; }

    // Moves to the last key frame at or before `ts`, or to the start when there is none before it
    // (as VideoReader::seek).
    void seek(int64_t ts);

    // The facts of the next packet of the video stream, or nothing at the end of the stream.
    // Demuxing errors throw LibraryError.
    std::optional<VideoReader::PacketFacts> next();

  private:
    Demuxer demuxer_;
    PacketPtr packet_;
    AVStream* stream_ = nullptr;
};

}  // namespace lumo::media
