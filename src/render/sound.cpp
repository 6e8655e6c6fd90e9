#include "render/sound.h"

#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "music/loudness.h"
#include "music/track.h"
#include "records/errors.h"
#include "render/sentences.h"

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

double clipLevel(Mix mix) {
    switch (mix) {
        case Mix::original:
            return 1.0;
        case Mix::balanced:
            return 0.35;
        case Mix::music:
            return 0.0;
    }
    return 1.0;
}

namespace {

constexpr double kAacBandHz = 17000;

// A fourth-order Butterworth low-pass (two biquads) over interleaved stereo, in place.
void lowPass(std::vector<float>& samples, double rate, double cutoff) {
    constexpr double kPi = 3.14159265358979323846;
    const double w = 2 * kPi * cutoff / rate;
    const double cosw = std::cos(w);
    for (double q : {0.54119610, 1.30656296}) {
        const double alpha = std::sin(w) / (2 * q);
        const double a0 = 1 + alpha;
        const double b0 = (1 - cosw) / 2 / a0, b1 = (1 - cosw) / a0, b2 = b0;
        const double a1 = -2 * cosw / a0, a2 = (1 - alpha) / a0;
        for (int c = 0; c < 2; ++c) {
            double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
            for (size_t i = static_cast<size_t>(c); i < samples.size(); i += 2) {
                const double x = samples[i];
                const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
                x2 = x1;
                x1 = x;
                y2 = y1;
                y1 = y;
                samples[i] = static_cast<float>(y);
            }
        }
    }
}

}  // namespace

void mixUnder(Bytes& joined, const Bytes& music, int64_t musicFrames, Mix mix) {
    constexpr double kRate = 48000;
    const auto frames = static_cast<int64_t>(joined.size() / 4);
    const auto* clips = reinterpret_cast<const int16_t*>(joined.data());
    const auto* song = reinterpret_cast<const int16_t*>(music.data());
    const int64_t songFrames = std::clamp<int64_t>(
        musicFrames, 0, std::min<int64_t>(frames, static_cast<int64_t>(music.size() / 4)));
    const auto fadeIn = static_cast<int64_t>(kMusicFadeInSeconds * kRate);
    const auto fadeOut = static_cast<int64_t>(kMusicFadeOutSeconds * kRate);
    const auto songGain = [&](int64_t i) {
        return std::min({1.0, static_cast<double>(i) / static_cast<double>(fadeIn),
                         static_cast<double>(songFrames - 1 - i) / static_cast<double>(fadeOut)});
    };
    // A quiet track is first brought up to the target on its own: the mix is then normalised as
    // it would be with a track at a normal level, so that the clips are never lifted above their
    // share for want of music.
    double songLift = 1;
    if (songFrames > 0) {
        std::vector<float> alone(static_cast<size_t>(songFrames) * 2);
        for (int64_t i = 0; i < songFrames; ++i) {
            for (int c = 0; c < 2; ++c) {
                alone[static_cast<size_t>(2 * i + c)] =
                    static_cast<float>(songGain(i) * song[2 * i + c] / 32768.0);
            }
        }
        const double songLufs = music::integratedLoudness(alone, static_cast<int>(kRate));
        if (songLufs > -70 && songLufs < kTargetLufs)
            songLift = std::pow(10.0, (kTargetLufs - songLufs) / 20);
    }
    // Where the music ends before the movie, the clips come back to full level over 10 ms.
    const double level = clipLevel(mix);
    std::vector<float> out(static_cast<size_t>(frames) * 2);
    for (int64_t i = 0; i < frames; ++i) {
        double gain = 0;
        double clipGain = 1;
        if (i < songFrames) {
            gain = songGain(i);
            if (songLift != 1) gain *= songLift;
            clipGain = level;
        } else {
            const double back = std::min(1.0, static_cast<double>(i - songFrames) / kFadeSamples);
            clipGain = level + (1 - level) * back;
        }
        for (int c = 0; c < 2; ++c) {
            const double value =
                clipGain * clips[2 * i + c] + (i < songFrames ? gain * song[2 * i + c] : 0.0);
            out[static_cast<size_t>(2 * i + c)] = static_cast<float>(value / 32768.0);
        }
    }
    // The AAC encoder keeps nothing above about 18 kHz at our bit rate, and what it takes away
    // there raises the peaks of limited sound by up to 2 dB: the limiter sees the sound as it
    // will be kept.
    lowPass(out, kRate, kAacBandHz);
    music::normalise(out, static_cast<int>(kRate), kTargetLufs, kCeilingDbtp);
    auto* target = reinterpret_cast<int16_t*>(joined.data());
    for (size_t k = 0; k < out.size(); ++k) {
        target[k] =
            static_cast<int16_t>(std::clamp(std::lround(out[k] * 32768.0), -32768L, 32767L));
    }
}

std::shared_ptr<const Bytes> underMusic(std::shared_ptr<const Bytes> joined, const MusicBed& bed,
                                        int64_t total, std::stop_token stop) {
    return about(bed.path, [&] {
        const music::Track track(bed.path);
        const double seconds = static_cast<double>(total) / kFramesPerSecond;
        int64_t decoded = 0;
        Bytes song = track.pcm(bed.start, seconds, stop, &decoded);
        checkStop(stop);
        auto mixed = std::make_shared<Bytes>(*joined);
        mixUnder(*mixed, song, decoded, bed.mix);
        return std::shared_ptr<const Bytes>(std::move(mixed));
    });
}

void ready(const std::function<bool()>& isReady, const media::Writer& writer,
           std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    if (isReady()) return;
    for (;;) {
        if (std::exception_ptr error = writer.error()) std::rethrow_exception(error);
        check(writer.status() == media::WriterStatus::writing, sentences::kEncodingStopped);
        check(std::chrono::steady_clock::now() < deadline, sentences::kEncodingTimedOut);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (isReady()) return;
    }
}

Chunk audioSample(const Bytes& data, int64_t index, const media::PcmFormat& format) {
    const int64_t bytes = kSamplesPerFrame * format.bytesPerFrame;
    check(index >= 0 && static_cast<int64_t>(data.size()) >= (index + 1) * bytes,
          sentences::kCannotWriteSamples);
    return media::soundChunk(data.data() + index * bytes, static_cast<int>(kSamplesPerFrame),
                             kSamplesPerFrame * index, format);
}

SoundWriter::SoundWriter(std::shared_ptr<const Bytes> sound, int64_t total, media::Writer& writer,
                         const media::PcmFormat& format,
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
    if (diagnostics_) diagnostics_(line);
}

void SoundWriter::run() {
    pthread_setname_np(pthread_self(), "lumo.audio");
    try {
        for (int64_t i = 0; i < total_; ++i) {
            ready([this] { return writer_.audioReady(); }, writer_);
            Chunk chunk = audioSample(*sound_, i, format_);
            check(writer_.appendAudio(chunk.get()), sentences::kSoundEncodingFailed);
        }
        check(writer_.finishAudio(), sentences::kSoundEncodingFailed);
    } catch (const std::exception& error) {
        report(std::string("Audio: ") + error.what() + "\n");
        writer_.cancel();
    } catch (...) {
        report("Audio: unknown error\n");
        writer_.cancel();
    }
    done_.release();
}

void startMovie(media::Writer& writer, const media::PcmFormat& format) {
    writer.addVideo();
    writer.addAudio(format);
    if (!writer.startWriting()) {
        if (std::exception_ptr error = writer.error()) std::rethrow_exception(error);
        throw Failure(sentences::kCannotCreateMp4);
    }
}

}  // namespace lumo
