#include "media/ffmpeg.h"

#include <new>

namespace lumo::media {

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

}  // namespace lumo::media
