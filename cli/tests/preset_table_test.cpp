// The presets and the points of --preset auto: which point auto takes for a
// noise level and motion, and --help, the README and the manual page saying
// what the one table says.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "cli/options.h"
#include "cli/preset_table.h"

namespace {

using namespace cli;

struct choice_case {
    const char* name;
    double sigma, motion;
    double chosen_sigma;  // the point auto takes
    motion_kind chosen_motion;
};

class auto_choice : public testing::TestWithParam<choice_case> {};

TEST_P(auto_choice, takes_the_nearest_point_for_the_motion) {
    const choice_case& c = GetParam();
    const preset_point& p = auto_point(c.sigma, c.motion);
    EXPECT_EQ(p.sigma, c.chosen_sigma);
    EXPECT_EQ(int(p.motion), int(c.chosen_motion));
}

INSTANTIATE_TEST_SUITE_P(
    cases, auto_choice,
    testing::Values(choice_case{"clean", 0.2, 0, 0, motion_kind::any},
                    choice_case{"halfway_takes_the_lower", 0.5, 0, 0, motion_kind::any},
                    choice_case{"halfway_its_motion_first", 1.5, 0, 2, motion_kind::calm},
                    choice_case{"calm_at_5", 4.6, 1, 5, motion_kind::calm},
                    choice_case{"fast_at_5", 4.6, FAST_MOTION, 5, motion_kind::fast},
                    choice_case{"calm_at_10", 11, 0, 10, motion_kind::calm},
                    choice_case{"fast_at_10", 11, 20, 10, motion_kind::fast},
                    choice_case{"beyond_the_last", 40, 0, 20, motion_kind::any}),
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

const char* motion_name(motion_kind m) {
    return m == motion_kind::calm ? "calm" : m == motion_kind::fast ? "fast" : "any";
}

// README's table of points: a row per point, in the table's order, and the
// motion from which footage is fast.
TEST(preset_table, is_the_readme_table) {
    const std::string readme = file_text(VELMORA_README);
    ASSERT_FALSE(readme.empty()) << VELMORA_README;
    size_t at = 0;
    for (const preset_point& p : PRESET_POINTS) {
        const std::string row =
            "| " + (p.name.empty() ? std::string("auto only") : "`" + std::string(p.name) + "`") +
            " | " + sigma_text(p.sigma) + " | " + motion_name(p.motion) + " | `" +
            options_for(p.track, p.check) + " --detect-cuts` |";
        const size_t found = readme.find(row, at);
        ASSERT_NE(found, std::string::npos) << "README lacks, in order: " << row;
        at = found + row.size();
    }
    const std::string fast = "whose motion is " + sigma_text(FAST_MOTION) + " or more";
    EXPECT_NE(readme.find(fast), std::string::npos) << fast;
}

// The manual page: each preset's level and options, and the motion from
// which footage is fast.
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
    const std::string fast = "whose motion is " + sigma_text(FAST_MOTION) + " or more";
    EXPECT_NE(page.find(fast), std::string::npos) << fast;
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
