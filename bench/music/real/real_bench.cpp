// Beats of real recorded songs against the tempo maps that come with them (the rhythm-game
// charts of Debian's Frets on Fire song packages: a standard MIDI file whose tempo and time
// signature events give every beat and bar line). For each song: the beat F-measure at ±70 ms,
// the tempo found and true, the confidence, the share of the boundaries of automatic cuts (many
// generated reels, every rhythm) within ±70 ms of a true beat, and the share of "舒缓"
// boundaries on a true bar line. The chart is checked against the audio first: the offset at
// which a plain energy flux (nothing of our tracker) lines up best with the charted beats.
//
// usage: bench_music_real SONG_DIR…   (each holding song.ogg, optionally guitar.ogg, notes.mid)

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "media/ffmpeg.h"
#include "music/beats.h"
#include "music/songs.h"
#include "music/track.h"
#include "reel/beat.h"
#include "reel/reel.h"
#include "reel/reel_fixtures.h"
#ifdef LUMO_BENCH_QM_DSP
#include "qm_beats.h"
#endif

namespace {

using lumo::music::kAnalysisRate;

// ---- the chart: a standard MIDI file's tempo map --------------------------------------------

struct Chart {
    std::vector<double> beats;  // seconds
    std::vector<double> bars;   // seconds (the beats that begin a bar)
    double bpm = 0;             // the first tempo
    int meter = 4;
    double lastNote = 0;
};

uint32_t big(const std::string& d, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v = v << 8 | static_cast<uint8_t>(d.at(at + i));
    return v;
}

Chart readChart(const std::string& path, double untilSeconds) {
    std::ifstream in(path, std::ios::binary);
    const std::string d((std::istreambuf_iterator<char>(in)), {});
    if (d.size() < 14 || d.compare(0, 4, "MThd") != 0) throw std::runtime_error("not MIDI: " + path);
    const int tracks = static_cast<int>(big(d, 10, 2));
    const int division = static_cast<int>(big(d, 12, 2));
    if (division & 0x8000) throw std::runtime_error("SMPTE time: " + path);
    struct Event {
        int64_t tick;
        int kind;  // 0 tempo (value µs per beat), 1 meter (value beats per bar)
        uint32_t value;
    };
    std::vector<Event> events;
    int64_t lastNoteTick = 0;
    size_t at = 8 + big(d, 4, 4);
    for (int t = 0; t < tracks; ++t) {
        if (d.compare(at, 4, "MTrk") != 0) throw std::runtime_error("bad track: " + path);
        const size_t end = at + 8 + big(d, at + 4, 4);
        size_t i = at + 8;
        int64_t tick = 0;
        uint8_t running = 0;
        auto varying = [&] {
            uint32_t v = 0;
            for (;;) {
                const auto b = static_cast<uint8_t>(d.at(i++));
                v = v << 7 | (b & 0x7f);
                if (b < 0x80) return v;
            }
        };
        while (i < end) {
            tick += varying();
            const auto status = static_cast<uint8_t>(d.at(i));
            if (status == 0xff) {
                const auto type = static_cast<uint8_t>(d.at(i + 1));
                i += 2;
                const uint32_t length = varying();
                if (type == 0x51) events.push_back({tick, 0, big(d, i, 3)});
                if (type == 0x58) events.push_back({tick, 1, static_cast<uint8_t>(d.at(i))});
                i += length;
            } else if (status == 0xf0 || status == 0xf7) {
                ++i;
                i += varying();
            } else {
                if (status & 0x80) {
                    running = status;
                    ++i;
                }
                const int high = running & 0xf0;
                const int size = (high == 0xc0 || high == 0xd0) ? 1 : 2;
                if (high == 0x90 && static_cast<uint8_t>(d.at(i + 1)) > 0) {
                    lastNoteTick = std::max(lastNoteTick, tick);
                }
                i += size;
            }
        }
        at = end;
    }
    std::stable_sort(events.begin(), events.end(),
                     [](const Event& a, const Event& b) { return a.tick < b.tick; });
    Chart chart;
    double microsPerBeat = 500000;
    int meter = 4;
    bool first = true;
    double seconds = 0;
    int64_t tick = 0;
    size_t next = 0;
    int64_t barStart = 0;
    auto toSeconds = [&](int64_t until) {  // advance the clock to `until` under the tempo map
        while (tick < until) {
            int64_t step = until - tick;
            seconds += static_cast<double>(step) * microsPerBeat / 1e6 / division;
            tick += step;
        }
    };
    for (int64_t beat = 0;; beat += division) {
        while (next < events.size() && events[next].tick <= beat) {
            toSeconds(events[next].tick);
            if (events[next].kind == 0) {
                microsPerBeat = events[next].value;
                if (first) chart.bpm = 60e6 / microsPerBeat;
                first = false;
            } else {
                meter = static_cast<int>(events[next].value);
                chart.meter = meter;
                barStart = events[next].tick;
            }
            ++next;
        }
        toSeconds(beat);
        if (seconds > untilSeconds) break;
        chart.beats.push_back(seconds);
        if (((beat - barStart) / division) % meter == 0) chart.bars.push_back(seconds);
        if (beat <= lastNoteTick) chart.lastNote = seconds;
    }
    if (first) chart.bpm = 120;
    return chart;
}

// ---- measures ------------------------------------------------------------------------------

// The beat F-measure the music tests use (tests/music/songs.h).
using lumo::testing::fMeasure;
using lumo::testing::medianLead;
using lumo::testing::within;

bool near(const std::vector<double>& truth, double at, double tolerance = 0.07) {
    auto it = std::lower_bound(truth.begin(), truth.end(), at - tolerance);
    return it != truth.end() && *it <= at + tolerance;
}

// Where the song is audible: the first and last 50 ms frame within 40 dB of its loud level.
std::pair<double, double> audible(const std::vector<float>& mono) {
    const size_t frame = kAnalysisRate / 20;
    std::vector<double> level;
    for (size_t at = 0; at + frame <= mono.size(); at += frame) {
        double sum = 0;
        for (size_t i = at; i < at + frame; ++i) sum += double(mono[i]) * mono[i];
        level.push_back(std::sqrt(sum / frame));
    }
    std::vector<double> sorted = level;
    std::sort(sorted.begin(), sorted.end());
    const double loud = sorted.empty() ? 0 : sorted[sorted.size() * 9 / 10] * 0.01;
    size_t first = 0;
    size_t last = 0;
    bool any = false;
    for (size_t i = 0; i < level.size(); ++i) {
        if (level[i] >= loud) {
            if (!any) first = i;
            any = true;
            last = i;
        }
    }
    return {first * 0.05, (last + 1) * 0.05};
}

// The offset (seconds, within half a beat either way) at which a plain energy flux in 5 ms
// frames lines up best with the charted beats, and how much stronger it is there than half a
// beat away; with `lowPass`, of the sound under 150 Hz alone (kick drum and bass).
std::pair<double, double> chartOffset(const std::vector<float>& mono, const Chart& chart,
                                      bool lowPass, double from = 0, double to = 1e9) {
    std::vector<float> signal = mono;
    if (lowPass) {
        // Two one-pole low-passes at 150 Hz.
        const double a = std::exp(-2 * 3.14159265358979 * 150.0 / kAnalysisRate);
        for (int pass = 0; pass < 2; ++pass) {
            double y = 0;
            for (float& v : signal) {
                y = (1 - a) * v + a * y;
                v = static_cast<float>(y);
            }
        }
    }
    const size_t frame = kAnalysisRate / 200;
    std::vector<double> energy;
    for (size_t at = 0; at + frame <= signal.size(); at += frame) {
        double sum = 0;
        for (size_t i = at; i < at + frame; ++i) sum += double(signal[i]) * signal[i];
        energy.push_back(std::log(1e-9 + sum));
    }
    std::vector<double> flux(energy.size(), 0);
    for (size_t i = 2; i < energy.size(); ++i) flux[i] = std::max(0.0, energy[i] - energy[i - 2]);
    auto at = [&](double seconds) {
        const auto i = static_cast<ptrdiff_t>(std::lround(seconds * 200));
        double best = 0;
        for (ptrdiff_t k = i - 1; k <= i + 1; ++k) {
            if (k >= 0 && k < static_cast<ptrdiff_t>(flux.size())) best = std::max(best, flux[k]);
        }
        return best;
    };
    const double period = 60 / chart.bpm;
    double bestOffset = 0;
    double best = -1;
    for (double offset = -period / 2; offset < period / 2; offset += 0.005) {
        double sum = 0;
        for (double b : chart.beats) {
            if (b >= from && b < to) sum += at(b + offset);
        }
        if (sum > best) {
            best = sum;
            bestOffset = offset;
        }
    }
    double half = 0;
    for (double b : chart.beats) {
        if (b >= from && b < to) half += at(b + bestOffset + period / 2);
    }
    return {bestOffset, half > 0 ? best / half : 0};
}

// The largest chart latency taken out (a chart drawn against a late or early audio file).
constexpr double kLatencyBound = 0.1;

struct CutShares {
    int boundaries = 0;
    int onBeat = 0;
    int calmBoundaries = 0;
    int calmOnBar = 0;
};

// Automatic cuts of generated reels (the shapes of the beat-cut tests) on the found beats, each
// boundary checked against the true beats and, for "舒缓", the true bar lines.
CutShares cutShares(const lumo::music::Beats& beats, const Chart& chart) {
    using namespace lumo::testing;
    std::mt19937 random(7);
    std::uniform_real_distribution<double> unit(0, 1);
    CutShares shares;
    for (int round = 0; round < 60; ++round) {
        lumo::Reel reel;
        const int shape = round % 4;
        const int sources = shape == 0 ? 2 : shape == 1 ? 12 : shape == 2 ? 5 : 7;
        double videoSeconds = 0;
        for (int i = 0; i < sources; ++i) {
            if (shape == 2 || (shape == 3 && unit(random) < 0.4)) {
                addSource(reel, photo(), sampled(0, 1, random));
                continue;
            }
            const double seconds = shape == 0 ? 20 + 60 * unit(random) : 2 + 10 * unit(random);
            if (videoSeconds + seconds > 180) break;
            videoSeconds += seconds;
            addSource(reel, video(seconds), sampled(seconds, 1, random));
        }
        const int64_t seconds = 15 + static_cast<int64_t>(31 * unit(random));
        const int64_t rhythm = round % 3;
        lumo::Plan plan;
        try {
            plan = reel.cut(seconds, "16:9", rhythm);
        } catch (const lumo::Failure&) {
            continue;
        }
        plan = lumo::onBeat(plan, reel.infos, lumo::beatPoints(beats.times, beats.start, rhythm, beats.downbeats));
        int64_t frames = 0;
        for (size_t k = 0; k + 1 < plan.shots.size(); ++k) {
            frames += plan.shots[k].frames;
            const double at = beats.start + static_cast<double>(frames) / 30;
            ++shares.boundaries;
            shares.onBeat += near(chart.beats, at);
            if (rhythm == 0) {
                ++shares.calmBoundaries;
                shares.calmOnBar += near(chart.bars, at);
            }
        }
    }
    return shares;
}

}  // namespace

// Fast metal as a generated song: a double bass drum on every eighth (a little louder on the
// beat), a snare on every second beat, and a distorted palm-muted guitar in sixteenths whose
// accents run in a cycle of three beats against the four of the bar. Every multiple of an
// eighth repeats, so two thirds of the tempo fills the tempo comb about as well as the tempo.
lumo::testing::Rendered metal(double bpm, double seconds) {
    constexpr double kPi = 3.14159265358979323846;
    lumo::testing::Rendered made;
    made.rate = kAnalysisRate;
    made.mono.assign(static_cast<size_t>(seconds * kAnalysisRate), 0.0f);
    std::mt19937 random(static_cast<unsigned>(bpm));
    std::uniform_real_distribution<double> noise(-1, 1);
    const double beat = 60 / bpm;
    auto add = [&](double at, double length, auto&& sample) {
        const auto first = static_cast<size_t>(at * kAnalysisRate);
        for (size_t i = 0; i < static_cast<size_t>(length * kAnalysisRate) && first + i < made.mono.size(); ++i) {
            made.mono[first + i] += static_cast<float>(sample(static_cast<double>(i) / kAnalysisRate));
        }
    };
    auto kick = [&](double at, double level) {
        double phase = 0;
        add(at, 0.2, [&](double t) {
            phase += 2 * kPi * (50 + 100 * std::exp(-t / 0.03)) / kAnalysisRate;
            return level * std::exp(-t / 0.08) * std::sin(phase);
        });
    };
    static const double roots[] = {82.4, 98.0, 73.4, 110.0, 87.3, 65.4};
    for (double at = 0.5; at < seconds - 0.1; at += beat) made.beats.push_back(at);
    for (size_t i = 0; i < made.beats.size(); ++i) {
        const double at = made.beats[i];
        kick(at, 0.3);
        kick(at + beat / 2, 0.25);
        if (i % 2 == 1) {
            double previous = 0;
            add(at, 0.15, [&](double t) {
                const double n = noise(random);
                const double bright = n - previous;
                previous = n;
                return 0.35 * (0.7 * bright * std::exp(-t / 0.04) +
                               0.4 * std::sin(2 * kPi * 190 * t) * std::exp(-t / 0.02));
            });
        }
        const double root = roots[(i / 2 * 5 + i / 7) % 6];
        for (int q = 0; q < 4; ++q) {
            const bool accent = (q == 0 && i % 3 != 2) || (q == 3 && i % 3 == 2);
            add(at + q * beat / 4, beat / 4 * 0.9, [&](double t) {
                double v = 0;
                for (double ratio : {1.0, 1.5, 2.0}) v += std::sin(2 * kPi * root * ratio * t);
                return (accent ? 0.12 : 0.07) * std::tanh(3 * v) * std::exp(-t / 0.05);
            });
        }
    }
    return made;
}

void generatedBias() {
    std::printf(
        "Generated songs (exact truth): F, and how far the true beats lie after the found ones\n");
    for (double bpm : {90.0, 120.0, 150.0, 180.0}) {
        lumo::testing::Song song;
        song.tempos = {{0, bpm}};
        song.seconds = 40;
        const lumo::testing::Rendered made = lumo::testing::synthesize(song, kAnalysisRate);
        const lumo::music::Beats beats = lumo::music::findBeats(made.mono, kAnalysisRate);
        std::printf("  %3.0f BPM: F %.3f, true beats %+.0f ms after the found\n", bpm,
                    fMeasure(beats.times, made.beats), 1000 * medianLead(beats.times, made.beats));
    }
    for (double bpm : {170.0, 180.0, 190.0}) {
        const lumo::testing::Rendered made = metal(bpm, 30);
        const lumo::music::Beats beats = lumo::music::findBeats(made.mono, kAnalysisRate);
        std::printf("  %3.0f BPM metal: tempo %.1f, F %.3f\n", bpm, beats.tempo,
                    fMeasure(beats.times, made.beats));
    }
}

int main(int argc, char** argv) {
    lumo::media::quietLibraryLogging();
    bool qm = false;
    std::vector<std::string> dirs;
    for (int a = 1; a < argc; ++a) {
        if (std::string(argv[a]) == "--qm") {
            qm = true;
        } else {
            dirs.emplace_back(argv[a]);
        }
    }
    if (dirs.empty()) {
        std::fprintf(stderr, "usage: bench_music_real [--qm] SONG_DIR…\n");
        return 2;
    }
#ifndef LUMO_BENCH_QM_DSP
    if (qm) {
        std::fprintf(stderr, "bench_music_real: built without libqm-dsp\n");
        return 2;
    }
#endif
    generatedBias();
    std::printf(
        "Truth: each chart's tempo map, less its latency against the audio (the offset, within\n"
        "±%.0f ms, at which a plain energy flux lines up best with the charted beats; printed\n"
        "per song). F raw: against the chart as it is.\n",
        kLatencyBound * 1000);
    std::printf("%-28s %5s %5s %7s %7s %5s %6s %7s %7s %6s\n", "song", "F", "F raw", "tempo",
                "true", "conf", "beat%", "calm%", "meter", "secs");
    double sumRawF = 0;
    double sumF = 0, minF = 1, sumShare = 0, sumCalm = 0, sumConf = 0;
    int songs = 0;
    double longest = 0;
    for (const std::string& name : dirs) {
        const std::filesystem::path dir = name;
        std::vector<float> mono = lumo::music::Track((dir / "song.ogg").string()).mono();
        if (std::filesystem::exists(dir / "guitar.ogg")) {
            const std::vector<float> guitar = lumo::music::Track((dir / "guitar.ogg").string()).mono();
            if (guitar.size() > mono.size()) mono.resize(guitar.size(), 0.0f);
            for (size_t i = 0; i < guitar.size(); ++i) mono[i] += guitar[i];
        }
        const double length = static_cast<double>(mono.size()) / kAnalysisRate;
        const Chart charted = readChart((dir / "notes.mid").string(), length);
        const auto [from, to] = audible(mono);
        const auto [offset, contrast] = chartOffset(mono, charted, false);
        // A chart's constant latency, as the audio measures it (the plain flux's best offset
        // over the whole song, nothing of our tracker), is taken out when it is within
        // kLatencyBound; the truth is the chart shifted by it.
        const bool corrected = std::fabs(offset) <= kLatencyBound;
        Chart chart = charted;
        if (corrected) {
            for (double& t : chart.beats) t += offset;
            for (double& t : chart.bars) t += offset;
        }
        const auto [lowOffset, lowContrast] = chartOffset(mono, chart, true);

        const auto began = std::chrono::steady_clock::now();
#ifdef LUMO_BENCH_QM_DSP
        const lumo::music::Beats beats = qm ? lumo::bench::qmBeats(mono, kAnalysisRate, 4)
                                            : lumo::music::findBeats(mono, kAnalysisRate);
#else
        const lumo::music::Beats beats = lumo::music::findBeats(mono, kAnalysisRate);
#endif
        const double took =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        longest = std::max(longest, took / std::max(length, 1.0) * 240);

        const double f = fMeasure(within(beats.times, from, to), within(chart.beats, from, to));
        if (std::getenv("LUMO_BEATS_DEBUG")) {
            std::printf(
                "  true beats %+.0f ms after the found\n",
                1000 * medianLead(within(beats.times, from, to), within(chart.beats, from, to)));
            int histogram[31] = {};
            for (double t : within(beats.times, from, to)) {
                auto it = std::lower_bound(chart.beats.begin(), chart.beats.end(), t);
                double best = 1;
                if (it != chart.beats.end()) best = *it - t;
                if (it != chart.beats.begin() && std::fabs(t - *(it - 1)) < std::fabs(best))
                    best = *(it - 1) - t;
                const int bin = static_cast<int>(std::lround(best * 100)) + 15;
                if (bin >= 0 && bin <= 30) ++histogram[bin];
            }
            std::printf("  per 15 s, the chart's offset by the plain flux, and the found beats' median lead:");
            for (double a = from; a < to; a += 15) {
                const auto [o, c] = chartOffset(mono, chart, false, a, a + 15);
                std::printf(" %.0f:%+.0f/%+.0f", a, 1000 * o, 1000 * medianLead(within(beats.times, a, a + 15), within(chart.beats, a, a + 15), 0.15));
            }
            std::printf("\n");
            std::printf("  errors (10 ms bins, -150…+150):");
            for (int b = 0; b <= 30; ++b) std::printf(" %d", histogram[b]);
            std::printf("\n");
        }
        const double rawF =
            fMeasure(within(beats.times, from, to), within(charted.beats, from, to));
        if (std::getenv("LUMO_BEATS_DEBUG")) {
            std::vector<double> shifted;
            for (double t : beats.times) shifted.push_back(t + 30 / chart.bpm);
            std::vector<double> late;
            for (double t : beats.times) late.push_back(t - 0.04);
            for (double a = from; a < to; a += 15) {
                std::printf(" %.0f:%.2f/%.2f", a, fMeasure(within(beats.times, a, a + 15), within(chart.beats, a, a + 15)),
                            fMeasure(within(shifted, a, a + 15), within(chart.beats, a, a + 15)));
            }
            std::printf("\n");
            for (double shift : {-0.02, 0.0, 0.01, 0.02, 0.03, 0.04}) {
                std::vector<double> moved;
                for (double t : beats.times) moved.push_back(t + shift);
                std::printf(" %+.0f ms: %.3f", shift * 1000,
                            fMeasure(within(moved, from, to), within(chart.beats, from, to)));
            }
            std::printf("\n");
            std::printf("  off-beat F %.3f, F 40 ms earlier %.3f\n",
                        fMeasure(within(shifted, from, to), within(chart.beats, from, to)),
                        fMeasure(within(late, from, to), within(chart.beats, from, to)));
        }
        if (std::getenv("LUMO_BEATS_DEBUG")) {
            std::printf("  downbeats k beats later on bars:");
            for (int k = 0; k < 4; ++k) {
                int on = 0;
                int all = 0;
                for (size_t i = 0; i < beats.times.size(); ++i) {
                    if (!std::binary_search(beats.downbeats.begin(), beats.downbeats.end(),
                                            beats.times[i]))
                        continue;
                    if (i + k >= beats.times.size()) continue;
                    ++all;
                    on += near(chart.bars, beats.times[i + k]);
                }
                std::printf(" %d: %.0f%%", k, all ? 100.0 * on / all : 0.0);
            }
            std::printf("\n");
        }
        const CutShares shares = cutShares(beats, chart);
        const double share = shares.boundaries ? double(shares.onBeat) / shares.boundaries : 0;
        const double calm = shares.calmBoundaries ? double(shares.calmOnBar) / shares.calmBoundaries : 0;
        std::printf(
            "%-28.28s %5.3f %5.3f %7.1f %7.1f %5.2f %6.1f %7.1f %3d/%-3d %6.2f   chart %+4.0f ms "
            "(×%.1f)%s, low %+4.0f ms (×%.1f)\n",
            dir.filename().c_str(), f, rawF, beats.tempo, chart.bpm, beats.confidence, 100 * share,
            100 * calm, beats.meter, chart.meter, took, offset * 1000, contrast,
            corrected ? " taken out" : " kept", lowOffset * 1000, lowContrast);
        sumF += f;
        sumRawF += rawF;
        minF = std::min(minF, f);
        sumShare += share;
        sumCalm += calm;
        sumConf += beats.confidence;
        ++songs;
    }
    std::printf(
        "%-28s %5.3f %5.3f %15s %5.2f %6.1f %7.1f   lowest F %.3f; a 4-minute song: %.2f s\n",
        "mean", sumF / songs, sumRawF / songs, "", sumConf / songs, 100 * sumShare / songs,
        100 * sumCalm / songs, minF, longest);
    return 0;
}
