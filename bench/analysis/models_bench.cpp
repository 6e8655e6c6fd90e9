// Per-picture cost of the analysis models at the analysis size (448 × 252).
#include <benchmark/benchmark.h>

#include <opencv2/imgproc.hpp>
#include <opencv2/saliency.hpp>

#include "analysis/classifier.h"
#include "analysis/saliency.h"
#include "analysis/thumbnail.h"

namespace lumo::analysis {
namespace {

cv::Mat scene() {
    cv::Mat sum(252, 448, CV_32FC3, cv::Scalar::all(0));
    cv::RNG rng(5);
    for (int octave = 2; octave <= 256; octave *= 2) {
        cv::Mat coarse(octave * 252 / 448 + 2, octave + 2, CV_32FC3);
        rng.fill(coarse, cv::RNG::UNIFORM, cv::Scalar::all(-1), cv::Scalar::all(1));
        cv::Mat fine;
        cv::resize(coarse, fine, sum.size(), 0, 0, cv::INTER_CUBIC);
        sum += fine * (60.0 / std::sqrt(octave));
    }
    sum += cv::Scalar(110, 130, 120);
    cv::Mat picture;
    sum.convertTo(picture, CV_8UC3);
    cv::circle(picture, cv::Point(300, 120), 40, cv::Scalar(240, 200, 30), cv::FILLED);
    return picture;
}

void Thumbnail(benchmark::State& state) {
    const Frame frame(scene());
    for (auto _ : state) benchmark::DoNotOptimize(measure(thumbnail(frame.grey())));
}
BENCHMARK(Thumbnail)->Unit(benchmark::kMicrosecond);

void FrameFromRgba(benchmark::State& state) {
    cv::Mat rgba;
    cv::cvtColor(scene(), rgba, cv::COLOR_RGB2RGBA);
    for (auto _ : state) benchmark::DoNotOptimize(Frame(rgba).grey().data);
}
BENCHMARK(FrameFromRgba)->Unit(benchmark::kMicrosecond);

void SpectralResidualRegions(benchmark::State& state) {
    const Frame frame(scene());
    SpectralSaliency model(nullptr);
    for (auto _ : state) benchmark::DoNotOptimize(model.regions(frame));
}
BENCHMARK(SpectralResidualRegions)->Unit(benchmark::kMicrosecond);

// The alternative map, for comparison: the map alone, without turning it into regions.
void FineGrainedMap(benchmark::State& state) {
    const Frame frame(scene());
    auto model = cv::saliency::StaticSaliencyFineGrained::create();
    cv::Mat map;
    for (auto _ : state) model->computeSaliency(frame.grey(), map);
}
BENCHMARK(FineGrainedMap)->Unit(benchmark::kMicrosecond);

void TextMeasure(benchmark::State& state) {
    const Frame frame(scene());
    for (auto _ : state) benchmark::DoNotOptimize(measureText(frame.grey()));
}
BENCHMARK(TextMeasure)->Unit(benchmark::kMicrosecond);

void Faces(benchmark::State& state) {
    const Frame frame(scene());
    FaceDetector faces;
    for (auto _ : state) benchmark::DoNotOptimize(faces.detect(frame.grey()));
}
BENCHMARK(Faces)->Unit(benchmark::kMicrosecond);

void LoadFaceCascade(benchmark::State& state) {
    for (auto _ : state) FaceDetector faces;
}
BENCHMARK(LoadFaceCascade)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lumo::analysis

BENCHMARK_MAIN();
