// Sound as PCM (48 kHz stereo s16le) and its WAV file image.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "media/audio.h"
#include "media/sentences.h"
#include "source/sentences.h"
#include "source/source.h"
#include "source/state.h"

namespace lumo {

namespace {

constexpr double kMaxPcmSeconds = 45.01;
// Decoding starts this long before the stretch, so that the decoder has settled by its start.
constexpr double kPrerollSeconds = 0.25;

void put32(Bytes& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void put16(Bytes& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void putText(Bytes& out, const char* text) {
    out.insert(out.end(), text, text + std::strlen(text));
}

}  // namespace

Bytes Source::pcm(double start, double duration, std::stop_token stop) const try {
    check(start >= 0 && duration > 0 && duration <= kMaxPcmSeconds && std::isfinite(start),
          sentences::kBadSoundRange);
    const int64_t frames = std::llround(media::kPcmRate * duration);
    const int64_t total = frames * media::kPcmFrameBytes;
    Bytes result(static_cast<size_t>(total), 0);
    if (!state_->audio || frames == 0) return result;

    checkStop(stop);
    media::AudioReader reader(path());
    reader.watch(std::move(stop));
    check(reader.start() >= 0, sentences::kCannotStartSound);
    reader.seek(std::max(0.0, start - kPrerollSeconds));
    reader.read(start + duration, [&](double seconds, const int16_t* samples, int count) {
        // Each chunk goes where its presentation time says; what falls outside is dropped.
        int64_t offset = std::llround((seconds - start) * media::kPcmRate);
        int64_t o = offset * media::kPcmFrameBytes;
        int64_t length = int64_t{count} * media::kPcmFrameBytes;
        int64_t skip = std::max<int64_t>(-o, 0);
        int64_t dest = std::max<int64_t>(o, 0);
        int64_t bytes = std::min(length - skip, total - dest);
        if (bytes > 0) {
            std::memcpy(result.data() + dest, reinterpret_cast<const uint8_t*>(samples) + skip,
                        static_cast<size_t>(bytes));
        }
    });
    return result;
} catch (LibraryError& error) {
    error.explain(kCannotReadSound);
    throw;
}

Bytes wave(const Bytes& pcm) {
    const auto n = static_cast<uint32_t>(pcm.size());
    Bytes out;
    out.reserve(44 + pcm.size());
    putText(out, "RIFF");
    put32(out, n + 36);
    putText(out, "WAVEfmt ");
    put32(out, 16);
    put16(out, 1);
    put16(out, 2);
    put32(out, 48000);
    put32(out, 192000);
    put16(out, 4);
    put16(out, 16);
    putText(out, "data");
    put32(out, n);
    out.insert(out.end(), pcm.begin(), pcm.end());
    return out;
}

}  // namespace lumo
