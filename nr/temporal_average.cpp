#include "nr/temporal_average.h"

#include <algorithm>

#include "nr/kernels.h"
#include "nr/neighbourhood.h"

namespace nr {

namespace {

// The rows of one temporal pass: a band is the same pass over pictures that
// start at the band's first row (every pixel is averaged on its own).
class temporal_rows final : public row_job {
public:
    temporal_rows(const temporal_pass& pass, temporal_kernel kernel)
        : pass_(pass), kernel_(kernel) {}

private:
    void run_rows(int row_begin, int row_end) const noexcept override {
        const size_t offset = size_t(row_begin) * size_t(pass_.stride);
        const pixel_yc* neighbours[MAX_SUMMED_FRAMES - 1];
        for (int i = 0; i < pass_.neighbour_count; ++i)
            neighbours[i] = pass_.neighbours[i] + offset;
        temporal_pass band = pass_;
        band.current = pass_.current + offset;
        band.neighbours = neighbours;
        band.out = pass_.out + size_t(row_begin) * size_t(pass_.out_stride);
        band.h = row_end - row_begin;
        kernel_(band);
    }

    temporal_pass pass_;
    temporal_kernel kernel_;
};

}  // namespace

void temporal_average(const pixel_yc* current, const pixel_yc* const* neighbours,
                      int neighbour_count, int stride, pixel_yc* out, const geometry& g,
                      const nr_settings& s, band_executor* executor) {
    temporal_pass pass;
    pass.current = current;
    pass.neighbours = neighbours;
    pass.neighbour_count = std::clamp(neighbour_count, 0, MAX_SUMMED_FRAMES - 1);
    pass.out = out;
    pass.w = g.w;
    pass.h = g.h;
    pass.stride = stride;
    pass.out_stride = g.max_w;
    // A threshold of 0 or less takes nothing: not comparing cb and cr at all
    // gives the same result.
    pass.luma_threshold = std::max(s.luma_threshold, 0);
    pass.chroma_threshold = s.process_chroma ? std::max(s.chroma_threshold, 0) : 0;
    temporal_rows rows(pass, temporal_kernel_for(pass));
    rows.begin(g.h);
    run_rows(rows, g.max_w, executor);
}

}  // namespace nr
