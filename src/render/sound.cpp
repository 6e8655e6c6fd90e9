#include "render/sound.h"

#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/samplefmt.h>
}

#include "records/errors.h"

namespace lumo {

void shape(int16_t* values, int64_t count, double gain) {
    for (int64_t i = 0; i < count; ++i) {
        const int64_t edge = std::min((count - 1 - i) / 2, i / 2);
        const double fade = std::min(1.0, static_cast<double>(edge) / kFadeSamples);
        values[i] = static_cast<int16_t>(std::trunc(static_cast<double>(values[i]) * gain * fade));
    }
}

void shape(Bytes& pcm, double gain) {
    // The system's PCM is little-endian, as this machine is; values are read in place.
    shape(reinterpret_cast<int16_t*>(pcm.data()), static_cast<int64_t>(pcm.size() / 2), gain);
}

void ready(const std::function<bool()>& isReady, const Writer& writer,
           std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    if (isReady()) return;
    for (;;) {
        if (std::exception_ptr error = writer.error()) std::rethrow_exception(error);
        check(writer.status() == WriterStatus::writing, "编码已停止");
        check(std::chrono::steady_clock::now() < deadline, "编码超时");
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (isReady()) return;
    }
}

void FrameFree::operator()(AVFrame* frame) const {
    av_frame_free(&frame);
}

Chunk audioSample(const Bytes& data, int64_t index, const PcmFormat& format) {
    Chunk chunk(av_frame_alloc());
    check(chunk != nullptr, "音频分配失败");
    chunk->format = AV_SAMPLE_FMT_S16;
    chunk->sample_rate = format.sampleRate;
    chunk->nb_samples = static_cast<int>(kSamplesPerFrame);
    av_channel_layout_default(&chunk->ch_layout, format.channels);
    check(av_frame_get_buffer(chunk.get(), 0) >= 0, "音频分配失败");

    const int64_t bytes = kSamplesPerFrame * format.bytesPerFrame;
    check(index >= 0 && static_cast<int64_t>(data.size()) >= (index + 1) * bytes,
          "音频样本写入失败");
    std::memcpy(chunk->data[0], data.data() + index * bytes, static_cast<size_t>(bytes));

    chunk->pts = kSamplesPerFrame * index;
    chunk->time_base = AVRational{1, format.sampleRate};
    chunk->pkt_duration = kSamplesPerFrame;
    check(chunk->nb_samples == kSamplesPerFrame && chunk->ch_layout.nb_channels == format.channels,
          "音频包无效");
    return chunk;
}

SoundWriter::SoundWriter(std::shared_ptr<const Bytes> sound, int64_t total, Writer& writer,
                         const PcmFormat& format,
                         std::function<void(const std::string&)> diagnostics)
    : sound_(std::move(sound)),
      total_(total),
      writer_(writer),
      format_(format),
      diagnostics_(std::move(diagnostics)) {
    thread_ = std::thread([this] { run(); });
}

SoundWriter::~SoundWriter() {
    if (thread_.joinable()) thread_.join();
}

bool SoundWriter::wait(std::chrono::milliseconds timeout) {
    return done_.try_acquire_for(timeout);
}

void SoundWriter::report(const std::string& line) const {
    if (diagnostics_) {
        diagnostics_(line);
    } else {
        std::fputs(line.c_str(), stderr);
    }
}

void SoundWriter::run() {
    pthread_setname_np(pthread_self(), "lumo.audio");
    try {
        for (int64_t i = 0; i < total_; ++i) {
            ready([this] { return writer_.audioReady(); }, writer_);
            Chunk chunk = audioSample(*sound_, i, format_);
            check(writer_.appendAudio(chunk.get()), "音频编码失败");
        }
        check(writer_.finishAudio(), "音频编码失败");
    } catch (const std::exception& error) {
        report(std::string("Audio: ") + error.what() + "\n");
        writer_.cancel();
    } catch (...) {
        report("Audio: unknown error\n");
        writer_.cancel();
    }
    done_.release();
}

}  // namespace lumo
