#include "media/video.h"

#include <algorithm>
#include <cmath>

extern "C" {
#include <libavutil/cpu.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

namespace lumo::media {

DisplayTransform displayTransform(const AVStream* stream) {
    const uint8_t* side = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr);
    if (!side) return {};
    const auto* m = reinterpret_cast<const int32_t*>(side);
    // The matrix maps a stored pixel (x, y) to x' = a·x + c·y, y' = b·x + d·y (16.16 fixed point).
    auto unit = [](int32_t v) {
        double value = v / 65536.0;
        return value > 0.5 ? 1 : (value < -0.5 ? -1 : 0);
    };
    int a = unit(m[0]), b = unit(m[1]), c = unit(m[3]), d = unit(m[4]);
    if (a == 1 && d == 1 && b == 0 && c == 0) return {0, false};
    if (a == 0 && d == 0 && b == 1 && c == -1) return {90, false};
    if (a == -1 && d == -1 && b == 0 && c == 0) return {180, false};
    if (a == 0 && d == 0 && b == -1 && c == 1) return {270, false};
    if (a == -1 && d == 1 && b == 0 && c == 0) return {0, true};
    if (a == 1 && d == -1 && b == 0 && c == 0) return {180, true};
    if (a == 0 && d == 0 && b == 1 && c == 1) return {90, true};
    if (a == 0 && d == 0 && b == -1 && c == -1) return {270, true};
    // Not a quarter turn: take the nearest one.
    double angle = -av_display_rotation_get(m);
    if (!std::isfinite(angle)) return {};
    int turns = static_cast<int>(std::lround(angle / 90.0));
    return {((turns % 4) + 4) % 4 * 90, false};
}

VideoReader::VideoReader(const std::string& path) : demuxer_(path), packet_(allocPacket()) {
    int index = demuxer_.videoStream();
    if (index < 0) throw LibraryError(avErrorText(AVERROR_STREAM_NOT_FOUND));
    stream_ = demuxer_.format()->streams[index];
    for (unsigned i = 0; i < demuxer_.format()->nb_streams; ++i) {
        if (static_cast<int>(i) != index) demuxer_.format()->streams[i]->discard = AVDISCARD_ALL;
    }
}

VideoReader::~VideoReader() = default;

int VideoReader::start(int threads) {
    return openDecoder(stream_, decoder_, [threads](AVCodecContext* context) {
        // By default frame threads twice as many as cores: the spare ones decode while others
        // wait for the rows of a reference frame (measured: about a tenth faster than one per
        // core on two cores). The cores are those this process may run on: av_cpu_count() counts
        // the affinity mask (2 under `taskset -c 0,1` on a 15-core machine), as x264's own
        // automatic thread count does.
        context->thread_count = std::min(16, threads > 0 ? threads : 2 * av_cpu_count() + 1);
        context->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    });
}

int64_t VideoReader::toStream(double seconds) const {
    AVRational tb = stream_->time_base;
    return static_cast<int64_t>(std::floor(seconds * tb.den / tb.num));
}

double VideoReader::toSeconds(int64_t pts) const {
    return static_cast<double>(pts) * av_q2d(stream_->time_base);
}

std::optional<int64_t> VideoReader::keyframeBefore(int64_t ts) const {
    int i = av_index_search_timestamp(stream_, ts, AVSEEK_FLAG_BACKWARD);
    if (i < 0) return std::nullopt;
    const AVIndexEntry* entry = avformat_index_get_entry(stream_, i);
    if (!entry) return std::nullopt;
    return entry->timestamp;
}

void VideoReader::seek(int64_t ts) {
    int code = av_seek_frame(demuxer_.format(), stream_->index, ts, AVSEEK_FLAG_BACKWARD);
    if (code < 0) {
        // Before the first key frame: start from the beginning.
        avCheck(av_seek_frame(demuxer_.format(), stream_->index, INT64_MIN,
                              AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY));
    }
    if (decoder_) avcodec_flush_buffers(decoder_.get());
    colour_.restart();
    draining_ = false;
    lastSentDts_.reset();
    lastSentPts_.reset();
    lastSkippablePts_.reset();
    queue_.clear();
    facts_.clear();
    ended_ = false;
}

int64_t VideoReader::framePts(const AVFrame* frame) {
    return frame->pts != AV_NOPTS_VALUE ? frame->pts : frame->best_effort_timestamp;
}

std::optional<int64_t> VideoReader::keyframeAfter(int64_t ts) const {
    int i = av_index_search_timestamp(stream_, ts, 0);
    if (i < 0) return std::nullopt;
    const AVIndexEntry* entry = avformat_index_get_entry(stream_, i);
    if (!entry) return std::nullopt;
    return entry->timestamp;
}

std::optional<VideoReader::Queued> VideoReader::readPacket() {
    while (!ended_) {
        checkStop(stop_);
        int code = av_read_frame(demuxer_.format(), packet_.get());
        if (code == AVERROR_EOF) {
            ended_ = true;
            break;
        }
        avCheck(code);
        if (packet_->stream_index != stream_->index) {
            av_packet_unref(packet_.get());
            continue;
        }
        Queued queued{allocPacket(), facts_.size()};
        av_packet_move_ref(queued.packet.get(), packet_.get());
        const AVPacket* p = queued.packet.get();
        PacketFacts facts;
        facts.pts = p->pts;
        facts.dts = p->dts;
        facts.key = (p->flags & AV_PKT_FLAG_KEY) != 0;
        facts.discard = (p->flags & AV_PKT_FLAG_DISCARD) != 0;
        facts_.push_back(facts);
        return queued;
    }
    return std::nullopt;
}

std::optional<VideoReader::Queued> VideoReader::takePacket() {
    if (!queue_.empty()) {
        Queued queued = std::move(queue_.front());
        queue_.pop_front();
        return queued;
    }
    return readPacket();
}

void VideoReader::readAhead(int64_t ts) {
    // Decode times never decrease, so once one passes `ts` no later packet can show before it.
    // Without decode times the presentation times are used, with a second's margin for
    // reordering.
    int64_t margin = toStream(1.0);
    auto passed = [&](const PacketFacts& f) {
        if (f.dts != AV_NOPTS_VALUE) return f.dts > ts;
        return f.pts != AV_NOPTS_VALUE && f.pts > ts + margin;
    };
    if (!facts_.empty() && passed(facts_.back())) return;
    while (auto queued = readPacket()) {
        bool done = passed(facts_[queued->fact]);
        queue_.push_back(std::move(*queued));
        if (done) return;
    }
}

FramePtr VideoReader::next(const std::function<bool(int64_t)>& wanted,
                           std::optional<int64_t> drainAfter) {
    if (!decoder_) throw LibraryError(avErrorText(AVERROR(EINVAL)));
    FramePtr frame = allocFrame();
    for (;;) {
        checkStop(stop_);
        int code = avcodec_receive_frame(decoder_.get(), frame.get());
        if (code == 0) {
            if (framePts(frame.get()) == AV_NOPTS_VALUE) continue;  // nothing to place it by
            colour_.observe(frame.get(), stream_);
            return frame;
        }
        if (code == AVERROR_EOF) return nullptr;
        if (code != AVERROR(EAGAIN)) avCheck(code);
        if (draining_) return nullptr;

        if (drainAfter && lastSentPts_ && *lastSentPts_ >= *drainAfter &&
            decoder_->has_b_frames == 0) {
            draining_ = true;
            avCheck(avcodec_send_packet(decoder_.get(), nullptr));
            continue;
        }
        std::optional<Queued> queued = takePacket();
        if (!queued) {
            draining_ = true;
            avCheck(avcodec_send_packet(decoder_.get(), nullptr));
            continue;
        }
        AVPacket* packet = queued->packet.get();
        PacketFacts& facts = facts_[queued->fact];
        bool skippable = packet->pts != AV_NOPTS_VALUE && wanted && !wanted(packet->pts);
        decoder_->skip_frame = skippable ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
        if (skippable && (!lastSkippablePts_ || packet->pts > *lastSkippablePts_)) {
            lastSkippablePts_ = packet->pts;
        }
        facts.sent = true;
        facts.skippable = skippable;
        ++sentPackets_;
        if (packet->dts != AV_NOPTS_VALUE) lastSentDts_ = packet->dts;
        if (packet->pts != AV_NOPTS_VALUE) lastSentPts_ = packet->pts;
        code = avcodec_send_packet(decoder_.get(), packet);
        if (code < 0 && code != AVERROR(EAGAIN)) avCheck(code);
    }
}

FramePtr VideoReader::decodeAlone(int64_t pts) {
    if (!decoder_) throw LibraryError(avErrorText(AVERROR(EINVAL)));
    std::optional<Queued> found;
    while (std::optional<Queued> queued = takePacket()) {
        PacketFacts& facts = facts_[queued->fact];
        facts.sent = true;
        if (facts.pts == pts) {
            found = std::move(queued);
            break;
        }
        if (facts.dts != AV_NOPTS_VALUE && facts.dts > pts) break;
    }
    avcodec_flush_buffers(decoder_.get());
    draining_ = true;
    if (!found) return nullptr;
    AVPacket* packet = found->packet.get();
    decoder_->skip_frame = AVDISCARD_DEFAULT;
    if (packet->dts != AV_NOPTS_VALUE) lastSentDts_ = packet->dts;
    lastSentPts_ = packet->pts;
    int code = avcodec_send_packet(decoder_.get(), packet);
    if (code < 0 && code != AVERROR(EAGAIN)) avCheck(code);
    avCheck(avcodec_send_packet(decoder_.get(), nullptr));
    FramePtr frame = allocFrame();
    for (;;) {
        code = avcodec_receive_frame(decoder_.get(), frame.get());
        if (code == AVERROR_EOF) return nullptr;
        avCheck(code);
        if (framePts(frame.get()) == pts) {
            colour_.restart();
            colour_.observe(frame.get(), stream_);
            return frame;
        }
    }
}

Image VideoReader::picture(FramePtr frame) {
    return colour_.convert(std::move(frame), stream_);
}

Image VideoReader::picture(FramePtr frame, const Region& region, bool& cropped) {
    cropped = false;
    AVFrame* f = frame.get();
    const bool inside = region.left >= 0 && region.top >= 0 && region.width > 0 &&
                        region.height > 0 && (region.left & 1) == 0 && (region.top & 1) == 0 &&
                        region.left + region.width <= f->width &&
                        region.top + region.height <= f->height;
    if (!inside || !colour_.convertsByPixel(f, stream_)) return picture(std::move(frame));
    FrameColour::Whole whole{f->width, f->height, true};
    for (int p = 0; p < 3; ++p) {
        whole.aligned = whole.aligned && (reinterpret_cast<uintptr_t>(f->data[p]) & 63) == 0 &&
                        (f->linesize[p] & 63) == 0;
    }
    f->crop_left = static_cast<size_t>(region.left);
    f->crop_top = static_cast<size_t>(region.top);
    f->crop_right = static_cast<size_t>(f->width - region.left - region.width);
    f->crop_bottom = static_cast<size_t>(f->height - region.top - region.height);
    if (av_frame_apply_cropping(f, AV_FRAME_CROP_UNALIGNED) < 0) return picture(std::move(frame));
    cropped = true;
    return colour_.convert(std::move(frame), stream_, whole);
}

PacketScan::PacketScan(const std::string& path) : demuxer_(path), packet_(allocPacket()) {
    const int index = demuxer_.videoStream();
    if (index < 0) throw LibraryError(avErrorText(AVERROR_STREAM_NOT_FOUND));
    AVFormatContext* format = demuxer_.format();
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        if (static_cast<int>(i) != index) format->streams[i]->discard = AVDISCARD_ALL;
    }
    stream_ = format->streams[index];
}

PacketScan::~PacketScan() = default;

int64_t PacketScan::toStream(double seconds) const {
    return static_cast<int64_t>(
        std::floor(seconds * stream_->time_base.den / stream_->time_base.num));
}

void PacketScan::seek(int64_t ts) {
    if (av_seek_frame(demuxer_.format(), stream_->index, ts, AVSEEK_FLAG_BACKWARD) < 0) {
        avCheck(av_seek_frame(demuxer_.format(), stream_->index, INT64_MIN,
                              AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY));
    }
}

std::optional<VideoReader::PacketFacts> PacketScan::next() {
    while (true) {
        const int code = av_read_frame(demuxer_.format(), packet_.get());
        if (code == AVERROR_EOF) return std::nullopt;
        avCheck(code);
        if (packet_->stream_index != stream_->index) {
            av_packet_unref(packet_.get());
            continue;
        }
        VideoReader::PacketFacts facts;
        facts.pts = packet_->pts;
        facts.dts = packet_->dts;
        facts.key = (packet_->flags & AV_PKT_FLAG_KEY) != 0;
        facts.discard = (packet_->flags & AV_PKT_FLAG_DISCARD) != 0;
        av_packet_unref(packet_.get());
        return facts;
    }
}

}  // namespace lumo::media
