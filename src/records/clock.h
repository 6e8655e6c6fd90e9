#pragma once
// The plan's clock: where each shot of a plan starts and ends on the 30 fps frame clock, and which
// shot a time belongs to. One definition for every face that maps time to shots (the Studio's
// transport, the thumbnails of a make).
//
// Thread-safety: pure functions of their arguments.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "records/records.h"

namespace lumo::clock {

// The frame where shot `shot` starts: the frames of the shots before it (the total for an index
// at or past the end).
int64_t startFrame(const Plan& plan, size_t shot);

// The plan's length in seconds (its totalFrames / 30).
double seconds(const Plan& plan);

// The first shot whose end frame lies after `seconds`, or nothing at or past the end. A time on a
// boundary belongs to the later shot; as n / 30.0 a boundary time can come out a hair below n / 30
// (123 / 30.0 × 30 < 123), so the frame position is compared with a margin of a millionth of a
// frame.
std::optional<size_t> shotAt(const Plan& plan, double seconds);

// The time of each shot's middle frame ((start + frames / 2) / 30 s), in plan order: where a
// make takes its thumbnails.
std::vector<double> middles(const Plan& plan);

}  // namespace lumo::clock
