#include "media/bands.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <functional>
#include <mutex>
#include <new>
#include <thread>

#include "media/hdr.h"
#include "records/errors.h"

namespace lumo::media {

namespace {

[[noreturn]] void zimgFail() {
    char text[1024] = {0};
    zimg_get_last_error(text, sizeof text);
    throw LibraryError(text[0] ? text : "zimg: conversion failed");
}

zimg_graph_builder_params defaultParams(bool wide) {
    // As the ffmpeg command's zscale sets them: bilinear chroma, no dithering, approximate
    // gamma allowed, the library's nominal peak (100 cd/m²). `wide`: every plane is 64-byte
    // aligned, so zimg may use AVX-512 (a quarter faster here).
    zimg_graph_builder_params params;
    zimg_graph_builder_params_default(&params, ZIMG_API_VERSION);
    params.resample_filter = ZIMG_RESIZE_BILINEAR;
    params.resample_filter_uv = ZIMG_RESIZE_BILINEAR;
    params.dither_type = ZIMG_DITHER_NONE;
    params.cpu_type = wide ? ZIMG_CPU_AUTO_64B : ZIMG_CPU_AUTO;
    params.allow_approximate_gamma = 1;
    return params;
}

// Linear-light planar float RGB in BT.709 primaries (1.0 = 100 cd/m²).
zimg_image_format linearFormat(int width, int height) {
    zimg_image_format f;
    zimg_image_format_default(&f, ZIMG_API_VERSION);
    f.width = static_cast<unsigned>(width);
    f.height = static_cast<unsigned>(height);
    f.pixel_type = ZIMG_PIXEL_FLOAT;
    f.color_family = ZIMG_COLOR_RGB;
    f.matrix_coefficients = ZIMG_MATRIX_RGB;
    f.transfer_characteristics = ZIMG_TRANSFER_LINEAR;
    f.color_primaries = ZIMG_PRIMARIES_709;
    f.depth = 32;
    f.pixel_range = ZIMG_RANGE_FULL;
    return f;
}

}  // namespace

AlignedBuffer alignedBuffer(size_t bytes) {
    void* p = std::aligned_alloc(64, std::max<size_t>(64, (bytes + 63) & ~size_t{63}));
    if (!p) throw std::bad_alloc();
    return AlignedBuffer(p);
}

zimg_image_format workingFormat(int width, int height, zimg_chroma_location_e chroma) {
    zimg_image_format f;
    zimg_image_format_default(&f, ZIMG_API_VERSION);
    f.width = static_cast<unsigned>(width);
    f.height = static_cast<unsigned>(height);
    f.pixel_type = ZIMG_PIXEL_BYTE;
    f.subsample_w = 1;
    f.subsample_h = 1;
    f.color_family = ZIMG_COLOR_YUV;
    f.matrix_coefficients = ZIMG_MATRIX_709;
    f.transfer_characteristics = ZIMG_TRANSFER_709;
    f.color_primaries = ZIMG_PRIMARIES_709;
    f.depth = 8;
    f.pixel_range = ZIMG_RANGE_LIMITED;
    f.chroma_location = chroma;
    return f;
}

// One zimg graph with its scratch memory.
class Graph {
  public:
    Graph(const zimg_image_format& from, const zimg_image_format& to,
          const zimg_graph_builder_params& params) {
        graph_ = zimg_filter_graph_build(&from, &to, &params);
        if (!graph_) zimgFail();
        size_t bytes = 0;
        if (zimg_filter_graph_get_tmp_size(graph_, &bytes) != ZIMG_ERROR_SUCCESS) {
            zimg_filter_graph_free(graph_);
            zimgFail();
        }
        tmp_ = alignedBuffer(bytes);
    }
    ~Graph() { zimg_filter_graph_free(graph_); }
    Graph(const Graph&) = delete;
    Graph& operator=(const Graph&) = delete;

    void run(const std::array<const void*, 3>& in, const std::array<ptrdiff_t, 3>& inStride,
             const std::array<void*, 3>& out, const std::array<ptrdiff_t, 3>& outStride) {
        zimg_image_buffer_const src{};
        src.version = ZIMG_API_VERSION;
        zimg_image_buffer dst{};
        dst.version = ZIMG_API_VERSION;
        for (int p = 0; p < 3; ++p) {
            src.plane[p].data = in[p];
            src.plane[p].stride = inStride[p];
            src.plane[p].mask = ZIMG_BUFFER_MAX;
            dst.plane[p].data = out[p];
            dst.plane[p].stride = outStride[p];
            dst.plane[p].mask = ZIMG_BUFFER_MAX;
        }
        if (zimg_filter_graph_process(graph_, &src, &dst, tmp_.get(), nullptr, nullptr, nullptr,
                                      nullptr) != ZIMG_ERROR_SUCCESS) {
            zimgFail();
        }
    }

  private:
    zimg_filter_graph* graph_ = nullptr;
    AlignedBuffer tmp_;
};

// Threads kept for the bands of every frame a Conversion converts (not started anew per frame):
// run(count, fn) runs fn(0) on the caller and fn(1) … fn(count - 1) on the workers, and returns
// once all are done; the first failure is rethrown then.
class BandWorkers {
  public:
    explicit BandWorkers(int workers) {
        for (int i = 0; i < workers; ++i) threads_.emplace_back([this, i] { serve(i + 1); });
    }
    ~BandWorkers() {
        {
            std::lock_guard lock(mutex_);
            closing_ = true;
        }
        wake_.notify_all();
        threads_.clear();  // joins
    }
    BandWorkers(const BandWorkers&) = delete;
    BandWorkers& operator=(const BandWorkers&) = delete;

    void run(int count, const std::function<void(int)>& fn) {
        count = std::min(count, static_cast<int>(threads_.size()) + 1);
        failures_.assign(static_cast<size_t>(std::max(count, 1)), nullptr);
        {
            std::lock_guard lock(mutex_);
            job_ = &fn;
            count_ = count;
            pending_ = count - 1;
            ++round_;
        }
        wake_.notify_all();
        try {
            fn(0);
        } catch (...) {
            failures_[0] = std::current_exception();
        }
        {
            std::unique_lock lock(mutex_);
            done_.wait(lock, [this] { return pending_ == 0; });
            job_ = nullptr;
        }
        for (const std::exception_ptr& failure : failures_) {
            if (failure) std::rethrow_exception(failure);
        }
    }

  private:
    void serve(int index) {
        uint64_t seen = 0;
        for (;;) {
            const std::function<void(int)>* job = nullptr;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [&] { return closing_ || round_ != seen; });
                if (closing_) return;
                seen = round_;
                if (index >= count_) continue;
                job = job_;
            }
            try {
                (*job)(index);
            } catch (...) {
                failures_[static_cast<size_t>(index)] = std::current_exception();
            }
            {
                std::lock_guard lock(mutex_);
                if (--pending_ == 0) done_.notify_one();
            }
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_, done_;
    const std::function<void(int)>* job_ = nullptr;
    int count_ = 0;
    int pending_ = 0;
    uint64_t round_ = 0;
    bool closing_ = false;
    std::vector<std::exception_ptr> failures_;
    std::vector<std::jthread> threads_;  // last: joined before the rest goes
};

Conversion::Conversion(const zimg_image_format& from, const zimg_image_format& to, bool pq,
                       bool wide, int bands)
    : height_(static_cast<int>(from.height)), pq_(pq) {
    const int width = static_cast<int>(from.width);
    bands = std::clamp(bands, 1, std::max(1, height_ / 64));
    workers_ = std::make_unique<BandWorkers>(bands - 1);
    for (int i = 0; i < bands; ++i) {
        Band band;
        band.top = i == 0 ? 0 : (height_ * i / bands) & ~1;
        int bottom = i == bands - 1 ? height_ : (height_ * (i + 1) / bands) & ~1;
        band.rows = bottom - band.top;
        band.made = i == 0 ? 0 : std::max(0, band.top - kBandMargin);
        band.madeRows = (i == bands - 1 ? height_ : std::min(height_, bottom + kBandMargin)) -
                        band.made;
        bands_.push_back(std::move(band));
    }
    for (Band& band : bands_) {
        // The rows the band's output graph makes: its own and the margins.
        const bool margins = band.madeRows != band.rows;
        zimg_image_format source = from;
        source.active_region.left = 0;
        source.active_region.top = pq ? band.top : band.made;
        source.active_region.width = width;
        source.active_region.height = pq ? band.rows : band.madeRows;
        zimg_image_format target = to;
        target.height = static_cast<unsigned>(band.madeRows);
        if (margins) band.scratch = Scratch(width, band.madeRows);
        if (!pq) {
            band.first = std::make_unique<Graph>(source, target, defaultParams(wide));
            continue;
        }
        zimg_graph_builder_params params = defaultParams(wide);
        params.nominal_peak_luminance = 100;
        zimg_image_format linearBand = linearFormat(width, band.rows);
        band.first = std::make_unique<Graph>(source, linearBand, params);
        zimg_image_format linearAll = linearFormat(width, height_);
        linearAll.active_region.left = 0;
        linearAll.active_region.top = band.made;
        linearAll.active_region.width = width;
        linearAll.active_region.height = band.madeRows;
        band.second = std::make_unique<Graph>(linearAll, target, defaultParams(wide));
    }
    width_ = width;
    if (pq) {
        linearStride_ = (static_cast<ptrdiff_t>(width) * 4 + 63) & ~ptrdiff_t{63};
        linear_ = alignedBuffer(static_cast<size_t>(linearStride_) * height_ * 3);
    }
}

Conversion::~Conversion() = default;

void Conversion::run(const std::array<const void*, 3>& in,
                     const std::array<ptrdiff_t, 3>& inStride, const std::array<void*, 3>& out,
                     const std::array<ptrdiff_t, 3>& outStride, float peak) {
    auto at = [](void* plane, ptrdiff_t stride, int row) {
        return static_cast<void*>(static_cast<uint8_t*>(plane) + stride * row);
    };
    // A band's output graph writes into the picture itself, or into its scratch picture and
    // then its own rows are copied over.
    auto produce = [&](Band& b, Graph& graph, const std::array<const void*, 3>& from,
                       const std::array<ptrdiff_t, 3>& fromStride) {
        if (!b.scratch.memory) {
            graph.run(from, fromStride,
                      {at(out[0], outStride[0], b.top), at(out[1], outStride[1], b.top / 2),
                       at(out[2], outStride[2], b.top / 2)},
                      outStride);
            return;
        }
        Scratch& scratch = b.scratch;
        graph.run(from, fromStride, {scratch.plane[0], scratch.plane[1], scratch.plane[2]},
                  scratch.stride);
        const int skip = b.top - b.made;
        for (int p = 0; p < 3; ++p) {
            const int shift = p == 0 ? 0 : 1;
            const size_t bytes = static_cast<size_t>(p == 0 ? width_ : (width_ + 1) / 2);
            for (int y = 0; y < (b.rows >> shift); ++y) {
                std::memcpy(at(out[p], outStride[p], (b.top >> shift) + y),
                            scratch.plane[p] + scratch.stride[p] * ((skip >> shift) + y),
                            bytes);
            }
        }
    };
    const int count = static_cast<int>(bands_.size());
    if (!pq_) {
        workers_->run(count, [&](int i) { produce(bands_[i], *bands_[i].first, in, inStride); });
        return;
    }
    auto* base = static_cast<uint8_t*>(linear_.get());
    const size_t planeBytes = static_cast<size_t>(linearStride_) * height_;
    std::array<void*, 3> linear{base, base + planeBytes, base + 2 * planeBytes};
    std::array<ptrdiff_t, 3> linearStride{linearStride_, linearStride_, linearStride_};
    workers_->run(count, [&](int i) {
        const Band& b = bands_[i];
        b.first->run(in, inStride,
                     {at(linear[0], linearStride_, b.top), at(linear[1], linearStride_, b.top),
                      at(linear[2], linearStride_, b.top)},
                     linearStride);
        for (int y = b.top; y < b.top + b.rows; ++y) {
            toneMap(static_cast<float*>(at(linear[0], linearStride_, y)),
                    static_cast<float*>(at(linear[1], linearStride_, y)),
                    static_cast<float*>(at(linear[2], linearStride_, y)),
                    static_cast<size_t>(width_), peak);
        }
    });
    workers_->run(count, [&](int i) {
        produce(bands_[i], *bands_[i].second, {linear[0], linear[1], linear[2]}, linearStride);
    });
}

}  // namespace lumo::media
