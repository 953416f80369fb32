#include "nr/prefilter.h"

#include <cstring>

#include "nr/spatial_prefilter.h"

namespace nr {

namespace {

// The plain copy of whole stride rows, filler included.
class row_copy final : public row_job {
public:
    row_copy(const pixel_yc* src, pixel_yc* dst, int stride)
        : src_(src), dst_(dst), stride_(size_t(stride)) {}

private:
    void run_rows(int row_begin, int row_end) const noexcept override {
        std::memcpy(dst_ + size_t(row_begin) * stride_, src_ + size_t(row_begin) * stride_,
                    size_t(row_end - row_begin) * stride_ * sizeof(pixel_yc));
    }

    const pixel_yc* src_;
    pixel_yc* dst_;
    size_t stride_;
};

}  // namespace

void prefilter_frame(const pixel_yc* src, pixel_yc* dst, const geometry& g, const nr_settings& s,
                     band_executor* executor) {
    if (s.spatial_mode == 0) {
        row_copy copy(src, dst, g.max_w);
        copy.begin(g.h);
        run_rows(copy, g.max_w, executor);
        return;
    }
    spatial_prefilter(src, dst, g, s, executor);
}

}  // namespace nr
