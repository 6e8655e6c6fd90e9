#include "music/beats.h"

#include <aubio/aubio.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <memory>

#include "records/errors.h"

namespace lumo::music {

namespace {

// Analysis steps of 10 ms, windows of about 85 ms (1024 samples at 12 kHz: 11.7 Hz a bin, fine
// enough to keep a kick drum's band apart).
constexpr double kStepSeconds = 0.01;
constexpr double kWindowSeconds = 0.085;
// Bands: six per octave from 30 Hz; "low" is everything under 150 Hz.
constexpr double kLowestHz = 30;
constexpr double kBandsPerOctave = 6;
constexpr double kLowBandHz = 150;
// A kick drum's thump lies under 120 Hz (a bass guitar's notes reach higher).
constexpr double kKickHz = 120;
// The change of harmony is read between the low bands and this (above it lie cymbals and hats).
constexpr double kHarmonyHz = 1500;
// Four beats to the bar unless three stand out by this much more.
constexpr double kThreePenalty = 0.4;
// The log magnitude is log(1 + kCompression × magnitude / typical level).
constexpr double kCompression = 100;
// Tempo range and prior (log-normal around 120 BPM, 1.5 octaves wide: mild enough that a
// 180 BPM song keeps its own tempo when its beat repeats clearly).
constexpr double kSlowestBpm = 60;
constexpr double kFastestBpm = 200;
constexpr double kPriorBpm = 120;
constexpr double kPriorOctaves = 1.0;
// Half the period found is the beat when the autocorrelation at its odd multiples reaches this
// share of that at its even ones.
constexpr double kHalfPeriodShare = 0.7;
// A period found is a grouping in threes of a binary beat when the comb at two thirds and at four
// thirds of it reaches this share of its own.
constexpr double kTernaryShare = 0.9;
// What moving the chain between the beat and the off-beat costs, in the kick's onset strength
// (unit standard deviation; a beat with a kick scores about 1–3): the kick must fall between
// the chain's beats clearly over some 15–25 beats or more (a few bars) before the chain moves,
// so that a fill or a syncopated bar leaves it where it is. On the real-song bench 20–30 score
// alike, 15 moves a steady song's chain onto a fill, 35 and more stay too long on the off-beat.
constexpr double kPhaseSwitch = 25;
// The chain's penalty for a gap away from the local period (per squared log ratio). Firm enough
// that the chain keeps its beat through a section whose accents fall between the beats (a riff
// sounding on the "and" for some bars) instead of sliding half a beat onto them by a few
// slightly long gaps: on the real-song bench 700–1,500 score alike, 400 let chains slide a
// sixteenth or half a beat, 3,000 and more cannot follow a song's drift.
constexpr double kTightness = 1000;
// The onset function peaks this much before a sound begins: the analysis window is centred on
// its step, so a sound's attack rises in it while the window's front half hears it. Measured on
// generated songs (exact truth, 27–30 ms) and the real-song charts (8–18 ms); beat times are
// given this much later.
constexpr double kOnsetLead = 0.02;
// Local tempo: windows of this length, this far apart.
constexpr double kTempoWindowSeconds = 6;
constexpr double kTempoStepSeconds = 1;
// How far a window's tempo may stand from the track's (a factor): drift and a change of tempo,
// not a change of metrical level (3/2 and 2 lie outside; the window prefers the track's own).
constexpr double kLocalReach = 1.4;
// How far (in standard deviations of the beats' accents) another beat must stand out to begin
// the bars instead of the first beat of the music.
constexpr double kFirstBarBonus = 0.6;
// Loudness frames for finding the start, and how far below the track's typical level counts as
// near-silence.
constexpr double kLevelFrameSeconds = 0.05;
constexpr double kQuietRatio = 0.1;  // −20 dB

struct FftFree {
    void operator()(aubio_fft_t* fft) const { del_aubio_fft(fft); }
};
struct VectorFree {
    void operator()(fvec_t* vector) const { del_fvec(vector); }
};

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

double percentile(std::vector<double> values, double share) {
    if (values.empty()) return 0;
    const auto k = static_cast<size_t>(share * static_cast<double>(values.size() - 1));
    std::nth_element(values.begin(), values.begin() + k, values.end());
    return values[k];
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

// What the spectrogram gives: per step, the onset strength of all bands and of the low bands,
// and the log-magnitude band profile above the low bands (for the change of harmony).
struct Onsets {
    std::vector<double> full;
    std::vector<double> low;
    std::vector<double> kick;  // the onsets under kKickHz
    std::vector<std::vector<float>> profile;
    double stepsPerSecond = 100;
};

Onsets onsets(const std::vector<float>& mono, int rate, double typical,
              const std::stop_token& stop) {
    const auto hop = static_cast<size_t>(std::max(1L, std::lround(kStepSeconds * rate)));
    const unsigned window =
        std::bit_ceil(static_cast<unsigned>(std::max(64.0, kWindowSeconds * rate * 0.75)));
    std::unique_ptr<aubio_fft_t, FftFree> fft(new_aubio_fft(window));
    std::unique_ptr<fvec_t, VectorFree> input(new_fvec(window));
    std::unique_ptr<fvec_t, VectorFree> packed(new_fvec(window));
    if (!fft || !input || !packed) throw std::bad_alloc();

    // Hann window, scaled so that a full-scale sine's peak bin reads about 1.
    std::vector<float> hann(window);
    double sum = 0;
    for (unsigned i = 0; i < window; ++i) {
        hann[i] = static_cast<float>(0.5 - 0.5 * std::cos(2 * 3.14159265358979323846 * i / window));
        sum += hann[i];
    }
    const double reference = std::max(typical, 1e-5);
    for (float& w : hann) w = static_cast<float>(w * 2 / sum / reference);

    // Bins to bands.
    const unsigned bins = window / 2 + 1;
    const double binHz = static_cast<double>(rate) / window;
    std::vector<int> bandOf(bins, -1);
    int bands = 0;
    int lowBands = 0;
    int harmonicBands = 0;  // bands under kHarmonyHz
    {
        int last = -1;
        for (unsigned k = 1; k < bins; ++k) {
            const double hz = k * binHz;
            if (hz < kLowestHz) continue;
            const int band =
                static_cast<int>(std::floor(kBandsPerOctave * std::log2(hz / kLowestHz)));
            if (band != last) {
                last = band;
                if (hz < kLowBandHz) ++lowBands;
                if (hz < kHarmonyHz) ++harmonicBands;
                ++bands;
            }
            bandOf[k] = bands - 1;
        }
    }
    std::vector<int> binsIn(static_cast<size_t>(bands), 0);
    std::vector<double> bandHz(static_cast<size_t>(bands), 0);
    for (unsigned k = 1; k < bins; ++k) {
        if (bandOf[k] >= 0 && bandHz[static_cast<size_t>(bandOf[k])] == 0)
            bandHz[static_cast<size_t>(bandOf[k])] = k * binHz;
    }
    for (int b : bandOf) {
        if (b >= 0) ++binsIn[static_cast<size_t>(b)];
    }

    Onsets out;
    out.stepsPerSecond = static_cast<double>(rate) / static_cast<double>(hop);
    const size_t steps = mono.size() / hop + 1;
    out.full.assign(steps, 0);
    out.low.assign(steps, 0);
    out.kick.assign(steps, 0);
    out.profile.reserve(steps);
    std::vector<float> previous(static_cast<size_t>(bands), 0.0f);
    std::vector<float> current(static_cast<size_t>(bands), 0.0f);
    for (size_t n = 0; n < steps; ++n) {
        if (n % 4096 == 0) checkStop(stop);
        // The window centred on the step.
        const ptrdiff_t centre = static_cast<ptrdiff_t>(n * hop);
        for (unsigned i = 0; i < window; ++i) {
            const ptrdiff_t at =
                centre - static_cast<ptrdiff_t>(window / 2) + static_cast<ptrdiff_t>(i);
            input->data[i] = at >= 0 && at < static_cast<ptrdiff_t>(mono.size())
                                 ? mono[static_cast<size_t>(at)] * hann[i]
                                 : 0.0f;
        }
        // The packed complex spectrum: real parts of bins 0 … n/2, then the imaginary parts of
        // bins n/2 − 1 … 1 (no phases are needed).
        aubio_fft_do_complex(fft.get(), input.get(), packed.get());
        std::fill(current.begin(), current.end(), 0.0f);
        for (unsigned k = 1; k < bins; ++k) {
            if (bandOf[k] >= 0) {
                const float re = packed->data[k];
                const float im = k < window / 2 ? packed->data[window - k] : 0.0f;
                current[static_cast<size_t>(bandOf[k])] += re * re + im * im;
            }
        }
        for (int b = 0; b < bands; ++b) {
            const auto i = static_cast<size_t>(b);
            current[i] = static_cast<float>(
                std::log1p(kCompression * std::sqrt(current[i] / static_cast<float>(binsIn[i]))));
        }
        {
            // (Before the first step lies silence.)
            double full = 0;
            double low = 0;
            for (int b = 0; b < bands; ++b) {
                // Against the largest of the neighbouring bands a step before (a slide in pitch
                // is no onset).
                float before = previous[static_cast<size_t>(b)];
                if (b > 0) before = std::max(before, previous[static_cast<size_t>(b - 1)]);
                if (b + 1 < bands) before = std::max(before, previous[static_cast<size_t>(b + 1)]);
                const double rise = std::max(0.0f, current[static_cast<size_t>(b)] - before);
                full += rise;
                if (b < lowBands) low += rise;
                if (bandHz[static_cast<size_t>(b)] < kKickHz) out.kick[n] += rise;
            }
            out.full[n] = full;
            out.low[n] = low;
        }
        out.profile.emplace_back(current.begin() + lowBands, current.begin() + harmonicBands);
        std::swap(previous, current);
    }
    return out;
}

// The signal less its moving mean over ±reach steps, negative parts cut, scaled to unit
// standard deviation (all zero when it does not vary).
std::vector<double> detrended(const std::vector<double>& signal, size_t reach) {
    const size_t count = signal.size();
    std::vector<double> sums(count + 1, 0);
    for (size_t i = 0; i < count; ++i) sums[i + 1] = sums[i] + signal[i];
    std::vector<double> out(count, 0);
    for (size_t i = 0; i < count; ++i) {
        const size_t from = i >= reach ? i - reach : 0;
        const size_t to = std::min(count, i + reach + 1);
        out[i] =
            std::max(0.0, signal[i] - (sums[to] - sums[from]) / static_cast<double>(to - from));
    }
    double mean = 0;
    for (double v : out) mean += v;
    mean /= static_cast<double>(std::max<size_t>(count, 1));
    double squares = 0;
    for (double v : out) squares += (v - mean) * (v - mean);
    const double deviation = std::sqrt(squares / static_cast<double>(std::max<size_t>(count, 1)));
    if (deviation <= 1e-12) return std::vector<double>(count, 0);
    for (double& v : out) v /= deviation;
    return out;
}

// Autocorrelation of the signal (its mean taken away) from lag 0 to `lags`, over steps
// [from, to), each lag divided by its number of products.
std::vector<double> autocorrelation(const std::vector<double>& signal, size_t from, size_t to,
                                    size_t lags) {
    to = std::min(to, signal.size());
    std::vector<double> out(lags + 1, 0);
    if (to <= from + 1) return out;
    double mean = 0;
    for (size_t i = from; i < to; ++i) mean += signal[i];
    mean /= static_cast<double>(to - from);
    std::vector<double> centred(to - from);
    for (size_t i = from; i < to; ++i) centred[i - from] = signal[i] - mean;
    const size_t count = centred.size();
    for (size_t lag = 0; lag <= lags && lag < count; ++lag) {
        double sum = 0;
        for (size_t i = 0; i + lag < count; ++i) sum += centred[i] * centred[i + lag];
        out[lag] = sum / static_cast<double>(count - lag);
    }
    return out;
}

double at(const std::vector<double>& values, double position) {
    if (position < 0) return 0;
    const auto i = static_cast<size_t>(position);
    if (i + 1 >= values.size()) return i < values.size() ? values[i] : 0;
    const double t = position - static_cast<double>(i);
    return values[i] * (1 - t) + values[i + 1] * t;
}

// The comb score of period `lag` (steps): the autocorrelation at its first four multiples,
// each the largest value within a widening reach (drift blurs the far peaks).
double comb(const std::vector<double>& acf, double lag) {
    double score = 0;
    for (int k = 1; k <= 4; ++k) {
        const double centre = k * lag;
        double best = -1e300;
        for (double d = -0.5 * k; d <= 0.5 * k + 1e-9; d += 0.5)
            best = std::max(best, at(acf, centre + d));
        score += best;
    }
    return score / 4;
}

double prior(double bpm) {
    const double octaves = std::log2(bpm / kPriorBpm) / kPriorOctaves;
    return std::exp(-0.5 * octaves * octaves);
}

// The best period (steps) between `shortest` and `longest` by the comb under the prior, and
// its score.
std::pair<double, double> bestPeriod(const std::vector<double>& acf, double shortest,
                                     double longest, double stepsPerSecond) {
    double best = shortest;
    double bestScore = -1e300;
    for (double lag = shortest; lag <= longest; lag += 0.25) {
        const double score = comb(acf, lag) * prior(60 * stepsPerSecond / lag);
        if (score > bestScore) {
            bestScore = score;
            best = lag;
        }
    }
    return {best, bestScore};
}

// The local period at each step: the best period of each window within kLocalReach of the track's,
// smoothed by a median over five windows and laid out between the window centres.
std::vector<double> localPeriods(const std::vector<double>& onset, double global,
                                 double stepsPerSecond) {
    const size_t count = onset.size();
    const auto window = static_cast<size_t>(kTempoWindowSeconds * stepsPerSecond);
    const auto step = static_cast<size_t>(kTempoStepSeconds * stepsPerSecond);
    if (count < 2 * window) return std::vector<double>(count, global);
    std::vector<double> centres;
    std::vector<double> found;
    const double shortest =
        std::max(global / kLocalReach, 60 * stepsPerSecond / (kFastestBpm * 1.2));
    const double longest =
        std::min(global * kLocalReach, 60 * stepsPerSecond / (kSlowestBpm / 1.2));
    for (size_t from = 0; from + window <= count; from += step) {
        const std::vector<double> acf =
            autocorrelation(onset, from, from + window, static_cast<size_t>(4 * longest + 4));
        if (acf[0] <= 1e-9) {
            found.push_back(global);
        } else {
            double best = global;
            double bestScore = -1e300;
            for (double lag = shortest; lag <= longest; lag += 0.25) {
                // Near the track's period counts a little more (a window of fills and breaks
                // should not leave the tempo).
                const double away = std::log(lag / global);
                const double score = comb(acf, lag) / acf[0] - 0.5 * away * away;
                if (score > bestScore) {
                    bestScore = score;
                    best = lag;
                }
            }
            found.push_back(best);
        }
        centres.push_back(static_cast<double>(from + window / 2));
    }
    std::vector<double> smooth(found.size());
    for (size_t i = 0; i < found.size(); ++i) {
        std::vector<double> near;
        for (size_t j = i >= 2 ? i - 2 : 0; j < std::min(found.size(), i + 3); ++j)
            near.push_back(found[j]);
        smooth[i] = median(near);
    }
    std::vector<double> periods(count);
    size_t w = 0;
    for (size_t n = 0; n < count; ++n) {
        const double x = static_cast<double>(n);
        while (w + 1 < centres.size() && centres[w + 1] <= x) ++w;
        if (x <= centres.front()) {
            periods[n] = smooth.front();
        } else if (w + 1 >= centres.size()) {
            periods[n] = smooth.back();
        } else {
            const double t = (x - centres[w]) / (centres[w + 1] - centres[w]);
            periods[n] = smooth[w] * (1 - t) + smooth[w + 1] * t;
        }
    }
    return periods;
}

// Beats as the chain of onset peaks that best keeps the local period (dynamic programming over
// steps: each beat's score is its strength plus the best earlier beat's score, less a penalty
// for a gap away from the period).
std::vector<size_t> chain(const std::vector<double>& strength, const std::vector<double>& periods) {
    const size_t count = strength.size();
    if (count == 0) return {};
    std::vector<double> score(count, 0);
    std::vector<ptrdiff_t> back(count, -1);
    for (size_t n = 0; n < count; ++n) {
        const double period = periods[n];
        const auto nearest = std::max<ptrdiff_t>(1, std::lround(period / 2));
        const auto farthest = static_cast<ptrdiff_t>(std::lround(2 * period));
        double best = 0;
        ptrdiff_t from = -1;
        for (ptrdiff_t gap = nearest; gap <= farthest; ++gap) {
            const ptrdiff_t before = static_cast<ptrdiff_t>(n) - gap;
            if (before < 0) break;
            const double away = std::log(static_cast<double>(gap) / period);
            const double candidate = score[static_cast<size_t>(before)] - kTightness * away * away;
            if (from < 0 || candidate > best) {
                best = candidate;
                from = before;
            }
        }
        if (from >= 0 && best > 0) {
            score[n] = strength[n] + best;
            back[n] = from;
        } else {
            score[n] = strength[n];
        }
    }
    // The chain ends at the best-scoring step within the last period.
    const auto lastPeriod = static_cast<size_t>(std::ceil(periods.back()));
    size_t end = count - 1;
    for (size_t n = count > lastPeriod ? count - lastPeriod : 0; n < count; ++n) {
        if (score[n] > score[end]) end = n;
    }
    std::vector<size_t> steps;
    for (ptrdiff_t n = static_cast<ptrdiff_t>(end); n >= 0; n = back[static_cast<size_t>(n)]) {
        steps.push_back(static_cast<size_t>(n));
    }
    std::reverse(steps.begin(), steps.end());
    return steps;
}

// The largest value of `signal` within ±reach steps of `position`.
double peakNear(const std::vector<double>& signal, double position, double reach) {
    const auto from = static_cast<ptrdiff_t>(std::floor(position - reach));
    const auto to = static_cast<ptrdiff_t>(std::ceil(position + reach));
    double best = 0;
    for (ptrdiff_t i = std::max<ptrdiff_t>(from, 0);
         i <= to && i < static_cast<ptrdiff_t>(signal.size()); ++i) {
        best = std::max(best, signal[static_cast<size_t>(i)]);
    }
    return best;
}

// The step within ±reach of `position` where `signal` is largest.
size_t snap(const std::vector<double>& signal, double position, double reach) {
    const auto from = std::max<ptrdiff_t>(0, static_cast<ptrdiff_t>(std::floor(position - reach)));
    const auto to = std::min<ptrdiff_t>(static_cast<ptrdiff_t>(signal.size()) - 1,
                                        static_cast<ptrdiff_t>(std::ceil(position + reach)));
    ptrdiff_t best =
        std::clamp<ptrdiff_t>(std::lround(position), 0, static_cast<ptrdiff_t>(signal.size()) - 1);
    for (ptrdiff_t i = from; i <= to; ++i) {
        if (signal[static_cast<size_t>(i)] > signal[static_cast<size_t>(best)]) best = i;
    }
    return static_cast<size_t>(best);
}

// The kick drum falls on the beats (on 1 and 3, or on every beat), hats, strummed eighths and in
// fast punk and thrash beats even the snare between them. Stretch by stretch, the chain stays
// where the kick falls on its beats or moves by half a beat where it falls between: the best
// path through the two phases (a Viterbi path over the beats), each beat scored by the kick at
// the phase, a move between phases costing kPhaseSwitch. (The snare, told by its body and the
// flat noise of its wires, does not say the phase in mixes with distorted guitars: their chugs
// sound in the same bands on the off-beats.)
std::vector<size_t> kickPhase(const std::vector<size_t>& beats, const std::vector<double>& kick,
                              const std::vector<double>& strength) {
    if (beats.size() < 8) return beats;
    const size_t count = beats.size() - 1;
    std::vector<double> lead(count);  // how much more the kick sounds half a beat later
    for (size_t i = 0; i < count; ++i) {
        const double a = static_cast<double>(beats[i]);
        const double b = static_cast<double>(beats[i + 1]);
        lead[i] = peakNear(kick, (a + b) / 2, 2) - peakNear(kick, a, 2);
    }
    std::vector<std::array<double, 2>> score(count);
    std::vector<std::array<int, 2>> from(count);
    for (size_t i = 0; i < count; ++i) {
        const double gain[2] = {-lead[i] / 2, lead[i] / 2};
        for (int s = 0; s < 2; ++s) {
            if (i == 0) {
                score[i][s] = gain[s];
                from[i][s] = s;
                continue;
            }
            const double stay = score[i - 1][s];
            const double move = score[i - 1][1 - s] - kPhaseSwitch;
            from[i][s] = stay >= move ? s : 1 - s;
            score[i][s] = std::max(stay, move) + gain[s];
        }
    }
    std::vector<int> state(count);
    state[count - 1] = score[count - 1][1] > score[count - 1][0] ? 1 : 0;
    for (size_t i = count - 1; i > 0; --i) state[i - 1] = from[i][state[i]];
    std::vector<size_t> moved;
    for (size_t i = 0; i < count; ++i) {
        const double a = static_cast<double>(beats[i]);
        const double b = static_cast<double>(beats[i + 1]);
        if (state[i] == 0) {
            moved.push_back(beats[i]);
        } else {
            const size_t at = snap(strength, (a + b) / 2, std::max(1.0, (b - a) / 16));
            if (moved.empty() || at > moved.back()) moved.push_back(at);
        }
    }
    if (state[count - 1] == 0) moved.push_back(beats[count]);
    return moved;
}

// Bar lines: the meter (4 or 3) and the phase (the index of the first beat that begins a bar)
// whose beats stand out most by their accents.
std::pair<int, size_t> bars(const std::vector<size_t>& beats, const std::vector<double>& low,
                            const Onsets& found, size_t firstBeat) {
    const size_t count = beats.size();
    if (count < 8) return {4, firstBeat % 4};
    // Per beat: its low-band accent and how much the spectrum's shape changes across it (the
    // mean profile of the beat before against the beat after).
    std::vector<double> accent(count, 0);
    std::vector<double> change(count, 0);
    const size_t dims = found.profile.empty() ? 0 : found.profile.front().size();
    auto meanProfile = [&](size_t from, size_t to) {
        std::vector<double> mean(dims, 0);
        to = std::min(to, found.profile.size());
        if (to <= from) return mean;
        for (size_t n = from; n < to; ++n) {
            for (size_t d = 0; d < dims; ++d) mean[d] += found.profile[n][d];
        }
        double length = 0;
        for (double& v : mean) {
            v /= static_cast<double>(to - from);
            length += v * v;
        }
        length = std::sqrt(length);
        if (length > 0) {
            for (double& v : mean) v /= length;
        }
        return mean;
    };
    for (size_t i = 0; i < count; ++i) {
        accent[i] = peakNear(low, static_cast<double>(beats[i]), 3);
        // Two beats either side, so that a snare on every second beat weighs the same on both.
        if (i < 2 || i + 2 >= count) continue;
        const std::vector<double> before = meanProfile(beats[i - 2], beats[i]);
        const std::vector<double> after = meanProfile(beats[i], beats[i + 2]);
        double dot = 0;
        for (size_t d = 0; d < dims; ++d) dot += before[d] * after[d];
        change[i] = 1 - dot;
    }
    auto standardised = [](std::vector<double>& v) {
        double mean = 0;
        for (double x : v) mean += x;
        mean /= static_cast<double>(v.size());
        double squares = 0;
        for (double x : v) squares += (x - mean) * (x - mean);
        const double deviation = std::sqrt(squares / static_cast<double>(v.size()));
        for (double& x : v) x = deviation > 1e-12 ? (x - mean) / deviation : 0;
    };
    standardised(accent);
    standardised(change);
    std::vector<double> feature(count);
    for (size_t i = 0; i < count; ++i) feature[i] = accent[i] + change[i];
    // How far each phase of each meter stands out: the mean feature of its beats.
    int bestMeter = 4;
    size_t bestPhase = firstBeat % 4;
    double bestScore = -1e300;
    for (int meter : {4, 3}) {
        for (int phase = 0; phase < meter; ++phase) {
            double sum = 0;
            int n = 0;
            for (size_t i = static_cast<size_t>(phase); i < count;
                 i += static_cast<size_t>(meter)) {
                sum += feature[i];
                ++n;
            }
            double score = n > 0 ? sum / n : 0;
            // The bar begins on the first beat unless another stands out.
            if (meter == 3) score -= kThreePenalty;
            if (static_cast<size_t>(phase) == firstBeat % static_cast<size_t>(meter))
                score += kFirstBarBonus;
            if (score > bestScore) {
                bestScore = score;
                bestMeter = meter;
                bestPhase = static_cast<size_t>(phase);
            }
        }
    }
    return {bestMeter, bestPhase};
}

// The first onset that is loud (within 20 dB of the track's typical loud level, its 90th
// percentile); without one, the first loud frame; 0 for a silent track.
double musicStart(const std::vector<double>& level, const std::vector<double>& onset,
                  double stepsPerSecond) {
    if (level.empty()) return 0;
    const double typical = percentile(level, 0.9);
    if (typical <= 1e-6) return 0;
    const double loud = typical * kQuietRatio;
    size_t firstLoud = level.size();
    for (size_t i = 0; i < level.size(); ++i) {
        if (level[i] >= loud) {
            firstLoud = i;
            break;
        }
    }
    if (firstLoud == level.size()) return 0;
    // The strongest rise of the onset function around the first loud frame.
    const double loudAt = static_cast<double>(firstLoud) * kLevelFrameSeconds;
    const auto from = static_cast<size_t>(std::max(0.0, (loudAt - 0.1) * stepsPerSecond));
    const auto to = std::min(
        onset.size(), static_cast<size_t>((loudAt + kLevelFrameSeconds + 0.05) * stepsPerSecond));
    size_t best = from;
    for (size_t n = from; n < to; ++n) {
        if (onset[n] > onset[best]) best = n;
    }
    if (best < onset.size() && onset[best] > 0) return static_cast<double>(best) / stepsPerSecond;
    return loudAt;
}

}  // namespace

Beats findBeats(const std::vector<float>& mono, int rate, std::stop_token stop) {
    Beats beats;
    if (mono.empty() || rate <= 0) return beats;
    float peak = 0;
    for (float v : mono) peak = std::max(peak, std::fabs(v));
    if (peak < kSilentPeak) return beats;

    const std::vector<double> level = levels(mono, rate);
    const double typical = percentile(level, 0.9);
    const Onsets found = onsets(mono, rate, typical, stop);
    const double stepsPerSecond = found.stepsPerSecond;
    const auto reach = static_cast<size_t>(0.15 * stepsPerSecond);
    const std::vector<double> full = detrended(found.full, reach);
    const std::vector<double> low = detrended(found.low, reach);
    std::vector<double> strength(full.size());
    for (size_t n = 0; n < full.size(); ++n) strength[n] = full[n] + low[n];
    beats.start = musicStart(level, strength, stepsPerSecond);
    checkStop(stop);

    // The track's period.
    const double shortest = 60 * stepsPerSecond / kFastestBpm;
    const double longest = 60 * stepsPerSecond / kSlowestBpm;
    const std::vector<double> acf =
        autocorrelation(strength, 0, strength.size(), static_cast<size_t>(4 * longest + 8));
    if (acf[0] <= 1e-9) return beats;
    auto [period, periodScore] = bestPeriod(acf, shortest, longest, stepsPerSecond);
    (void)periodScore;
    // A riff grouped in threes over a binary pulse (dotted quarters over eighths) fills the comb
    // as well as the beat does, and the prior may prefer it: when the periods two thirds and
    // four thirds of the one found (the binary beat and its bar half) both fill the comb nearly
    // as well, the beat is the binary one.
    {
        const double found = comb(acf, period);
        const double shorter = period * 2 / 3;
        const double longer = period * 4 / 3;
        if (found > 0 && shorter >= shortest - 1e-9 && longer <= longest + 1e-9 &&
            comb(acf, shorter) >= kTernaryShare * found &&
            comb(acf, longer) >= kTernaryShare * found) {
            period = longer;
        }
    }
    // The comb fills as well at twice the beat's period, from the same peaks: half the period
    // is the beat when the peaks at its odd multiples (the ones the longer period skips) are
    // nearly as strong as those at its even ones.
    while (period / 2 >= shortest - 1e-9) {
        const double half = period / 2;
        auto peakAt = [&](const std::vector<double>& a, double lag) {
            double best = -1e300;
            for (double d = -1; d <= 1 + 1e-9; d += 0.5) best = std::max(best, at(a, lag + d));
            return best;
        };
        const double odd = peakAt(acf, half) + peakAt(acf, 3 * half);
        const double even = peakAt(acf, 2 * half) + peakAt(acf, 4 * half);
        if (even <= 0 || odd < kHalfPeriodShare * even) break;
        period = half;
    }
    checkStop(stop);

    const std::vector<double> periods = localPeriods(strength, period, stepsPerSecond);
    // The chain runs over the bands' onsets; the kick then tells the beat from the off-beat.
    const std::vector<size_t> chosen =
        kickPhase(chain(full, periods), detrended(found.kick, reach), full);
    checkStop(stop);

    // Where the music is: from its start to the end of its last loud frame.
    double end = 0;
    for (size_t i = 0; i < level.size(); ++i) {
        if (level[i] >= kQuietRatio * kQuietRatio * typical) {
            end = static_cast<double>(i + 1) * kLevelFrameSeconds;
        }
    }
    std::vector<size_t> kept;
    for (size_t n : chosen) {
        const double t = static_cast<double>(n) / stepsPerSecond;
        const double beatSeconds = periods[n] / stepsPerSecond;
        if (t >= beats.start - beatSeconds / 4 && t <= end) kept.push_back(n);
    }
    // The chain runs on into the fading end of the music; beats there without an onset of their
    // own (weaker than a fifth of a typical beat's) are dropped.
    std::vector<double> strengths;
    for (size_t n : kept) strengths.push_back(peakNear(strength, static_cast<double>(n), 1));
    const double typicalBeat = median(strengths);
    while (!kept.empty() &&
           peakNear(strength, static_cast<double>(kept.back()), 1) < 0.2 * typicalBeat) {
        kept.pop_back();
    }
    if (kept.size() < 2) return beats;
    for (size_t n : kept)
        beats.times.push_back(static_cast<double>(n) / stepsPerSecond + kOnsetLead);

    // The tempo from gaps over eight beats at a time, which step-sized rounding does not blur.
    const size_t span = std::min<size_t>(8, beats.times.size() - 1);
    std::vector<double> gaps;
    for (size_t i = span; i < beats.times.size(); ++i) {
        gaps.push_back((beats.times[i] - beats.times[i - span]) / static_cast<double>(span));
    }
    beats.tempo = 60.0 / median(gaps);

    // Confidence: the share of the onset function's variance that repeats one beat later
    // (the normalised autocorrelation at the track's period), mapped so that 0.05 or less is 0
    // and 0.45 or more is 1.
    const double repeat = comb(acf, period) / acf[0];
    beats.confidence = std::clamp((repeat - 0.05) / 0.4, 0.0, 1.0);

    // Bar lines, and the movie's start: the first beat from the music's start on (music that
    // plays a while before its beat sets in, a loud intro, starts where it sounds).
    size_t firstBeat = 0;
    while (firstBeat + 1 < beats.times.size() && beats.times[firstBeat] < beats.start - 0.07)
        ++firstBeat;
    const auto [meter, phase] = bars(kept, low, found, firstBeat);
    beats.meter = meter;
    for (size_t i = phase; i < kept.size(); i += static_cast<size_t>(meter)) {
        beats.downbeats.push_back(beats.times[i]);
    }
    // (The movie starts where the first beat's onset rises, a little before its sound, so that
    // its attack is heard whole.)
    const double firstAt = beats.times[firstBeat] - kOnsetLead;
    const double startAt = firstAt - beats.start > 60.0 / beats.tempo ? beats.start : firstAt;
    if (steady(beats)) beats.start = startAt;
    return beats;
}

Beats beatsOf(const Track& track, std::stop_token stop) {
    const std::vector<float> mono = track.mono(stop);
    float peak = 0;
    for (float v : mono) peak = std::max(peak, std::fabs(v));
    check(peak >= kSilentPeak, kSilentMusic);
    return findBeats(mono, kAnalysisRate, stop);
}

}  // namespace lumo::music
