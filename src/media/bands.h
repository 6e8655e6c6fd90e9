#pragma once
// The band conversion behind FrameColour (media/colour.h): zimg graphs that convert horizontal
// bands of a frame at once, on worker threads kept for all the frames of one conversion, and
// for PQ the tone curve (media/hdr.h) between two graphs in linear light. Internal to media/.
//
// Thread-safety: a Conversion is used by one thread at a time; `run` blocks until every band of
// the frame is done (its workers are its own). Failures are LibraryError with zimg's own
// description.

#include <zimg.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace lumo::media {

// The working space's I420 layout for zimg.
zimg_image_format workingFormat(int width, int height, zimg_chroma_location_e chroma);

struct AlignedFree {
    void operator()(void* p) const { std::free(p); }
};
using AlignedBuffer = std::unique_ptr<void, AlignedFree>;
// At least `bytes` of memory on a 64-byte boundary; std::bad_alloc when there is none.
AlignedBuffer alignedBuffer(size_t bytes);

class Graph;
class BandWorkers;

// A whole-frame conversion cut into horizontal bands converted at once on several threads (as
// the ffmpeg command's zscale does it): each band's graph reads the rows around it that its
// chroma filter needs. Its output is made with `kBandMargin` rows more on each inner side, kept
// in a scratch picture, and only its own rows are copied out: the 4:2:0 chroma of a band's edge
// rows is filtered from the rows beyond them, as in a conversion of the whole frame at once, so
// no seam shows where two bands meet. For PQ two graphs with the tone mapping between them in
// linear light; all bands finish the first before any starts the second.
class Conversion {
  public:
    Conversion(const zimg_image_format& from, const zimg_image_format& to, bool pq, bool wide,
               int bands);
    ~Conversion();
    Conversion(const Conversion&) = delete;
    Conversion& operator=(const Conversion&) = delete;

    // `out` is the working space's I420 (chroma planes at half height).
    void run(const std::array<const void*, 3>& in, const std::array<ptrdiff_t, 3>& inStride,
             const std::array<void*, 3>& out, const std::array<ptrdiff_t, 3>& outStride,
             float peak);

  private:
    // Rows converted beyond a band's inner edges for its chroma: bilinear 4:2:0 chroma reads
    // two rows either side (a multiple of four: whole chroma rows on both sides of the cut).
    static constexpr int kBandMargin = 8;
    // An 8-bit I420 picture on 64-byte aligned rows, as zimg's widest kernels want them.
    struct Scratch {
        Scratch() = default;
        Scratch(int width, int rows) {
            const ptrdiff_t luma = (static_cast<ptrdiff_t>(width) + 63) & ~ptrdiff_t{63};
            const ptrdiff_t chroma = (static_cast<ptrdiff_t>(width + 1) / 2 + 63) & ~ptrdiff_t{63};
            const size_t lumaBytes = static_cast<size_t>(luma) * rows;
            const size_t chromaBytes = static_cast<size_t>(chroma) * ((rows + 1) / 2);
            memory = alignedBuffer(lumaBytes + 2 * chromaBytes);
            auto* base = static_cast<uint8_t*>(memory.get());
            plane = {base, base + lumaBytes, base + lumaBytes + chromaBytes};
            stride = {luma, chroma, chroma};
        }
        AlignedBuffer memory;
        std::array<uint8_t*, 3> plane{};
        std::array<ptrdiff_t, 3> stride{};
    };
    struct Band {
        int top = 0, rows = 0;
        int made = 0, madeRows = 0;  // the rows its output graph makes, margins included
        Scratch scratch;             // those rows, where they are more than its own
        std::unique_ptr<Graph> first, second;
    };
    int height_ = 0, width_ = 0;
    bool pq_ = false;
    std::vector<Band> bands_;
    AlignedBuffer linear_;  // three float planes (PQ only)
    ptrdiff_t linearStride_ = 0;
    std::unique_ptr<BandWorkers> workers_;  // the bands but the first, frame after frame
};

}  // namespace lumo::media
