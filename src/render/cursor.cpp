#include "render/cursor.h"

#include <algorithm>
#include <deque>
#include <functional>
#include <optional>
#include <set>
#include <vector>

#include "media/ffmpeg.h"
#include "media/pixels.h"
#include "media/video.h"
#include "render/sentences.h"
#include "source/frames.h"

namespace lumo {

namespace {

constexpr AVRational kFrameClock{1, static_cast<int>(kFramesPerSecond)};
// The demuxer's index knows decode times, which run ahead of presentation times by up to the
// reordering delay: a key frame counts as lying between the reader and a frame only when it is
// at least this much earlier than that frame.
constexpr double kKeyDelaySeconds = 0.25;
// The shot's frames held for the cursor on the way to its letterbox pictures: at most this many,
// and this many bytes (1080p: about 3 MB a frame, so 13), which keeps the render's peak under
// 350 MB. A picture further into the shot is reached without holding, and the shot then starts
// afresh from its key frame. Frames the walk converts on the way, only the part the framing
// keeps (a 4K HDR picture cut for a portrait canvas: about 4 MB instead of the decoder's 25),
// have room of their own: a 4K shot of a few seconds then reaches its letterbox pictures
// without decoding its lead-in twice.
constexpr size_t kMostHeldFrames = 32;
constexpr int64_t kMostHeldBytes = int64_t{40} << 20;
constexpr int64_t kMostHeldPartBytes = int64_t{96} << 20;

// What a decoded 4:2:0 frame holds (two bytes a sample beyond 8 bits).
int64_t bytesOf(const AVFrame* frame) {
    const int64_t sample = media::bitDepthOf(*frame) > 8 ? 2 : 1;
    return int64_t{frame->width} * frame->height * 3 / 2 * sample;
}

// Readers kept while the plan returns to their sources: at most this many, and about this much
// memory in decoders (a 1080p decoder with its frame threads holds about 25 MB), so that the
// render's peak stays flat however the plan moves between sources.
constexpr size_t kMostLanes = 4;
constexpr int64_t kMostLaneBytes = int64_t{100} << 20;
// A seek costs about this many frames' decoding besides its lead-in (the decoder emptied and its
// threads filled again).
constexpr int64_t kSeekFrames = 8;

bool same(const std::optional<media::VideoReader::Region>& a,
          const std::optional<media::VideoReader::Region>& b) {
    if (!a || !b) return !a && !b;
    return a->left == b->left && a->top == b->top && a->width == b->width && a->height == b->height;
}

// A frame a lane decoded that nobody has taken yet: as decoded, or (the letterbox walk's) already
// converted to the part of the upright picture its shot keeps, not yet turned.
struct Held {
    int64_t pts = 0;
    media::FramePtr frame;  // empty once converted
    std::optional<media::Image> picture;
    bool cropped = false;  // `picture` is `part` only
    int uprightWidth = 0, uprightHeight = 0;
    std::optional<media::VideoReader::Region> part;  // what `picture` was converted for

    int64_t bytes() const {
        return frame ? bytesOf(frame.get()) : int64_t{picture->width()} * picture->height() * 3 / 2;
    }
};

// The one forward reader of a video source, with the frames it decoded that nobody has taken
// yet. Every frame later than `gone` that was not skipped is still to come: in `held`, in the
// decoder, or in packets not yet sent.
struct Lane {
    // `others`: how many other readers are alive beside this one.
    Lane(const Source& s, const std::stop_token& stop, size_t others) : source(s) {
        reader = std::make_unique<media::VideoReader>(source.path());
        reader->watch(stop);
        // The encoder's threads keep the cores busy while a movie is made: one decoder thread per
        // core and one more decode as fast as more would, and contend less (measured on two
        // cores: a 45 s render 91.4 s with five, 89.4 s with three, 92.2 s with two). Readers
        // alive beside others take fewer: only one decodes at a time, and each frame thread
        // holds pictures of its own.
        threads = others == 0 ? media::cpuCount() + 1 : std::max(2, (media::cpuCount() + 1) / 2);
        check(reader->start(threads) >= 0, sentences::kCannotDecodeVideo);
    }

    // About what the reader holds while it waits: its decoder's pictures (one per frame thread
    // and the references) and the frames decoded ahead.
    int64_t bytes() const {
        const int64_t frame = int64_t{source.info().width} * source.info().height * 3 / 2;
        return frame * (threads + 6 + static_cast<int64_t>(held.size()));
    }

    ~Lane() {
        if (tally && reader) *tally += reader->sentPackets();
    }

    int threads = 1;
    // Where the packets this reader decoded are added up when it goes (the ShotReader's count).
    std::shared_ptr<int64_t> tally;

    Source source;
    std::unique_ptr<media::VideoReader> reader;
    std::deque<Held> held;        // decoded, not taken yet, in presentation order
    std::optional<int64_t> gone;  // the latest frame taken or dropped since the seek
    bool positioned = false;
    // Which packets are decoded even when no frame of theirs is handed out (the current shot's
    // range and letterbox pictures, the source's next shot); others may be skipped.
    std::function<bool(int64_t pts)> wanted;
    std::optional<Sampler> sampler;  // the letterbox pictures' own walk, when one is needed

    void seek(double seconds) {
        reader->seek(reader->toStream(seconds));
        held.clear();
        partsHelp = true;
        gone.reset();
        positioned = true;
        pastKey = false;
    }

    // Whether decoding on can still give every frame from `pts` on, and is not longer than
    // seeking (no key frame lies between the reader and `pts`, or `pastKey`: the reader was kept
    // because decoding on costs less than the seek).
    bool reaches(int64_t pts) const {
        if (!positioned || reader->drained()) return false;
        if (gone && *gone >= pts) return false;
        if (auto skipped = reader->lastSkippablePts(); skipped && *skipped >= pts) return false;
        const auto sent = reader->lastSentDts();
        if (!sent) return false;
        if (pastKey) return true;
        const auto key =
            reader->keyframeBefore(reader->toStream(reader->toSeconds(pts) - kKeyDelaySeconds));
        return key && *key <= *sent;
    }
    bool pastKey = false;

    // The next frame in presentation order (held ones first), still held; nullptr after the
    // last.
    const Held* peek() {
        if (held.empty()) {
            media::FramePtr frame = reader->next(wanted);
            if (!frame) return nullptr;
            hold(std::move(frame));
        }
        return &held.front();
    }
    Held take() {
        Held frame = std::move(held.front());
        held.pop_front();
        gone = frame.pts;
        return frame;
    }
    void hold(media::FramePtr frame) {
        Held entry;
        entry.pts = media::VideoReader::framePts(frame.get());
        entry.frame = std::move(frame);
        held.push_back(std::move(entry));
    }

    // The held entry at `pts`, or nullptr.
    const Held* heldAt(int64_t pts) const {
        for (const Held& frame : held) {
            if (frame.pts == pts) return &frame;
        }
        return nullptr;
    }
    // Whether one more decoded frame may be held as decoded (fewer than kMostHeldFrames, in less
    // than kMostHeldBytes), or converted to its part (in less than kMostHeldPartBytes of parts,
    // while `partOf` names one and conversions give parts).
    bool roomToHold() const {
        int64_t bytes = 0;
        for (const Held& frame : held) bytes += frame.cropped ? 0 : frame.bytes();
        return held.size() < kMostHeldFrames && bytes < kMostHeldBytes;
    }
    bool roomToHoldParts() const {
        int64_t bytes = 0;
        for (const Held& frame : held) bytes += frame.cropped ? frame.bytes() : 0;
        return partOf && partsHelp && held.size() < kMostHeldFrames && bytes < kMostHeldPartBytes;
    }
    bool partsHelp = true;  // the last conversion to a part gave one (not the whole picture)
    // A frame decoded at `at` on the way to other frames: held for a cursor (converted, when
    // `convert`, to the part `partOf` names for the frame's upright size), or let go (as if
    // taken).
    void pass(media::FramePtr frame, int64_t at, bool keep, bool convert = false) {
        if (!keep) {
            gone = at;
            return;
        }
        hold(std::move(frame));
        if (convert && partOf) {
            Held& entry = held.back();
            const int rotation = source.rotation();
            const bool mirror = source.mirrored();
            const bool quarter = rotation % 180 != 0;
            entry.uprightWidth = quarter ? entry.frame->height : entry.frame->width;
            entry.uprightHeight = quarter ? entry.frame->width : entry.frame->height;
            entry.part = partOf(entry.uprightWidth, entry.uprightHeight);
            if (!entry.part) return;
            const std::optional<media::VideoReader::Region> stored = storedRegion(
                *entry.part, rotation, mirror, entry.frame->width, entry.frame->height);
            if (!stored) return;
            bool cropped = false;
            entry.picture = reader->picture(std::move(entry.frame), *stored, cropped);
            entry.frame.reset();
            entry.cropped = cropped;
            partsHelp = cropped;
        }
    }
    // While the letterbox walk holds a shot's frames: the part its frames are converted to (for
    // the framing a trim of 0 gives), from the shot's second frame on. None: held as decoded.
    std::function<std::optional<media::VideoReader::Region>(int width, int height)> partOf;
    // Lets go of every held frame (as if taken) and decodes from now on only what `decoded` asks.
    void letGoOfHeld(std::function<bool(int64_t pts)> decoded) {
        for (const Held& frame : held) gone = frame.pts;
        held.clear();
        wanted = std::move(decoded);
    }
    // A letterbox picture from a Sampler of the lane's own (started when first needed).
    Sample sampleApart(double seconds, const std::stop_token& stop) {
        if (!sampler) sampler.emplace(source, stop);
        return sampler->sample(seconds, kMatteWidth, kMatteHeight);
    }
};

// The walk that takes a shot's letterbox pictures from its lane (ShotReader::prepare): the frames
// decoded on the way are held for the shot's cursor (those before the shot let go) while there is
// room; once there is none, every held frame is let go and the walk goes on as a Sampler's would
// (the reference frames and the pictures only, nothing held), and the cursor then starts the shot
// afresh with a seek (`dropped`).
struct MatteWalk {
    Lane& lane;
    std::shared_ptr<const std::set<int64_t>> pictures;  // the pictures' frames (pts)
    std::function<bool(int64_t pts)> beforeShot;
    bool dropped = false;

    // A copy of frame `pts`, or nullptr when the walk passed it without decoding it, or took it
    // already.
    media::FramePtr frame(int64_t pts) {
        if (const Held* kept = lane.heldAt(pts)) {
            return kept->frame ? media::cloneFrame(kept->frame.get()) : nullptr;
        }
        if (lane.gone && *lane.gone >= pts) return nullptr;
        for (;;) {
            if (!dropped && !lane.roomToHold() && !lane.roomToHoldParts()) {
                dropped = true;
                lane.letGoOfHeld(
                    [pictures = pictures](int64_t p) { return pictures->count(p) > 0; });
            }
            media::FramePtr frame = lane.reader->next(lane.wanted);
            if (!frame) return nullptr;
            const int64_t at = media::VideoReader::framePts(frame.get());
            if (at > pts) {
                lane.pass(std::move(frame), at, !dropped);
                return nullptr;  // passed without it: it was not decoded
            }
            media::FramePtr copy;
            if (at == pts) copy = media::cloneFrame(frame.get());
            // Not needed by the cursor (or not held any more): let go. Once the frames as decoded
            // fill their room, the shot's frames after its first are converted as they are held.
            const bool keep = !(dropped || (beforeShot(at) && at != pts));
            const bool inShot = !beforeShot(at);
            bool first = inShot;
            for (const Held& held : lane.held) first = first && beforeShot(held.pts);
            lane.pass(std::move(frame), at, keep, inShot && !first && !lane.roomToHold());
            if (copy) return copy;
        }
    }
};

}  // namespace

std::optional<media::VideoReader::Region> storedRegion(const media::VideoReader::Region& upright,
                                                       int rotationCw, bool mirror, int width,
                                                       int height) {
    rotationCw = ((rotationCw % 360) + 360) % 360;
    const bool quarter = rotationCw == 90 || rotationCw == 270;
    const int shownWidth = quarter ? height : width;
    const int shownHeight = quarter ? width : height;
    const bool even =
        ((upright.left | upright.top | upright.width | upright.height | width | height) & 1) == 0;
    if (!even || upright.left < 0 || upright.top < 0 || upright.width <= 0 || upright.height <= 0 ||
        upright.left + upright.width > shownWidth || upright.top + upright.height > shownHeight)
        return std::nullopt;
    // Undo the mirror (it comes last), then the turn.
    const int x = mirror ? shownWidth - upright.left - upright.width : upright.left;
    const int y = upright.top;
    const int w = upright.width;
    const int h = upright.height;
    switch (rotationCw) {
        case 0:
            return media::VideoReader::Region{x, y, w, h};
        case 90:
            return media::VideoReader::Region{y, height - x - w, h, w};
        case 180:
            return media::VideoReader::Region{width - x - w, height - y - h, w, h};
        case 270:
            return media::VideoReader::Region{width - y - h, x, h, w};
        default:
            return std::nullopt;
    }
}

struct Cursor::State {
    explicit State(const Source& s) : source(s) {}

    AVRational tb() const { return lane->reader->timeBase(); }
    bool before(int64_t pts) const {
        return media::compareTimes(pts, tb(), start, kFrameClock) < 0;
    }
    bool after(int64_t pts) const { return media::compareTimes(pts, tb(), end, kFrameClock) >= 0; }

    // The frame that follows: the lane's first frame of the range [start, end) on the frame
    // clock, frames before the range dropped; nullptr once the range is over.
    const Held* next() {
        while (!ended) {
            const Held* frame = lane->peek();
            if (!frame) break;
            int64_t pts = frame->pts;
            if (before(pts)) {
                lane->take();
                continue;
            }
            if (after(pts)) break;  // left for a later shot of the source
            return frame;
        }
        ended = true;
        return nullptr;
    }

    // Makes the lane decode what this shot (and `also`) needs.
    void want(std::function<bool(int64_t)> also) {
        AVRational base = tb();
        int64_t first = start, last = end;
        lane->wanted = [base, first, last, also = std::move(also)](int64_t pts) {
            bool inRange = media::compareTimes(pts, base, first, kFrameClock) >= 0 &&
                           media::compareTimes(pts, base, last, kFrameClock) < 0;
            return inRange || (also && also(pts));
        };
    }

    Source source;
    std::shared_ptr<Lane> lane;
    int64_t start = 0;
    int64_t end = 0;
    bool ended = false;
    std::optional<int64_t> currentPts;  // the frame handed out last, in stream units
    media::Image current;               // its upright picture
    bool regional = false;              // `current` is `region` only
    std::optional<media::VideoReader::Region> region;
};

Cursor::Cursor(const Source& source, const Shot& shot, std::stop_token stop) try
    : state_(std::make_unique<State>(source)) {
    if (source.info().still) return;
    State& s = *state_;
    s.lane = std::make_shared<Lane>(source, stop, 0);
    s.start = shot.start;
    s.end = shot.start + std::max<int64_t>(shot.frames, 0);
    s.want({});
    s.lane->seek(static_cast<double>(shot.start) / kFramesPerSecond);
    s.next();
} catch (LibraryError& error) {
    error.explain(kCannotReadPictures);
}

Cursor::Cursor(std::unique_ptr<State> state) : state_(std::move(state)) {}

Cursor::~Cursor() = default;
Cursor::Cursor(Cursor&&) noexcept = default;
Cursor& Cursor::operator=(Cursor&&) noexcept = default;

const media::Image& Cursor::at(int64_t frame) try {
    State& s = *state_;
    if (s.source.info().still) {
        // Decoded once for the shot, let go with the cursor.
        if (s.current.empty()) {
            std::optional<media::Image> photo = s.source.photo();
            check(photo && !photo->empty(), sentences::kSourceFrameMissing);
            s.current = std::move(*photo);
        }
        return s.current;
    }
    AVRational tb = s.tb();
    std::optional<Held> latest;
    while (const Held* next = s.next()) {
        int64_t pts = next->pts;
        if ((s.currentPts || latest) && media::compareTimes(pts, tb, frame, kFrameClock) > 0) break;
        latest = s.lane->take();
        s.currentPts = pts;
    }
    if (latest) {
        const int rotation = s.source.rotation();
        const bool mirror = s.source.mirrored();
        bool cropped = false;
        media::Image picture;
        if (latest->picture) {
            // Converted on the letterbox walk, for the part the framing asks for now.
            check(same(latest->part, s.region), "源片缺帧");
            picture = std::move(*latest->picture);
            cropped = latest->cropped;
        } else {
            // The region the framing keeps is found in the stored picture, cut and converted
            // there, then turned (turning a part gives that part of the turned whole).
            const AVFrame* f = latest->frame.get();
            const std::optional<media::VideoReader::Region> stored =
                s.region ? storedRegion(*s.region, rotation, mirror, f->width, f->height)
                         : std::nullopt;
            picture = stored ? s.lane->reader->picture(std::move(latest->frame), *stored, cropped)
                             : s.lane->reader->picture(std::move(latest->frame));
        }
        if (rotation == 0 && !mirror)
            s.current = std::move(picture);
        else
            media::orientInto(picture, rotation, mirror, s.current);
        s.regional = cropped;
    }
    check(s.currentPts.has_value() && !s.current.empty(), sentences::kSourceFrameMissing);
    return s.current;
} catch (LibraryError& error) {
    error.explain(kCannotReadPictures);
    throw;
}

void Cursor::crop(int left, int top, int width, int height) {
    if (state_->source.info().still) return;
    state_->region = media::VideoReader::Region{left, top, width, height};
}

bool Cursor::regional() const {
    return state_->regional;
}

struct ShotReader::State {
    const Plan& plan;
    Sources sources;
    Size canvas;
    std::stop_token stop;
    PartOf partOf;
    std::map<std::string, std::shared_ptr<Lane>> lanes;
    Counts counts;
    std::shared_ptr<int64_t> tally = std::make_shared<int64_t>(0);

    // The first shot after `index` that uses `asset`, if any.
    std::optional<size_t> nextUse(const std::string& asset, size_t index) const {
        for (size_t i = index + 1; i < plan.shots.size(); ++i) {
            if (plan.shots[i].asset == asset) return i;
        }
        return std::nullopt;
    }

    // Whether the reader of `asset`, done with shot `index`, is worth keeping for the source's
    // next shot: that shot lies ahead with no key frame between (a seek would decode again what
    // this reader has decoded), or decoding on to it is cheaper than seeking to its key frame.
    bool carriesOn(const std::string& asset, const Lane& lane, size_t index, bool& pastKey) const {
        pastKey = false;
        std::optional<size_t> next = nextUse(asset, index);
        if (!next) return false;
        const Shot& following = plan.shots[*next];
        const Shot& current = plan.shots[index];
        if (following.start < current.start + current.frames) return false;
        const media::VideoReader& reader = *lane.reader;
        const double from =
            static_cast<double>(following.start) / kFramesPerSecond - kSampleToleranceSeconds;
        const auto key = reader.keyframeBefore(reader.toStream(from - kKeyDelaySeconds));
        const double end = static_cast<double>(current.start + current.frames) / kFramesPerSecond;
        const auto last = reader.keyframeBefore(reader.toStream(end));
        if (!key || !last) return false;
        if (*key <= *last) return true;
        // A key frame between: decoding on (frames nobody looks at mostly skipped, but the
        // reference frames decoded) against a seek and the lead-in from that key frame.
        const double on = (from - end) * kFramesPerSecond;
        const double leadIn = (from - reader.toSeconds(*key)) * kFramesPerSecond + kSeekFrames;
        pastKey = on <= leadIn;
        return pastKey;
    }

    void drop(std::map<std::string, std::shared_ptr<Lane>>::iterator lane) { lanes.erase(lane); }

    // Lets go of the reader of shot `index`'s source unless it is worth keeping, then of those
    // needed again last while more than kMostLanes, or more than kMostLaneBytes, are kept.
    void trim(size_t index) {
        const std::string& asset = plan.shots[index].asset;
        auto current = lanes.find(asset);
        if (current != lanes.end()) {
            bool pastKey = false;
            if (carriesOn(asset, *current->second, index, pastKey)) {
                current->second->pastKey = pastKey;
            } else {
                drop(current);
            }
        }
        auto total = [&] {
            int64_t bytes = 0;
            for (const auto& [name, lane] : lanes) bytes += lane->bytes();
            return bytes;
        };
        // Every other reader was kept at its own last shot because it carries on to a later one.
        while (lanes.size() > kMostLanes || (lanes.size() > 1 && total() > kMostLaneBytes)) {
            auto furthest = std::max_element(lanes.begin(), lanes.end(), [&](auto& a, auto& b) {
                return nextUse(a.first, index).value_or(SIZE_MAX) <
                       nextUse(b.first, index).value_or(SIZE_MAX);
            });
            drop(furthest);
        }
    }
};

ShotReader::ShotReader(const Plan& plan, const Sources& sources, Size canvas, std::stop_token stop,
                       PartOf partOf)
    : state_(std::make_unique<State>(
          State{plan, sources, canvas, std::move(stop), std::move(partOf), {}, {}})) {}

ShotReader::~ShotReader() = default;

ShotReader::Counts ShotReader::counts() const {
    Counts counts = state_->counts;
    counts.packets = *state_->tally;
    for (const auto& [asset, lane] : state_->lanes) {
        if (lane) counts.packets += lane->reader->sentPackets();
    }
    return counts;
}

ShotReader::Prepared ShotReader::prepare(size_t index, const Source& source) try {
    State& r = *state_;
    const Shot& shot = r.plan.shots.at(index);
    if (source.info().still) {
        const double trim = source.matte(shot, r.canvas, r.stop);
        return Prepared{trim, Cursor(source, shot, r.stop)};
    }
    checkStop(r.stop);
    std::shared_ptr<Lane>& lane = r.lanes[shot.asset];
    if (!lane) {
        try {
            lane = std::make_shared<Lane>(source, r.stop, r.lanes.size() - 1);
            lane->tally = r.tally;
        } catch (const Failure&) {
            // A decoder that cannot start: the letterbox measurement, which comes first, meets
            // it first and fails the way it always does.
            r.lanes.erase(shot.asset);
            source.matte(shot, r.canvas, r.stop);
            throw;
        }
    }
    media::VideoReader& reader = *lane->reader;

    // The frame of the first letterbox picture, which may lie before the shot's first frame.
    // (Which frames the pictures are is read from the packets by a reader of its own, let go
    // with this call.)
    const bool looks = matteLooks(source, r.canvas);
    std::optional<FrameChoice> choice;
    if (looks) choice.emplace(source);
    std::optional<int64_t> firstPicture;
    const double firstMoment = matteMoment(shot, 0);
    if (looks && firstMoment >= 0 && firstMoment < source.info().seconds) {
        firstPicture = choice->pts(firstMoment);
    }

    auto state = std::make_unique<Cursor::State>(source);
    Cursor::State& s = *state;
    s.lane = lane;
    s.start = shot.start;
    s.end = shot.start + std::max<int64_t>(shot.frames, 0);

    // Decoded in full besides the range: the letterbox pictures, and, when the source's next
    // shot lies ahead, the frames from just before it on (so that it can carry on from here).
    auto pictures = std::make_shared<std::set<int64_t>>();
    if (firstPicture) pictures->insert(*firstPicture);
    std::optional<int64_t> keepFrom;
    if (auto next = r.nextUse(shot.asset, index)) {
        const Shot& following = r.plan.shots[*next];
        const double from = static_cast<double>(following.start) / kFramesPerSecond -
                            kSampleToleranceSeconds - kKeyDelaySeconds;
        if (following.start >= s.end) keepFrom = reader.toStream(std::max(0.0, from));
    }
    s.want([pictures, keepFrom](int64_t pts) {
        return pictures->count(pts) > 0 || (keepFrom && pts >= *keepFrom);
    });

    const double startSeconds = static_cast<double>(shot.start) / kFramesPerSecond;
    int64_t needFrom = reader.toStream(startSeconds);
    if (firstPicture) needFrom = std::min(needFrom, *firstPicture);
    if (lane->reaches(needFrom)) {
        ++r.counts.continued;
    } else {
        ++r.counts.sought;
        lane->seek(std::min(startSeconds, reader.toSeconds(needFrom)));
    }

    double trim = 0;
    if (looks) {
        // Each letterbox picture is the frame Source::sample chooses; it is taken from this walk
        // when the walk reaches it holding at most kMostHeldFrames, otherwise from a Sampler of
        // its own (whose pictures are Source::sample's too).
        MatteWalk walk{*lane, pictures, [&s](int64_t pts) { return s.before(pts); }};
        // The shot's frames held on the way are converted as the framing will want them if the
        // source has no letterbox (as most have); if it has one, they are read again.
        if (r.partOf) {
            lane->partOf = [&r, &shot](int width, int height) {
                return r.partOf(shot, width, height, 0);
            };
        }
        auto separately = [&](double seconds) {
            ++r.counts.separateSamples;
            return lane->sampleApart(seconds, r.stop);
        };
        trim = matteOf(source, shot, r.canvas, [&](double seconds) {
            checkStop(r.stop);
            if (!(seconds >= 0 && seconds < source.info().seconds)) return separately(seconds);
            std::optional<int64_t> pts = choice->pts(seconds);
            if (!pts) return separately(seconds);
            pictures->insert(*pts);
            media::FramePtr frame = walk.frame(*pts);
            if (!frame) return separately(seconds);
            ++(walk.dropped ? r.counts.separateSamples : r.counts.sharedSamples);
            return sampleOf(source, reader, std::move(frame), kMatteWidth, kMatteHeight);
        });
        lane->sampler.reset();
        lane->partOf = {};
        lane->partsHelp = true;
        bool convertedOtherwise = false;
        for (const Held& held : lane->held) {
            if (held.picture &&
                !same(held.part, r.partOf(shot, held.uprightWidth, held.uprightHeight, trim)))
                convertedOtherwise = true;
        }
        if (walk.dropped || convertedOtherwise) {
            ++r.counts.sought;
            lane->seek(startSeconds);
        }
    }
    // From here on only the range (and the source's next shot) matters.
    s.want([keepFrom](int64_t pts) { return keepFrom && pts >= *keepFrom; });
    s.next();
    r.trim(index);
    return Prepared{trim, Cursor(std::move(state))};
} catch (LibraryError& error) {
    error.explain(kCannotReadPictures);
    throw;
}

}  // namespace lumo
