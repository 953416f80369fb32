// The presets and the candidates of --preset auto: which rows auto tries for
// a noise level, and --help, the README, docs/auto.md and the manual page
// saying what the one table says.
#include <gtest/gtest.h>

#include <fstream>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "cli/options/options.h"
#include "cli/presets/preset_table.h"

namespace {

using namespace cli;

struct choice_case {
    const char* name;
    double sigma;
    double level;  // the sigma of the rows auto tries
};

class auto_choice : public testing::TestWithParam<choice_case> {};

// Every row of the nearest level, and no other.
TEST_P(auto_choice, tries_the_rows_of_the_nearest_level) {
    const choice_case& c = GetParam();
    const std::span<const preset_point> tried = auto_candidates(c.sigma);
    size_t rows = 0;
    for (const preset_point& p : PRESET_POINTS) rows += p.sigma == c.level;
    EXPECT_EQ(tried.size(), rows);
    for (const preset_point& p : tried) EXPECT_EQ(p.sigma, c.level);
}

INSTANTIATE_TEST_SUITE_P(cases, auto_choice,
                         testing::Values(choice_case{"clean", 0.2, 0},
                                         choice_case{"halfway_takes_the_lower", 0.5, 0},
                                         choice_case{"below_5", 4.6, 5},
                                         choice_case{"above_10", 11, 10},
                                         choice_case{"halfway_between_10_and_15", 12.5, 10},
                                         choice_case{"beyond_the_last", 40, 20}),
                         [](const auto& info) { return std::string(info.param.name); });

// auto's steps from its best candidate: which settings are one step away.
struct step_case {
    const char* name;
    setting at;
    std::array<bool, nr::TRACK_COUNT> track_given;
    std::array<bool, nr::CHECK_COUNT> check_given;
    std::vector<setting> expected;  // in the order steps_from gives them
};

// Sliders: neighbours, threshold, luma %, chroma %, window, degree; checks:
// luma only, keyframe bound, extend threshold, weighted.
const setting weighted_3x3{{2, 40, 50, 50, 2, 50}, {0, 0, 0, 1}};
const setting ends{{1, 100, 5, 5, 0, 50}, {0, 0, 1, 0}};
const setting apart{{4, 20, 30, 60, 3, 10}, {0, 0, 0, 0}};

class auto_steps : public testing::TestWithParam<step_case> {};

TEST_P(auto_steps, are_one_control_away) {
    const step_case& c = GetParam();
    EXPECT_EQ(steps_from(c.at, c.track_given, c.check_given), c.expected);
}

INSTANTIATE_TEST_SUITE_P(cases, auto_steps,
                         testing::Values(
                             // Each slider a step down and up, the percentages together; the
                             // window down to none clears --weighted; both check boxes toggled.
                             step_case{"weighted_window",
                                       weighted_3x3,
                                       {},
                                       {},
                                       {{{1, 40, 50, 50, 2, 50}, {0, 0, 0, 1}},
                                        {{3, 40, 50, 50, 2, 50}, {0, 0, 0, 1}},
                                        {{2, 35, 50, 50, 2, 50}, {0, 0, 0, 1}},
                                        {{2, 45, 50, 50, 2, 50}, {0, 0, 0, 1}},
                                        {{2, 40, 40, 40, 2, 50}, {0, 0, 0, 1}},
                                        {{2, 40, 60, 60, 2, 50}, {0, 0, 0, 1}},
                                        {{2, 40, 50, 50, 0, 50}, {0, 0, 0, 0}},
                                        {{2, 40, 50, 50, 3, 50}, {0, 0, 0, 1}},
                                        {{2, 40, 50, 50, 2, 40}, {0, 0, 0, 1}},
                                        {{2, 40, 50, 50, 2, 60}, {0, 0, 0, 1}},
                                        {{2, 40, 50, 50, 2, 50}, {0, 0, 1, 1}},
                                        {{2, 40, 50, 50, 2, 50}, {0, 0, 0, 0}}}},
                             // At the ends of their steps the sliders go one way only; with no
                             // window neither the degree nor --weighted is stepped.
                             step_case{"at_the_ends",
                                       ends,
                                       {},
                                       {},
                                       {{{2, 100, 5, 5, 0, 50}, {0, 0, 1, 0}},
                                        {{1, 90, 5, 5, 0, 50}, {0, 0, 1, 0}},
                                        {{1, 100, 10, 10, 0, 50}, {0, 0, 1, 0}},
                                        {{1, 100, 5, 5, 2, 50}, {0, 0, 1, 0}},
                                        {{1, 100, 5, 5, 0, 50}, {0, 0, 0, 0}}}},
                             // Controls given explicitly stay as given: the chroma percentage
                             // given, the luma one steps alone.
                             step_case{"explicit_options_stay",
                                       apart,
                                       {true, true, false, true, true, false},
                                       {false, false, true, false},
                                       {{{4, 20, 25, 60, 3, 10}, {0, 0, 0, 0}},
                                        {{4, 20, 40, 60, 3, 10}, {0, 0, 0, 0}},
                                        {{4, 20, 30, 60, 3, 10}, {0, 0, 0, 1}}}},
                             // Nothing left to step.
                             step_case{"all_given",
                                       apart,
                                       {true, true, true, true, true, true},
                                       {true, true, true, true},
                                       {}}),
                         [](const auto& info) { return std::string(info.param.name); });

std::string file_text(const char* path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string sigma_text(double sigma) {
    std::ostringstream s;
    s << sigma;
    return s.str();
}

// The documents' tables of points, a row per point in the table's order:
// the README's of the presets, docs/auto.md's of every point.
TEST(preset_table, is_the_documents_tables) {
    const struct {
        const char* path;
        bool presets_only;
    } documents[] = {{VELMORA_README, true}, {VELMORA_AUTO_DOC, false}};
    for (const auto& d : documents) {
        SCOPED_TRACE(d.path);
        const std::string text = file_text(d.path);
        ASSERT_FALSE(text.empty());
        size_t at = 0;
        for (const preset_point& p : PRESET_POINTS) {
            if (d.presets_only && p.name.empty()) continue;
            const std::string row =
                "| " +
                (p.name.empty() ? std::string("auto only") : "`" + std::string(p.name) + "`") +
                " | " + sigma_text(p.sigma) + " | `" + options_for(p.track, p.check) +
                " --detect-cuts` |";
            const size_t found = text.find(row, at);
            ASSERT_NE(found, std::string::npos) << "lacks, in order: " << row;
            at = found + row.size();
        }
    }
}

// The manual page: each preset's level and options.
TEST(preset_table, is_what_the_manual_page_says_of_the_presets) {
    std::string page = file_text(VELMORA_MANUAL_SOURCE);
    ASSERT_FALSE(page.empty()) << VELMORA_MANUAL_SOURCE;
    for (size_t i; (i = page.find("\\-")) != std::string::npos;) page.replace(i, 2, "-");
    for (const preset_point& p : PRESET_POINTS) {
        if (p.name.empty()) continue;
        const std::string options = "\"" + options_for(p.track, p.check) + "\"";
        EXPECT_NE(page.find(options), std::string::npos) << p.name << ": " << options;
        const std::string level =
            ".B " + std::string(p.name) + "\nis for noise of sigma " + sigma_text(p.sigma) + " ";
        EXPECT_NE(page.find(level), std::string::npos) << level;
    }
}

// --help's --preset entry names every preset and auto, and says each
// preset's level, in the table's order.
TEST(preset_table, is_what_help_says_of_the_presets) {
    std::string help;
    bool space = false;
    for (const char c : usage_text()) {  // lines joined, indents collapsed
        if (c == ' ' || c == '\n') {
            space = true;
            continue;
        }
        if (space && !help.empty()) help += ' ';
        help += c;
        space = false;
    }
    std::string names, levels;
    for (const preset_point& p : PRESET_POINTS) {
        if (p.name.empty()) continue;
        names += std::string(names.empty() ? "" : ", ") + std::string(p.name);
        levels += std::string(levels.empty() ? "" : ", ") + sigma_text(p.sigma);
    }
    const size_t last = levels.rfind(", ");
    levels.replace(last, 2, " and ");
    EXPECT_NE(help.find("--preset P " + names + " or auto:"), std::string::npos) << help;
    EXPECT_NE(help.find("noise of sigma " + levels + " (8-bit codes)"), std::string::npos) << help;
}

}  // namespace
