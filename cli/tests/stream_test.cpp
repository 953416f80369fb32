// Whole streams through the pipeline: the exact round trip, streams cut
// short, the selection's bounds, and reading no further than needed.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "case_name.h"
#include "cli/common/cli_error.h"
#include "stream_fixture.h"

namespace {

using namespace cli;
using namespace cli_test;

pipeline_settings settings_with(int track1_threshold, int threads) {
    int track[6] = {2, track1_threshold, 20, 20, 0, 50};
    int check[4] = {0, 0, 0, 0};
    pipeline_settings s;
    s.filter = nr::derive_settings(track, check);
    s.threads = threads;
    return s;
}

// With threshold 0 nothing is accepted from any neighbour, so the frames
// come back as they went in: every code, every layout, odd and even sizes.
class round_trip : public testing::TestWithParam<std::string> {};

TEST_P(round_trip, threshold_zero_gives_the_input_back_byte_for_byte) {
    std::mt19937 rng(1234);
    for (const char* size : {"W7 H5", "W8 H6", "W1 H1", "W9 H130"}) {
        const std::string header = "YUV4MPEG2 " + std::string(size) + " F25:1 C" + GetParam();
        const frame_format f = parse_y4m_header(header);
        std::vector<samples> frames;
        for (int n = 0; n < 5; ++n) frames.push_back(random_frame(f, rng));
        const filtered out =
            filter_stream(write_stream("round_trip.y4m", header, frames), settings_with(0, 3));
        ASSERT_EQ(out.frames.size(), frames.size()) << header;
        for (size_t n = 0; n < frames.size(); ++n)
            EXPECT_EQ(out.frames[n], frames[n]) << header << " frame " << n;
    }
}

INSTANTIATE_TEST_SUITE_P(layouts, round_trip,
                         testing::Values("420jpeg", "420paldv", "420mpeg2", "420", "422", "444",
                                         "mono", "420p10", "422p10", "444p10", "mono10", "420p12",
                                         "422p12", "444p12", "mono12", "420p9"),
                         [](const auto& info) { return "C" + info.param; });

TEST(stream, a_stream_cut_short_gives_every_whole_frame_before_it) {
    const std::string header = "YUV4MPEG2 W6 H4 C420jpeg";
    const frame_format f = parse_y4m_header(header);
    std::vector<samples> frames;
    for (int n = 0; n < 6; ++n) frames.push_back(noisy_frame(f, n, 6));
    const std::string part(reinterpret_cast<const char*>(frames[0].data()), 10);
    const filtered cut = filter_stream(write_stream("cut.y4m", header, frames, "FRAME\n" + part),
                                       settings_with(50, 2));
    EXPECT_EQ(cut.result.damage, "input: frame 6 is cut short (10 of 36 bytes)");
    // The frames before it come out as they would from a clip of six frames.
    const filtered whole =
        filter_stream(write_stream("whole.y4m", header, frames), settings_with(50, 2));
    EXPECT_TRUE(whole.result.damage.empty());
    EXPECT_EQ(cut.frames, whole.frames);
}

struct damage_case {
    const char* tail;
    const char* damage;
};

// The stream's tail, its line ends spelt out.
std::string describe(const damage_case& c) {
    std::string text;
    for (const char* p = c.tail; *p != '\0'; ++p)
        text += *p == '\n' ? std::string(" newline") : std::string(1, *p);
    return text;
}
void PrintTo(const damage_case& c, std::ostream* os) { *os << describe(c); }

class damaged_stream : public testing::TestWithParam<damage_case> {};

TEST_P(damaged_stream, names_the_frame) {
    const std::string header = "YUV4MPEG2 W2 H2 C444";
    const filtered out = filter_stream(
        write_stream("damaged.y4m", header, {samples(12, 100), samples(12, 110)}, GetParam().tail),
        settings_with(50, 1));
    EXPECT_EQ(out.frames.size(), 2u);
    EXPECT_EQ(out.result.damage, GetParam().damage);
}

INSTANTIATE_TEST_SUITE_P(
    streams, damaged_stream,
    testing::Values(damage_case{"FRA", "input: frame 2 is cut short (in its FRAME line)"},
                    damage_case{"FRAME", "input: frame 2 is cut short (in its FRAME line)"},
                    damage_case{"FRAME\n", "input: frame 2 is cut short (0 of 12 bytes)"},
                    damage_case{"FRAMES\n", "input: frame 2 does not begin with a FRAME line"},
                    damage_case{"\n", "input: frame 2 does not begin with a FRAME line"},
                    damage_case{"garbage", "input: frame 2 does not begin with a FRAME line"}),
    test::named_by(describe));

TEST(stream, frame_lines_may_carry_parameters) {
    const std::string path = write_stream("params.y4m", "YUV4MPEG2 W2 H2 C444", {samples(12, 100)},
                                          "FRAME Ip XA=1\n" + std::string(12, char(120)));
    const filtered out = filter_stream(path, settings_with(0, 1));
    EXPECT_TRUE(out.result.damage.empty()) << out.result.damage;
    ASSERT_EQ(out.frames.size(), 2u);
    EXPECT_EQ(out.frames[1], samples(12, 120));
}

TEST(stream, a_selection_past_the_clip_is_refused_when_the_stream_ends) {
    const std::string header = "YUV4MPEG2 W2 H2 C444";
    const std::string path =
        write_stream("select.y4m", header, std::vector<samples>(4, samples(12, 90)));
    pipeline_settings s = settings_with(50, 1);
    s.select = nr::frame_range{1, 4};
    try {
        filter_stream(path, s);
        FAIL();
    } catch (const cli_error& e) {
        EXPECT_STREQ(e.what(), "--select 1:4 reaches past the clip, whose frames are 0 to 3");
    }
    s.select = nr::frame_range{1, 3};
    EXPECT_EQ(filter_stream(path, s).frames.size(), 4u);
}

TEST(stream, computes_only_the_frames_asked_for_and_reads_no_further) {
    // Frames past 5 + 2 neighbours are damaged: never reached.
    const std::string header = "YUV4MPEG2 W3 H3 C420";
    const frame_format f = parse_y4m_header(header);
    std::vector<samples> frames;
    for (int n = 0; n < 8; ++n) frames.push_back(noisy_frame(f, n, 6));
    const std::string path = write_stream("preview.y4m", header, frames, "not a frame");
    pipeline_settings s = settings_with(100, 2);
    s.first_frame = s.last_frame = 5;
    y4m_reader reader(path);
    progress_meter quiet(false);
    struct one_frame final : frame_sink {
        void output_frame(int n, const uint8_t* s) override {
            frames.push_back(n);
            last.assign(s, s + bytes);
        }
        size_t bytes = 0;
        std::vector<int> frames;
        samples last;
    } one;
    one.bytes = f.frame_bytes();
    const pipeline_result r = run_pipeline(reader, s, one, quiet);
    EXPECT_TRUE(r.damage.empty());
    EXPECT_EQ(r.frames_read, 8);
    EXPECT_EQ(one.frames, std::vector<int>{5});
    // The same frame as in a run over the whole clip.
    const filtered all =
        filter_stream(write_stream("all.y4m", header, frames), settings_with(100, 2));
    EXPECT_EQ(one.last, all.frames[5]);
}

// Runs one after another may share their frame memory (auto's trials do):
// what a run with other settings, other threads or more frames held left in
// it changes nothing.
TEST(stream, memory_left_by_another_run_changes_nothing) {
    const std::string header = "YUV4MPEG2 W9 H130 C420";
    const frame_format f = parse_y4m_header(header);
    std::vector<samples> frames;
    for (int n = 0; n < 9; ++n) frames.push_back(noisy_frame(f, n, 6));
    const std::string path = write_stream("shared_memory.y4m", header, frames);
    struct run_case {
        int track[6];  // neighbours, threshold, luma and chroma percent, window, degree
        int check[4];  // luma only, keyframe bound, extended threshold, weighted
        int threads;
    };
    // From the fewest frames held to the most and back, so that runs find
    // both too few frames and more than they need.
    const run_case runs[] = {
        {{1, 40, 20, 20, 0, 50}, {0, 0, 0, 0}, 1}, {{2, 100, 60, 60, 2, 80}, {0, 0, 1, 1}, 3},
        {{4, 70, 40, 40, 3, 50}, {0, 0, 0, 1}, 8}, {{4, 60, 100, 100, 3, 50}, {1, 0, 0, 0}, 2},
        {{3, 30, 10, 10, 1, 50}, {0, 0, 0, 0}, 8},
    };
    pipeline_memory shared;
    for (const run_case& r : runs) {
        pipeline_settings s;
        s.filter = nr::derive_settings(r.track, r.check);
        s.threads = r.threads;
        const filtered fresh = filter_stream(path, s);
        const filtered reused = filter_stream(path, s, &shared);
        ASSERT_EQ(fresh.frames.size(), frames.size());
        EXPECT_EQ(reused.frames, fresh.frames) << r.track[0] << " neighbours, window " << r.track[4]
                                               << ", " << r.threads << " threads";
    }
}

}  // namespace
