#include "render/cursor.h"

#include <algorithm>
#include <optional>

extern "C" {
#include <libavutil/cpu.h>
}

#include "media/pixels.h"
#include "media/video.h"

namespace lumo {

namespace {

constexpr AVRational kFrameClock{1, static_cast<int>(kFramesPerSecond)};

}  // namespace

struct Cursor::State {
    explicit State(const Source& s) : source(s) {}

    // Frames of the range [start, end) on the frame clock, in presentation order; nullptr after.
    media::FramePtr fetch() {
        if (ended) return nullptr;
        AVRational tb = reader->timeBase();
        auto inRange = [&](int64_t pts) {
            return av_compare_ts(pts, tb, start, kFrameClock) >= 0 &&
                   av_compare_ts(pts, tb, end, kFrameClock) < 0;
        };
        for (;;) {
            media::FramePtr frame = reader->next(inRange);
            if (!frame) break;
            int64_t pts = media::VideoReader::framePts(frame.get());
            if (av_compare_ts(pts, tb, start, kFrameClock) < 0) continue;
            if (av_compare_ts(pts, tb, end, kFrameClock) >= 0) break;
            return frame;
        }
        ended = true;
        return nullptr;
    }

    Source source;
    std::unique_ptr<media::VideoReader> reader;
    int64_t start = 0;
    int64_t end = 0;
    bool ended = false;
    media::FramePtr next;               // one frame of look-ahead
    std::optional<int64_t> currentPts;  // the frame handed out last, in stream units
    media::Image current;               // its upright picture
    media::Image stored;                // its picture as decoded, while it is being turned
};

Cursor::Cursor(const Source& source, const Shot& shot, std::stop_token stop) try
    : state_(std::make_unique<State>(source)) {
    if (source.info().still) return;
    State& s = *state_;
    s.reader = std::make_unique<media::VideoReader>(source.path());
    s.reader->watch(std::move(stop));
    // The encoder's threads keep the cores busy while a movie is made: one decoder thread per
    // core and one more decode as fast as more would, and contend less (measured on two cores: a
    // 45 s render 91.4 s with five, 89.4 s with three, 92.2 s with two).
    check(s.reader->start(av_cpu_count() + 1) >= 0, "视频解码失败");
    s.start = shot.start;
    s.end = shot.start + std::max<int64_t>(shot.frames, 0);
    double first = static_cast<double>(shot.start) / kFramesPerSecond;
    s.reader->seek(s.reader->toStream(first));
    s.next = s.fetch();
} catch (LibraryError& error) {
    error.explain(kCannotReadPictures);
}

Cursor::~Cursor() = default;
Cursor::Cursor(Cursor&&) noexcept = default;
Cursor& Cursor::operator=(Cursor&&) noexcept = default;

const media::Image& Cursor::at(int64_t frame) try {
    State& s = *state_;
    if (s.source.info().still) {
        // Decoded once for the shot, let go with the cursor.
        if (s.current.empty()) {
            std::optional<media::Image> photo = s.source.photo();
            check(photo && !photo->empty(), "源片缺帧");
            s.current = std::move(*photo);
        }
        return s.current;
    }
    AVRational tb = s.reader->timeBase();
    media::FramePtr latest;
    while (s.next) {
        int64_t pts = media::VideoReader::framePts(s.next.get());
        if ((s.currentPts || latest) && av_compare_ts(pts, tb, frame, kFrameClock) > 0) break;
        latest = std::move(s.next);
        s.currentPts = pts;
        s.next = s.fetch();
    }
    if (latest) {
        int rotation = s.source.rotation();
        bool mirror = s.source.mirrored();
        if (rotation == 0 && !mirror) {
            s.current = s.reader->picture(std::move(latest));
        } else {
            s.stored = s.reader->picture(std::move(latest));
            media::orientInto(s.stored, rotation, mirror, s.current);
            s.stored = media::Image();
        }
    }
    check(s.currentPts.has_value() && !s.current.empty(), "源片缺帧");
    return s.current;
} catch (LibraryError& error) {
    error.explain(kCannotReadPictures);
    throw;
}

}  // namespace lumo
