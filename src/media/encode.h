#pragma once
// Writer — the MP4 movie writer on FFmpeg: one H.264 picture track (libx264) and one AAC sound
// track (FFmpeg's own encoder) in an MP4 container with its index at the front (faststart).
//
// Who runs what: pictures are appended on one thread (the render's), sound on another (the sound
// writer's); each side owns its encoder, and the two meet only in the muxer, which one mutex
// serialises. Either side may cancel the writer; the other notices through `status()` (its next
// readiness wait). `finish` runs once both tracks are closed.
//
// Ownership: the writer owns every FFmpeg handle and the open output file; destroying it closes
// them (without a trailer unless `finish` completed). It never removes the file: the caller does.
// The picture buffers and sound chunks it hands out are FramePtr owners of their own.
// Failures are LibraryError with FFmpeg's own description, or Failure with the system's sentence.

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <string>

#include "media/ffmpeg.h"
#include "media/image.h"
#include "records/records.h"

namespace lumo::media {

struct WriterSettings {
    Size canvas{1920, 1080};
    std::string preset;                 // the x264 speed/quality trade; empty: x264's default
    int64_t videoBitRate = 10'000'000;  // average, bits per second
    int64_t audioBitRate = 192'000;
    int threads = 0;        // x264's own threads; 0 lets x264 choose
    bool lossless = false;  // for measuring encoder quality only: x264 at qp 0
};

// The one format of every sound chunk: signed 16-bit, 2 channels interleaved, 48 kHz.
struct PcmFormat {
    int sampleRate = 48000;
    int channels = 2;
    int bytesPerFrame = 4;
};

// The PCM format description, or the Failure "音频格式不可用" when FFmpeg cannot describe it.
PcmFormat pcmFormat();

// One chunk of sound for `Writer::appendAudio`: `sampleFrames` sample frames of `format` copied
// from `pcm`, at `pts` (in 1 / sampleRate s). Refusals: "音频分配失败", "音频包无效".
FramePtr soundChunk(const uint8_t* pcm, int sampleFrames, int64_t pts, const PcmFormat& format);

// A picture buffer of the writer (`picture`, `newPicture`) as an I420 Image over its memory; the
// Image does not own it and is valid as long as the buffer is.
Image wrapPicture(AVFrame* picture);

enum class WriterStatus { created, writing, completed, cancelled, failed };

// Thread-safety: video calls from one thread, audio calls from one (other) thread; status,
// error, cancel and the readiness tests from any thread. All calls block while encoding.
class Writer {
  public:
    // Allocates the container for `path` (the file is not created yet). LibraryError on refusal.
    Writer(const std::string& path, const WriterSettings& settings);
    ~Writer();
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // The two inputs, in this order. Refusals: "系统无法写入 H.264",
    // "系统无法写入 AAC，请检查原生编码权限" (as a LibraryError with FFmpeg's reason when the
    // encoder was found but would not open).
    void addVideo();
    void addAudio(const PcmFormat& format);

    // Creates the file and writes the header; false when that failed (then `error()` holds
    // FFmpeg's description, if it gave one).
    bool startWriting();

    // The picture buffer for the next video frame: W × H yuv420p, writable; nullptr when none
    // can be had.
    AVFrame* picture();
    // Encodes `picture()` as frame `index` of the 30 fps clock; with `key`, as a key frame (IDR)
    // whatever the encoder would have chosen. False when refused.
    bool appendVideo(int64_t index, bool key = false);
    // A picture buffer of its own, like `picture()` (W × H yuv420p, writable, tagged as the movie
    // is), for a caller that fills pictures ahead of the encoder; nullptr when none can be had.
    // Thread-safe (after addVideo).
    FramePtr newPicture() const;
    // Encodes `picture` (one from `newPicture`) as `appendVideo(index, key)` does. The encoder
    // keeps no reference to it once this returns.
    bool appendVideo(AVFrame* picture, int64_t index, bool key);
    // Drains the picture encoder. False on failure.
    bool finishVideo();

    // Encodes one sound chunk (s16 interleaved stereo 48 kHz, pts at 1/48000). False when refused.
    bool appendAudio(const AVFrame* chunk);
    // Encodes what is left and drains the sound encoder. False on failure.
    bool finishAudio();

    // Readiness: each input takes more whenever the writer is writing. Neither side waits for the
    // other: the muxer holds whichever track is ahead (the whole sound is at most ~1 MB of AAC)
    // and writes both interleaved by time.
    bool videoReady() const;
    bool audioReady() const;

    // Writes the trailer (and moves the index to the front). False when that failed.
    bool finish();
    // Abandons the movie: the status becomes cancelled if it was writing.
    void cancel();

    WriterStatus status() const { return status_.load(); }
    // The first library failure, or nullptr.
    std::exception_ptr error() const;
    // The first failure to write the file itself (the muxer or the disk, as opposed to an
    // encoder refusing a frame), or nullptr.
    std::exception_ptr writeError() const;

    struct State;

  private:
    void fail(std::exception_ptr error);
    bool writePackets(bool video);

    std::unique_ptr<State> state_;
    std::atomic<WriterStatus> status_{WriterStatus::created};
    mutable std::mutex mutex_;  // the muxer, and the stored error
    std::exception_ptr error_;
    std::exception_ptr writeError_;
};

}  // namespace lumo::media
