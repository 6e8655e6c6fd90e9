// The heaviest cut the application can ask for: 20 sources of 60 observations each, 45 s at the
// fastest rhythm (about 22 shots, each searched over all 1200 moments against every shot so far).
// Goal: well under 100 ms on one core.

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

#include "reel/reel.h"

namespace {

lumo::Reel worstReel(double secondsPerVideo) {
    std::mt19937 random(5);
    std::uniform_real_distribution<double> unit(0, 1);
    std::uniform_int_distribution<int> level(0, 255);
    lumo::Reel reel;
    for (int i = 0; i < 20; ++i) {
        std::string key = std::to_string(i);
        reel.order.push_back(key);
        reel.infos[key] = lumo::Info{1920, 1080, secondsPerVideo, 30, true, false};
        std::vector<lumo::Observation> points;
        for (int j = 0; j < 60; ++j) {
            lumo::Observation o;
            o.at = (j + 0.5) * secondsPerVideo / 60;
            o.label = unit(random) < 0.1 ? "document" : "outdoor";
            o.confidence = static_cast<float>(unit(random));
            o.focusX = unit(random);
            o.focusY = unit(random);
            o.luma = 255 * unit(random);
            o.detail = 40 * unit(random);
            for (int k = 0; k < 48; ++k) o.signature.push_back(level(random));
            o.rms = 0.3 * unit(random);
            points.push_back(std::move(o));
        }
        reel.points[key] = std::move(points);
    }
    return reel;
}

// 20 videos of 9 s: the collection's 180 s limit, so shots often collide and searches step down.
void BM_CutWorstCaseAtTheLengthLimit(benchmark::State& state) {
    lumo::Reel reel = worstReel(9);
    for (auto _ : state) {
        lumo::Plan plan = reel.cut(45, "16:9", 2);
        benchmark::DoNotOptimize(plan);
    }
}
BENCHMARK(BM_CutWorstCaseAtTheLengthLimit)->Unit(benchmark::kMillisecond);

// 20 videos of 60 s (beyond the limit, but the most moments a source can have at one a second).
void BM_CutWorstCaseLongSources(benchmark::State& state) {
    lumo::Reel reel = worstReel(60);
    for (auto _ : state) {
        lumo::Plan plan = reel.cut(45, "16:9", 2);
        benchmark::DoNotOptimize(plan);
    }
}
BENCHMARK(BM_CutWorstCaseLongSources)->Unit(benchmark::kMillisecond);

// One replacement search against a full edit of 24 used shots.
void BM_CandidateAgainstTwentyFourShots(benchmark::State& state) {
    lumo::Reel reel = worstReel(60);
    std::vector<lumo::Shot> used;
    for (int i = 0; i < 24; ++i) {
        used.push_back(lumo::Shot{std::to_string(i % 20), 61 * (i / 20) * 10, 61, 0.5, 0.5, 1, ""});
    }
    for (auto _ : state) {
        auto shot = reel.candidate(61, used);
        benchmark::DoNotOptimize(shot);
    }
}
BENCHMARK(BM_CandidateAgainstTwentyFourShots)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
