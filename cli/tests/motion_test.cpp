// The motion search and the compensated neighbours: the block sums and the
// blend of every form against the plain ones, the search finding a known
// shift and keeping the still vector on flat noise, the compensation putting
// a shifted picture back, and --motion through the
// pipeline (the same bytes on any number of threads; a pan taken back to
// the still picture it is; fields kept across runs taken only where they
// are the same).
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "cli/motion/compensation.h"
#include "cli/motion/motion_kernels.h"
#include "cli/motion/motion_search.h"
#include "cli/motion/sad.h"
#include "stream_fixture.h"

namespace {

using namespace cli;
using namespace cli_test;

// A textured plane without edges: the sum of value noise at three scales,
// 0..255, defined for every integer position, so that a shifted window of
// it is a picture of its own with nothing missing at the borders.
int hashed(int i, int j, unsigned seed) {
    unsigned h = unsigned(i) * 0x9E3779B1u ^ unsigned(j) * 0x85EBCA77u ^ seed * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    return int(h & 255u);
}

int value_noise(int x, int y, int cell, unsigned seed) {
    const auto floor_div = [](int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); };
    const int gx = floor_div(x, cell), gy = floor_div(y, cell);
    const int fx = x - gx * cell, fy = y - gy * cell;
    const int top = hashed(gx, gy, seed) * (cell - fx) + hashed(gx + 1, gy, seed) * fx;
    const int bottom = hashed(gx, gy + 1, seed) * (cell - fx) + hashed(gx + 1, gy + 1, seed) * fx;
    return (top * (cell - fy) + bottom * fy) / (cell * cell);
}

int texture(int x, int y, unsigned seed = 1) {
    return (value_noise(x, y, 24, seed) + 2 * value_noise(x, y, 8, seed + 1) +
            value_noise(x, y, 3, seed + 2)) /
           4;
}

// The w x h window of the texture whose top left is (left, top), as the
// filter's pixels (8-bit codes on its scale, chroma from other textures).
std::vector<nr::pixel_yc> textured_picture(int w, int h, int left, int top, int noise = 0,
                                           unsigned noise_seed = 0) {
    std::vector<nr::pixel_yc> p(size_t(w) * size_t(h));
    std::mt19937 rng(noise_seed);
    std::normal_distribution<double> gauss(0.0, noise);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int extra = noise > 0 ? int(std::lround(gauss(rng))) : 0;
            p[size_t(y) * size_t(w) + size_t(x)] = {
                int16_t(std::clamp(texture(x + left, y + top) + extra, 0, 255) * 16),
                int16_t((texture(x + left, y + top, 7) - 128) * 8),
                int16_t((texture(x + left, y + top, 11) - 128) * 8)};
        }
    return p;
}

TEST(motion, every_block_sum_form_gives_the_plain_sums) {
    const std::vector<motion_kernel_set> kernels = runnable_motion_kernels();
    ASSERT_EQ(kernels[0].sad, sad_plain);
    if (kernels.size() == 1) GTEST_SKIP() << "this processor runs the plain form only";
    std::mt19937 rng(5);
    // Random bytes, the extremes against each other, and close values, at
    // strides and offsets that leave the rows unaligned.
    const auto random_byte = [&] { return uint8_t(rng()); };
    const auto extreme = [&] { return uint8_t(rng() & 1 ? 255 : 0); };
    const auto close = [&] { return uint8_t(120 + rng() % 8); };
    for (const auto& fill : {std::function<uint8_t()>(random_byte),
                             std::function<uint8_t()>(extreme), std::function<uint8_t()>(close)})
        for (const int stride : {16, 17, 33, 1000}) {
            std::vector<uint8_t> a(size_t(stride) * SAD_BLOCK + 32), b(a.size());
            for (int round = 0; round < 50; ++round) {
                for (uint8_t& v : a) v = fill();
                for (uint8_t& v : b) v = fill();
                const size_t at = rng() % 16, bt = rng() % 16;
                const uint32_t expected = sad_plain(a.data() + at, b.data() + bt, stride);
                for (const motion_kernel_set& k : kernels)
                    ASSERT_EQ(k.sad(a.data() + at, b.data() + bt, stride), expected)
                        << k.name << ", stride " << stride;
            }
        }
    // The largest sum: every byte 0 against 255.
    std::vector<uint8_t> zero(SAD_BLOCK * SAD_BLOCK, 0), full(zero.size(), 255);
    for (const motion_kernel_set& k : kernels)
        EXPECT_EQ(k.sad(zero.data(), full.data(), SAD_BLOCK), 255u * SAD_BLOCK * SAD_BLOCK)
            << k.name;
}

struct shifted_case {
    int dx, dy;  // where the current picture's content lies in the neighbour
    int noise;   // Gaussian, in 8-bit codes, drawn apart for each picture
};

// The current picture and a neighbour whose content is the current's moved
// by (dx, dy); the field found from one to the other; and how far from the
// borders every cell's vector must be the shift.
class shifted_pictures : public testing::TestWithParam<shifted_case> {
protected:
    static constexpr int W = 256, H = 192;
    void find() {
        const shifted_case c = GetParam();
        current = textured_picture(W, H, 0, 0, c.noise, 1);
        neighbour = textured_picture(W, H, -c.dx, -c.dy, c.noise, 2);
        layout = pyramid_layout(W, H);
        std::vector<uint8_t> a(layout.bytes), b(layout.bytes);
        build_pyramid(current.data(), W, layout, a.data());
        build_pyramid(neighbour.data(), W, layout, b.data());
        field.reset(layout);
        search_motion(layout, a.data(), b.data(), field);
    }
    // Cells whose windows and vectors stay clear of the borders.
    bool inside(int i, int j) const {
        const shifted_case c = GetParam();
        const int margin_x = std::abs(c.dx) + SAD_BLOCK, margin_y = std::abs(c.dy) + SAD_BLOCK;
        return i * MOTION_CELL >= margin_x && (i + 1) * MOTION_CELL <= W - margin_x &&
               j * MOTION_CELL >= margin_y && (j + 1) * MOTION_CELL <= H - margin_y;
    }
    std::vector<nr::pixel_yc> current, neighbour;
    pyramid_layout layout;
    motion_field field;
};

TEST_P(shifted_pictures, the_search_finds_the_shift_in_every_cell_clear_of_the_borders) {
    find();
    ASSERT_EQ(layout.levels, 4);
    const shifted_case c = GetParam();
    const pyramid_level& l = layout.level[0];
    int checked = 0;
    for (int j = 0; j < l.rows; ++j)
        for (int i = 0; i < l.cols; ++i) {
            if (!inside(i, j)) continue;
            const motion_vector v = field.cells()[size_t(j) * size_t(l.cols) + size_t(i)];
            EXPECT_EQ(v, (motion_vector{c.dx, c.dy})) << "cell " << i << ", " << j;
            ++checked;
        }
    EXPECT_GT(checked, 0) << "no cell clear of the borders: a larger picture is needed";
}

// The field found (on the noisy pictures, where there is noise) moves the
// clean neighbour onto the clean current picture.
TEST_P(shifted_pictures, the_compensated_neighbour_is_the_picture_clear_of_the_borders) {
    find();
    const shifted_case c = GetParam();
    current = textured_picture(W, H, 0, 0);
    neighbour = textured_picture(W, H, -c.dx, -c.dy);
    std::vector<nr::pixel_yc> moved(current.size());
    // In two bands, as the pipeline asks for them.
    compensate_rows(neighbour.data(), W, H, W, field.cells(), 0, 100, moved.data(), W);
    compensate_rows(neighbour.data(), W, H, W, field.cells(), 100, H, moved.data() + 100 * W, W);
    const int mx = std::abs(c.dx) + 2 * SAD_BLOCK, my = std::abs(c.dy) + 2 * SAD_BLOCK;
    for (int y = my; y < H - my; ++y)
        for (int x = mx; x < W - mx; ++x) {
            const nr::pixel_yc a = moved[size_t(y) * W + size_t(x)];
            const nr::pixel_yc b = current[size_t(y) * W + size_t(x)];
            ASSERT_TRUE(a.y == b.y && a.cb == b.cb && a.cr == b.cr) << "pixel " << x << ", " << y;
        }
}

INSTANTIATE_TEST_SUITE_P(
    shifts, shifted_pictures,
    testing::Values(shifted_case{0, 0, 0}, shifted_case{3, -2, 0}, shifted_case{-13, 7, 0},
                    shifted_case{27, -19, 0}, shifted_case{-45, 30, 0}, shifted_case{5, 9, 4},
                    shifted_case{-31, -22, 4}),
    [](const auto& info) {
        const shifted_case& c = info.param;
        const auto n = [](int v) { return (v < 0 ? "m" : "") + std::to_string(std::abs(v)); };
        return "x" + n(c.dx) + "_y" + n(c.dy) + "_noise" + std::to_string(c.noise);
    });

// Flat pictures whose only difference is their noise: the sums of the
// vectors around the still one differ by the noise alone, and a vector
// taken on that would wander from frame to frame (each frame averaging other
// noisy pixels: flat areas shimmer). Nearly every cell keeps the still vector.
TEST(motion, a_flat_noisy_picture_that_does_not_move_keeps_the_still_vector) {
    constexpr int W = 160, H = 120;
    const pyramid_layout layout(W, H);
    for (const int noise : {2, 5, 10}) {
        std::mt19937 rng{unsigned(noise)};
        std::normal_distribution<double> gauss(0.0, noise);
        const auto flat_picture = [&] {
            std::vector<nr::pixel_yc> p(size_t(W) * H);
            // A gentle slope, as flat areas of real pictures have.
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x)
                    p[size_t(y) * W + size_t(x)] = {
                        int16_t(std::clamp(100 + x / 16 + int(std::lround(gauss(rng))), 0, 255) *
                                16),
                        0, 0};
            return p;
        };
        const std::vector<nr::pixel_yc> current = flat_picture(), neighbour = flat_picture();
        std::vector<uint8_t> a(layout.bytes), b(layout.bytes);
        build_pyramid(current.data(), W, layout, a.data());
        build_pyramid(neighbour.data(), W, layout, b.data());
        motion_field field;
        field.reset(layout);
        search_motion(layout, a.data(), b.data(), field);
        const size_t cells = size_t(layout.level[0].cols) * size_t(layout.level[0].rows);
        int moved = 0;
        for (size_t k = 0; k < cells; ++k) moved += field.cells()[k] != motion_vector{};
        // Without the charge for leaving the prediction most cells move;
        // with it a few still do, where the noise happens to favour a
        // vector by more than the charge (near the edges, mostly).
        EXPECT_LE(moved, int(cells) / 10) << "of " << cells << " cells, noise " << noise;
    }
}

// Wherever the cells' vectors disagree, the windows' weights still add up
// to the whole: a flat picture stays flat through any field, to the code.
TEST(motion, the_blend_of_disagreeing_windows_keeps_a_flat_picture_flat) {
    constexpr int W = 45, H = 37;  // cells cut by both edges
    const pyramid_layout layout(W, H);
    std::mt19937 rng(3);
    for (const nr::pixel_yc flat :
         {nr::pixel_yc{4096, -2048, 2048}, nr::pixel_yc{1, -1, 0}, nr::pixel_yc{-7, 5, -3}}) {
        const std::vector<nr::pixel_yc> picture(size_t(W) * H, flat);
        std::vector<motion_vector> cells(size_t(layout.level[0].cols) *
                                         size_t(layout.level[0].rows));
        for (motion_vector& v : cells) v = {int(rng() % 21) - 10, int(rng() % 21) - 10};
        std::vector<nr::pixel_yc> moved(picture.size());
        compensate_rows(picture.data(), W, H, W, cells.data(), 0, H, moved.data(), W);
        for (const nr::pixel_yc& p : moved)
            ASSERT_TRUE(p.y == flat.y && p.cb == flat.cb && p.cr == flat.cr)
                << p.y << " " << p.cb << " " << p.cr;
    }
}

// Every blend form against the plain one, through compensate_rows, which
// gives the vector forms the runs wholly inside the picture and does the
// rest itself: pictures of odd sizes (cells cut by the edges, pictures
// smaller than a cell), fields whose vectors are small (most runs blended
// inside the picture), mostly alike (runs copied beside runs blended) or
// long (windows reaching past the edges), samples anywhere in 16 bits or
// only at the extremes, and rows asked for in bands of any size.
struct blend_case {
    int w, h;
    int reach;      // vectors' components in -reach..reach
    int alike;      // percent of cells given the vector of the cell before
    bool extremes;  // samples only -32768 or 32767
};

TEST(motion, every_blend_form_gives_the_plain_pixels) {
    const std::vector<motion_kernel_set> kernels = runnable_motion_kernels();
    ASSERT_EQ(kernels[0].blend, blend_runs_plain);
    if (kernels.size() == 1) GTEST_SKIP() << "this processor runs the plain form only";
    const blend_case cases[] = {
        {64, 48, 3, 0, false},   {161, 121, 3, 0, false}, {161, 121, 6, 70, false},
        {200, 57, 40, 0, false}, {45, 37, 12, 30, true},  {96, 80, 2, 50, true},
        {9, 17, 4, 0, false},    {5, 3, 2, 0, false},     {1, 1, 1, 0, false},
    };
    std::mt19937 rng(17);
    for (const blend_case& c : cases) {
        const int cols = (c.w + MOTION_CELL - 1) / MOTION_CELL;
        const int rows = (c.h + MOTION_CELL - 1) / MOTION_CELL;
        // A stride wider than the picture: nothing past a row's end is read.
        const int stride = c.w + 5;
        for (int round = 0; round < 8; ++round) {
            std::vector<nr::pixel_yc> picture(size_t(stride) * size_t(c.h));
            const auto sample = [&] {
                return c.extremes ? int16_t(rng() & 1 ? 32767 : -32768) : int16_t(rng());
            };
            for (nr::pixel_yc& p : picture) p = {sample(), sample(), sample()};
            std::vector<motion_vector> cells(size_t(cols) * size_t(rows));
            for (size_t n = 0; n < cells.size(); ++n)
                cells[n] = n > 0 && int(rng() % 100) < c.alike
                               ? cells[n - 1]
                               : motion_vector{int(rng() % unsigned(2 * c.reach + 1)) - c.reach,
                                               int(rng() % unsigned(2 * c.reach + 1)) - c.reach};
            std::vector<nr::pixel_yc> expected(size_t(stride) * size_t(c.h));
            compensate_rows(picture.data(), c.w, c.h, stride, cells.data(), 0, c.h, expected.data(),
                            stride, blend_runs_plain);
            for (const motion_kernel_set& k : kernels) {
                std::vector<nr::pixel_yc> got(expected.size());
                for (int begin = 0; begin < c.h;) {
                    const int end = std::min(c.h, begin + 1 + int(rng() % 24));
                    compensate_rows(picture.data(), c.w, c.h, stride, cells.data(), begin, end,
                                    got.data() + size_t(begin) * size_t(stride), stride, k.blend);
                    begin = end;
                }
                for (int y = 0; y < c.h; ++y)
                    for (int x = 0; x < c.w; ++x) {
                        const nr::pixel_yc a = got[size_t(y) * size_t(stride) + size_t(x)];
                        const nr::pixel_yc b = expected[size_t(y) * size_t(stride) + size_t(x)];
                        ASSERT_TRUE(a.y == b.y && a.cb == b.cb && a.cr == b.cr)
                            << k.name << ", " << c.w << "x" << c.h << " reach " << c.reach
                            << ": pixel " << x << ", " << y << " is " << a.y << " " << a.cb << " "
                            << a.cr << ", not " << b.y << " " << b.cb << " " << b.cr;
                    }
            }
        }
    }
}

// A pan: every frame is the same textured scene, moved by (DX, DY) pixels a
// frame (even, so that the 4:2:0 chroma moves by whole samples), with
// `noise` codes either way added to the luma, drawn for each frame.
constexpr int DX = 2, DY = -2;
std::string panning_stream(const std::string& name, int w, int h, int frames, int noise = 0) {
    const std::string header =
        "YUV4MPEG2 W" + std::to_string(w) + " H" + std::to_string(h) + " F25:1 C420jpeg";
    const frame_format f = parse_y4m_header(header);
    std::vector<samples> out;
    std::mt19937 rng(9);
    for (int n = 0; n < frames; ++n) {
        samples s(f.frame_bytes());
        const auto wobble = [&] {
            return noise > 0 ? int(rng() % unsigned(2 * noise + 1)) - noise : 0;
        };
        size_t i = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                s[i++] = uint8_t(
                    std::clamp(16 + texture(x - n * DX, y - n * DY) * 7 / 8 + wobble(), 0, 255));
        for (const unsigned seed : {7u, 11u})
            for (int y = 0; y < h / 2; ++y)
                for (int x = 0; x < w / 2; ++x)
                    s[i++] = uint8_t(64 + texture(x - n * DX / 2, y - n * DY / 2, seed) / 2);
        out.push_back(std::move(s));
    }
    return write_stream(name, header, out);
}

pipeline_settings motion_settings(bool motion, int threads, int window) {
    int track[6] = {2, 50, 100, 100, window, 50};  // 2 neighbours a side
    int check[4] = {0, 0, 0, 0};
    pipeline_settings s;
    s.filter = nr::derive_settings(track, check);
    s.threads = threads;
    s.motion = motion;
    return s;
}

TEST(motion, the_pipeline_gives_the_same_bytes_on_any_number_of_threads) {
    // Noise, so that the cells' vectors differ and the smoothing has
    // something to decide.
    const std::string path = panning_stream("motion_threads.y4m", 200, 136, 9, 12);
    for (const int window : {0, 3}) {
        const filtered one = filter_stream(path, motion_settings(true, 1, window));
        ASSERT_EQ(one.frames.size(), 9u);
        for (const int threads : {2, 3, 8}) {
            const filtered many = filter_stream(path, motion_settings(true, threads, window));
            EXPECT_EQ(many.frames, one.frames) << threads << " threads, window " << window;
        }
    }
}

// Every neighbour, moved back by the motion found, is the frame itself
// away from the borders, so the average leaves the frame as it was there;
// without the motion the same settings blur the moving texture.
TEST(motion, a_pan_moved_back_onto_the_frame_averages_to_the_frame_itself) {
    constexpr int W = 192, H = 128, FRAMES = 7;
    const std::string path = panning_stream("motion_pan.y4m", W, H, FRAMES);
    const frame_format f = parse_y4m_header("YUV4MPEG2 W192 H128 C420jpeg");
    y4m_reader reader(path);
    std::vector<samples> frames;
    for (samples s(f.frame_bytes()); reader.read_frame(s.data()) == frame_input::status::frame;)
        frames.push_back(s);
    const filtered still = filter_stream(path, motion_settings(false, 2, 0));
    const filtered moved = filter_stream(path, motion_settings(true, 2, 0));
    ASSERT_EQ(moved.frames.size(), size_t(FRAMES));
    constexpr int MARGIN = 2 * 2 + 2 * SAD_BLOCK;  // two frames' motion and the windows
    int blurred = 0;
    for (int n = 0; n < FRAMES; ++n)
        for (int y = MARGIN; y < H - MARGIN; ++y)
            for (int x = MARGIN; x < W - MARGIN; ++x) {
                const size_t luma = size_t(y) * W + size_t(x);
                const size_t cb = size_t(W) * H + size_t(y / 2) * (W / 2) + size_t(x / 2);
                ASSERT_EQ(moved.frames[size_t(n)][luma], frames[size_t(n)][luma])
                    << "frame " << n << ", luma " << x << ", " << y;
                ASSERT_EQ(moved.frames[size_t(n)][cb], frames[size_t(n)][cb])
                    << "frame " << n << ", cb " << x / 2 << ", " << y / 2;
                blurred += still.frames[size_t(n)][luma] != frames[size_t(n)][luma];
            }
    EXPECT_GT(blurred, 0) << "the pan is too small to show anything";
}

// Fields kept from run to run over the same frames (auto's trials): a run
// whose pre-filter differs in one thing it reads searches afresh, one that
// differs only after the pre-filter (the temporal thresholds, the
// neighbours) takes the fields it shares, and either way every frame is what
// the run without the cache gives.
struct cache_case {
    const char* what;
    int first[6], then[6];  // track: neighbours, threshold, luma %, chroma %, window, degree
    int first_weighted, then_weighted;
    bool reused;  // the second run finds fields of the first
};

TEST(motion, fields_kept_across_runs_are_taken_only_for_the_same_prefilter) {
    const std::string path = panning_stream("motion_cache.y4m", 96, 64, 7, 12);
    const cache_case cases[] = {
        {"spatial threshold", {2, 50, 100, 100, 3, 50}, {2, 20, 100, 100, 3, 50}, 0, 0, false},
        {"window", {2, 50, 100, 100, 3, 50}, {2, 50, 100, 100, 2, 50}, 0, 0, false},
        {"degree, weighted", {2, 50, 100, 100, 3, 50}, {2, 50, 100, 100, 3, 90}, 1, 1, false},
        {"weighted or not", {2, 50, 100, 100, 3, 50}, {2, 50, 100, 100, 3, 50}, 1, 0, false},
        {"temporal thresholds", {2, 50, 100, 100, 3, 50}, {2, 50, 20, 30, 3, 50}, 0, 0, true},
        {"more neighbours", {1, 50, 100, 100, 3, 50}, {3, 50, 100, 100, 3, 50}, 0, 0, true},
        {"no window, any threshold",
         {2, 50, 100, 100, 0, 50},
         {2, 10, 100, 100, 0, 90},
         0,
         1,
         true},
    };
    const auto settings = [](const int* track, int weighted, motion_field_cache* cache) {
        int t[6];
        std::copy(track, track + 6, t);
        int check[4] = {0, 0, 0, weighted};
        pipeline_settings s;
        s.filter = nr::derive_settings(t, check);
        s.motion = true;
        s.motion_cache = cache;
        return s;
    };
    for (const cache_case& c : cases) {
        const filtered expected = filter_stream(path, settings(c.then, c.then_weighted, nullptr));
        ASSERT_EQ(expected.frames.size(), 7u);
        motion_field_cache cache;
        filter_stream(path, settings(c.first, c.first_weighted, &cache));
        const int searched = cache.stored();
        ASSERT_GT(searched, 0) << c.what;
        const filtered got = filter_stream(path, settings(c.then, c.then_weighted, &cache));
        EXPECT_EQ(got.frames, expected.frames) << c.what;
        EXPECT_EQ(cache.found() > 0, c.reused) << c.what << ": " << cache.found() << " found";
        // Every field the run uses is either found or searched, never both.
        motion_field_cache alone;
        filter_stream(path, settings(c.then, c.then_weighted, &alone));
        EXPECT_EQ(cache.found() + cache.stored() - searched, alone.stored()) << c.what;
    }
}

}  // namespace
