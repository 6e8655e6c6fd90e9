#pragma once
// analyze — describes a source at evenly spread moments (about one a second, 1 … 60) by an
// Observation each: classification, attention focus, luma, detail, signature and loudness.
//
// One walk: a Sampler steps forward through the video, each picture is decoded, handed to the
// classifier and the saliency model (analysis/models.h), shrunk to the 32 × 24 grey thumbnail and
// measured; the sound around the moment is read with Source::pcm. Each moment's pictures and
// buffers are released before the next, so memory does not grow with the length of the video.
//
// The classifier is the caller's choice (the built-in detectors by default). `stop` is checked at
// every moment and inside the decoding; a requested stop throws Cancelled. `decoderThreads` is
// the video decoder's thread count (0: its default, for an analysis that has the cores to
// itself; a caller analysing several sources at once gives each a share). The observations do
// not depend on it.
//
// Keeps no state between calls; blocks while decoding. Failures: "无法读取分析帧",
// "灰度分析失败", those of Source::sample and Source::pcm, and the models' library errors. A
// failure leaves no partial result.

#include <stop_token>
#include <vector>

#include "analysis/classifier_settings.h"
#include "records/records.h"
#include "source/source.h"

namespace lumo {

std::vector<Observation> analyze(const Source& source,
                                 const analysis::ClassifierSettings& classifier = {},
                                 std::stop_token stop = {}, int decoderThreads = 0);

}  // namespace lumo
