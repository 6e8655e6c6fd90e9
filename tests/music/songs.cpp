#include "music/songs.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <stdexcept>

namespace lumo::testing {

namespace {

constexpr double kPi = 3.14159265358979323846;

void addKick(std::vector<float>& out, int rate, double at, double level) {
    const auto first = static_cast<size_t>(at * rate);
    double phase = 0;
    for (size_t i = 0; i < static_cast<size_t>(0.25 * rate) && first + i < out.size(); ++i) {
        const double t = static_cast<double>(i) / rate;
        const double frequency = 50 + 110 * std::exp(-t / 0.03);
        phase += 2 * kPi * frequency / rate;
        out[first + i] += static_cast<float>(level * std::exp(-t / 0.09) * std::sin(phase));
    }
}

void addNoise(std::vector<float>& out, int rate, double at, double level, double decay,
              std::mt19937& random, bool bright) {
    std::uniform_real_distribution<double> noise(-1, 1);
    const auto first = static_cast<size_t>(at * rate);
    double previous = 0;
    for (size_t i = 0; i < static_cast<size_t>(decay * 5 * rate) && first + i < out.size(); ++i) {
        const double t = static_cast<double>(i) / rate;
        const double white = noise(random);
        // A first difference brightens the hat; the snare keeps its body.
        const double value = bright ? white - previous : white;
        previous = white;
        out[first + i] += static_cast<float>(level * std::exp(-t / decay) * value);
    }
}

void addNote(std::vector<float>& out, int rate, double at, double seconds, double frequency,
             double level) {
    const auto first = static_cast<size_t>(at * rate);
    const auto count = static_cast<size_t>(seconds * rate);
    for (size_t i = 0; i < count && first + i < out.size(); ++i) {
        const double t = static_cast<double>(i) / rate;
        const double envelope =
            std::min({1.0, t / 0.02, (seconds - t) / 0.03}) * std::exp(-t / 1.5);
        double value = 0;
        for (int h = 1; h <= 4; ++h) value += std::sin(2 * kPi * frequency * h * t) / h;
        out[first + i] += static_cast<float>(level * envelope * value * 0.5);
    }
}

}  // namespace

Rendered synthesize(const Song& song, int rate) {
    Rendered rendered;
    rendered.rate = rate;
    const double total = song.intro + song.seconds;
    rendered.mono.assign(static_cast<size_t>(total * rate), 0.0f);
    std::mt19937 random(song.seed);
    std::uniform_real_distribution<double> hiss(-1, 1);
    for (size_t i = 0; i < static_cast<size_t>(song.intro * rate); ++i) {
        rendered.mono[i] = static_cast<float>(song.introLevel * hiss(random));
    }

    // Beats: each tempo runs from its `from` until the next one's.
    double at = 0;
    while (at < song.seconds - 0.05) {
        double bpm = song.tempos.front().bpm;
        for (const Tempo& tempo : song.tempos) {
            if (at >= tempo.from - 1e-9) bpm = tempo.bpm;
        }
        rendered.beats.push_back(song.intro + at);
        at += 60.0 / bpm;
    }

    static const double scale[] = {261.63, 293.66, 329.63, 392.00, 440.00,
                                   523.25, 587.33, 659.25, 783.99, 880.00};
    std::uniform_int_distribution<int> pitch(0, 9);
    std::uniform_int_distribution<int> length(1, 3);
    int eighthsLeft = 0;
    for (size_t k = 0; k < rendered.beats.size(); ++k) {
        const double beat = rendered.beats[k];
        const double next = k + 1 < rendered.beats.size() ? rendered.beats[k + 1]
                                                          : beat + (beat - rendered.beats[k - 1]);
        const double half = (next - beat) / 2;
        addKick(rendered.mono, rate, beat, song.level);
        if (k % 2 == 1) addNoise(rendered.mono, rate, beat, song.level * 0.35, 0.06, random, false);
        for (int e = 0; e < 2; ++e) {
            const double eighth = beat + e * half;
            addNoise(rendered.mono, rate, eighth, song.level * 0.12, 0.012, random, true);
            if (eighthsLeft == 0) {
                eighthsLeft = length(random);
                addNote(rendered.mono, rate, eighth, eighthsLeft * half, scale[pitch(random)],
                        song.melody);
            }
            --eighthsLeft;
        }
    }
    return rendered;
}

void writeWave(const std::string& path, const std::vector<float>& mono, int rate) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) throw std::runtime_error("cannot write " + path);
    auto put32 = [&](uint32_t v) { std::fwrite(&v, 4, 1, file); };
    auto put16 = [&](uint16_t v) { std::fwrite(&v, 2, 1, file); };
    const auto bytes = static_cast<uint32_t>(mono.size() * 4);
    std::fwrite("RIFF", 1, 4, file);
    put32(bytes + 36);
    std::fwrite("WAVEfmt ", 1, 8, file);
    put32(16);
    put16(1);
    put16(2);
    put32(static_cast<uint32_t>(rate));
    put32(static_cast<uint32_t>(rate * 4));
    put16(4);
    put16(16);
    std::fwrite("data", 1, 4, file);
    put32(bytes);
    std::vector<int16_t> samples(mono.size() * 2);
    for (size_t i = 0; i < mono.size(); ++i) {
        samples[2 * i] = samples[2 * i + 1] =
            static_cast<int16_t>(std::lround(std::clamp(mono[i], -1.0f, 1.0f) * 32767));
    }
    std::fwrite(samples.data(), 2, samples.size(), file);
    std::fclose(file);
}

double fMeasure(const std::vector<double>& found, const std::vector<double>& truth,
                double tolerance) {
    if (found.empty() || truth.empty()) return 0;
    std::vector<bool> taken(truth.size(), false);
    size_t hits = 0;
    for (double at : found) {
        size_t best = truth.size();
        double bestDistance = tolerance;
        for (size_t i = 0; i < truth.size(); ++i) {
            const double distance = std::fabs(truth[i] - at);
            if (!taken[i] && distance <= bestDistance) {
                best = i;
                bestDistance = distance;
            }
        }
        if (best < truth.size()) {
            taken[best] = true;
            ++hits;
        }
    }
    const double precision = static_cast<double>(hits) / static_cast<double>(found.size());
    const double recall = static_cast<double>(hits) / static_cast<double>(truth.size());
    return precision + recall > 0 ? 2 * precision * recall / (precision + recall) : 0;
}

double medianLead(const std::vector<double>& found, const std::vector<double>& truth,
                  double reach) {
    std::vector<double> errors;
    for (double t : found) {
        auto it = std::lower_bound(truth.begin(), truth.end(), t);
        double best = 1e9;
        if (it != truth.end()) best = *it - t;
        if (it != truth.begin() && std::fabs(t - *(it - 1)) < std::fabs(best)) best = *(it - 1) - t;
        if (std::fabs(best) <= reach) errors.push_back(best);
    }
    if (errors.empty()) return std::nan("");
    std::nth_element(errors.begin(), errors.begin() + static_cast<ptrdiff_t>(errors.size() / 2),
                     errors.end());
    return errors[errors.size() / 2];
}

std::vector<double> within(const std::vector<double>& times, double from, double to) {
    std::vector<double> out;
    for (double t : times) {
        if (t >= from && t <= to) out.push_back(t);
    }
    return out;
}

}  // namespace lumo::testing
