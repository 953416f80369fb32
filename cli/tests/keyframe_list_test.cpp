// Keyframes files: frame numbers one a line, x264 qpfiles included.
#include <gtest/gtest.h>

#include <fstream>

#include "case_name.h"
#include "cli/common/cli_error.h"
#include "cli/cuts/keyframe_list.h"
#include "stream_fixture.h"

namespace {

using namespace cli;

TEST(keyframe_list, takes_the_first_number_of_each_line) {
    // The text has comment lines, a blank line, leading blanks, words after the number, a CRLF
    // ending, a tab, a commented-out number and a second 12. Only each line's first number counts.
    const keyframe_list k =
        keyframe_list::parse("# keyframes\n0\n\n  12 I -1\r\n7 K\n\t30\n# 99\n12\n", "'k.txt'");
    // The frames come back sorted, and the repeated 12 is kept once.
    EXPECT_EQ(k.frames(), (std::vector<int>{0, 7, 12, 30}));
    keyframe_list query = k;
    EXPECT_TRUE(query.is_keyframe(7));
    EXPECT_FALSE(query.is_keyframe(8));
}

TEST(keyframe_list, an_empty_file_has_no_keyframes) {
    EXPECT_TRUE(keyframe_list::parse("", "'k.txt'").frames().empty());
    // A file of only blank and comment lines counts as empty, like an empty one.
    EXPECT_TRUE(keyframe_list::parse("\n# none\n", "'k.txt'").frames().empty());
}

struct refused_case {
    const char* text;
    const char* message;
};

void PrintTo(const refused_case& c, std::ostream* os) { *os << test::case_name(c.text); }

class keyframes_refused : public testing::TestWithParam<refused_case> {};

TEST_P(keyframes_refused, names_the_line) {
    try {
        keyframe_list::parse(GetParam().text, "'k.txt'");
        FAIL() << "accepted";
    } catch (const cli_error& e) {
        // The check looks for the message as a substring, so a case can give only its line part.
        EXPECT_NE(std::string(e.what()).find(GetParam().message), std::string::npos) << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(
    keyframes, keyframes_refused,
    testing::Values(
        refused_case{"0\nI 12\n",
                     "keyframes file 'k.txt' line 2: 'I 12' does not begin with a frame number"},
        refused_case{"0\n\n12a\n", "line 3: '12a' does not begin with a frame number"},
        refused_case{"-4\n", "line 1: frame -4 is negative"},
        refused_case{"99999999999\n", "line 1: the frame number is too large"}),
    test::named_by([](const refused_case& c) { return c.text; }));

TEST(keyframe_list, a_missing_file_is_named) {
    try {
        keyframe_list::read("/nonexistent/keyframes.txt");
        FAIL();
    } catch (const cli_error& e) {
        // The message ends with the system's text for the open failure.
        EXPECT_STREQ(
            e.what(),
            "cannot open keyframes file '/nonexistent/keyframes.txt': No such file or directory");
    }
}

TEST(keyframe_list, reads_a_file) {
    const std::string path = cli_test::scratch_path("keyframes.txt");
    // The temporary stream is flushed and closed at the end of this statement, before read opens
    // the file.
    std::ofstream(path) << "3\n1\n";
    EXPECT_EQ(keyframe_list::read(path).frames(), (std::vector<int>{1, 3}));
}

}  // namespace
