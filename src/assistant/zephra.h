#pragma once
// The cloud assistant's records and its two operations.
//
// ZephraJob is one request for a plan as the studio states it: the brief, the required length and
// ratio, whether sound clips may be sent and, for a revision, the plan being revised with the one
// shot that may change. CloudJob / CloudAsset / CloudFrame are the wire form of that request,
// built by ZephraJob::cloud from the job and the opened sources; ZephraJob::Answer is the wire form
// of the reply.
//
//   cloud(sources):  token → length limit → per-source pictures (Sampler / Source::sample) and
//   clips
//                    (Source::pcm + wave) → post "direct" → verify → range check against the media.
//   verify(plan):    the strict check of a proposed plan against the job (no media involved).
//
// Thread-safety: plain values; verify never blocks. cloud blocks the calling thread while it
// samples and while the request is in flight; it keeps no state and may run on any thread.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "records/json.h"
#include "records/records.h"
#include "source/sources.h"

namespace lumo {

// One sampled picture of a source: the time actually decoded and the JPEG bytes in Base64.
struct CloudFrame {
    double seconds = 0;
    std::string jpeg;

    friend bool operator==(const CloudFrame&, const CloudFrame&) = default;
};

// One source as the service sees it. `info.audio` is true exactly when `wav` is sent.
struct CloudAsset {
    Info info;
    std::vector<CloudFrame> frames;
    std::optional<std::string> wav;  // Base64 of a complete WAV file

    friend bool operator==(const CloudAsset&, const CloudAsset&) = default;
};

// The request body of the "direct" endpoint. Element i of `assets` is the source under key "i".
struct CloudJob {
    std::vector<CloudAsset> assets;
    std::string brief;
    int64_t frames = 0;
    std::string ratio;
    bool audio = false;
    std::optional<Plan> previous;
    std::optional<int64_t> target;
    std::optional<int64_t> rhythm;

    friend bool operator==(const CloudJob&, const CloudJob&) = default;
};

struct ZephraJob {
    std::vector<std::string> files;  // one per source; only the count is used
    std::string brief;
    int64_t frames = 0;             // required total of the answer's shots
    std::string ratio;              // required ratio of the answer
    bool audio = false;             // sound clips may be sent
    std::optional<Plan> previous;   // the plan being revised (revision only)
    std::optional<int64_t> target;  // the one shot of `previous` that may change (revision only)
    std::optional<int64_t> rhythm;  // passed through unchanged (fresh cut only)

    // The service's reply on success.
    struct Answer {
        std::optional<std::string> error;
        std::optional<Plan> plan;
        std::optional<std::string> summary;

        friend bool operator==(const Answer&, const Answer&) = default;
    };

    // Turns the job into a verified plan with the remote service. `sources` are the opened
    // sources of the collection keyed "0", "1", …. `stop` is checked while sampling and reading
    // sound, before the request is sent and during the transfer; a requested stop throws
    // lumo::Cancelled.
    // Failures: Failure sentences of this step, of sampling, of the service client and of verify;
    // LibraryError from the media layer, unchanged.
    Plan cloud(const Sources& sources, std::stop_token stop = {}) const;

    // Checks `plan` against this job, rule by rule; throws the first broken rule's Failure.
    void verify(const Plan& plan) const;

    friend bool operator==(const ZephraJob&, const ZephraJob&) = default;
};

// The request body for `job`, with the pictures and sound clips of every source (steps 2 to 5 of
// the cloud job: the length limit, the budgets, sampling, the last cancellation point). Used by
// cloud; exposed so that callers can see what would be sent.
CloudJob request(const ZephraJob& job, const Sources& sources, std::stop_token stop = {});

// JSON forms. Writing omits absent optionals (never null). `writeJson` gives the exact wire text,
// keys in declaration order, no white space.
Json toJson(const CloudFrame& frame);
Json toJson(const CloudAsset& asset);
Json toJson(const CloudJob& job);
std::string writeJson(const CloudJob& job);

// Reads a reply; "error", "plan" and "summary" may each be missing or null (absent). A present
// plan must be complete, otherwise the whole read fails with the JSON reader's Failure.
ZephraJob::Answer answerFromJson(const Json& value, const std::string& where = "answer");

// Base64, standard alphabet, "=" padding, no line breaks.
std::string base64(const uint8_t* data, size_t size);
std::string base64(const Bytes& bytes);
// The inverse; nothing when `text` is not canonical padded Base64 of that alphabet.
std::optional<Bytes> unbase64(const std::string& text);

}  // namespace lumo
