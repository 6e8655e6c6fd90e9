// The cloud job: describe every source with a few small pictures (and, when allowed, one short
// sound clip), send the request to the "direct" endpoint, and accept the returned plan only after
// the strict verification and a last check against the real length of each source.
//
// Runs on the caller's thread. Sampling and sound reading block and check the stop token inside
// their decoding; the request blocks until the reply, the transfer polling the token.

#include <algorithm>
#include <cmath>
#include <optional>

#include "assistant/sentences.h"
#include "assistant/zephra.h"
#include "records/limits.h"
#include "service/client.h"
#include "service/session.h"

namespace lumo {

namespace {

constexpr double kMostSourceSeconds = limits::kLongestTotalSeconds;
constexpr double kSoundSecondsInAll = 16.0;
constexpr double kLongestClipSeconds = 5.0;
constexpr double kLongestPictureSide = 448.0;
constexpr int64_t kPicturesInAll = 28;
constexpr int64_t kManySources = 15;
constexpr int64_t kPicturesWhenMany = 2;

// Rounded to the nearest whole number, halves away from zero, at least 1.
int64_t side(double value) {
    return std::max<int64_t>(1, static_cast<int64_t>(std::round(value)));
}

CloudAsset describe(const Source& source, int64_t pictureLimit, double soundShare, bool audio,
                    const std::stop_token& stop) {
    const Info& info = source.info();

    int64_t pictures = 1;
    bool sound = false;
    if (!info.still) {
        const double k = std::ceil(info.seconds);
        pictures = k <= 0 ? 1 : std::min<int64_t>(pictureLimit, static_cast<int64_t>(k));
        sound = info.audio && audio;
    }

    const double longer = static_cast<double>(std::max(info.width, info.height));
    const double scale = std::min(kLongestPictureSide / longer, 1.0);
    const int64_t width = side(static_cast<double>(info.width) * scale);
    const int64_t height = side(static_cast<double>(info.height) * scale);

    CloudAsset asset{info, {}, std::nullopt};
    asset.info.audio = sound;
    asset.frames.reserve(static_cast<size_t>(pictures));
    // The times increase, so the video is walked forward (in stretches cut at key frames, two at
    // a time) instead of seeking afresh for every picture; the pictures are exactly those of
    // Source::sample. A photo has one picture.
    std::vector<double> times;
    for (int64_t j = 0; j < pictures; ++j) {
        times.push_back(info.seconds * (static_cast<double>(j) + 0.5) /
                        static_cast<double>(pictures));
    }
    {
        checkStop(stop);
        SampleWalk walk(source, times, width, height, stop);
        for (size_t j = 0; j < times.size(); ++j) {
            checkStop(stop);
            const Sample picture = walk.next();
            asset.frames.push_back(CloudFrame{picture.at, base64(picture.jpeg)});
        }
    }

    if (sound) {
        const double length = std::min({kLongestClipSeconds, info.seconds, soundShare});
        const double start = (info.seconds - length) * 0.5;
        asset.wav = base64(wave(source.pcm(start, length, stop)));
    }
    return asset;
}

}  // namespace

CloudJob request(const ZephraJob& job, const Sources& sources, std::stop_token stop) {
    double total = 0;
    for (const auto& [key, source] : sources) total += source.info().seconds;
    check(total <= kMostSourceSeconds, sentences::kCloudTooMuchFootage);

    const auto n = static_cast<int64_t>(job.files.size());
    CloudJob body{{},        job.brief,    job.frames, job.ratio,
                  job.audio, job.previous, job.target, job.rhythm};
    if (n > 0) {
        const double soundShare = kSoundSecondsInAll / static_cast<double>(n);
        const int64_t pictureLimit = n >= kManySources ? kPicturesWhenMany : kPicturesInAll / n;
        body.assets.reserve(static_cast<size_t>(n));
        for (int64_t i = 0; i < n; ++i) {
            const Source* source = sources.find(Sources::keyOf(static_cast<size_t>(i)));
            check(source != nullptr, sentences::kSourceUnavailable);
            body.assets.push_back(describe(*source, pictureLimit, soundShare, job.audio, stop));
        }
    }

    checkStop(stop);
    return body;
}

Plan ZephraJob::cloud(const Sources& sources, std::stop_token stop) const {
    checkStop(stop);
    const std::optional<std::string> session = LumoAPI::token();
    check(session.has_value(), sentences::kSignInFirst);

    Json reply;
    {
        // The request, with its pictures, lives only until the reply is in.
        const Json body = toJson(request(*this, sources, stop));
        reply = LumoAPI::post("direct", body, session,
                              [&stop] { return stop.stop_requested(); });
    }
    ZephraJob::Answer answer = answerFromJson(reply);
    reply = Json();
    check(answer.plan.has_value(), sentences::kNoPlanReturned);
    const Plan& plan = *answer.plan;

    verify(plan);

    for (const Shot& shot : plan.shots)
        check(sources.holds(shot), sentences::kCloudShotOutsideSource);
    return plan;
}

}  // namespace lumo
