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

// A look-ahead limiter on sample peaks at `ceiling` (linear): the gain at each frame is the
// smallest that any frame within `reach` needs, averaged over half that, so that it falls before
// a peak and rises after it without a step, and never lets a peak over the ceiling.
void limit(std::vector<float>& samples, double ceiling, size_t reach) {
    const size_t frames = samples.size() / 2;
    std::vector<float> need(frames);
    for (size_t i = 0; i < frames; ++i) {
        const double peak = std::max(std::fabs(samples[2 * i]), std::fabs(samples[2 * i + 1]));
        need[i] = peak > ceiling ? static_cast<float>(ceiling / peak) : 1.0f;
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
    for (size_t i = 0; i < frames; ++i) {
        const size_t from = i >= half ? i - half : 0;
        const size_t to = std::min(frames, i + half + 1);
        const auto gain = static_cast<float>((sums[to] - sums[from]) / static_cast<double>(to - from));
        samples[2 * i] *= gain;
        samples[2 * i + 1] *= gain;
    }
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

Loudness normalise(std::vector<float>& samples, int rate, double targetLufs, double ceilingDbtp) {
    Loudness now = measure(samples, rate);
    if (now.integrated <= -70) return now;
    const auto reach = static_cast<size_t>(rate / 100);  // 10 ms
    // Gain to the target, then the limiter under the ceiling; the limiter takes a little
    // loudness, which the next round gives back.
    for (int round = 0; round < 4; ++round) {
        scale(samples, std::pow(10.0, (targetLufs - now.integrated) / 20));
        double ceiling = std::pow(10.0, ceilingDbtp / 20);
        for (int pass = 0; pass < 4; ++pass) {
            now = measure(samples, rate);
            if (now.truePeak <= ceilingDbtp) break;
            // True peaks between samples stand above the sample peaks: lower the limiter's
            // ceiling by what passed it.
            limit(samples, ceiling, reach);
            now = measure(samples, rate);
            if (now.truePeak <= ceilingDbtp) break;
            ceiling *= std::pow(10.0, (ceilingDbtp - now.truePeak) / 20) * 0.98;
        }
        if (std::fabs(now.integrated - targetLufs) <= 0.2 || now.truePeak > ceilingDbtp) break;
    }
    // Whatever the rounds left, the ceiling holds.
    if (now.truePeak > ceilingDbtp) {
        scale(samples, std::pow(10.0, (ceilingDbtp - now.truePeak) / 20));
        now = measure(samples, rate);
    }
    return now;
}

}  // namespace lumo::music
