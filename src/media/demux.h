#pragma once
// Demuxer — a movie file opened for reading packets, safely.
//
// The file reaches FFmpeg only through our own AVIOContext over a File (a plain local regular
// file): the name is never parsed as a URL or protocol, the demuxer is forced to the MOV/MP4
// family (no probing, so a playlist, concat list or image sequence is just a broken movie), and
// FFmpeg may not open any other file (io_open refuses, external data references stay off).
// Sound files (Container::Audio) are probed instead, among the audio demuxers only (MP3, ADTS
// AAC, MP4/M4A, WAV, FLAC, Ogg), with the same I/O and the same refusals.
// Thread-safety: one thread at a time. The Demuxer owns the file, the I/O context and the format
// context; they are released in reverse order.

#include <memory>
#include <string>

#include "media/ffmpeg.h"
#include "media/file.h"

namespace lumo::media {

// Which demuxers may read a file: the movie family, forced, or the probed audio formats.
enum class Container { Movie, Audio };

class Demuxer {
  public:
    // Opens `path`; throws LibraryError (FFmpeg's or the system's description) on failure.
    explicit Demuxer(const std::string& path, Container container = Container::Movie);
    ~Demuxer();
    Demuxer(const Demuxer&) = delete;
    Demuxer& operator=(const Demuxer&) = delete;

    AVFormatContext* format() const { return format_; }

    // Reads the start of the streams to fill in what the container's header leaves out (a
    // picture size, say). Returns 0 or a negative FFmpeg error code.
    int findStreamInfo();

    // Index of the first video stream (attached cover pictures excluded), or -1.
    int videoStream() const;
    // Index of the first audio stream, or -1.
    int audioStream() const;

    // The start timecode the file states ("HH:MM:SS:FF", ";" before the frames when it counts
    // drop-frame): the video stream's "timecode" tag, else a timecode track's, else the
    // container's; "" when it states none.
    std::string timecode() const;

  private:
    struct Io;
    std::unique_ptr<Io> io_;
    AVFormatContext* format_ = nullptr;
};

}  // namespace lumo::media
