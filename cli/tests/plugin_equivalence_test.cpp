// The tool gives, frame for frame, what the plug-in gives in the editor: the
// same clip is filtered by the plug-in's callbacks through the simulated
// host (played from the first frame to the last) and by the pipeline, with
// the same controls, selection and keyframes, on one thread and on several.
// With cuts, the plug-in plays each shot as a clip of its own.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "case_name.h"
#include "cli/frame/frame_conversion.h"
#include "simulated_host.h"
#include "stream_fixture.h"

namespace {

using namespace cli;
using namespace cli_test;

struct equivalence_case {
    const char* what;
    const char* header;
    int track[6];
    int check[4];
    std::optional<nr::frame_range> select;
    std::vector<int> keyframes;
    int noise = 6;
    std::vector<int> cuts = {};  // given as --cuts; no selection or keyframes with them
    int frames = 23;
};

void PrintTo(const equivalence_case& c, std::ostream* os) { *os << c.what; }

// What the plug-in hands the editor for frames first .. end - 1 of `input`
// played as a clip, written as the stream's samples.
std::vector<samples> plugin_clip(const equivalence_case& c, const frame_format& f,
                                 const std::vector<samples>& input, int first, int end) {
    const sample_conversion conv(f.depth);
    std::vector<std::vector<nr::pixel_yc>> pictures;
    for (int n = first; n < end; ++n) {
        pictures.emplace_back(size_t(f.width) * f.height);
        samples_to_picture(input[size_t(n)].data(), f, conv, pictures.back().data());
    }
    const int frames = end - first;
    // Pictures of a wider stride and more rows than the image, as the editor has.
    auto pixel = [&](int n, int x, int y) {
        const nr::pixel_yc p = pictures[size_t(n)][size_t(y) * f.width + x];
        return test::PIXEL_YC{p.y, p.cb, p.cr};
    };
    test::simulated_host host(f.width, f.height, f.width + 3, f.height + 2, frames, pixel);
    std::copy(c.track, c.track + 6, host.track);
    std::copy(c.check, c.check + 4, host.check);
    if (c.select) {
        host.select_start = c.select->start;
        host.select_end = c.select->end;
    }
    host.keyframes.insert(c.keyframes.begin(), c.keyframes.end());
    host.init();
    host.update();

    std::vector<samples> out;
    for (int n = 0; n < frames; ++n) {
        const test::picture result = host.run(n);
        std::vector<nr::pixel_yc> image(size_t(f.width) * f.height);
        for (int y = 0; y < f.height; ++y)
            for (int x = 0; x < f.width; ++x) {
                const test::PIXEL_YC& p = test::at(result, host.max_w, x, y);
                image[size_t(y) * f.width + x] = {p.y, p.cb, p.cr};
            }
        out.emplace_back(f.frame_bytes());
        picture_rows_to_samples(image.data(), 0, f.height, f, conv, out.back().data());
    }
    host.exit();
    return out;
}

// What the plug-in hands the editor for every frame: the whole clip, or each shot.
std::vector<samples> plugin_frames(const equivalence_case& c, const frame_format& f,
                                   const std::vector<samples>& input) {
    std::vector<int> starts = {0};
    starts.insert(starts.end(), c.cuts.begin(), c.cuts.end());
    starts.push_back(c.frames);
    std::vector<samples> out;
    for (size_t shot = 0; shot + 1 < starts.size(); ++shot) {
        const std::vector<samples> frames =
            plugin_clip(c, f, input, starts[shot], starts[shot + 1]);
        out.insert(out.end(), frames.begin(), frames.end());
    }
    return out;
}

// Cuts at 1, 2, .. last, then `more`.
std::vector<int> every_frame_from_1_to(int last, std::vector<int> more) {
    std::vector<int> cuts;
    for (int n = 1; n <= last; ++n) cuts.push_back(n);
    cuts.insert(cuts.end(), more.begin(), more.end());
    return cuts;
}

class plugin_equivalence : public testing::TestWithParam<equivalence_case> {};

TEST_P(plugin_equivalence, tool_gives_the_plugins_frames_on_any_number_of_threads) {
    const equivalence_case& c = GetParam();
    ASSERT_TRUE(c.cuts.empty() || (!c.select && c.keyframes.empty()));
    const frame_format f = parse_y4m_header(c.header);
    std::vector<samples> input;
    for (int n = 0; n < c.frames; ++n) input.push_back(noisy_frame(f, n, c.noise));
    const std::vector<samples> expected = plugin_frames(c, f, input);

    const std::string path = write_stream("equivalence.y4m", c.header, input);
    pipeline_settings s;
    s.filter = nr::derive_settings(c.track, c.check);
    s.select = c.select;
    s.keyframes = keyframe_list(c.keyframes);
    s.cuts = keyframe_list(c.cuts);
    size_t changed = 0;
    for (int n = 0; n < c.frames; ++n) changed += expected[size_t(n)] != input[size_t(n)];
    EXPECT_GT(changed, 0u) << "the case should filter something";
    for (int threads : {1, 2, 5, 16}) {
        s.threads = threads;
        const filtered out = filter_stream(path, s);
        ASSERT_EQ(out.frames.size(), size_t(c.frames));
        for (int n = 0; n < c.frames; ++n)
            EXPECT_EQ(out.frames[size_t(n)], expected[size_t(n)])
                << "frame " << n << " on " << threads << " threads";
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    settings, plugin_equivalence,
    testing::Values(
        equivalence_case{"defaults", "YUV4MPEG2 W13 H9 F25:1 C420jpeg", {2, 50, 20, 20, 0, 50},
                         {0, 0, 0, 0}, std::nullopt, {}},
        equivalence_case{"four neighbours, wide thresholds, 10-bit 4:4:4",
                         "YUV4MPEG2 W11 H7 C444p10", {4, 100, 60, 45, 0, 50}, {0, 0, 1, 0},
                         std::nullopt, {}, 10},
        equivalence_case{"bands of rows, odd height", "YUV4MPEG2 W9 H131 C420",
                         {3, 60, 40, 30, 0, 50}, {0, 0, 0, 0}, std::nullopt, {}},
        equivalence_case{"keyframes bound the neighbourhood", "YUV4MPEG2 W8 H6 C420",
                         {3, 80, 50, 50, 0, 50}, {0, 1, 0, 0}, std::nullopt, {0, 5, 9, 10, 17}},
        equivalence_case{"a selection inside the clip", "YUV4MPEG2 W8 H6 C422",
                         {4, 80, 50, 50, 0, 50}, {0, 0, 0, 0}, nr::frame_range{6, 15}, {}},
        equivalence_case{"selection and keyframes together", "YUV4MPEG2 W8 H6 C420",
                         {2, 80, 50, 50, 0, 50}, {0, 1, 0, 0}, nr::frame_range{3, 20}, {2, 12}},
        equivalence_case{"luma only, 12-bit 4:2:2", "YUV4MPEG2 W7 H5 C422p12",
                         {2, 70, 40, 40, 0, 50}, {1, 0, 0, 0}, std::nullopt, {}},
        equivalence_case{"mono", "YUV4MPEG2 W7 H5 Cmono", {2, 70, 40, 40, 0, 50}, {0, 0, 0, 0},
                         std::nullopt, {}},
        equivalence_case{"no neighbours, 3x3 window", "YUV4MPEG2 W9 H7 C420",
                         {0, 60, 20, 20, 2, 50}, {0, 0, 0, 0}, std::nullopt, {}},
        equivalence_case{"vertical window", "YUV4MPEG2 W9 H7 C420", {2, 60, 40, 40, 1, 50},
                         {0, 0, 0, 0}, std::nullopt, {}},
        equivalence_case{"5x5 window, luma only", "YUV4MPEG2 W9 H7 C444", {2, 60, 40, 40, 3, 50},
                         {1, 0, 0, 0}, std::nullopt, {}},
        equivalence_case{"weighted 3x3", "YUV4MPEG2 W9 H7 C420", {2, 60, 40, 40, 2, 70},
                         {0, 0, 0, 1}, std::nullopt, {}},
        equivalence_case{"weighted 5x5 with keyframes", "YUV4MPEG2 W9 H7 C420p10",
                         {3, 60, 40, 40, 3, 100}, {0, 1, 0, 1}, std::nullopt, {4, 11}},
        equivalence_case{"weighted vertical", "YUV4MPEG2 W9 H7 C420", {1, 60, 40, 40, 1, 30},
                         {0, 0, 0, 1}, std::nullopt, {}},
        // A shot of one frame each up to 66, then shots from 66 and 80: more
        // cuts behind the frames being computed than the tool keeps.
        equivalence_case{"a shot after 66 cuts", "YUV4MPEG2 W8 H6 C420",
                         {2, 80, 50, 50, 0, 50}, {0, 0, 0, 0}, std::nullopt, {}, 6,
                         every_frame_from_1_to(66, {80}), 90}),
    test::named_by([](const auto& c) { return c.what; }));
// clang-format on

}  // namespace
