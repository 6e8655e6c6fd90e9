// What a cloud request costs to assemble: sampling the pictures and sound clips of the sources and
// writing the body, next to the bare cost of the same Source::sample calls; and verification.
//
// Fixtures are generated on the spot (the ffmpeg command): a 60 s 1080p clip with sound and the
// encoder's default long GOP, and a 9 s one reused for a collection of 20 sources.

#include <benchmark/benchmark.h>

#include <map>

#include "assistant/zephra.h"
#include "fixtures.h"

namespace lumo {
namespace {

std::map<std::string, Source> collection(const std::string& file, int count) {
    std::map<std::string, Source> sources;
    for (int i = 0; i < count; ++i) sources.emplace(std::to_string(i), Source(file));
    return sources;
}

ZephraJob jobFor(size_t count) {
    return ZephraJob{std::vector<std::string>(count, "x"), "brief", 900, "16:9", true, {}, {}, 1};
}

const std::string& minute() {
    static const std::string file = assistant_test::video(60, 1920, 1080, true, 250);
    return file;
}

// Twenty of these make exactly the longest collection admitted (180 s).
const std::string& nineSeconds() {
    static const std::string file = assistant_test::video(9, 1920, 1080, true, 250);
    return file;
}

void requestOf(benchmark::State& state, const std::string& file, int count) {
    const auto sources = collection(file, count);
    const ZephraJob job = jobFor(sources.size());
    size_t bytes = 0;
    for (auto _ : state) {
        CloudJob body = request(job, sources);
        bytes = writeJson(body).size();
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["body_bytes"] = static_cast<double>(bytes);
}

// The same pictures through Source::sample alone, one call each, no sound, no Base64, no JSON.
void samplesOf(benchmark::State& state, const std::string& file, int pictures) {
    const Source source(file);
    const double seconds = source.info().seconds;
    for (auto _ : state) {
        for (int j = 0; j < pictures; ++j) {
            benchmark::DoNotOptimize(source.sample(seconds * (j + 0.5) / pictures, 448, 252));
        }
    }
}

// The same pictures walked forward with one Sampler.
void samplerOf(benchmark::State& state, const std::string& file, int pictures) {
    const Source source(file);
    const double seconds = source.info().seconds;
    for (auto _ : state) {
        Sampler sampler(source);
        for (int j = 0; j < pictures; ++j) {
            benchmark::DoNotOptimize(sampler.sample(seconds * (j + 0.5) / pictures, 448, 252));
        }
    }
}

void BM_RequestOneMinuteClip(benchmark::State& state) {
    requestOf(state, minute(), 1);
}
void BM_SamplesOneMinuteClip(benchmark::State& state) {
    samplesOf(state, minute(), 28);
}
void BM_SamplerOneMinuteClip(benchmark::State& state) {
    samplerOf(state, minute(), 28);
}
void BM_RequestTwentyClips(benchmark::State& state) {
    requestOf(state, nineSeconds(), 20);
}
void BM_SamplesOneOfTwentyClips(benchmark::State& state) {
    samplesOf(state, nineSeconds(), 2);
}

void BM_VerifyRevisionOf24Shots(benchmark::State& state) {
    Plan previous{"16:9", {}};
    for (int i = 0; i < 24; ++i) {
        previous.shots.push_back(
            Shot{std::to_string(i % 20), i * 30, 45, 0.5, 0.5, 1.0, "海边的一天，阳光很好"});
    }
    Plan plan = previous;
    plan.shots[7].caption = "换成水流";
    const ZephraJob job{
        std::vector<std::string>(20, "x"), "b", 24 * 45, "16:9", false, previous, 7, {}};
    for (auto _ : state) job.verify(plan);
}

BENCHMARK(BM_RequestOneMinuteClip)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SamplesOneMinuteClip)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SamplerOneMinuteClip)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RequestTwentyClips)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SamplesOneOfTwentyClips)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VerifyRevisionOf24Shots)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace lumo

BENCHMARK_MAIN();
