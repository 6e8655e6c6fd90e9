#pragma once
// AudioReader — decodes the first audio stream of a movie and converts it to the system's PCM
// format: 48000 Hz, 2 channels interleaved, signed 16-bit (libswresample).
//
// Converted sound is handed out in chunks, each with the presentation time of its first frame.
// A run of continuous input goes through one resampler, so chunk times follow the input's own
// times with the resampler's delay accounted for; where the input jumps (a gap or an overlap in
// its timestamps, or a change of format), the run is flushed and a new one starts at the new
// time. Mono is copied to both channels at full level.
// Thread-safety: one thread at a time. The reader owns its demuxer, decoder and resampler.

#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

#include "media/demux.h"
#include "media/ffmpeg.h"

namespace lumo::media {

inline constexpr int kPcmRate = 48000;
inline constexpr int kPcmChannels = 2;
inline constexpr int kPcmFrameBytes = 4;

class AudioReader {
  public:
    // Opens the file (a movie, or with Container::Audio a sound file); throws LibraryError when
    // it cannot be opened or has no audio stream.
    explicit AudioReader(const std::string& path, Container container = Container::Movie);
    ~AudioReader();

    // From now on reading checks `stop` at every packet and throws Cancelled once a stop is
    // requested.
    void watch(std::stop_token stop) { stop_ = std::move(stop); }

    // The audio stream being read.
    const AVStream* stream() const { return stream_; }
    const AVFormatContext* format() const { return demuxer_.format(); }

    // Opens the decoder; returns 0 or a negative FFmpeg error code (nothing is thrown).
    int start();

    // Moves to the audio at or before `seconds`.
    void seek(double seconds);

    // Decodes until the input reaches `untilSeconds` (or the end), calling `deliver` with each
    // chunk of converted PCM: the time in seconds of its first frame, the interleaved samples and
    // the number of frames. Decoding errors throw LibraryError.
    using Deliver = std::function<void(double seconds, const int16_t* samples, int frames)>;
    void read(double untilSeconds, const Deliver& deliver);

  private:
    void flush(const Deliver& deliver);
    void convert(const AVFrame* frame, const Deliver& deliver);
    void beginRun(const AVFrame* frame, double seconds);

    Demuxer demuxer_;
    AVStream* stream_ = nullptr;
    CodecContextPtr decoder_;
    PacketPtr packet_;
    FramePtr frame_;
    ResamplerPtr resampler_;
    // The current run: its start time, the frames put out so far, the input's expected next time
    // and the input format it was set up for.
    double runStart_ = 0;
    int64_t runFrames_ = 0;
    double expectedNext_ = 0;
    int inRate_ = 0;
    int inFormat_ = -1;
    AVChannelLayout inLayout_{};
    std::vector<int16_t> buffer_;
    std::stop_token stop_;
};

}  // namespace lumo::media
