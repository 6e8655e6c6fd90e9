#include "media/ffmpeg.h"

#include <new>

extern "C" {
#include <libavutil/cpu.h>
#include <libavutil/pixdesc.h>
}

namespace lumo::media {

void quietLibraryLogging() {
    av_log_set_level(AV_LOG_QUIET);
}

std::string avErrorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

int avCheck(int code) {
    if (code < 0) throw LibraryError(avErrorText(code));
    return code;
}

FramePtr allocFrame() {
    FramePtr frame(av_frame_alloc());
    if (!frame) throw std::bad_alloc();
    return frame;
}

FramePtr cloneFrame(const AVFrame* frame) {
    return FramePtr(av_frame_clone(frame));
}

std::optional<LumaPlane> lumaPlaneOf(const AVFrame& frame) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame.format));
    if (!d || d->nb_components < 1 || d->comp[0].plane != 0 || d->comp[0].offset != 0 ||
        (d->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_HWACCEL |
                     AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_BE | AV_PIX_FMT_FLAG_FLOAT))) {
        return std::nullopt;
    }
    const int depth = d->comp[0].depth;
    if (d->comp[0].step == 1 && depth == 8) return LumaPlane{1, 0};
    if (d->comp[0].step == 2 && depth > 8 && depth <= 16) {
        return LumaPlane{2, d->comp[0].shift + depth - 8};
    }
    return std::nullopt;
}

int bitDepthOf(const AVFrame& frame) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame.format));
    return d && d->nb_components >= 1 ? d->comp[0].depth : 0;
}

int cpuCount() {
    return av_cpu_count();
}

PacketPtr allocPacket() {
    PacketPtr packet(av_packet_alloc());
    if (!packet) throw std::bad_alloc();
    return packet;
}

int openDecoder(const AVStream* stream, CodecContextPtr& decoder,
                const std::function<void(AVCodecContext*)>& tune) {
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec) return AVERROR_DECODER_NOT_FOUND;
    CodecContextPtr context(avcodec_alloc_context3(codec));
    if (!context) return AVERROR(ENOMEM);
    int code = avcodec_parameters_to_context(context.get(), stream->codecpar);
    if (code < 0) return code;
    context->pkt_timebase = stream->time_base;
    if (tune) tune(context.get());
    code = avcodec_open2(context.get(), codec, nullptr);
    if (code < 0) return code;
    decoder = std::move(context);
    return 0;
}

}  // namespace lumo::media
