#pragma once
// Colour: the one place where decoded pictures are brought into the engine's working space.
//
//   video frame (any depth, layout, matrix, range, primaries, transfer)
//       -> FrameColour::convert -> I420, 8-bit, BT.709 matrix, limited range, BT.709 primaries,
//                                  SDR (BT.709 transfer)
//   photo pixels (RGBA8 as decoded) + what the file says (ICC profile, HEIC nclx)
//       -> toSrgb -> RGBA8 sRGB
//
// Video, by what the frame (or, where the frame says nothing, its stream) is tagged with:
// - nothing at all (matrix, primaries and transfer unspecified): taken as it always was — the
//   frame's own 4:2:0 planes with a matrix guessed from the height, or one swscale conversion;
// - BT.709 (or SD) primaries, an SDR transfer, 8-bit 4:2:0, BT.709 matrix, limited range: the
//   frame's own planes, no copy;
// - HLG (ARIB STD-B67): zimg's BT.2100 conversion to SDR, the same as the ffmpeg command's
//   `zscale=t=bt709:p=bt709:m=bt709:r=tv`;
// - PQ (SMPTE ST 2084): zimg to linear light (100 cd/m² = 1.0) in BT.709 primaries, the Hable
//   filmic curve on the brightest component with the peak from the stream's light-level or
//   mastering side data (as the ffmpeg command's `tonemap=hable`) or, where there is none, the
//   peak measured from the pictures themselves (below), colours still outside BT.709
//   moved towards the grey of the same luminance (no hue shift, no clipping of one channel),
//   then zimg back to BT.709;
// - anything else (BT.2020 SDR, full range, BT.601 matrix, more than 8 bits): one zimg graph
//   to the working space, as `zscale` would do it.
// zimg graphs are built once per frame format and reused; a frame is converted in up to four
// horizontal bands at once, on threads the conversion keeps for all its frames (each frame done
// before `convert` returns).
//
// PQ without metadata (common in files from phones and editors): the peak is measured on a grid
// of about 128 × 72 points of each decoded picture (`observe`), as the level under which all
// but the brightest thousandth of the points' brightest components stay, in linear light. The
// pictures of a scene share the peak of its anchor: the key frame they follow, or the intra
// picture where the detector (a jump in average brightness or highlights) saw the scene
// change; a picture whose highlights go clearly above it raises its own peak. Both anchors are
// pictures every way of decoding a later picture decodes too, so a picture converts the same
// whether the stream was read from its start, after a seek, or shot by shot in any order.
// Never below 100 cd/m² (SDR white), never above 10000.
//
// Photos: an embedded ICC profile (JPEG APP2, PNG iCCP, HEIC colr) or a HEIC nclx box with
// wide primaries is converted to sRGB with Little CMS, perceptual intent. A profile that maps
// sRGB onto itself leaves the pixels untouched, as do untagged photos. A HEIC whose nclx box
// says PQ is tone mapped as PQ video without metadata is, for the peak its own pixels reach, in
// BT.709 primaries, and encoded as sRGB (other HDR transfers are left as they are).
//
// Thread-safety: a FrameColour is used by one thread at a time (it is owned by one reader), but
// `observe` may be called on a thread that decodes while another converts; toSrgb keeps no
// state.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "media/ffmpeg.h"
#include "media/image.h"

namespace lumo::media {

class FrameColour {
  public:
    FrameColour();
    ~FrameColour();
    FrameColour(const FrameColour&) = delete;
    FrameColour& operator=(const FrameColour&) = delete;

    // The frame in the working space. `stream` (may be null) supplies the colour tags the frame
    // leaves unspecified. Takes the frame; the result may keep it alive. Throws LibraryError
    // when a conversion cannot be set up.
    Image convert(FramePtr frame, const AVStream* stream);
    // The same for a frame cut from a larger one (av_frame_apply_cropping): converted with the
    // kernels the larger frame would have been converted with. zimg's AVX-512 and AVX2 kernels
    // differ by several levels on HLG, so the part must be converted as the whole would be to
    // be that part of it.
    struct Whole {
        int width = 0, height = 0;
        bool aligned = false;  // its planes were 64-byte aligned
    };
    Image convert(FramePtr frame, const AVStream* stream, const Whole& whole);

    // Whether converting a part of the frame gives that part of the whole frame's conversion
    // (up to the chroma filter at the part's edges): pictures that are converted (HDR, BT.2020,
    // more than 8 bits) with a matrix that does not depend on the picture's size. The render
    // converts only what its framing keeps of such pictures.
    bool convertsByPixel(const AVFrame* frame, const AVStream* stream) const;

    // Takes note of a picture the stream's decoder gave, whether it is converted or not: every
    // decoded picture, in presentation order. A PQ picture without light-level or mastering
    // metadata is measured here for the peak its scene is tone mapped for.
    void observe(const AVFrame* frame, const AVStream* stream);
    // Decoding starts again elsewhere in the stream (a seek): the next picture begins a scene.
    void restart();

  private:
    Image convert(FramePtr frame, const AVStream* stream, const Whole* whole);

    struct State;
    std::unique_ptr<State> state_;
};

// What a photo file says about its colours.
struct PhotoColour {
    std::vector<uint8_t> icc;  // an ICC profile, empty when none
    // A HEIC nclx box (H.273 code points); 2 (unspecified) when there is none.
    int primaries = 2;
    int transfer = 2;
};

// Converts `rgba` (RGBA8, as decoded) to sRGB in place when `colour` describes another space;
// returns false when the description cannot be used (a damaged or unsupported profile), in
// which case the pixels are left as they are. `rgba` must not be shared.
bool toSrgb(Image& rgba, const PhotoColour& colour);

// CMYK pixels (ink amounts, 255 = full ink; 4 bytes a pixel) to RGBA8 sRGB: through `icc`
// when it is a CMYK profile Little CMS can use, otherwise the plain complement formula.
Image cmykToRgba(const uint8_t* cmyk, int width, int height, int stride,
                 const std::vector<uint8_t>& icc);

}  // namespace lumo::media
