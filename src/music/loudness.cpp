#include "music/loudness.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <memory>
#include <new>

namespace lumo::music {

namespace {

struct StateFree {
    void operator()(ebur128_state* state) const { ebur128_destroy(&state); }
};

double decibels(double linear) {
    return linear > 0 ? 20 * std::log10(linear) : -100;
}

// The gain of a look-ahead limiter for frames whose peaks (framePeaks) are `peaks`, to be
// raised by `makeup` and kept under `ceiling` (linear): at each frame the smallest gain that any
// frame within `reach` needs, averaged over half that, so that it falls before a peak and rises
// after it without a step, and stays under what each peak needs.
std::vector<float> limiterGain(const std::vector<float>& peaks, double makeup, double ceiling,
                               size_t reach) {
    const size_t frames = peaks.size();
    std::vector<float> need(frames);
    for (size_t i = 0; i < frames; ++i) {
        const double peak = peaks[i] * makeup;
        need[i] = static_cast<float>(peak > ceiling ? ceiling / peak * makeup : makeup);
    }
    // Sliding minimum over [i − reach, i + reach].
    std::vector<float> least(frames);
    std::deque<size_t> window;
    for (size_t j = 0; j < frames + reach; ++j) {
        if (j < frames) {
            while (!window.empty() && need[window.back()] >= need[j]) window.pop_back();
            window.push_back(j);
        }
        if (j < reach) continue;
        const size_t i = j - reach;
        while (window.front() + reach < i) window.pop_front();
        least[i] = need[window.front()];
    }
    // Moving average over [i − reach / 2, i + reach / 2].
    const size_t half = reach / 2;
    std::vector<double> sums(frames + 1, 0);
    for (size_t i = 0; i < frames; ++i) sums[i + 1] = sums[i] + least[i];
    std::vector<float> gain(frames);
    for (size_t i = 0; i < frames; ++i) {
        const size_t from = i >= half ? i - half : 0;
        const size_t to = std::min(frames, i + half + 1);
        gain[i] = static_cast<float>((sums[to] - sums[from]) / static_cast<double>(to - from));
    }
    return gain;
}

void scale(std::vector<float>& samples, double gain) {
    for (float& value : samples) value = static_cast<float>(value * gain);
}

}  // namespace

Loudness measure(const std::vector<float>& samples, int rate) {
    std::unique_ptr<ebur128_state, StateFree> state(
        ebur128_init(2, static_cast<unsigned long>(rate), EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK));
    if (!state) throw std::bad_alloc();
    Loudness loudness;
    if (samples.size() < 2) return loudness;
    if (ebur128_add_frames_float(state.get(), samples.data(), samples.size() / 2) != EBUR128_SUCCESS) {
        throw std::bad_alloc();
    }
    double integrated = -HUGE_VAL;
    ebur128_loudness_global(state.get(), &integrated);
    loudness.integrated = std::isfinite(integrated) ? integrated : -100;
    double peak = 0;
    for (unsigned channel = 0; channel < 2; ++channel) {
        double channelPeak = 0;
        ebur128_true_peak(state.get(), channel, &channelPeak);
        peak = std::max(peak, channelPeak);
    }
    loudness.truePeak = decibels(peak);
    return loudness;
}

double integratedLoudness(const std::vector<float>& samples, int rate) {
    std::unique_ptr<ebur128_state, StateFree> state(
        ebur128_init(2, static_cast<unsigned long>(rate), EBUR128_MODE_I));
    if (!state) throw std::bad_alloc();
    if (samples.size() < 2) return -100;
    if (ebur128_add_frames_float(state.get(), samples.data(), samples.size() / 2) != EBUR128_SUCCESS) {
        throw std::bad_alloc();
    }
    double integrated = -HUGE_VAL;
    ebur128_loudness_global(state.get(), &integrated);
    return std::isfinite(integrated) ? integrated : -100;
}

namespace {

// The largest magnitude of each frame and of the three points after it toward the next frame
// (4× oversampling by a 12-tap windowed sinc), over both channels.
std::vector<float> framePeaks(const std::vector<float>& samples) {
    constexpr int kTaps = 12;
    constexpr double kPi = 3.14159265358979323846;
    float taps[3][kTaps];
    for (int phase = 0; phase < 3; ++phase) {
        const double offset = (phase + 1) / 4.0;
        for (int j = 0; j < kTaps; ++j) {
            const double x = offset - (j - kTaps / 2 + 1);
            const double sinc = std::sin(kPi * x) / (kPi * x);
            const double window = 0.5 + 0.5 * std::cos(kPi * x / (kTaps / 2.0));
            taps[phase][j] = static_cast<float>(sinc * window);
        }
    }
    const size_t frames = samples.size() / 2;
    std::vector<float> peaks(frames, 0.0f);
    std::vector<float> channel(frames + kTaps, 0.0f);
    std::vector<float> between(frames, 0.0f);
    for (int c = 0; c < 2; ++c) {
        for (size_t i = 0; i < frames; ++i) {
            channel[i + kTaps / 2 - 1] = samples[2 * i + c];
            peaks[i] = std::max(peaks[i], std::fabs(samples[2 * i + c]));
        }
        // Tap by tap over the whole channel, so that the compiler can run it in vectors.
        for (int phase = 0; phase < 3; ++phase) {
            std::fill(between.begin(), between.end(), 0.0f);
            for (int j = 0; j < kTaps; ++j) {
                const float tap = taps[phase][j];
                const float* from = channel.data() + j;
                float* to = between.data();
                for (size_t i = 0; i < frames; ++i) to[i] += from[i] * tap;
            }
            for (size_t i = 0; i < frames; ++i) peaks[i] = std::max(peaks[i], std::fabs(between[i]));
        }
    }
    return peaks;
}

}  // namespace

double truePeak(const std::vector<float>& samples) {
    const std::vector<float> peaks = framePeaks(samples);
    float peak = 0;
    for (float p : peaks) peak = std::max(peak, p);
    return decibels(peak);
}

Loudness normalise(std::vector<float>& samples, int rate, double targetLufs, double ceilingDbtp) {
    const double loudness = integratedLoudness(samples, rate);
    if (loudness <= -70) return Loudness{loudness, truePeak(samples)};
    const auto reach = static_cast<size_t>(rate / 100);  // 10 ms
    const double ceiling = std::pow(10.0, ceilingDbtp / 20);
    const std::vector<float> peaks = framePeaks(samples);
    // The gain to the target, less what the limiter takes at the peaks; the limiter takes a little
    // loudness, which the next round gives back.
    double makeup = std::pow(10.0, (targetLufs - loudness) / 20);
    std::vector<float> out(samples.size());
    Loudness now;
    for (int round = 0; round < 4; ++round) {
        const std::vector<float> gain = limiterGain(peaks, makeup, ceiling, reach);
        for (size_t i = 0; i < gain.size(); ++i) {
            out[2 * i] = samples[2 * i] * gain[i];
            out[2 * i + 1] = samples[2 * i + 1] * gain[i];
        }
        now.integrated = integratedLoudness(out, rate);
        if (std::fabs(now.integrated - targetLufs) <= 0.1) break;
        makeup *= std::pow(10.0, (targetLufs - now.integrated) / 20);
    }
    // The limiter's smooth gain can leave a peak a hair over the ceiling: the whole comes down
    // by that much.
    now.truePeak = truePeak(out);
    if (now.truePeak > ceilingDbtp) {
        scale(out, std::pow(10.0, (ceilingDbtp - now.truePeak) / 20) * 0.999);
        now = Loudness{integratedLoudness(out, rate), truePeak(out)};
    }
    samples = std::move(out);
    return now;
}

}  // namespace lumo::music
