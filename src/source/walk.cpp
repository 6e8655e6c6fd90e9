// SampleWalk: the times of one source sampled by two Samplers at once.
//
// Decoding forward is the cost of sampling a video, and a decoder's own threads keep two cores
// only partly busy (each frame waits on rows of the one before it). The list is cut at key
// frames into a few stretches that share no decoding at all (each stretch's first window starts
// at or after the key frame it is cut at, so its walk seeks there), and two workers take the
// stretches in order, each with a Sampler of its own. The pictures do not depend on the cuts.

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>

#include "media/video.h"
#include "records/errors.h"
#include "source/sentences.h"
#include "source/source.h"

namespace lumo {

namespace {

// A time whose window (kSampleToleranceSeconds either side) starts this much after a key frame
// or more makes its walk seek to that key frame.
constexpr double kMargin = 1e-6;

// Where the stretches begin: 0 first, then the cuts, increasing. A cut is made at the key frame
// nearest each even share of the list; a stretch has at least `least` times.
std::vector<size_t> stretchStarts(const Source& source, const std::vector<double>& times,
                                  size_t least, size_t most) {
    const size_t kLeastPerStretch = std::max<size_t>(1, least);
    const size_t n = times.size();
    std::vector<size_t> starts{0};
    const size_t wanted = std::min(most, n / kLeastPerStretch);
    if (source.info().still || wanted < 2) return starts;
    std::optional<media::VideoReader> reader;
    try {
        reader.emplace(source.path());
    } catch (...) {
        return starts;  // one walk, which reports any problem where it meets it
    }
    // The first time whose window starts at or after `seconds`.
    auto firstAfter = [&](double seconds) {
        const auto found = std::find_if(times.begin(), times.end(), [&](double t) {
            return t - kSampleToleranceSeconds - kMargin >= seconds;
        });
        return static_cast<size_t>(found - times.begin());
    };
    for (size_t k = 1; k < wanted; ++k) {
        const size_t share = k * n / wanted;
        const int64_t at = reader->toStream(times[share]);
        std::optional<size_t> best;
        for (std::optional<int64_t> key : {reader->keyframeBefore(at), reader->keyframeAfter(at)}) {
            if (!key) continue;
            const size_t m = firstAfter(reader->toSeconds(*key));
            if (m < starts.back() + kLeastPerStretch || n - m < kLeastPerStretch) continue;
            auto off = [share](size_t i) { return i > share ? i - share : share - i; };
            if (!best || off(m) < off(*best)) best = m;
        }
        if (best) starts.push_back(*best);
    }
    return starts;
}

}  // namespace

struct SampleWalk::State {
    struct Stretch {
        size_t begin = 0, end = 0;
        bool finished = false;
        std::exception_ptr error;  // raised at the stretch's first failing time; it stops there
    };

    Source source;
    std::vector<double> times;
    int64_t width, height;
    std::stop_token cancel;  // the caller's
    std::mutex mutex;
    std::condition_variable_any changed;
    std::vector<std::optional<Sampler::Pair>> samples;
    std::vector<Stretch> stretches;
    size_t taken = 0;  // stretches handed to a worker so far
    size_t next = 0;   // the time next() hands out next
    bool stop = false;
    std::vector<std::thread> workers;
    int decoderThreads = 0;
    int64_t glanceSide = 0;

    State(const Source& s, std::vector<double> t, int64_t w, int64_t h, std::stop_token c)
        : source(s),
          times(std::move(t)),
          width(w),
          height(h),
          cancel(std::move(c)),
          samples(times.size()) {}

    // Takes stretches in order until none is left, or one has failed (the times after a failure
    // are never handed out), or the walk is given up.
    void work() {
        for (;;) {
            size_t index = 0;
            {
                std::lock_guard lock(mutex);
                const bool failed = std::any_of(stretches.begin(), stretches.end(),
                                                [](const Stretch& s) { return s.error; });
                if (stop || failed || taken == stretches.size()) return;
                index = taken++;
            }
            walk(stretches[index]);
        }
    }

    void walk(Stretch& stretch) {
        std::optional<Sampler> sampler;
        for (size_t i = stretch.begin; i < stretch.end; ++i) {
            {
                std::lock_guard lock(mutex);
                if (stop) break;
            }
            try {
                if (!sampler) sampler.emplace(source, cancel, decoderThreads);
                Sampler::Pair pair;
                if (glanceSide > 0) {
                    pair = sampler->samplePair(times[i], width, height, glanceSide);
                } else {
                    pair.sample = sampler->sample(times[i], width, height);
                }
                std::lock_guard lock(mutex);
                samples[i] = std::move(pair);
            } catch (...) {
                std::lock_guard lock(mutex);
                stretch.error = std::current_exception();
                break;
            }
            changed.notify_all();
        }
        {
            std::lock_guard lock(mutex);
            stretch.finished = true;
        }
        changed.notify_all();
    }
};

SampleWalk::SampleWalk(const Source& source, std::vector<double> times, int64_t width,
                       int64_t height, std::stop_token stop, WalkShape shape)
    : state_(std::make_unique<State>(source, std::move(times), width, height, std::move(stop))) {
    State& s = *state_;
    s.decoderThreads = shape.decoderThreads;
    s.glanceSide = shape.glanceSide;
    const std::vector<size_t> starts =
        stretchStarts(s.source, s.times, shape.leastPerStretch, shape.mostStretches);
    for (size_t k = 0; k < starts.size(); ++k) {
        State::Stretch stretch;
        stretch.begin = starts[k];
        stretch.end = k + 1 < starts.size() ? starts[k + 1] : s.times.size();
        s.stretches.push_back(stretch);
    }
    const size_t workers = std::min(std::max<size_t>(1, shape.workers), s.stretches.size());
    try {
        for (size_t k = 0; k < workers; ++k) s.workers.emplace_back([&s] { s.work(); });
    } catch (...) {
        // No thread to be had: the ones started are stopped before the failure goes on.
        stopWorkers();
        throw;
    }
}

SampleWalk::~SampleWalk() {
    stopWorkers();
}

void SampleWalk::stopWorkers() {
    {
        std::lock_guard lock(state_->mutex);
        state_->stop = true;
    }
    for (std::thread& worker : state_->workers) worker.join();
    state_->workers.clear();
}

Sample SampleWalk::next() {
    return nextPair().sample;
}

Sampler::Pair SampleWalk::nextPair() {
    State& s = *state_;
    std::unique_lock lock(s.mutex);
    check(s.next < s.times.size(), sentences::kBadSampleRange);
    const size_t i = s.next;
    State::Stretch& stretch = *std::find_if(s.stretches.begin(), s.stretches.end(),
                                            [i](const State::Stretch& w) { return i < w.end; });
    s.changed.wait(lock, s.cancel, [&] { return s.samples[i].has_value() || stretch.finished; });
    checkStop(s.cancel);
    if (!s.samples[i]) {
        // The stretch stopped at or before this time: its failure is this time's, as it would
        // be for one walk over the list.
        if (stretch.error) std::rethrow_exception(stretch.error);
        throw Failure(sentences::kBadSampleRange);
    }
    Sampler::Pair pair = std::move(*s.samples[i]);
    s.samples[i].reset();
    ++s.next;
    return pair;
}

int SampleWalk::stretches() const {
    return static_cast<int>(state_->stretches.size());
}

}  // namespace lumo
