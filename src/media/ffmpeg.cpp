#include "media/ffmpeg.h"

#include <new>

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
