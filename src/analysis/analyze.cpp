#include "analysis/analyze.h"

#include <algorithm>
#include <cmath>
#include <future>
#include <opencv2/core.hpp>
#include <optional>

#include "analysis/models.h"
#include "analysis/moments.h"
#include "analysis/quality.h"
#include "analysis/sentences.h"
#include "analysis/thumbnail.h"
#include "media/ffmpeg.h"
#include "media/jpeg.h"

namespace lumo {

namespace {

analysis::Frame decode(const Bytes& jpeg) {
    media::Image picture;
    try {
        picture = media::decodeJpeg(jpeg);
    } catch (const LibraryError&) {
        throw Failure(sentences::kCannotReadAnalysisFrame);
    }
    check(!picture.empty() && picture.format() == media::PixelFormat::RGBA8,
          sentences::kCannotReadAnalysisFrame);
    // The Frame copies the pixels into its own RGB picture, so wrapping the decoded memory for
    // the conversion is enough.
    const cv::Mat rgba(picture.height(), picture.width(), CV_8UC4,
                       const_cast<uint8_t*>(picture.data()), static_cast<size_t>(picture.stride()));
    return analysis::Frame(rgba);
}

cv::Mat greyOf(const media::Image& grey) {
    return cv::Mat(grey.height(), grey.width(), CV_8UC1, const_cast<uint8_t*>(grey.data()),
                   static_cast<size_t>(grey.stride()));
}

// The camera's motion between the moment's frame and its neighbour, as a fraction of the
// picture's width per 1/30 s; 0 without a neighbour.
double shake(const Sampler::Pair& pair) {
    if (!pair.glance || !pair.neighbour) return 0;
    const media::Image& a = pair.glance->grey;
    const media::Image& b = pair.neighbour->grey;
    const double gap = std::fabs(pair.neighbour->at - pair.glance->at);
    if (!(gap > 0) || a.empty() || a.width() != b.width() || a.height() != b.height()) return 0;
    const double pixels = analysis::shift(greyOf(a), greyOf(b));
    return pixels / a.width() / (gap * kFramesPerSecond);
}

}  // namespace

std::vector<Observation> analyze(const Source& source,
                                 const analysis::ClassifierSettings& classifier,
                                 std::stop_token stop, int decoderThreads) try {
    checkStop(stop);
    const Info& info = source.info();
    const int64_t count = analysis::momentCount(info);
    const analysis::SampleSize size = analysis::sampleSize(info);
    analysis::Models models = analysis::Models::make(classifier);
    // An analysis that has the cores to itself walks its moments in two stretches at once (a
    // SampleWalk: the same pictures, each decoder on its share of the threads), since one
    // decoder's frame threads keep two cores only partly busy; one of several at once walks
    // them with one Sampler, the next moment decoded on a second thread while the models look
    // at this one (at most two moments' pictures alive, the Sampler used by one thread at a
    // time).
    std::optional<SampleWalk> walk;
    std::optional<Sampler> sampler;
    std::future<Sampler::Pair> pending;
    if (decoderThreads == 0 && !info.still && count > 1) {
        std::vector<double> times;
        for (int64_t i = 0; i < count; ++i) times.push_back(analysis::momentTime(info, i, count));
        WalkShape shape;
        shape.decoderThreads = std::max(2, media::cpuCount() / 2 + 1);
        shape.glanceSide = analysis::kGlanceSide;
        walk.emplace(source, std::move(times), size.width, size.height, stop, shape);
    } else {
        sampler.emplace(source, stop, decoderThreads);
    }
    auto sampleAt = [&](int64_t i) {
        return std::async(std::launch::async, [&sampler, &info, size, i, count] {
            // The moment's picture, with glances at its frame and the next one for the camera's
            // motion.
            return sampler->samplePair(analysis::momentTime(info, i, count), size.width,
                                       size.height, analysis::kGlanceSide);
        });
    };
    auto next = [&](int64_t i) {
        if (walk) return walk->nextPair();
        Sampler::Pair pair = pending.get();
        if (i + 1 < count) pending = sampleAt(i + 1);
        return pair;
    };
    if (sampler) pending = sampleAt(0);
    std::vector<Observation> observations;
    observations.reserve(static_cast<size_t>(count));
    for (int64_t i = 0; i < count; ++i) {
        checkStop(stop);
        const double t = analysis::momentTime(info, i, count);
        Observation observation;
        {
            const Sampler::Pair pair = next(i);
            const Sample& sample = pair.sample;
            const analysis::Frame frame = decode(sample.jpeg);
            observation.at = sample.at;

            const auto labels = models.classifier->classify(frame);
            if (!labels.empty()) {
                observation.label = labels.front().label;
                observation.confidence = labels.front().confidence;
            }
            const analysis::Focus focus = analysis::focus(models.saliency->regions(frame));
            observation.focusX = focus.x;
            observation.focusY = focus.y;

            const analysis::Measures measures =
                analysis::measure(analysis::thumbnail(frame.grey()));
            observation.luma = measures.luma;
            observation.detail = measures.detail;
            observation.signature = measures.signature;

            const analysis::Exposure exposure = analysis::exposure(frame.grey());
            observation.quality = PictureQuality{exposure.dark, exposure.blown,
                                                 analysis::sharpness(frame.grey()), shake(pair)};
        }
        if (info.audio) {
            const analysis::SoundWindow window = analysis::soundWindow(info, t);
            observation.rms = analysis::rms(source.pcm(window.start, window.duration, stop));
        }
        observations.push_back(std::move(observation));
    }
    return observations;
} catch (LibraryError& error) {
    error.explain(sentences::kCannotAnalyse);
    throw;
}

}  // namespace lumo
