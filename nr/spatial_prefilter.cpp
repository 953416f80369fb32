#include "nr/spatial_prefilter.h"

#include <cstring>

namespace nr {

namespace {

// The rows of one spatial pass, each band through the kernel chosen before
// the pass started (the choice itself is never made on another thread).
class spatial_rows final : public row_job {
public:
    spatial_rows(const spatial_pass& pass, spatial_kernel kernel) : pass_(pass), kernel_(kernel) {}

private:
    void run_rows(int row_begin, int row_end) const noexcept override {
        spatial_pass band = pass_;
        band.row_begin = row_begin;
        band.row_end = row_end;
        kernel_(band);
    }

    spatial_pass pass_;
    spatial_kernel kernel_;
};

// The image pixels of each row copied as they are.
class image_copy final : public row_job {
public:
    image_copy(const pixel_yc* src, pixel_yc* dst, int dst_stride, const geometry& g)
        : src_(src), dst_(dst), dst_stride_(size_t(dst_stride)), g_(g) {}

private:
    void run_rows(int row_begin, int row_end) const noexcept override {
        for (int y = row_begin; y < row_end; ++y)
            std::memcpy(dst_ + size_t(y) * dst_stride_, src_ + size_t(y) * size_t(g_.max_w),
                        size_t(g_.w) * sizeof(pixel_yc));
    }

    const pixel_yc* src_;
    pixel_yc* dst_;
    size_t dst_stride_;
    geometry g_;
};

}  // namespace

spatial_pass spatial_pass_for(const pixel_yc* src, pixel_yc* dst, const geometry& g,
                              const nr_settings& s, int dst_stride) {
    spatial_pass pass;
    pass.src = src;
    pass.dst = dst;
    pass.w = g.w;
    pass.h = g.h;
    pass.src_stride = g.max_w;
    pass.dst_stride = dst_stride != 0 ? dst_stride : g.max_w;
    pass.row_begin = 0;
    pass.row_end = g.h;
    pass.window = s.window;
    pass.threshold = s.spatial_threshold;
    // The plain blend: neighbour weight 1, and the centre weighs two, by
    // itself or as one of its own window's pixels too.
    pass.neighbour_weight = s.weighted ? s.neighbour_weight : 1;
    const bool counts_twice = !filters(s.window) || shape_of(s.window).centre_counts_twice;
    pass.centre_weight = s.weighted ? s.centre_weight : counts_twice ? 1 : 2;
    pass.chroma = s.process_chroma;
    return pass;
}

void spatial_prefilter(const pixel_yc* src, pixel_yc* dst, int dst_stride, const geometry& g,
                       const nr_settings& s, band_executor* executor) {
    if (!filters(s.window)) {
        // No window: the image as it is.
        image_copy copy(src, dst, dst_stride, g);
        copy.begin(g.h);
        run_rows(copy, g.w, executor);
        return;
    }
    const spatial_pass pass = spatial_pass_for(src, dst, g, s, dst_stride);
    spatial_rows rows(pass, spatial_kernel_for(pass));
    rows.begin(g.h);
    run_rows(rows, g.w, executor);
}

}  // namespace nr
