#include "music/beats.h"

#include <aubio/aubio.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <future>
#include <memory>

#include "records/errors.h"

namespace lumo::music {

namespace {

// Analysis steps of about 10 ms (a power of two of samples), windows four steps long.
unsigned hopOf(int rate) {
    return std::bit_floor(static_cast<unsigned>(std::max(rate / 90, 16)));
}
// Loudness frames for finding the start, and how far below the track's typical level counts as
// near-silence.
constexpr double kLevelFrameSeconds = 0.05;
constexpr double kQuietRatio = 0.1;  // −20 dB
// aubio's tracker needs this many beats to settle; their gaps do not tell the tempo.
constexpr size_t kSettlingBeats = 4;

struct TempoFree {
    void operator()(aubio_tempo_t* tempo) const { del_aubio_tempo(tempo); }
};
struct OnsetFree {
    void operator()(aubio_onset_t* onset) const { del_aubio_onset(onset); }
};
struct VectorFree {
    void operator()(fvec_t* vector) const { del_fvec(vector); }
};
using TempoPtr = std::unique_ptr<aubio_tempo_t, TempoFree>;
using OnsetPtr = std::unique_ptr<aubio_onset_t, OnsetFree>;
using VectorPtr = std::unique_ptr<fvec_t, VectorFree>;

// Runs `step(input)` over the signal hop by hop (the last hop padded with silence).
template <class Step>
void hops(const std::vector<float>& mono, unsigned hop, const std::stop_token& stop, Step&& step) {
    VectorPtr input(new_fvec(hop));
    if (!input) throw std::bad_alloc();
    for (size_t at = 0, n = 0; at < mono.size(); at += hop, ++n) {
        if (n % 4096 == 0) checkStop(stop);
        const size_t count = std::min<size_t>(hop, mono.size() - at);
        std::copy_n(mono.data() + at, count, input->data);
        std::fill(input->data + count, input->data + hop, 0.0f);
        step(input.get());
    }
}

struct Tracked {
    std::vector<double> times;
    double tempo = 0;
    double confidence = 0;
};

Tracked track(const std::vector<float>& mono, int rate, const std::stop_token& stop) {
    const unsigned hop = hopOf(rate);
    TempoPtr tempo(new_aubio_tempo("default", 4 * hop, hop, static_cast<uint_t>(rate)));
    VectorPtr out(new_fvec(1));
    if (!tempo || !out) throw std::bad_alloc();
    Tracked tracked;
    hops(mono, hop, stop, [&](fvec_t* input) {
        aubio_tempo_do(tempo.get(), input, out.get());
        if (out->data[0] != 0) {
            const double at = aubio_tempo_get_last_s(tempo.get());
            if (at >= 0 && (tracked.times.empty() || at > tracked.times.back())) {
                tracked.times.push_back(at);
            }
        }
    });
    tracked.tempo = aubio_tempo_get_bpm(tempo.get());
    tracked.confidence = std::clamp<double>(aubio_tempo_get_confidence(tempo.get()), 0.0, 1.0);
    return tracked;
}

struct Onsets {
    std::vector<double> times;     // onsets picked by aubio, seconds
    std::vector<double> strength;  // the spectral flux of each hop
};

Onsets onsets(const std::vector<float>& mono, int rate, const std::stop_token& stop) {
    const unsigned hop = hopOf(rate);
    OnsetPtr onset(new_aubio_onset("specflux", 4 * hop, hop, static_cast<uint_t>(rate)));
    VectorPtr out(new_fvec(1));
    if (!onset || !out) throw std::bad_alloc();
    aubio_onset_set_silence(onset.get(), -60.0f);
    Onsets found;
    found.strength.reserve(mono.size() / hop + 1);
    hops(mono, hop, stop, [&](fvec_t* input) {
        aubio_onset_do(onset.get(), input, out.get());
        found.strength.push_back(aubio_onset_get_descriptor(onset.get()));
        if (out->data[0] != 0) {
            found.times.push_back(std::max(0.0, double(aubio_onset_get_last_s(onset.get()))));
        }
    });
    return found;
}

// Root mean square level of each kLevelFrameSeconds frame.
std::vector<double> levels(const std::vector<float>& mono, int rate) {
    const size_t frame = std::max<size_t>(1, static_cast<size_t>(kLevelFrameSeconds * rate));
    std::vector<double> out;
    for (size_t at = 0; at < mono.size(); at += frame) {
        const size_t end = std::min(mono.size(), at + frame);
        double sum = 0;
        for (size_t i = at; i < end; ++i) sum += double(mono[i]) * mono[i];
        out.push_back(std::sqrt(sum / static_cast<double>(end - at)));
    }
    return out;
}

// The first onset that is loud (within 20 dB of the track's typical loud level, its 90th
// percentile); without onsets, the first loud frame; 0 for a silent track.
double musicStart(const std::vector<double>& level, const std::vector<double>& onsetTimes) {
    if (level.empty()) return 0;
    std::vector<double> sorted = level;
    std::sort(sorted.begin(), sorted.end());
    const double typical = sorted[static_cast<size_t>(0.9 * static_cast<double>(sorted.size() - 1))];
    if (typical <= 1e-6) return 0;
    const double loud = typical * kQuietRatio;
    auto loudNear = [&](double seconds) {
        const auto first = static_cast<size_t>(std::max(0.0, seconds / kLevelFrameSeconds));
        for (size_t i = first; i < level.size() && i <= first + 3; ++i) {
            if (level[i] >= loud) return true;
        }
        return false;
    };
    for (double at : onsetTimes) {
        if (loudNear(at)) return at;
    }
    for (size_t i = 0; i < level.size(); ++i) {
        if (level[i] >= loud) return static_cast<double>(i) * kLevelFrameSeconds;
    }
    return 0;
}

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

// The local beat period in hops around each hop: the median gap between the tracker's beats
// within kPeriodReach seconds (the tracker's whole-track tempo where it has too few there).
std::vector<double> localPeriods(const std::vector<double>& tracked, double fallback, size_t count,
                                 double hopSeconds) {
    constexpr double kPeriodReach = 4.0;
    std::vector<double> periods(count, fallback);
    if (tracked.size() < 3) return periods;
    size_t low = 0;
    size_t high = 0;
    for (size_t n = 0; n < count; ++n) {
        const double at = static_cast<double>(n) * hopSeconds;
        while (low < tracked.size() && tracked[low] < at - kPeriodReach) ++low;
        while (high < tracked.size() && tracked[high] <= at + kPeriodReach) ++high;
        std::vector<double> gaps;
        for (size_t i = std::max<size_t>(low, kSettlingBeats + 1); i < high; ++i) {
            gaps.push_back(tracked[i] - tracked[i - 1]);
        }
        if (gaps.size() >= 3) periods[n] = median(gaps) / hopSeconds;
        // Half or double the track's period is the tracker unsure of the beat's level, not a new
        // tempo.
        const double ratio = periods[n] / fallback;
        if ((ratio > 0.4 && ratio < 0.6) || (ratio > 1.7 && ratio < 2.3)) periods[n] = fallback;
    }
    return periods;
}

// Beats as the chain of onset-strength peaks that best keeps the local period (dynamic
// programming over hops: each beat's score is its strength plus the best earlier beat's score,
// less a penalty for a gap away from the period). The tracker only tells the tempo; the beats
// themselves fall on the music's own peaks, so a tempo known to a hop cannot drift them.
std::vector<size_t> chain(const std::vector<double>& strength, const std::vector<double>& periods) {
    constexpr double kTightness = 100;
    const size_t count = strength.size();
    // Strength normalised and smoothed a little around each hop.
    double sum = 0;
    double squares = 0;
    for (double v : strength) {
        sum += v;
        squares += v * v;
    }
    const double mean = sum / static_cast<double>(count);
    const double deviation = std::sqrt(std::max(0.0, squares / static_cast<double>(count) - mean * mean));
    if (deviation <= 0) return {};
    std::vector<double> local(count, 0);
    for (size_t n = 0; n < count; ++n) {
        const double sigma = std::max(0.5, periods[n] / 32);
        const auto reach = static_cast<ptrdiff_t>(std::ceil(2 * sigma));
        double value = 0;
        for (ptrdiff_t k = -reach; k <= reach; ++k) {
            const ptrdiff_t at = static_cast<ptrdiff_t>(n) + k;
            if (at < 0 || at >= static_cast<ptrdiff_t>(count)) continue;
            value += std::exp(-0.5 * (k / sigma) * (k / sigma)) * strength[at] / deviation;
        }
        local[n] = value;
    }
    std::vector<double> score(count, 0);
    std::vector<ptrdiff_t> back(count, -1);
    for (size_t n = 0; n < count; ++n) {
        const double period = periods[n];
        const auto nearest = static_cast<ptrdiff_t>(std::round(period / 2));
        const auto farthest = static_cast<ptrdiff_t>(std::round(2 * period));
        double best = 0;
        ptrdiff_t from = -1;
        for (ptrdiff_t gap = std::max<ptrdiff_t>(nearest, 1); gap <= farthest; ++gap) {
            const ptrdiff_t before = static_cast<ptrdiff_t>(n) - gap;
            if (before < 0) break;
            const double away = std::log(static_cast<double>(gap) / period);
            const double candidate = score[before] - kTightness * away * away;
            if (from < 0 || candidate > best) {
                best = candidate;
                from = before;
            }
        }
        if (from >= 0 && best > 0) {
            score[n] = local[n] + best;
            back[n] = from;
        } else {
            score[n] = local[n];
        }
    }
    // The chain ends at the best-scoring hop within the last period.
    const auto lastPeriod = static_cast<size_t>(std::ceil(periods.back()));
    size_t end = count - 1;
    for (size_t n = count > lastPeriod ? count - lastPeriod : 0; n < count; ++n) {
        if (score[n] > score[end]) end = n;
    }
    std::vector<size_t> hopsOfBeats;
    for (ptrdiff_t n = static_cast<ptrdiff_t>(end); n >= 0; n = back[n]) {
        hopsOfBeats.push_back(static_cast<size_t>(n));
    }
    std::reverse(hopsOfBeats.begin(), hopsOfBeats.end());
    return hopsOfBeats;
}

}  // namespace

Beats findBeats(const std::vector<float>& mono, int rate, std::stop_token stop) {
    Beats beats;
    if (mono.empty() || rate <= 0) return beats;
    auto onsetsFound = std::async(std::launch::async, [&] { return onsets(mono, rate, stop); });
    Tracked tracked = track(mono, rate, stop);
    const Onsets found = onsetsFound.get();
    const std::vector<double> level = levels(mono, rate);
    beats.start = musicStart(level, found.times);
    if (tracked.times.size() < 4 || tracked.tempo <= 0 || found.strength.empty()) return beats;

    const double hopSeconds = static_cast<double>(hopOf(rate)) / rate;
    // The track's period: the median gap of the settled tracker.
    std::vector<double> settledGaps;
    for (size_t i = kSettlingBeats + 1; i < tracked.times.size(); ++i) {
        settledGaps.push_back(tracked.times[i] - tracked.times[i - 1]);
    }
    const double trackPeriod =
        settledGaps.size() >= 3 ? median(settledGaps) : 60.0 / tracked.tempo;
    const std::vector<double> periods =
        localPeriods(tracked.times, trackPeriod / hopSeconds, found.strength.size(), hopSeconds);
    // Where the music is: from its start to the end of its last loud frame.
    double end = 0;
    for (size_t i = 0; i < level.size(); ++i) {
        if (level[i] >= kQuietRatio * kQuietRatio * *std::max_element(level.begin(), level.end())) {
            end = static_cast<double>(i + 1) * kLevelFrameSeconds;
        }
    }
    std::vector<size_t> chosen;
    for (size_t n : chain(found.strength, periods)) {
        const double at = static_cast<double>(n) * hopSeconds;
        const double period = periods[n] * hopSeconds;
        if (at >= beats.start - period / 4 && at <= end) chosen.push_back(n);
    }
    // The chain runs on into the fading end of the music; beats there without an onset of their
    // own (weaker than a fifth of a typical beat's) are dropped.
    std::vector<double> strengths;
    for (size_t n : chosen) strengths.push_back(found.strength[n]);
    const double typicalBeat = median(strengths);
    while (!chosen.empty() && found.strength[chosen.back()] < 0.2 * typicalBeat) chosen.pop_back();
    for (size_t n : chosen) beats.times.push_back(static_cast<double>(n) * hopSeconds);
    if (beats.times.size() < 2) {
        beats.times.clear();
        return beats;
    }
    // The tempo from gaps over eight beats at a time, which hop-sized steps do not blur.
    const size_t span = std::min<size_t>(8, beats.times.size() - 1);
    std::vector<double> gaps;
    for (size_t i = span; i < beats.times.size(); ++i) {
        gaps.push_back((beats.times[i] - beats.times[i - span]) / static_cast<double>(span));
    }
    beats.tempo = 60.0 / median(gaps);
    beats.confidence = tracked.confidence;
    return beats;
}

Beats beatsOf(const Track& track, std::stop_token stop) {
    return findBeats(track.mono(stop), kAnalysisRate, stop);
}

}  // namespace lumo::music
