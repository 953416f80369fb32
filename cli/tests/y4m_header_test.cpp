// The YUV4MPEG2 header: what it says about the frames, and what is refused.
#include <gtest/gtest.h>

#include "case_name.h"
#include "cli/common/cli_error.h"
#include "cli/frame/y4m_format.h"

namespace {

using namespace cli;

struct header_case {
    const char* line;
    int width, height;
    chroma_layout layout;
    int depth;
    size_t frame_bytes;
};

void PrintTo(const header_case& c, std::ostream* os) { *os << c.line; }

class header_parsing : public testing::TestWithParam<header_case> {};

TEST_P(header_parsing, reads_size_layout_and_depth) {
    const header_case& c = GetParam();
    const y4m_format f = parse_y4m_header(c.line);
    EXPECT_EQ(f.width, c.width);
    EXPECT_EQ(f.height, c.height);
    EXPECT_EQ(f.layout, c.layout);
    EXPECT_EQ(f.depth, c.depth);
    EXPECT_EQ(f.frame_bytes(), c.frame_bytes);
    EXPECT_EQ(f.header, c.line);  // repeated as it came in the output
}

INSTANTIATE_TEST_SUITE_P(
    headers, header_parsing,
    testing::Values(
        // No C tag means 4:2:0; odd sizes round the chroma planes up.
        header_case{"YUV4MPEG2 W5 H3 F25:1", 5, 3, chroma_layout::c420, 8, 15 + 2 * 6},
        header_case{"YUV4MPEG2 W320 H240 F30000:1001 Ip A1:1 C420jpeg XYSCSS=420JPEG", 320, 240,
                    chroma_layout::c420, 8, 320 * 240 * 3 / 2},
        header_case{"YUV4MPEG2 C420paldv W4 H2", 4, 2, chroma_layout::c420, 8, 8 + 2 * 2},
        header_case{"YUV4MPEG2 W4 H2 C420mpeg2 It", 4, 2, chroma_layout::c420, 8, 12},
        // Mixed interlacing, as ffmpeg marks some streams.
        header_case{"YUV4MPEG2 W4 H2 Im", 4, 2, chroma_layout::c420, 8, 12},
        header_case{"YUV4MPEG2 W5 H2 C422", 5, 2, chroma_layout::c422, 8, 10 + 2 * 6},
        header_case{"YUV4MPEG2 W3 H2 C444 A0:0", 3, 2, chroma_layout::c444, 8, 18},
        header_case{"YUV4MPEG2 W3 H2 Cmono", 3, 2, chroma_layout::mono, 8, 6},
        header_case{"YUV4MPEG2 W5 H3 C420p10 XYSCSS=420P10", 5, 3, chroma_layout::c420, 10, 2 * 27},
        header_case{"YUV4MPEG2 W4 H2 C422p12", 4, 2, chroma_layout::c422, 12, 2 * 16},
        header_case{"YUV4MPEG2 W2 H2 C444p16", 2, 2, chroma_layout::c444, 16, 2 * 12},
        header_case{"YUV4MPEG2 W2 H2 Cmono16", 2, 2, chroma_layout::mono, 16, 8},
        header_case{"YUV4MPEG2  W8192 H8192 ", 8192, 8192, chroma_layout::c420, 8,
                    size_t(8192) * 8192 * 3 / 2}),
    test::named_by([](const header_case& c) { return c.line; }));

struct refused_case {
    const char* line;
    const char* message;  // part of the error
};

void PrintTo(const refused_case& c, std::ostream* os) { *os << c.line; }

class header_refused : public testing::TestWithParam<refused_case> {};

TEST_P(header_refused, names_the_problem) {
    const refused_case& c = GetParam();
    try {
        parse_y4m_header(c.line);
        FAIL() << "accepted " << c.line;
    } catch (const cli_error& e) {
        EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(
    headers, header_refused,
    testing::Values(refused_case{"RIFF....AVI", "not a YUV4MPEG2 stream"},
                    refused_case{"YUV4MPEG2X W2 H2", "not a YUV4MPEG2 stream"},
                    refused_case{"YUV4MPEG2 W2 H2 C411", "unsupported colour space 'C411'"},
                    refused_case{"YUV4MPEG2 W2 H2 C444alpha",
                                 "unsupported colour space 'C444alpha'"},
                    refused_case{"YUV4MPEG2 W2 H2 Q7", "unsupported tag 'Q7'"},
                    refused_case{"YUV4MPEG2 Wabc H2", "malformed tag 'Wabc'"},
                    refused_case{"YUV4MPEG2 W-4 H2", "malformed tag 'W-4'"},
                    refused_case{"YUV4MPEG2 W0 H2", "malformed tag 'W0'"},
                    refused_case{"YUV4MPEG2 W2 H99999999999", "malformed tag 'H99999999999'"},
                    refused_case{"YUV4MPEG2 W2 H48p", "malformed tag 'H48p'"},
                    refused_case{"YUV4MPEG2 W2 H2 F25", "malformed tag 'F25'"},
                    refused_case{"YUV4MPEG2 W2 H2 F25:1x", "malformed tag 'F25:1x'"},
                    refused_case{"YUV4MPEG2 W2 H2 Ix", "malformed tag 'Ix'"},
                    refused_case{"YUV4MPEG2 H2", "no width"},
                    refused_case{"YUV4MPEG2 W2", "no height"},
                    refused_case{"YUV4MPEG2 W16385 H2", "too large"},
                    refused_case{"YUV4MPEG2 W16384 H16384", "too large"}),
    test::named_by([](const refused_case& c) { return c.line; }));

}  // namespace
