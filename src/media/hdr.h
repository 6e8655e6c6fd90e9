#pragma once
// HDR light, for the colour conversions (media/colour.h): what PQ metadata says of a picture's
// peak, the peak measured from a picture's own pixels where it says nothing, the scene's peak
// that the pictures of a shot share, and the tone curve (Hable's, as the ffmpeg command's
// `tonemap=hable`) that brings linear light into SDR. Used by the video conversion and by the
// PQ photos; internal to media/.
//
// Thread-safety: pure functions; any thread.

#include <cstddef>
#include <optional>
#include <vector>

#include "media/ffmpeg.h"

namespace lumo::media {

// The signal peak of a PQ frame in cd/m² from metadata: its content light level, else its
// mastering display's peak (the frame's own, else its stream's, else the last frame's that had
// any: encoders repeat them only at key frames); 0 when there is none.
double metadataPeak(const AVFrame* f, const AVStream* stream, double& remembered);

// SMPTE ST 2084: signal (0 … 1) to cd/m².
double pqToNits(double e);

// What a PQ picture's own pixels say about its light, from a grid of about 128 × 72 points:
// `peak`, where its highlights reach (peakOfLight), and `mean`, its average brightness; both as
// PQ signal values of the brightest component (the one the tone curve maps), in the picture's
// own primaries.
struct Light {
    double peak = 0;
    double mean = 0;
};

// The peak of a picture from the light of the brightest component at points spread over it
// (cd/m², not empty; reordered). The body of the picture's light (what all but a twentieth
// stays under) and its highlights (all but a thousandth): a tail that reaches far above the
// body is highlights and sets the peak; a fringe just above it (a few per cent of over-bright
// saturated colours or ringing, as SDR pictures carried in PQ have) does not. In between the
// peak moves smoothly from the one to the other.
double peakOfLight(std::vector<float>& brightest);

// The light of a planar Y'CbCr (or GBR) frame of 8 to 16 bits; nothing for other layouts.
std::optional<Light> measureLight(const AVFrame* f, AVColorSpace matrix, bool full);

// Whether two pictures of a stream show different scenes: the average brightness or the
// highlights moved further than they do within a shot.
bool sceneCut(const Light& a, const Light& b);

// The peak a picture is tone mapped for, in cd/m², from the light of the scene's anchor picture
// (the key frame it follows, or the intra picture where the scene began) and its own: the
// anchor's, so the pictures of a scene share one curve and nothing flickers, raised only where
// the picture's own highlights go clearly above it (a light coming into the shot), and never
// below SDR white.
double scenePeak(const Light& anchor, const Light& own);

// Tone maps linear BT.709 RGB (1.0 = 100 cd/m²) into 0 … 1 in place, row by row (the same result
// on every processor).
void toneMap(float* __restrict r, float* __restrict g, float* __restrict b, size_t count,
             float peak);

}  // namespace lumo::media
