// Sampling pictures: Source::sample, Sampler, Source::matte and still.
//
// Any frame within the tolerance of the time will do, so the one returned is the one cheapest to
// reach: a key frame within the tolerance when there is one (the one nearest the time), decoded
// by itself; otherwise the earliest frame within the tolerance, so that decoding forward from the
// key frame before it stops as soon as possible. Which frames lie within the tolerance, and which
// of them are key frames, is learnt by reading the packets around the time before decoding, so
// the choice depends only on the file, never on how the reader got there: a Sampler, which keeps
// its reader between calls and walks on when the next frame lies in reach (seeking only when a
// key frame lies between), returns the same frames as a fresh Source::sample.
//
// On the way to a frame, frames that no other frame refers to are skipped. Should the chosen
// frame not come out of the decoder (a damaged or unusual stream), the time is decoded again
// from the key frame before the tolerance with every frame in it, and the earliest one decoded
// is taken.

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "media/demux.h"
#include "media/jpeg.h"
#include "media/pixels.h"
#include "media/video.h"
#include "source/frames.h"
#include "source/sentences.h"
#include "source/source.h"
#include "source/state.h"

namespace lumo {

namespace {

// Two key frames whose distances from the time differ by no more than this are equally near.
constexpr double kEdgeSeconds = 1e-9;
constexpr int64_t kMaxSampleSide = 2048;
// The demuxer's index knows decode times, which run ahead of presentation times by up to the
// reordering delay. Walking is chosen unless a key frame at least this much earlier than the
// frame needed lies ahead of the decoder.
constexpr double kKeyDelaySeconds = 0.25;
// A key frame at most this far after the frame needed makes the reader drain once it is reached.
constexpr double kDrainBeforeKeySeconds = 1.0;
// Without an index, a jump longer than this seeks instead of walking.
constexpr double kWalkSeconds = 2.0;

Bytes jpegOf(const media::Image& picture) {
    try {
        Bytes bytes = media::encodeJpeg(picture);
        check(!bytes.empty(), sentences::kCannotCompressFrame);
        return bytes;
    } catch (const LibraryError&) {
        throw Failure(sentences::kCannotCompressFrame);
    }
}

void checkSize(int64_t width, int64_t height) {
    check(width >= 1 && width <= kMaxSampleSide && height >= 1 && height <= kMaxSampleSide,
          sentences::kBadSampleRange);
}

// The frames within the tolerance of `at`: |time − at| ≤ 0.2 s, worked out in seconds the way
// callers check it. `low` and `high` bound it for seeking and reading ahead.
struct Window {
    double at, low, high;

    explicit Window(double seconds)
        : at(seconds),
          low(seconds - kSampleToleranceSeconds - kEdgeSeconds),
          high(seconds + kSampleToleranceSeconds + kEdgeSeconds) {}

    bool holds(int64_t pts, AVRational base) const {
        return pts != media::kNoTime &&
               std::fabs(media::secondsOf(pts, base) - at) <= kSampleToleranceSeconds;
    }
    bool holds(int64_t pts, const media::VideoReader& reader) const {
        return holds(pts, reader.timeBase());
    }
};

struct Choice {
    int64_t pts = 0;
    bool key = false;
};

// The frame to return for the window, from the packets the reader has read around it: the key
// frame nearest the time (the earlier of two equally near), otherwise the earliest frame. A slow
// clip (a time lapse at 1 fps, say) may have no frame within the tolerance at all; then the
// frame on display at the time is returned — the last one that starts at or before it — instead
// of refusing a moment the clip plainly shows.
std::optional<Choice> pick(const std::vector<media::VideoReader::PacketFacts>& packets,
                           AVRational base, const Window& window) {
    auto seconds = [base](int64_t pts) { return media::secondsOf(pts, base); };
    std::optional<Choice> key, earliest, shown;
    for (const media::VideoReader::PacketFacts& p : packets) {
        if (p.discard || p.pts == media::kNoTime) continue;
        if (seconds(p.pts) <= window.at && (!shown || p.pts > shown->pts)) {
            shown = Choice{p.pts, p.key};
        }
        if (!window.holds(p.pts, base)) continue;
        if (!earliest || p.pts < earliest->pts) earliest = Choice{p.pts, false};
        if (!p.key) continue;
        double distance = std::fabs(seconds(p.pts) - window.at);
        if (!key) {
            key = Choice{p.pts, true};
            continue;
        }
        double best = std::fabs(seconds(key->pts) - window.at);
        // Equally near within rounding: the earlier one.
        bool nearer = distance < best - kEdgeSeconds;
        bool tie = std::fabs(distance - best) <= kEdgeSeconds;
        if (nearer || (tie && p.pts < key->pts)) key = Choice{p.pts, true};
    }
    if (key) return key;
    return earliest ? earliest : shown;
}

// The luma plane (`bytes` 1, or 2 for little-endian values whose top 8 bits lie `shift` bits up)
// shrunk by the whole `factor` into `out`, 8 bits. The column sums of a band of
// rows are most of the work. (Compiled with the full vectoriser.)
__attribute__((optimize("O3"))) void shrinkLuma(const uint8_t* plane, int stride, int bytes,
                                                int shift, int factor, media::Image& out) {
    const int width = out.width();
    const size_t used = static_cast<size_t>(width) * static_cast<size_t>(factor);
    const uint32_t area = static_cast<uint32_t>(factor) * static_cast<uint32_t>(factor);
    // A band's column sums fit 16 bits: factor ≤ 257 rows of 8-bit values.
    const bool narrow = factor <= 257;
    std::vector<uint16_t> narrowSums(narrow ? used : 0);
    std::vector<uint32_t> wideSums(narrow ? 0 : used);
    for (int y = 0; y < out.height(); ++y) {
        std::fill(narrowSums.begin(), narrowSums.end(), uint16_t{0});
        std::fill(wideSums.begin(), wideSums.end(), 0u);
        for (int k = 0; k < factor; ++k) {
            const uint8_t* row = plane + static_cast<ptrdiff_t>(y * factor + k) * stride;
            const auto* wide = reinterpret_cast<const uint16_t*>(row);
            if (narrow) {
                uint16_t* __restrict sum = narrowSums.data();
                if (bytes == 1) {
                    for (size_t i = 0; i < used; ++i)
                        sum[i] = static_cast<uint16_t>(sum[i] + row[i]);
                } else {
                    for (size_t i = 0; i < used; ++i) {
                        sum[i] = static_cast<uint16_t>(sum[i] + (wide[i] >> shift));
                    }
                }
            } else {
                uint32_t* __restrict sum = wideSums.data();
                for (size_t i = 0; i < used; ++i) sum[i] += bytes == 1 ? row[i] : wide[i] >> shift;
            }
        }
        uint8_t* target = out.row(y);
        for (int x = 0; x < width; ++x) {
            uint32_t total = 0;
            const size_t first = static_cast<size_t>(x) * static_cast<size_t>(factor);
            for (int j = 0; j < factor; ++j) {
                total += narrow ? narrowSums[first + j] : wideSums[first + j];
            }
            target[x] = static_cast<uint8_t>(std::min<uint32_t>(255, (total + area / 2) / area));
        }
    }
}

// The glance Sampler::samplePair describes, of `frame` (decoded by `reader` of `source`).
Sampler::Glance glanceOf(const Source& source, media::VideoReader& reader, const AVFrame& frame,
                         int64_t side) {
    const int longer = std::max(frame.width, frame.height);
    const int factor = static_cast<int>(std::max<int64_t>(1, (longer + side - 1) / side));
    media::Image glance(media::PixelFormat::Gray8, std::max(1, frame.width / factor),
                        std::max(1, frame.height / factor));
    const std::optional<media::LumaPlane> luma = media::lumaPlaneOf(frame);
    if (luma && frame.width >= factor && frame.height >= factor) {
        shrinkLuma(frame.data[0], frame.linesize[0], luma->bytes, luma->shift, factor, glance);
    } else {
        // A layout without a plain luma plane (packed or RGB pictures): its working picture's.
        media::FramePtr copy = media::cloneFrame(&frame);
        if (!copy) throw std::bad_alloc();
        const media::Image picture = reader.picture(std::move(copy));
        check(!picture.empty(), sentences::kBadSampleRange);
        glance =
            media::scale(media::Image(media::PixelFormat::Gray8, picture.width(), picture.height(),
                                      {const_cast<uint8_t*>(picture.data(0)), nullptr, nullptr},
                                      {picture.stride(0), 0, 0}, nullptr),
                         glance.width(), glance.height());
    }
    return Sampler::Glance{media::orient(glance, source.rotation(), source.mirrored()),
                           reader.toSeconds(media::VideoReader::framePts(&frame))};
}

}  // namespace

struct Sampler::State {
    State(const Source& s, std::stop_token t, int n) : source(s), stop(std::move(t)), threads(n) {}

    Source source;
    std::stop_token stop;
    int threads = 0;
    std::unique_ptr<media::VideoReader> reader;
    // The reader's packet list covers every packet whose presentation time is at or after this
    // (the time of the last seek); nothing while the reader is not positioned.
    std::optional<int64_t> coveredFrom;
    media::FramePtr ahead;              // decoded but not handed out yet
    std::optional<int64_t> pulledUpTo;  // the latest frame taken from the decoder since the seek
    media::FramePtr last;               // the frame handed out last (its own copy)
    // While a pair is fetched: the frame shown before the one wanted, kept on the way (`passed`
    // once the decoder has handed it out), or the one after it.
    std::optional<int64_t> leader;
    media::FramePtr passed;
    std::optional<int64_t> follower;
    media::FramePtr lastLeader;  // the neighbours of the last pair (their own copies)
    media::FramePtr lastFollower;
    double previous = -std::numeric_limits<double>::infinity();

    double secondsOf(int64_t pts) const { return reader->toSeconds(pts); }
    double secondsOf(const media::FramePtr& frame) const {
        return secondsOf(media::VideoReader::framePts(frame.get()));
    }

    void open() {
        reader = std::make_unique<media::VideoReader>(source.path());
        reader->watch(stop);
        int code = reader->start(threads);
        if (code < 0) {
            reader.reset();
            throw LibraryError(media::avErrorText(code));
        }
        coveredFrom.reset();
    }

    void seekTo(int64_t ts) {
        reader->seek(ts);
        coveredFrom = ts;
        ahead.reset();
        pulledUpTo.reset();
    }

    std::optional<Choice> choose(const Window& window) {
        int64_t low = reader->toStream(window.low);
        if (!coveredFrom || *coveredFrom > low) seekTo(low);
        reader->readAhead(reader->toStream(window.high) + 1);
        return pick(reader->packets(), reader->timeBase(), window);
    }

    const media::VideoReader::PacketFacts* factsOf(int64_t pts) const {
        for (const media::VideoReader::PacketFacts& p : reader->packets()) {
            if (p.pts == pts) return &p;
        }
        return nullptr;
    }

    // Whether decoding on from where the reader stands can still give the frame `pts`, and is
    // not longer than seeking.
    bool walkTo(int64_t pts) const {
        if (!coveredFrom || reader->drained()) return false;
        if (pulledUpTo && *pulledUpTo >= pts) return false;  // passed (or handed out) already
        const media::VideoReader::PacketFacts* facts = factsOf(pts);
        if (facts && facts->sent && facts->skippable) return false;  // may have been skipped
        double seconds = secondsOf(pts);
        auto key = reader->keyframeBefore(reader->toStream(seconds - kKeyDelaySeconds));
        auto sent = reader->lastSentDts();
        if (key && sent) return *key <= *sent;  // no key frame between: walking is shorter
        if (key) return *key <= *coveredFrom;
        return seconds - previous <= kWalkSeconds;
    }

    // Decodes on until the frame `pts` comes out; nullptr when a later frame or the end comes
    // first. Only that frame is sure to be decoded: others are skipped when nothing refers to
    // them.
    media::FramePtr pull(int64_t pts) {
        // The neighbour of the one wanted, when a pair is asked for, is decoded on the way.
        const std::optional<int64_t> also = follower;
        const std::optional<int64_t> before = leader;
        auto wanted = [pts, also, before](int64_t p) {
            return p == pts || (also && p == *also) || (before && p == *before);
        };
        // With a key frame soon after it, the next time most likely lies beyond that key frame
        // and will be reached by a seek: the frames in flight are then drained rather than
        // followed by more decoding (not while its follower is still to come).
        std::optional<int64_t> drainAfter;
        auto key = reader->keyframeAfter(pts + 1);
        if (key && secondsOf(*key) <= secondsOf(pts) + kDrainBeforeKeySeconds &&
            !(also && *also > pts)) {
            drainAfter = pts;
        }
        for (;;) {
            if (!ahead) {
                ahead = reader->next(wanted, drainAfter);
                if (!ahead) return nullptr;
                pulledUpTo = media::VideoReader::framePts(ahead.get());
            }
            int64_t at = media::VideoReader::framePts(ahead.get());
            if (at < pts) {
                if (before && at == *before) {
                    passed = std::move(ahead);
                } else {
                    ahead.reset();
                }
                continue;
            }
            if (at == pts) return std::move(ahead);
            return nullptr;  // kept: a later time may want it
        }
    }

    // The earliest frame decoded in the window, decoding every frame in it from the key frame
    // before it.
    media::FramePtr earliestDecoded(const Window& window) {
        seekTo(reader->toStream(window.low));
        auto wanted = [&](int64_t p) { return window.holds(p, *reader); };
        while (media::FramePtr frame = reader->next(wanted)) {
            int64_t at = media::VideoReader::framePts(frame.get());
            pulledUpTo = at;
            if (window.holds(at, *reader)) return frame;
            if (secondsOf(at) > window.high) break;
        }
        return nullptr;
    }

    media::FramePtr fetch(const Choice& choice, const Window& window) {
        if (last && media::VideoReader::framePts(last.get()) == choice.pts) return clone(last);
        media::FramePtr frame;
        if (choice.key && follower) {
            // Decoded from itself with the frames after it, so that its follower comes out too
            // (walking there would decode every frame on the way).
            seekTo(choice.pts);
            frame = pull(choice.pts);
        } else if (choice.key) {
            const media::VideoReader::PacketFacts* facts = factsOf(choice.pts);
            if (!facts || facts->sent) seekTo(choice.pts);
            frame = reader->decodeAlone(choice.pts);
            ahead.reset();
        } else {
            if (walkTo(choice.pts)) frame = pull(choice.pts);
            if (!frame) {
                seekTo(reader->toStream(window.low));
                frame = pull(choice.pts);
            }
        }
        if (!frame) frame = earliestDecoded(window);
        // The decoder gave no picture for the time although it reported no error (a damaged
        // stream whose frames were dropped): an empty picture, which sampling refuses.
        check(frame != nullptr, sentences::kBadSampleRange);
        last = std::move(frame);
        return clone(last);
    }

    static media::FramePtr clone(const media::FramePtr& frame) {
        media::FramePtr copy = media::cloneFrame(frame.get());
        if (!copy) throw std::bad_alloc();
        return copy;
    }

    // The frame to return for `seconds` (a new reference to it). With `pair`, also the frame
    // shown next to it (see Sampler::samplePair; nothing at the end of the stream).
    media::FramePtr frameFor(double seconds, media::FramePtr* pair = nullptr) {
        if (!reader) open();
        const Window window(seconds);
        std::optional<Choice> choice = choose(window);
        // No frame of the stream shows at the time: there is no picture to sample.
        check(choice.has_value(), sentences::kBadSampleRange);
        leader.reset();
        passed.reset();
        follower.reset();
        // A frame that is not a key frame is reached by decoding from the key frame before it,
        // so the frame shown before it is on the way; a key frame is decoded by itself, unless
        // the frame after it is wanted too.
        if (pair && !choice->key) leader = shownBefore(choice->pts);
        if (pair && !leader) follower = shownAfter(choice->pts);
        media::FramePtr frame = fetch(*choice, window);
        if (pair && leader) {
            if (passed && media::VideoReader::framePts(passed.get()) == *leader) {
                lastLeader = clone(passed);
                *pair = std::move(passed);
            } else if (lastLeader && media::VideoReader::framePts(lastLeader.get()) == *leader) {
                // The same frame asked for again: the decoder has gone past its neighbour.
                *pair = clone(lastLeader);
            } else {
                // The decoder did not hand it out (it was passed over before this walk wanted
                // it): the frame after, then.
                follower = shownAfter(choice->pts);
            }
        }
        if (pair && !*pair && follower) {
            // The same frame asked for again has its follower from the last time: the decoder
            // has gone past it.
            media::FramePtr next;
            if (lastFollower && media::VideoReader::framePts(lastFollower.get()) == *follower) {
                next = clone(lastFollower);
            } else {
                next = pull(*follower);
                // Handed out before by a plain sample, the frame left the reader elsewhere.
                if (!next) {
                    seekTo(reader->toStream(window.low));
                    next = pull(*follower);
                }
            }
            if (next) {
                lastFollower = clone(next);
                *pair = std::move(next);
            }
        }
        leader.reset();
        passed.reset();
        follower.reset();
        previous = seconds;
        return frame;
    }

    // The frame shown right before `pts`, among the packets read since the last seek.
    std::optional<int64_t> shownBefore(int64_t pts) const {
        std::optional<int64_t> found;
        for (const media::VideoReader::PacketFacts& p : reader->packets()) {
            if (p.discard || p.pts == AV_NOPTS_VALUE || p.pts >= pts) continue;
            if (!found || p.pts > *found) found = p.pts;
        }
        return found;
    }

    // The frame shown right after `pts` (the packets are read that far).
    std::optional<int64_t> shownAfter(int64_t pts) {
        reader->readAhead(reader->toStream(secondsOf(pts) + kSampleToleranceSeconds));
        std::optional<int64_t> found;
        for (const media::VideoReader::PacketFacts& p : reader->packets()) {
            if (p.discard || p.pts == AV_NOPTS_VALUE || p.pts <= pts) continue;
            if (!found || p.pts < *found) found = p.pts;
        }
        return found;
    }
};

Sampler::Sampler(const Source& source, std::stop_token stop, int threads)
    : state_(std::make_unique<State>(source, std::move(stop), threads)) {}
Sampler::~Sampler() = default;
Sampler::Sampler(Sampler&&) noexcept = default;
Sampler& Sampler::operator=(Sampler&&) noexcept = default;

Sample Sampler::sample(double seconds, int64_t width, int64_t height) try {
    const Source& source = state_->source;
    checkStop(state_->stop);
    if (source.info().still) {
        checkSize(width, height);
        const std::optional<media::Image> photo = source.photo(width, height);
        check(photo && !photo->empty(), sentences::kBadSampleRange);
        media::Image scaled =
            media::scale(*photo, static_cast<int>(width), static_cast<int>(height));
        return Sample{jpegOf(scaled), 0};
    }
    check(seconds >= 0 && seconds < source.info().seconds, sentences::kTimeOutsideVideo);
    checkSize(width, height);
    media::FramePtr frame = state_->frameFor(seconds);
    return sampleOf(source, *state_->reader, std::move(frame), width, height);
} catch (LibraryError& error) {
    error.explain(kCannotReadPictures);
    throw;
}

Sampler::Pair Sampler::samplePair(double seconds, int64_t width, int64_t height,
                                  int64_t glanceSide) try {
    const Source& source = state_->source;
    if (source.info().still) {
        Pair pair;
        pair.sample = sample(seconds, width, height);
        return pair;
    }
    checkStop(state_->stop);
    check(seconds >= 0 && seconds < source.info().seconds, sentences::kTimeOutsideVideo);
    checkSize(width, height);
    checkSize(glanceSide, glanceSide);
    media::FramePtr next;
    media::FramePtr frame = state_->frameFor(seconds, &next);
    Pair pair;
    if (next) {
        pair.glance = glanceOf(source, *state_->reader, *frame, glanceSide);
        pair.neighbour = glanceOf(source, *state_->reader, *next, glanceSide);
    }
    pair.sample = sampleOf(source, *state_->reader, std::move(frame), width, height);
    return pair;
} catch (LibraryError& error) {
    error.explain(kCannotReadPictures);
    throw;
}

Sample sampleOf(const Source& source, media::VideoReader& reader, media::FramePtr frame,
                int64_t width, int64_t height) try {
    double at = reader.toSeconds(media::VideoReader::framePts(frame.get()));
    media::Image picture = reader.picture(std::move(frame));
    check(!picture.empty(), sentences::kBadSampleRange);
    bool quarter = source.rotation() == 90 || source.rotation() == 270;
    int w = static_cast<int>(quarter ? height : width);
    int h = static_cast<int>(quarter ? width : height);
    media::Image upright =
        media::orient(media::scale(picture, w, h), source.rotation(), source.mirrored());
    return Sample{jpegOf(upright), at};
} catch (LibraryError& error) {
    error.explain(kCannotReadPictures);
    throw;
}

// The packets of the video stream are read the way a Sampler's reader reads them after its seek
// (VideoReader::seek and readAhead), but only their facts are kept.
struct FrameChoice::State {
    explicit State(const Source& source) : scan(source.path()) {}

    int64_t toStream(double seconds) const { return scan.toStream(seconds); }

    void seek(int64_t ts) {
        scan.seek(ts);
        facts.clear();
        ended = false;
        coveredFrom = ts;
    }

    void readAhead(int64_t ts) {
        const int64_t margin = toStream(1.0);
        auto passed = [&](const media::VideoReader::PacketFacts& f) {
            if (f.dts != media::kNoTime) return f.dts > ts;
            return f.pts != media::kNoTime && f.pts > ts + margin;
        };
        if (!facts.empty() && passed(facts.back())) return;
        while (!ended) {
            std::optional<media::VideoReader::PacketFacts> f = scan.next();
            if (!f) {
                ended = true;
                break;
            }
            facts.push_back(*f);
            if (passed(*f)) return;
        }
    }

    media::PacketScan scan;
    std::vector<media::VideoReader::PacketFacts> facts;  // read since the last seek
    bool ended = false;
    std::optional<int64_t> coveredFrom;  // as the Sampler's
};

FrameChoice::FrameChoice(const Source& source) : state_(std::make_unique<State>(source)) {}
FrameChoice::~FrameChoice() = default;
FrameChoice::FrameChoice(FrameChoice&&) noexcept = default;
FrameChoice& FrameChoice::operator=(FrameChoice&&) noexcept = default;

std::optional<int64_t> FrameChoice::pts(double seconds) {
    State& s = *state_;
    const Window window(seconds);
    int64_t low = s.toStream(window.low);
    if (!s.coveredFrom || *s.coveredFrom > low) s.seek(low);
    s.readAhead(s.toStream(window.high) + 1);
    std::optional<Choice> choice = pick(s.facts, s.scan.timeBase(), window);
    if (!choice) return std::nullopt;
    return choice->pts;
}

Sample Source::sample(double seconds, int64_t width, int64_t height, std::stop_token stop) const {
    Sampler sampler(*this, std::move(stop));
    return sampler.sample(seconds, width, height);
}

bool matteLooks(const Source& source, Size canvas) {
    const Info& facts = source.info();
    return !facts.still && canvas.height > canvas.width && facts.height < facts.width;
}

double matteMoment(const Shot& shot, int k) {
    constexpr double kMoments[] = {0.15, 0.5, 0.85};
    return (static_cast<double>(shot.start) + kMoments[k] * static_cast<double>(shot.frames)) /
           kFramesPerSecond;
}

double matteOf(const Source& source, const Shot& shot, Size canvas,
               const std::function<Sample(double seconds)>& sampleAt) {
    if (!matteLooks(source, canvas)) return 0;
    constexpr int kWidth = static_cast<int>(kMatteWidth), kHeight = static_cast<int>(kMatteHeight);
    constexpr int kMaxBand = 36;
    std::vector<int> bands;
    for (int k = 0; k < 3; ++k) {
        Sample sample = sampleAt(matteMoment(shot, k));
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
    return std::ceil(static_cast<double>(source.info().height) * (*high + 1) / 180.0);
}

double Source::matte(const Shot& shot, Size canvas, std::stop_token stop) const {
    if (!matteLooks(*this, canvas)) return 0;
    Sampler sampler(*this, std::move(stop));
    return matteOf(*this, shot, canvas, [&sampler](double seconds) {
        return sampler.sample(seconds, kMatteWidth, kMatteHeight);
    });
}

namespace {

// The size of a thumbnail of `facts` whose longer side is `side`, and the time it is taken at.
struct StillFrame {
    int64_t width;
    int64_t height;
};

StillFrame stillFrame(const Info& facts, int64_t side) {
    const int64_t longer = std::max(facts.width, facts.height);
    // Any side beyond the sampling limit is refused by sample all the same; the clamp only keeps
    // the products below from overflowing.
    side = std::clamp<int64_t>(side, 0, 4 * kMaxSampleSide);
    // The thumbnail's sides, truncated; the longer side is exactly `side`.
    return {longer > 0 ? std::max<int64_t>(1, facts.width * side / longer) : 1,
            longer > 0 ? std::max<int64_t>(1, facts.height * side / longer) : 1};
}

double stillTime(const Info& facts, double at) {
    return std::min(std::max(facts.seconds - 0.04, 0.0), at);
}

// The thumbnails' walks: one per core (the encoder that had them is done), each decoder with
// two frame threads, so that a core stays busy while its walk's other thread waits (measured on
// two loaded cores, 14 stills of a 45 s 1080p movie: 6.9 s with one thread each, 5.9 s with two,
// 8.5 s for one walk alone).
constexpr int kStillDecoderThreads = 2;
int stillWorkers() {
    return media::cpuCount();
}

media::Image stillPicture(const Sample& sample) {
    try {
        media::Image image = media::decodeJpeg(sample.jpeg);
        check(!image.empty(), sentences::kCannotMakeThumbnail);
        return image;
    } catch (const LibraryError&) {
        throw Failure(sentences::kCannotMakeThumbnail);
    }
}

}  // namespace

media::Image still(const std::string& path, double at, int64_t side, std::stop_token stop) {
    Source source(path);
    const Info& facts = source.info();
    const StillFrame frame = stillFrame(facts, side);
    return stillPicture(
        source.sample(stillTime(facts, at), frame.width, frame.height, std::move(stop)));
}

std::vector<media::Image> stills(const std::string& path, const std::vector<double>& times,
                                 int64_t side, std::stop_token stop) {
    Source source(path);
    const Info& facts = source.info();
    const StillFrame frame = stillFrame(facts, side);
    std::vector<double> at;
    at.reserve(times.size());
    for (double time : times) at.push_back(stillTime(facts, time));
    std::vector<media::Image> pictures;
    pictures.reserve(times.size());
    if (times.empty()) return pictures;
    // One walk per key frame between two times, one worker per core, each decoder on few
    // threads of its own (the workers keep the cores busy).
    WalkShape shape;
    shape.leastPerStretch = 1;
    shape.mostStretches = at.size();
    shape.workers = static_cast<size_t>(std::max(1, stillWorkers()));
    shape.decoderThreads = kStillDecoderThreads;
    SampleWalk walk(source, std::move(at), frame.width, frame.height, stop, shape);
    for (size_t i = 0; i < times.size(); ++i) {
        checkStop(stop);
        pictures.push_back(stillPicture(walk.next()));
    }
    return pictures;
}

}  // namespace lumo
