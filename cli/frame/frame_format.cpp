/*
 * Derives the sizes of a frame's planes from its format, rounding chroma dimensions up so that a
 * partial column or row of pixels still gets its sample. check_picture_size rejects pictures
 * beyond the side and pixel limits.
 */
#include "cli/frame/frame_format.h"

#include <string>

#include "cli/common/cli_error.h"

namespace cli {

int frame_format::chroma_width() const {
    if (layout == chroma_layout::mono) return 0;
    // A width of 1919 with step 2 gives 960 chroma columns.
    return (width + chroma_step_x() - 1) / chroma_step_x();
}

int frame_format::chroma_height() const {
    if (layout == chroma_layout::mono) return 0;
    return (height + chroma_step_y() - 1) / chroma_step_y();
}

size_t frame_format::luma_bytes() const {
    return size_t(width) * size_t(height) * size_t(bytes_per_sample());
}

size_t frame_format::chroma_plane_bytes() const {
    return size_t(chroma_width()) * size_t(chroma_height()) * size_t(bytes_per_sample());
}

// The frame holds its luma plane followed by two chroma planes of equal size.
size_t frame_format::frame_bytes() const { return luma_bytes() + 2 * chroma_plane_bytes(); }

void check_picture_size(const frame_format& f) {
    // The product is taken in 64 bits: 16384 x 16384 would overflow int. 16384 x 4096 = 2^26
    // passes, while 16384 x 4097 is refused.
    if (f.width > MAX_SIDE || f.height > MAX_SIDE ||
        int64_t(f.width) * int64_t(f.height) > MAX_PIXELS)
        throw cli_error("input: frames of " + std::to_string(f.width) + "x" +
                        std::to_string(f.height) + " are too large (at most " +
                        std::to_string(MAX_SIDE) + " pixels a side and " +
                        std::to_string(MAX_PIXELS) + " pixels a frame)");
}

}  // namespace cli
