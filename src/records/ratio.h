#pragma once
// The movie's frame ratios: the one list of the ratios there are, each with its name (as plans,
// the command line and the window write it) and its canvas. A plan keeps its ratio as the text
// it was given (the records do not check it); whatever turns that text into pictures or into a
// choice goes through `ratioNamed` or `ratioOf`, so that an unknown ratio is refused, never
// taken for another.
//
// Thread-safety: constants and pure functions.

#include <array>
#include <optional>
#include <string_view>

#include "records/records.h"
#include "records/sentences.h"

namespace lumo {

enum class Ratio {
    landscape,  // "16:9", 1920 × 1080
    portrait,   // "9:16", 1080 × 1920
};

struct RatioForm {
    Ratio ratio;
    std::string_view name;
    Size canvas;
};

// Every ratio, in the order the window offers them.
inline constexpr std::array<RatioForm, 2> kRatioForms = {{
    {Ratio::landscape, "16:9", {1920, 1080}},
    {Ratio::portrait, "9:16", {1080, 1920}},
}};

// The ratio a fresh movie starts with.
inline constexpr Ratio kDefaultRatio = Ratio::landscape;

// The sentence for a movie length or ratio the system cannot make (records/sentences.h).
using sentences::kBadLengthOrRatio;

// The ratio whose name is exactly `name`, or nothing.
std::optional<Ratio> ratioNamed(std::string_view name);
// The ratio named `name`; Failure kBadLengthOrRatio for any other text.
Ratio ratioOf(std::string_view name);

std::string_view nameOf(Ratio ratio);
Size canvasOf(Ratio ratio);
// The canvas of the ratio named `name`; Failure kBadLengthOrRatio for any other text.
Size canvasOf(std::string_view name);

}  // namespace lumo
