#include "music/track.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "media/audio.h"
#include "media/file.h"
#include "media/sentences.h"
#include "records/errors.h"

namespace lumo::music {

namespace {

// The codecs a music file may hold; anything else is not music we read.
bool musicCodec(AVCodecID id) {
    switch (id) {
        case AV_CODEC_ID_MP3:
        case AV_CODEC_ID_AAC:
        case AV_CODEC_ID_ALAC:
        case AV_CODEC_ID_FLAC:
        case AV_CODEC_ID_VORBIS:
        case AV_CODEC_ID_OPUS:
        case AV_CODEC_ID_PCM_S16LE:
        case AV_CODEC_ID_PCM_S16BE:
        case AV_CODEC_ID_PCM_S24LE:
        case AV_CODEC_ID_PCM_S32LE:
        case AV_CODEC_ID_PCM_F32LE:
        case AV_CODEC_ID_PCM_F64LE:
        case AV_CODEC_ID_PCM_U8:
        case AV_CODEC_ID_PCM_ALAW:
        case AV_CODEC_ID_PCM_MULAW:
            return true;
        default:
            return false;
    }
}

// The file opened for decoding from its start, its decoder ready. Opening refusals are
// kCannotReadMusic, without the library's words: a file that is no music is simply not music.
struct Opened {
    std::unique_ptr<media::AudioReader> reader;
    double seconds = 0;  // what the container states; 0 when it states nothing
};

Opened open(const std::string& path) {
    Opened opened;
    try {
        media::File file(path);
        check(file.size() <= kMostMusicBytes, kMusicTooLarge);
        opened.reader = std::make_unique<media::AudioReader>(path, media::Container::Audio);
    } catch (const LibraryError&) {
        throw Failure(kCannotReadMusic);
    }
    const AVStream* stream = opened.reader->stream();
    check(musicCodec(stream->codecpar->codec_id), kCannotReadMusic);
    const AVFormatContext* format = opened.reader->format();
    double seconds = 0;
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0) {
        seconds = static_cast<double>(stream->duration) * av_q2d(stream->time_base);
    } else if (format->duration != AV_NOPTS_VALUE && format->duration > 0) {
        seconds = static_cast<double>(format->duration) / AV_TIME_BASE;
    }
    check(std::isfinite(seconds) && seconds <= kMostMusicSeconds, kMusicTooLong);
    opened.seconds = seconds;
    check(opened.reader->start() >= 0, kCannotReadMusic);
    return opened;
}

// Decodes from the start until `untilSeconds`, handing each chunk of the system's PCM with its
// time; a chunk that reaches past the length limit fails with kMusicTooLong.
void decode(const std::string& path, double untilSeconds, std::stop_token stop,
            const media::AudioReader::Deliver& deliver) {
    Opened opened = open(path);
    opened.reader->watch(std::move(stop));
    // Music time 0 is the first sound the file plays, and the sound runs on without gaps from
    // there: chunks are laid end to end, whatever their timestamps say (an Ogg page's packet
    // times are estimates, and an MP3's skipped encoder delay shifts them all).
    // Reading stops a second past `untilSeconds` by the timestamps, which is never short of it.
    const AVStream* stream = opened.reader->stream();
    const double first = stream->start_time != AV_NOPTS_VALUE
                             ? static_cast<double>(stream->start_time) * av_q2d(stream->time_base)
                             : 0.0;
    int64_t delivered = 0;
    doing(kCannotReadMusic, [&] {
        opened.reader->read(std::max(first, 0.0) + untilSeconds + 1.0,
                            [&](double, const int16_t* samples, int frames) {
                                const double seconds =
                                    static_cast<double>(delivered) / media::kPcmRate;
                                if (seconds >= untilSeconds) return;
                                delivered += frames;
                                check(static_cast<double>(delivered) / media::kPcmRate <=
                                          kMostMusicSeconds,
                                      kMusicTooLong);
                                deliver(seconds, samples, frames);
                            });
    });
}

}  // namespace

Track::Track(std::string path) : path_(std::move(path)) {
    seconds_ = open(path_).seconds;
}

std::vector<float> Track::mono(std::stop_token stop) const {
    constexpr int kFactor = media::kPcmRate / kAnalysisRate;
    static_assert(media::kPcmRate == kFactor * kAnalysisRate);
    std::vector<float> out;
    out.reserve(static_cast<size_t>(std::max(seconds_, 1.0) * kAnalysisRate) + 1);
    decode(path_, kMostMusicSeconds + 1, std::move(stop),
           [&](double seconds, const int16_t* samples, int frames) {
               // Each 48 kHz frame goes where its time says; kFactor of them make one sample.
               const int64_t first = std::llround(seconds * media::kPcmRate);
               const int64_t end = first + frames;
               if (end <= 0) return;
               const size_t needed = static_cast<size_t>((end + kFactor - 1) / kFactor);
               if (out.size() < needed) out.resize(needed, 0.0f);
               for (int64_t j = std::max<int64_t>(0, -first); j < frames; ++j) {
                   const float value = (static_cast<float>(samples[2 * j]) +
                                        static_cast<float>(samples[2 * j + 1])) *
                                       (0.5f / kFactor / 32768.0f);
                   out[static_cast<size_t>((first + j) / kFactor)] += value;
               }
           });
    return out;
}

Bytes Track::pcm(double start, double duration, std::stop_token stop,
                 int64_t* decodedFrames) const {
    check(std::isfinite(start) && std::isfinite(duration) && start >= 0 && duration > 0 &&
              start + duration <= kMostMusicSeconds + 60,
          sentences::kBadSoundRange);
    const int64_t frames = std::llround(media::kPcmRate * duration);
    const int64_t total = frames * media::kPcmFrameBytes;
    Bytes result(static_cast<size_t>(total), 0);
    int64_t filled = 0;
    decode(path_, start + duration, std::move(stop),
           [&](double seconds, const int16_t* samples, int count) {
               const int64_t o = std::llround((seconds - start) * media::kPcmRate) *
                                 media::kPcmFrameBytes;
               const int64_t length = int64_t{count} * media::kPcmFrameBytes;
               const int64_t skip = std::max<int64_t>(-o, 0);
               const int64_t dest = std::max<int64_t>(o, 0);
               const int64_t bytes = std::min(length - skip, total - dest);
               if (bytes > 0) {
                   std::memcpy(result.data() + dest,
                               reinterpret_cast<const uint8_t*>(samples) + skip,
                               static_cast<size_t>(bytes));
                   filled = std::max(filled, (dest + bytes) / media::kPcmFrameBytes);
               }
           });
    if (decodedFrames) *decodedFrames = filled;
    return result;
}

}  // namespace lumo::music
