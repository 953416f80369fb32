/*
 * Converts a frame's samples before and after filtering into the editor's pixel scale, turns each
 * pixel into 8-bit RGB, and lays out three panels side by side in one image. write_png then
 * encodes that image through libpng. compose_preview needs both sample buffers in the stream's
 * layout, and write_png needs a stream that is already open and that stays the caller's to close.
 */
#include "cli/output/preview_image.h"

#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "cli/common/cli_error.h"
#include "cli/frame/frame_conversion.h"
#include "cli/frame/sample_conversion.h"

namespace cli {

namespace {

// Every byte is filled with this grey first, so the PANEL_GAP columns between panels keep it; the
// panel loops overwrite only panel pixels.
constexpr uint8_t GAP_GREY = 32;

// libpng's own handlers print to standard error; the tool says what failed in
// its one line instead.
void png_failed(png_structp png, png_const_charp) { png_longjmp(png, 1); }
// Warnings are dropped; only a failure counts, and it jumps back to write_png's setjmp.
void png_warned(png_structp, png_const_charp) {}

// Rounds to the nearest step and clamps, so values the matrix pushes out of range, such as an
// amplified difference, saturate at 0 or 255.
uint8_t to_byte(double v) { return uint8_t(std::clamp(std::lround(v * 255.0), 0L, 255L)); }

// A pixel of the editor's scale (luma 0..4096, chroma +-2048) as RGB.
void to_rgb(int y, int cb, int cr, uint8_t* rgb) {
    // Scaled so that 4096 is full luma: y=2128 with no chroma gives 0.5195, which becomes 132 in
    // each channel.
    const double luma = y / 4096.0, blue = cb / 4096.0, red = cr / 4096.0;
    rgb[0] = to_byte(luma + 1.402 * red);
    rgb[1] = to_byte(luma - 0.344136 * blue - 0.714136 * red);
    rgb[2] = to_byte(luma + 1.772 * blue);
}

}  // namespace

rgb_image compose_preview(const frame_format& f, const uint8_t* before, const uint8_t* after) {
    const sample_conversion conv(f.depth);
    const size_t pixels = size_t(f.width) * size_t(f.height);
    std::vector<nr::pixel_yc> a(pixels), b(pixels);
    samples_to_picture(before, f, conv, a.data());
    samples_to_picture(after, f, conv, b.data());

    rgb_image image;
    // Three panels and two gaps: a frame 100 wide gives 308 columns, with panels starting at 0,
    // 104 and 208.
    image.width = 3 * f.width + 2 * PANEL_GAP;
    image.height = f.height;
    image.pixels.assign(size_t(image.width) * size_t(image.height) * 3, GAP_GREY);
    for (int y = 0; y < f.height; ++y) {
        uint8_t* row = image.pixels.data() + size_t(y) * size_t(image.width) * 3;
        for (int x = 0; x < f.width; ++x) {
            const nr::pixel_yc& p = a[size_t(y) * f.width + x];
            const nr::pixel_yc& q = b[size_t(y) * f.width + x];
            to_rgb(p.y, p.cb, p.cr, row + size_t(x) * 3);
            to_rgb(q.y, q.cb, q.cr, row + size_t(f.width + PANEL_GAP + x) * 3);
            // Centred on luma 2048 and chroma 0: a luma rise of 10 gives 2048+80=2128, a light
            // grey, and a change beyond 256 either way clamps to black or white.
            to_rgb(2048 + DIFFERENCE_GAIN * (q.y - p.y), DIFFERENCE_GAIN * (q.cb - p.cb),
                   DIFFERENCE_GAIN * (q.cr - p.cr),
                   row + size_t(2 * (f.width + PANEL_GAP) + x) * 3);
        }
    }
    return image;
}

void write_png(std::FILE* file, const std::string& name, const rgb_image& image) {
    // Errors come back through png_failed's longjmp to the setjmp below, not as return values.
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, png_failed, png_warned);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    // Row pointers into the packed pixels; libpng's row type is non-const, hence the cast.
    std::vector<png_bytep> rows(size_t(image.height));
    for (int y = 0; y < image.height; ++y)
        rows[size_t(y)] = const_cast<png_bytep>(image.pixels.data() + size_t(y) * image.width * 3);

    // Declared volatile so that a value set after setjmp stays reliable after png_failed jumps
    // back.
    volatile bool written = false;
    int error = 0;
    // A missing info struct, or any libpng failure, leaves written false and reaches the else
    // branch.
    if (info != nullptr && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_set_IHDR(png, info, png_uint_32(image.width), png_uint_32(image.height), 8,
                     PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        png_write_image(png, rows.data());
        png_write_end(png, nullptr);
        written = true;
    } else if (std::ferror(file)) {
        error = errno;  // the system's reason, before anything else can change it
    }
    png_destroy_write_struct(&png, &info);
    // When libpng's structures could not be created or the stream reports no error, the message
    // carries no reason.
    if (!written)
        throw cli_error("cannot write preview " + name +
                        (error != 0 ? std::string(": ") + std::strerror(error) : std::string()));
}

}  // namespace cli
