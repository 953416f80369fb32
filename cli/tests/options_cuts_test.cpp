// The command line for shots and presets: what each option sets, what a
// preset leaves to options given explicitly, and which combinations are refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/common/cli_error.h"
#include "cli/options/options.h"

namespace {

using namespace cli;

// Puts the program name in front as argv[0] and appends an input and an output, so each case lists
// only its options. The vector is taken by value, so these additions never reach the caller's
// list, and args.data() stays valid for the whole parse_options call.
cli_options parse(std::vector<const char*> args) {
    args.insert(args.begin(), "velmora");
    args.push_back("in.y4m");
    args.push_back("out.y4m");
    return parse_options(int(args.size()), args.data());
}

// Copies the fixed arrays into vectors, so EXPECT_EQ can compare them with the brace lists of
// preset_case and print both sides when they differ.
std::vector<int> tracks(const cli_options& o) { return {o.track.begin(), o.track.end()}; }
std::vector<int> checks(const cli_options& o) { return {o.check.begin(), o.check.end()}; }

TEST(cut_options, each_sets_its_part) {
    // Detection with a sensitivity and a file for the cuts it finds. cuts_path stays empty, since
    // here the cuts are found, not read.
    const cli_options o = parse({"--detect-cuts", "--cut-sensitivity=80", "--write-cuts", "c.txt"});
    EXPECT_TRUE(o.detect_cuts);
    EXPECT_EQ(o.cut_sensitivity, 80);
    EXPECT_EQ(o.write_cuts_path, "c.txt");
    EXPECT_FALSE(o.cuts_path);

    // --cuts reads the cuts from a file, and detection stays off.
    const cli_options given = parse({"--cuts", "c.txt"});
    EXPECT_FALSE(given.detect_cuts);
    EXPECT_EQ(given.cuts_path, "c.txt");

    // With no cut option at all, the sensitivity still holds its default.
    const cli_options plain = parse({});
    EXPECT_FALSE(plain.detect_cuts);
    EXPECT_EQ(plain.cut_sensitivity, DEFAULT_CUT_SENSITIVITY);
}

// args are the options before the two appended paths. track holds the six slider values and check
// the four boxes. detect_cuts is whether detection ends up on.
struct preset_case {
    const char* name;
    std::vector<const char*> args;
    std::vector<int> track;
    std::vector<int> check;
    bool detect_cuts;
};

class presets : public testing::TestWithParam<preset_case> {};

// A preset fills only the controls not given explicitly, whether those options come before or
// after it on the command line.
TEST_P(presets, set_what_is_not_given) {
    const cli_options o = parse(GetParam().args);
    EXPECT_EQ(tracks(o), GetParam().track);
    EXPECT_EQ(checks(o), GetParam().check);
    EXPECT_EQ(o.detect_cuts, GetParam().detect_cuts);
}

// Lets a failure name the case instead of printing the struct's bytes.
void PrintTo(const preset_case& c, std::ostream* os) { *os << c.name; }

// In option_after, strong gives {3, 100, 60, 60, 3, 50}. Then --neighbours 1 replaces the first
// value, --spatial none sets the fifth to 0, and --weighted sets the fourth check. given_cuts
// shows that a preset does not turn detection on when the cuts are read.
INSTANTIATE_TEST_SUITE_P(
    cases, presets,
    testing::Values(
        preset_case{"light", {"--preset", "light"}, {4, 20, 80, 80, 2, 50}, {0, 0, 0, 0}, true},
        preset_case{"medium", {"--preset=medium"}, {4, 70, 40, 40, 2, 50}, {0, 0, 0, 0}, true},
        preset_case{"strong", {"--preset", "strong"}, {3, 100, 60, 60, 3, 50}, {0, 0, 0, 0}, true},
        preset_case{"option_after",
                    {"--preset", "strong", "--neighbours", "1", "--spatial", "none", "--weighted"},
                    {1, 100, 60, 60, 0, 50},
                    {0, 0, 0, 1},
                    true},
        preset_case{"option_before",
                    {"--threshold", "10", "--luma-only", "--preset", "light"},
                    {4, 10, 80, 80, 2, 50},
                    {1, 0, 0, 0},
                    true},
        preset_case{"given_cuts",
                    {"--cuts", "c.txt", "--preset", "light"},
                    {4, 20, 80, 80, 2, 50},
                    {0, 0, 0, 0},
                    false},
        preset_case{"last_preset_wins",
                    {"--preset", "strong", "--preset", "light"},
                    {4, 20, 80, 80, 2, 50},
                    {0, 0, 0, 0},
                    true}),
    [](const testing::TestParamInfo<preset_case>& info) { return info.param.name; });

// message is compared whole with what(), not searched for as part of it.
struct refusal {
    const char* name;
    std::vector<const char*> args;
    const char* message;
};

class cut_refusals : public testing::TestWithParam<refusal> {};

// If parse returns, the case fails with "accepted". An exception of any type other than cli_error
// is not caught here and is reported by the test framework.
TEST_P(cut_refusals, name_the_problem) {
    try {
        parse(GetParam().args);
        FAIL() << "accepted";
    } catch (const cli_error& e) {
        EXPECT_EQ(std::string(e.what()), GetParam().message);
    }
}

void PrintTo(const refusal& r, std::ostream* os) { *os << r.name; }

// Each message names the option, and where it helps, the allowed range or the accepted values.
INSTANTIATE_TEST_SUITE_P(
    cases, cut_refusals,
    testing::Values(
        refusal{"sensitivity_high",
                {"--detect-cuts", "--cut-sensitivity", "101"},
                "--cut-sensitivity: 101 is out of range (0 to 100)"},
        refusal{"sensitivity_without_detection",
                {"--cut-sensitivity", "10"},
                "--cut-sensitivity needs --detect-cuts"},
        refusal{"write_without_detection",
                {"--write-cuts", "c.txt"},
                "--write-cuts writes the cuts found: it needs --detect-cuts"},
        refusal{"both_sources",
                {"--cuts", "a.txt", "--detect-cuts"},
                "--cuts and --detect-cuts exclude each other (the cuts are either read or found)"},
        refusal{"write_with_preview",
                {"--detect-cuts", "--write-cuts", "c.txt", "--preview", "3", "p.png"},
                "--write-cuts writes the cuts of a whole stream: not with --preview"},
        refusal{"unknown_preset",
                {"--preset", "max"},
                "--preset: 'max' is not a preset (light, medium, strong or auto)"}),
    [](const testing::TestParamInfo<refusal>& info) { return info.param.name; });

}  // namespace
