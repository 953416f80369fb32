// The YUV4MPEG2 header: what it says about the frames, and what is refused.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "case_name.h"
#include "cli/common/cli_error.h"
#include "cli/frame/frame_format.h"
#include "cli/input/y4m_header.h"
#include "cli/output/y4m_writer.h"

namespace {

using namespace cli;

// One header line and what it must parse to; frame_bytes counts the bytes of all planes together.
struct header_case {
    const char* line;
    int width, height;
    chroma_layout layout;
    int depth;
    size_t frame_bytes;
};

// Lets googletest print a case as its header line in failure messages.
void PrintTo(const header_case& c, std::ostream* os) { *os << c.line; }

class header_parsing : public testing::TestWithParam<header_case> {};

TEST_P(header_parsing, reads_size_layout_and_depth) {
    const header_case& c = GetParam();
    const frame_format f = parse_y4m_header(c.line);
    EXPECT_EQ(f.width, c.width);
    EXPECT_EQ(f.height, c.height);
    EXPECT_EQ(f.layout, c.layout);
    EXPECT_EQ(f.depth, c.depth);
    EXPECT_EQ(f.frame_bytes(), c.frame_bytes);
}

// W5 H3 4:2:0 gives 15 luma samples and two chroma planes of 3 x 2 = 6, hence 15 + 2 * 6; at 10
// bits the same 27 samples take 2 bytes each (2 * 27), and Cmono16 gives 4 samples of 2 bytes, 8.
// Tags may come in any order, unknown X tags and doubled or trailing spaces are accepted, and the
// 4:2:0 siting variants all give the same layout.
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

// What the header says that travels to the output: rate, pixel aspect,
// field order and range.
struct travel_case {
    // The header line, and the values it must yield.
    const char* line;
    // Zero when the header has no F or A tag, and A0:0 gives zero as well.
    int rate_num, rate_den, aspect_num, aspect_den;
    // Ip reads as progressive, It and Ib as top and bottom first, Im and I? as unknown.
    field_order fields;
    // XCOLORRANGE=FULL and LIMITED are read; any other value is unspecified.
    colour_range range;
};

void PrintTo(const travel_case& c, std::ostream* os) { *os << c.line; }

class header_travel : public testing::TestWithParam<travel_case> {};

TEST_P(header_travel, reads_what_the_output_says) {
    const travel_case& c = GetParam();
    const frame_format f = parse_y4m_header(c.line);
    EXPECT_EQ(f.rate_num, c.rate_num);
    EXPECT_EQ(f.rate_den, c.rate_den);
    EXPECT_EQ(f.aspect_num, c.aspect_num);
    EXPECT_EQ(f.aspect_den, c.aspect_den);
    EXPECT_EQ(f.fields, c.fields);
    EXPECT_EQ(f.range, c.range);
}

INSTANTIATE_TEST_SUITE_P(
    headers, header_travel,
    testing::Values(travel_case{"YUV4MPEG2 W4 H2 F30000:1001 It A10:11 XCOLORRANGE=FULL", 30000,
                                1001, 10, 11, field_order::top_first, colour_range::full},
                    travel_case{"YUV4MPEG2 XCOLORRANGE=LIMITED Ib W4 H2", 0, 0, 0, 0,
                                field_order::bottom_first, colour_range::limited},
                    travel_case{"YUV4MPEG2 W4 H2 Ip XCOLORRANGE=OTHER", 0, 0, 0, 0,
                                field_order::progressive, colour_range::unspecified},
                    travel_case{"YUV4MPEG2 W4 H2 Im A0:0", 0, 0, 0, 0, field_order::unknown,
                                colour_range::unspecified},
                    travel_case{"YUV4MPEG2 W4 H2 I? F25:1", 25, 1, 0, 0, field_order::unknown,
                                colour_range::unspecified}),
    test::named_by([](const travel_case& c) { return c.line; }));

// The header written for frames that came from a video file, from the format's fields.
struct written_case {
    // A format and the exact header line the writer must make of it.
    frame_format format;
    const char* line;
};

// Always 4 x 2; a denominator is set (1001 or 11) only with a positive numerator, so a zero
// numerator leaves the rate or aspect 0/0, which the cases expect to be left out of the line.
frame_format format_with(chroma_layout layout, int depth, field_order fields, colour_range range,
                         chroma_siting siting, int rate_num = 0, int aspect_num = 0) {
    frame_format f;
    f.width = 4;
    f.height = 2;
    f.layout = layout;
    f.depth = depth;
    f.fields = fields;
    f.range = range;
    f.siting = siting;
    f.rate_num = rate_num;
    f.rate_den = rate_num > 0 ? 1001 : 0;
    f.aspect_num = aspect_num;
    f.aspect_den = aspect_num > 0 ? 11 : 0;
    return f;
}

void PrintTo(const written_case& c, std::ostream* os) { *os << c.line; }

class header_written : public testing::TestWithParam<written_case> {};

TEST_P(header_written, says_the_fields) {
    EXPECT_EQ(y4m_header_line(GetParam().format), GetParam().line);
}

// 8-bit 4:2:0 names its siting: left gives C420mpeg2, top left C420paldv, unspecified C420jpeg;
// deeper 4:2:0 is C420p10 with no siting. Tags come out as W H F I A C X, each optional one only
// when known.
INSTANTIATE_TEST_SUITE_P(
    headers, header_written,
    testing::Values(
        written_case{format_with(chroma_layout::c420, 8, field_order::top_first, colour_range::full,
                                 chroma_siting::left, 30000, 10),
                     "YUV4MPEG2 W4 H2 F30000:1001 It A10:11 C420mpeg2 XCOLORRANGE=FULL"},
        written_case{format_with(chroma_layout::c420, 8, field_order::bottom_first,
                                 colour_range::limited, chroma_siting::top_left),
                     "YUV4MPEG2 W4 H2 Ib C420paldv XCOLORRANGE=LIMITED"},
        // Where chroma sits is named for 8-bit 4:2:0 only, centred when unknown;
        // fields that are not top or bottom first are written progressive.
        written_case{format_with(chroma_layout::c420, 8, field_order::unknown,
                                 colour_range::unspecified, chroma_siting::unspecified),
                     "YUV4MPEG2 W4 H2 Ip C420jpeg"},
        written_case{format_with(chroma_layout::c420, 10, field_order::bottom_coded_top_first,
                                 colour_range::unspecified, chroma_siting::left),
                     "YUV4MPEG2 W4 H2 Ip C420p10"},
        written_case{format_with(chroma_layout::mono, 16, field_order::progressive,
                                 colour_range::unspecified, chroma_siting::top_left),
                     "YUV4MPEG2 W4 H2 Ip Cmono16"},
        written_case{format_with(chroma_layout::c422, 8, field_order::progressive,
                                 colour_range::unspecified, chroma_siting::left),
                     "YUV4MPEG2 W4 H2 Ip C422"}),
    test::named_by([](const written_case& c) { return c.line; }));

// A stream's own header passes on as it came (tag order, comments and all)
// while it says what the frames are; frames changed on the way get one of
// their own.
TEST(header_written, passes_a_stream_header_on_only_while_it_is_true) {
    // Tags out of the usual order, an X comment and I?, none of which a freshly made line would
    // keep.
    const std::string as_read = "YUV4MPEG2 C420paldv W4 H2 XYSCSS=420PALDV I?";
    const frame_format read = parse_y4m_header(as_read);
    // Differs from the header only in width, so the header no longer describes these frames.
    frame_format smaller = read;
    smaller.width = 2;
    // Writes the header through y4m_writer into a temporary file and reads back its first line;
    // the writer is scoped so it is finished and destroyed before the file is rewound and read.
    const auto written = [&](const frame_format& f) {
        std::FILE* file = std::tmpfile();
        {
            y4m_writer writer(file, "test output", f, as_read);
            writer.finish();
        }
        std::rewind(file);
        // fgets keeps the newline, so the expectations carry one too.
        char line[128] = {};
        const bool got = std::fgets(line, sizeof line, file) != nullptr;
        std::fclose(file);
        // An empty string when nothing could be read, so the comparison fails instead of reading
        // garbage.
        return got ? std::string(line) : std::string();
    };
    EXPECT_EQ(written(read), as_read + "\n");
    // The fresh line takes no siting from the C420paldv it was read with: it is written C420jpeg,
    // and I? becomes Ip.
    EXPECT_EQ(written(smaller), "YUV4MPEG2 W2 H2 Ip C420jpeg\n");
}

// A header that must be refused, and a fragment its error message must contain.
struct refused_case {
    const char* line;
    const char* message;  // part of the error
};

void PrintTo(const refused_case& c, std::ostream* os) { *os << c.line; }

class header_refused : public testing::TestWithParam<refused_case> {};

// Only cli_error counts; the header must throw, and its message must name the fault.
TEST_P(header_refused, names_the_problem) {
    const refused_case& c = GetParam();
    try {
        parse_y4m_header(c.line);
        FAIL() << "accepted " << c.line;
    } catch (const cli_error& e) {
        EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
}

// The magic must be the word YUV4MPEG2 followed by a space; unknown non-X tags and colour spaces
// are refused, not skipped; sizes must be positive decimal integers with nothing after them and no
// overflow; F needs num:den; W and H are both required. Width 16385 is too large alone, and 16384
// x 16384 is too large together.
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
