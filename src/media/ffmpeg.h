#pragma once
// Owners for FFmpeg handles and the one place where FFmpeg error codes become exceptions.
//
// Every handle has exactly one owner: a unique_ptr whose deleter is the library's own free
// function. `avCheck` turns a negative return code into a LibraryError whose what() is FFmpeg's
// own description (av_strerror). EAGAIN and end-of-file are loop states, never passed to it.
// Thread-safety: plain helpers; the handles are not shareable between threads.

#include <functional>
#include <memory>
#include <optional>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libavutil/mathematics.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "records/errors.h"

namespace lumo::media {

struct CodecContextDeleter {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketDeleter {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct ResamplerDeleter {
    void operator()(SwrContext* s) const { swr_free(&s); }
};
struct ScalerDeleter {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};

using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextDeleter>;
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;
using ResamplerPtr = std::unique_ptr<SwrContext, ResamplerDeleter>;
using ScalerPtr = std::unique_ptr<SwsContext, ScalerDeleter>;

// Silences FFmpeg's own log lines (damaged files and encoder statistics are reported through our
// errors instead). Process-wide: called once by each program (the lumo command, the desktop app,
// the test and bench mains) before any media work, never by the library itself.
void quietLibraryLogging();

// FFmpeg's own description of an error code.
std::string avErrorText(int code);

// Throws LibraryError(avErrorText(code)) when code < 0; returns code otherwise.
int avCheck(int code);

FramePtr allocFrame();
PacketPtr allocPacket();

// A new reference to the data of `frame` (av_frame_clone); empty when memory runs out.
FramePtr cloneFrame(const AVFrame* frame);

// Where a frame keeps its luma as a plain plane (plane 0, first in each sample, native byte
// order, neither RGB, palette, bitstream nor hardware): `bytes` per sample (1 or 2) and the
// right shift that leaves its top 8 bits. Nothing for any other layout.
struct LumaPlane {
    int bytes = 1;
    int shift = 0;
};
std::optional<LumaPlane> lumaPlaneOf(const AVFrame& frame);

// The bits of `frame`'s first component (8 for an 8-bit picture, 10 for a 10-bit one); 0 for a
// format FFmpeg does not describe.
int bitDepthOf(const AVFrame& frame);

// A time missing from a packet or frame (AV_NOPTS_VALUE).
inline constexpr int64_t kNoTime = AV_NOPTS_VALUE;

// `ticks` of `base` in seconds.
inline double secondsOf(int64_t ticks, AVRational base) {
    return static_cast<double>(ticks) * av_q2d(base);
}

// Whether `a` ticks of `aBase` come before (−1), at (0) or after (1) `b` ticks of `bBase`,
// exactly (av_compare_ts).
inline int compareTimes(int64_t a, AVRational aBase, int64_t b, AVRational bBase) {
    return av_compare_ts(a, aBase, b, bBase);
}

// How many cores this process may run on (av_cpu_count: the affinity mask, so 2 under
// `taskset -c 0,1`).
int cpuCount();

// Opens a decoder for `stream` (its parameters and time base); `tune` may set threads and the
// like before it opens. Returns 0 or a negative FFmpeg error code; `decoder` is set on success.
int openDecoder(const AVStream* stream, CodecContextPtr& decoder,
                const std::function<void(AVCodecContext*)>& tune = {});

}  // namespace lumo::media
