// Sampling pictures: Source::sample, Sampler, Source::matte and still.
//
// A video picture is found by decoding forward from the key frame before the time to the frame
// nearest the time. Frames within a little more than half a frame period of the time are always
// decoded; frames further away that no other frame refers to are skipped. When no frame lies that
// close (a gap in the stream), the time is decoded again with every frame within the tolerance. A
// Sampler keeps its reader between calls and walks on when the next time lies in reach, seeking
// only when a key frame lies between.

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "media/jpeg.h"
#include "media/pixels.h"
#include "media/video.h"
#include "source/source.h"
#include "source/state.h"

namespace lumo {

namespace {

constexpr double kToleranceSeconds = 0.2;
constexpr int64_t kMaxSampleSide = 2048;
// The demuxer seeks to the key frame whose presentation time is at or before the time asked for;
// its index knows decode times, which run ahead by up to the reordering delay. Walking is chosen
// unless a key frame at least this much earlier than needed lies ahead of the decoder.
constexpr double kKeyDelaySeconds = 0.25;
// A key frame at most this far after a time makes the reader drain once the time is reached.
constexpr double kDrainBeforeKeySeconds = 1.0;
// Without an index, a jump longer than this seeks instead of walking.
constexpr double kWalkSeconds = 2.0;

Bytes jpegOf(const media::Image& picture) {
    try {
        Bytes bytes = media::encodeJpeg(picture);
        check(!bytes.empty(), "帧压缩失败");
        return bytes;
    } catch (const LibraryError&) {
        throw Failure("帧压缩失败");
    }
}

void checkSize(int64_t width, int64_t height) {
    check(width >= 1 && width <= kMaxSampleSide && height >= 1 && height <= kMaxSampleSide,
          "无效采样范围");
}

}  // namespace

struct Sampler::State {
    explicit State(const Source& s) : source(s) {}

    Source source;
    std::unique_ptr<media::VideoReader> reader;
    media::FramePtr last;   // the latest decoded frame at or before the previous time
    media::FramePtr ahead;  // the frame after it, once fetched
    bool ended = false;
    bool positioned = false;
    double previous = -std::numeric_limits<double>::infinity();

    // Every frame within this distance of a time is decoded: first just the neighbourhood where
    // the nearest frame of a steady stream lies, then (for a gap) all of the tolerance.
    double window(bool wide) const {
        double fps = source.info().fps > 0 ? source.info().fps : 30;
        return wide ? kToleranceSeconds + 1.0 / fps : 0.6 / fps;
    }

    double secondsOf(const media::FramePtr& frame) const {
        return reader->toSeconds(media::VideoReader::framePts(frame.get()));
    }

    void open() {
        reader = std::make_unique<media::VideoReader>(source.path());
        int code = reader->start();
        if (code < 0) {
            reader.reset();
            throw LibraryError(media::avErrorText(code));
        }
        positioned = false;
    }

    bool mustSeek(double seconds, double w) const {
        if (!positioned || seconds < previous || reader->drained()) return true;
        if (auto skipped = reader->lastSkippablePts();
            skipped && reader->toSeconds(*skipped) >= seconds - w) {
            return true;  // a frame near this time may have been skipped on the way
        }
        auto key = reader->keyframeBefore(reader->toStream(seconds - w - kKeyDelaySeconds));
        auto sent = reader->lastSentDts();
        if (key && sent) return *key > *sent;  // a key frame lies between: seeking is shorter
        return seconds - previous > kWalkSeconds;
    }

    // The decoded frame nearest `seconds` (a new reference to it).
    media::FramePtr nearest(double seconds) {
        if (!reader) open();
        const media::FramePtr* best = find(seconds, window(false), false);
        if (!best || std::fabs(secondsOf(*best) - seconds) > window(false)) {
            best = find(seconds, window(true), true);
        }
        if (!best || std::fabs(secondsOf(*best) - seconds) > kToleranceSeconds + 1e-9) {
            throw LibraryError(media::avErrorText(AVERROR_EOF));
        }
        media::FramePtr copy(av_frame_clone(best->get()));
        if (!copy) throw std::bad_alloc();
        return copy;
    }

    // Decodes on (or from a seek) until the frames around `seconds` are known, every frame
    // within `w` of it decoded; returns the nearer of the two, or nullptr.
    const media::FramePtr* find(double seconds, double w, bool fresh) {
        if (fresh || mustSeek(seconds, w)) {
            reader->seek(reader->toStream(seconds - w));
            last.reset();
            ahead.reset();
            ended = false;
            positioned = true;
        }
        previous = seconds;
        auto wanted = [&](int64_t pts) {
            double at = reader->toSeconds(pts);
            return at >= seconds - w && at <= seconds + w;
        };
        // With a key frame soon after this time, the next time most likely lies beyond it and
        // will be reached by a seek: the frames in flight are then drained rather than followed
        // by more decoding.
        std::optional<int64_t> drainAfter;
        auto key = reader->keyframeAfter(reader->toStream(seconds));
        if (key && reader->toSeconds(*key) <= seconds + kDrainBeforeKeySeconds) {
            drainAfter = reader->toStream(seconds + w);
        }
        for (;;) {
            if (!ahead && !ended) {
                ahead = reader->next(wanted, drainAfter);
                if (!ahead) ended = true;
            }
            if (ahead && secondsOf(ahead) <= seconds) {
                last = std::move(ahead);
                continue;
            }
            break;
        }
        if (last && ahead)
            return seconds - secondsOf(last) <= secondsOf(ahead) - seconds ? &last : &ahead;
        if (last) return &last;
        if (ahead) return &ahead;
        return nullptr;
    }
};

Sampler::Sampler(const Source& source) : state_(std::make_unique<State>(source)) {}
Sampler::~Sampler() = default;
Sampler::Sampler(Sampler&&) noexcept = default;
Sampler& Sampler::operator=(Sampler&&) noexcept = default;

Sample Sampler::sample(double seconds, int64_t width, int64_t height) {
    const Source& source = state_->source;
    if (const media::Image* photo = source.photo()) {
        checkSize(width, height);
        check(!photo->empty(), "无效采样范围");
        media::Image scaled =
            media::scale(*photo, static_cast<int>(width), static_cast<int>(height));
        return Sample{jpegOf(scaled), 0};
    }
    check(seconds >= 0 && seconds < source.info().seconds, "时间超出视频");
    checkSize(width, height);
    media::FramePtr frame = state_->nearest(seconds);
    double at = state_->secondsOf(frame);
    media::Image picture = state_->reader->picture(std::move(frame));
    check(!picture.empty(), "无效采样范围");
    bool quarter = source.rotation() == 90 || source.rotation() == 270;
    int w = static_cast<int>(quarter ? height : width);
    int h = static_cast<int>(quarter ? width : height);
    media::Image upright =
        media::orient(media::scale(picture, w, h), source.rotation(), source.mirrored());
    return Sample{jpegOf(upright), at};
}

Sample Source::sample(double seconds, int64_t width, int64_t height) const {
    Sampler sampler(*this);
    return sampler.sample(seconds, width, height);
}

double Source::matte(const Shot& shot, Size canvas) const {
    const Info& facts = info();
    if (facts.still || !(canvas.height > canvas.width) || !(facts.height < facts.width)) return 0;
    constexpr int kWidth = 96, kHeight = 180, kMaxBand = 36;
    Sampler sampler(*this);
    std::vector<int> bands;
    for (double k : {0.15, 0.5, 0.85}) {
        double seconds =
            (static_cast<double>(shot.start) + k * static_cast<double>(shot.frames)) / 30.0;
        Sample sample = sampler.sample(seconds, kWidth, kHeight);
        media::Image rgba;
        try {
            rgba = media::decodeJpeg(sample.jpeg);
        } catch (const LibraryError&) {
            return 0;
        }
        if (rgba.width() != kWidth || rgba.height() != kHeight) return 0;
        auto dark = [&](int y) {
            const uint8_t* row = rgba.row(y);
            int count = 0;
            for (int x = 0; x < kWidth; ++x) {
                if (row[4 * x] <= 21 && row[4 * x + 1] <= 21 && row[4 * x + 2] <= 21) ++count;
            }
            return count >= 94;
        };
        int top = 0;
        while (top < kMaxBand && dark(top)) ++top;
        int bottom = 0;
        while (bottom < kMaxBand && dark(kHeight - 1 - bottom)) ++bottom;
        if (bottom == 0) return 0;
        if (top < 4 || bottom < 4) return 0;
        if (std::abs(top - bottom) > 3) return 0;
        int m = std::max(top, bottom);
        if (m > 35) return 0;
        bands.push_back(m);
    }
    auto [low, high] = std::minmax_element(bands.begin(), bands.end());
    if (*high - *low > 3) return 0;
    return std::ceil(static_cast<double>(facts.height) * (*high + 1) / 180.0);
}

media::Image still(const std::string& path, double at, int64_t side) {
    Source source(path);
    const Info& facts = source.info();
    int64_t longer = std::max(facts.width, facts.height);
    // Any side beyond the sampling limit is refused by sample all the same; the clamp only keeps
    // the products below from overflowing.
    side = std::clamp<int64_t>(side, 0, 4 * kMaxSampleSide);
    // The thumbnail's sides, truncated; the longer side is exactly `side`.
    int64_t width = longer > 0 ? std::max<int64_t>(1, facts.width * side / longer) : 1;
    int64_t height = longer > 0 ? std::max<int64_t>(1, facts.height * side / longer) : 1;
    double seconds = std::min(std::max(facts.seconds - 0.04, 0.0), at);
    Sample sample = source.sample(seconds, width, height);
    try {
        media::Image image = media::decodeJpeg(sample.jpeg);
        check(!image.empty(), "无法生成缩略图");
        return image;
    } catch (const LibraryError&) {
        throw Failure("无法生成缩略图");
    }
}

}  // namespace lumo
