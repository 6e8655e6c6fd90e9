#include "media/audio.h"

#include <algorithm>
#include <cmath>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

namespace lumo::media {

namespace {

// Input timestamps may wobble by their time base; only a jump larger than this starts a new run.
constexpr double kJumpSeconds = 0.002;

}  // namespace

AudioReader::AudioReader(const std::string& path, Container container)
    : demuxer_(path, container), packet_(allocPacket()), frame_(allocFrame()) {
    int index = demuxer_.audioStream();
    if (index < 0) throw LibraryError(avErrorText(AVERROR_STREAM_NOT_FOUND));
    stream_ = demuxer_.format()->streams[index];
    for (unsigned i = 0; i < demuxer_.format()->nb_streams; ++i) {
        if (static_cast<int>(i) != index) demuxer_.format()->streams[i]->discard = AVDISCARD_ALL;
    }
}

AudioReader::~AudioReader() {
    av_channel_layout_uninit(&inLayout_);
}

int AudioReader::start() {
    return openDecoder(stream_, decoder_);
}

void AudioReader::seek(double seconds) {
    AVRational tb = stream_->time_base;
    // The start is the stream's first packet, found in its index: the encoder's priming packet
    // and, in a clip trimmed without re-encoding, every packet before the edit list's start come
    // first with negative times (the decoder drops their samples but needs them to settle). A
    // seek to "anything at all" (INT64_MIN) lands on the last of those in such a clip instead.
    int64_t first = stream_->start_time != AV_NOPTS_VALUE ? stream_->start_time : 0;
    if (avformat_index_get_entries_count(stream_) > 0) {
        first = std::min(first, avformat_index_get_entry(stream_, 0)->timestamp);
    }
    int64_t ts = static_cast<int64_t>(std::floor(seconds * tb.den / tb.num));
    if (seconds <= 0) ts = first;
    if (av_seek_frame(demuxer_.format(), stream_->index, ts, AVSEEK_FLAG_BACKWARD) < 0) {
        avCheck(avformat_seek_file(demuxer_.format(), stream_->index, INT64_MIN, first, first, 0));
    }
    if (decoder_) avcodec_flush_buffers(decoder_.get());
    resampler_.reset();
}

void AudioReader::beginRun(const AVFrame* frame, double seconds) {
    AVChannelLayout in{};
    if (frame->ch_layout.nb_channels > 0 && frame->ch_layout.order != AV_CHANNEL_ORDER_UNSPEC) {
        avCheck(av_channel_layout_copy(&in, &frame->ch_layout));
    } else {
        av_channel_layout_default(
            &in, frame->ch_layout.nb_channels > 0 ? frame->ch_layout.nb_channels : 1);
    }
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    SwrContext* raw = nullptr;
    int code = swr_alloc_set_opts2(&raw, &stereo, AV_SAMPLE_FMT_S16, kPcmRate, &in,
                                   static_cast<AVSampleFormat>(frame->format), frame->sample_rate,
                                   0, nullptr);
    ResamplerPtr resampler(raw);
    if (code < 0) {
        av_channel_layout_uninit(&in);
        avCheck(code);
    }
    if (in.nb_channels == 1) {
        // Mono sound plays at full level on both sides.
        const double matrix[2] = {1.0, 1.0};
        swr_set_matrix(resampler.get(), matrix, 1);
    }
    code = swr_init(resampler.get());
    if (code < 0) {
        av_channel_layout_uninit(&in);
        avCheck(code);
    }
    av_channel_layout_uninit(&inLayout_);
    inLayout_ = in;
    inRate_ = frame->sample_rate;
    inFormat_ = frame->format;
    resampler_ = std::move(resampler);
    runStart_ = seconds;
    runFrames_ = 0;
    expectedNext_ = seconds;
}

void AudioReader::flush(const Deliver& deliver) {
    if (!resampler_) return;
    for (;;) {
        int room = swr_get_out_samples(resampler_.get(), 0);
        if (room <= 0) break;
        buffer_.resize(static_cast<size_t>(room) * kPcmChannels);
        uint8_t* out[1] = {reinterpret_cast<uint8_t*>(buffer_.data())};
        int got = avCheck(swr_convert(resampler_.get(), out, room, nullptr, 0));
        if (got <= 0) break;
        deliver(runStart_ + static_cast<double>(runFrames_) / kPcmRate, buffer_.data(), got);
        runFrames_ += got;
    }
    resampler_.reset();
}

void AudioReader::convert(const AVFrame* frame, const Deliver& deliver) {
    int64_t pts = frame->pts != AV_NOPTS_VALUE ? frame->pts : frame->best_effort_timestamp;
    double seconds = pts != AV_NOPTS_VALUE ? static_cast<double>(pts) * av_q2d(stream_->time_base)
                                           : expectedNext_;
    bool sameFormat = resampler_ && frame->sample_rate == inRate_ && frame->format == inFormat_ &&
                      av_channel_layout_compare(&frame->ch_layout, &inLayout_) == 0;
    if (!sameFormat || std::fabs(seconds - expectedNext_) > kJumpSeconds) {
        flush(deliver);
        beginRun(frame, seconds);
    }
    int room = swr_get_out_samples(resampler_.get(), frame->nb_samples);
    buffer_.resize(static_cast<size_t>(room > 0 ? room : 0) * kPcmChannels + kPcmChannels);
    uint8_t* out[1] = {reinterpret_cast<uint8_t*>(buffer_.data())};
    int got =
        avCheck(swr_convert(resampler_.get(), out, room,
                            const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples));
    if (got > 0) {
        deliver(runStart_ + static_cast<double>(runFrames_) / kPcmRate, buffer_.data(), got);
        runFrames_ += got;
    }
    expectedNext_ = seconds + static_cast<double>(frame->nb_samples) / frame->sample_rate;
}

void AudioReader::read(double untilSeconds, const Deliver& deliver) {
    if (!decoder_) throw LibraryError(avErrorText(AVERROR(EINVAL)));
    bool draining = false;
    for (;;) {
        checkStop(stop_);
        int code = avcodec_receive_frame(decoder_.get(), frame_.get());
        if (code == 0) {
            int64_t pts =
                frame_->pts != AV_NOPTS_VALUE ? frame_->pts : frame_->best_effort_timestamp;
            bool past = pts != AV_NOPTS_VALUE &&
                        static_cast<double>(pts) * av_q2d(stream_->time_base) >= untilSeconds;
            if (frame_->nb_samples > 0 && !past) convert(frame_.get(), deliver);
            av_frame_unref(frame_.get());
            if (past) break;
            continue;
        }
        if (code == AVERROR_EOF) break;
        if (code != AVERROR(EAGAIN)) avCheck(code);
        if (draining) break;
        code = av_read_frame(demuxer_.format(), packet_.get());
        if (code == AVERROR_EOF) {
            draining = true;
            avCheck(avcodec_send_packet(decoder_.get(), nullptr));
            continue;
        }
        avCheck(code);
        if (packet_->stream_index != stream_->index) {
            av_packet_unref(packet_.get());
            continue;
        }
        code = avcodec_send_packet(decoder_.get(), packet_.get());
        av_packet_unref(packet_.get());
        if (code < 0 && code != AVERROR(EAGAIN)) avCheck(code);
    }
    flush(deliver);
}

}  // namespace lumo::media
