// The command line: options to the plug-in's controls, and what is refused.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "case_name.h"
#include "cli/common/cli_error.h"
#include "cli/options/options.h"

namespace {

using namespace cli;

// Copies a std::array of any size into a vector, so it compares with a brace list.
template <size_t N>
std::vector<int> as_vector(const std::array<int, N>& values) {
    return {values.begin(), values.end()};
}

// Adds only the program name, so each case gives its own INPUT and OUTPUT. This lets the refusals
// below test a missing or extra positional argument.
cli_options parse(std::vector<const char*> args) {
    args.insert(args.begin(), "velmora");
    return parse_options(int(args.size()), args.data());
}

// threads is 0 when not given, a value --threads itself refuses (1 to 1024). "-" is kept as the
// output, as given.
TEST(options, defaults_are_the_plug_ins) {
    const cli_options o = parse({"in.y4m", "-"});
    EXPECT_EQ(as_vector(o.track), (std::vector<int>{2, 50, 20, 20, 0, 50}));
    EXPECT_EQ(as_vector(o.check), (std::vector<int>{0, 0, 0, 0}));
    EXPECT_FALSE(o.select);
    EXPECT_EQ(o.threads, 0);
    EXPECT_EQ(o.input, "in.y4m");
    EXPECT_EQ(o.output, "-");
}

// Every control set at once: --spatial 5x5 becomes 3 in the fifth slider, --quiet turns progress
// off, and the "-" before out.y4m is the input.
TEST(options, each_sets_its_control) {
    // clang-format off
    const cli_options o =
        parse({"--neighbours", "4", "--threshold=100", "--luma-percent", "35", "--chroma-percent",
               "0", "--spatial", "5x5", "--degree", "70", "--luma-only", "--keyframe-bound",
               "--extend-threshold", "--weighted", "--keyframes", "k.txt", "--select", "3:9",
               "--threads", "6", "--quiet", "-", "out.y4m"});
    // clang-format on
    EXPECT_EQ(as_vector(o.track), (std::vector<int>{4, 100, 35, 0, 3, 70}));
    // Each of the four flags sets its own check.
    EXPECT_EQ(as_vector(o.check), (std::vector<int>{1, 1, 1, 1}));
    EXPECT_EQ(o.keyframes_path, "k.txt");
    ASSERT_TRUE(o.select);
    EXPECT_EQ(o.select->start, 3);
    EXPECT_EQ(o.select->end, 9);
    EXPECT_EQ(o.threads, 6);
    EXPECT_EQ(o.progress, progress_mode::never);
    EXPECT_EQ(o.input, "-");
    EXPECT_EQ(o.output, "out.y4m");
}

TEST(options, a_selection_may_be_a_single_frame) {
    // START:END as given, both included: the ends of a range that holds one frame.
    const std::pair<const char*, int> single[] = {{"5:5", 5}, {"0:0", 0}};
    // Structured bindings give each pair as text and the frame expected at both ends.
    for (const auto& [text, frame] : single) {
        // "a" and "b" are the input and the output, which a selection needs in any case.
        const cli_options o = parse({"--select", text, "a", "b"});
        ASSERT_TRUE(o.select) << text;
        EXPECT_EQ(o.select->start, frame) << text;
        EXPECT_EQ(o.select->end, frame) << text;
    }
}

// The options of video files; d then shows each of them left unset when not given.
TEST(options, video_file_options_set_theirs) {
    const cli_options o =
        parse({"--video-stream", "2", "--encoder", "ffv1", "--encoder-options", "level=3:slices=4",
               "--no-audio", "--no-subtitles", "--progress-file=p.txt", "in.mkv", "out.mkv"});
    EXPECT_EQ(o.video_stream, 2);
    EXPECT_EQ(o.encoder, "ffv1");
    EXPECT_EQ(o.encoder_options, "level=3:slices=4");
    EXPECT_TRUE(o.no_audio);
    EXPECT_TRUE(o.no_subtitles);
    EXPECT_EQ(o.progress_file, "p.txt");
    const cli_options d = parse({"in.mkv", "out.mkv"});
    EXPECT_FALSE(d.video_stream);
    EXPECT_FALSE(d.encoder);
    EXPECT_FALSE(d.no_audio || d.no_subtitles);
    EXPECT_FALSE(d.progress_file);
}

// The names are listed in the order of their numbers, so index m is both the number and the mode
// of names[m]: "3x3" is 2.
TEST(options, spatial_modes_by_number_or_name) {
    const char* names[] = {"none", "vertical", "3x3", "5x5"};
    for (int m = 0; m < 4; ++m) {
        EXPECT_EQ(parse({"--spatial", names[m], "a", "b"}).track[4], m);
        // The string from to_string lives until the end of the full expression, so its c_str
        // pointer stays valid while parse runs.
        EXPECT_EQ(parse({"--spatial", std::to_string(m).c_str(), "a", "b"}).track[4], m);
    }
}

// --preview takes two values, a frame and a PNG, after which only one positional argument, the
// input, remains.
TEST(options, preview_takes_a_frame_a_png_and_one_input) {
    const cli_options o = parse({"--spatial", "3x3", "--preview", "12", "p.png", "-"});
    EXPECT_EQ(o.preview_frame, 12);
    EXPECT_EQ(o.preview_path, "p.png");
    EXPECT_EQ(o.input, "-");
}

// message is a part of the expected error text, matched as a substring.
struct refused_case {
    std::vector<const char*> args;
    const char* message;
};

// Joins the arguments with single spaces, for test names and failure output: {"--neighbours", "5",
// "a", "b"} gives "--neighbours 5 a b".
std::string describe(const refused_case& c) {
    std::string text;
    for (const char* arg : c.args) text += std::string(text.empty() ? "" : " ") + arg;
    return text;
}
void PrintTo(const refused_case& c, std::ostream* os) { *os << describe(c); }

class options_refused : public testing::TestWithParam<refused_case> {};

TEST_P(options_refused, names_the_problem) {
    try {
        parse(GetParam().args);
        FAIL() << "accepted";
    } catch (const cli_error& e) {
        // Streams the full message on failure, so a mismatch shows what was actually said.
        EXPECT_NE(std::string(e.what()).find(GetParam().message), std::string::npos) << e.what();
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    options, options_refused,
    testing::Values(
        refused_case{{"--neighbours", "5", "a", "b"}, "--neighbours: 5 is out of range (0 to 4)"},
        refused_case{{"--threshold", "-1", "a", "b"}, "--threshold: -1 is out of range (0 to 100)"},
        refused_case{{"--luma-percent", "101", "a", "b"}, "--luma-percent: 101 is out of range"},
        refused_case{{"--chroma-percent", "2x", "a", "b"}, "'2x' is not a whole number"},
        refused_case{{"--degree", "", "a", "b"}, "--degree: '' is not a whole number"},
        refused_case{{"--spatial", "7x7", "a", "b"}, "--spatial: '7x7' is not a spatial window"},
        refused_case{{"--spatial", "4", "a", "b"},
                     "--spatial: '4' is not a spatial window (0 to 3, or none, vertical, 3x3, 5x5)"},
        refused_case{{"--spatial=-1", "a", "b"}, "--spatial: '-1' is not a spatial window"},
        refused_case{{"--threads", "0", "a", "b"}, "--threads: 0 is out of range (1 to 1024)"},
        refused_case{{"--video-stream", "-1", "a", "b"},
                     "--video-stream: -1 is out of range (0 to 65535)"},
        refused_case{{"--no-audio=1", "a", "b"}, "--no-audio takes no value"},
        refused_case{{"--select", "9", "a", "b"}, "--select: '9' is not START:END"},
        refused_case{{"--select", "9:3", "a", "b"}, "is not a range of frames"},
        refused_case{{"--select", "-2:3", "a", "b"}, "is not a range of frames"},
        refused_case{{"--frobnicate", "a", "b"}, "unknown option '--frobnicate'"},
        refused_case{{"-t", "a", "b"}, "unknown option '-t'"},
        refused_case{{"--luma-only=1", "a", "b"}, "--luma-only takes no value"},
        refused_case{{"a", "b", "--neighbours"}, "--neighbours needs a value"},
        refused_case{{"a"}, "needs an INPUT and an OUTPUT"},
        refused_case{{"a", "b", "c"}, "unexpected argument 'c'"},
        refused_case{{"--preview", "3", "p.png"}, "--preview needs an INPUT"},
        refused_case{{"--preview", "3"}, "--preview needs a frame number and a PNG file"},
        // Of two faults, the first on the command line is named.
        refused_case{{"--select", "9", "--frobnicate", "a", "b"}, "--select: '9'"},
        refused_case{{"--frobnicate", "--select", "9", "a", "b"}, "unknown option '--frobnicate'"}),
    test::named_by(describe));
// clang-format on

// --help fits a terminal of 80 columns.
TEST(help, fits_80_columns) {
    // Reads the help text line by line. getline drops each newline, so size() is the line's width
    // in bytes.
    std::istringstream lines(usage_text());
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
}

}  // namespace
