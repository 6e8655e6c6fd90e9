#pragma once
// analyze — describes a source at evenly spread moments (about one a second, 1 … 60) by an
// Observation each: classification, attention focus, luma, detail, signature and loudness.
//
// Keeps no state between calls; blocks while decoding. Failures: "无法读取分析帧",
// "灰度分析失败", and those of Source::sample and Source::pcm.

#include <vector>

#include "records/records.h"
#include "source/source.h"

namespace lumo {

std::vector<Observation> analyze(const Source& source);

}  // namespace lumo
