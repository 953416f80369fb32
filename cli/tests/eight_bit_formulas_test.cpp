// The 8-bit conversions, pinned: every code to the editor's scale (the
// editor's own formulas, which make the tool's frames equal the editor's) and
// every 16-bit value back to the nearest code, through the single-value
// functions, the tables and both the plain and the vector frame conversions,
// against the formulas written out here once more, so a drift in any form
// must show.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cli/frame/frame_conversion.h"
#include "cli/frame/frame_format.h"
#include "cli/frame/sample_conversion.h"
#include "cli/input/y4m_header.h"

namespace {

using namespace cli;

// The editor's formulas into its scale, transcribed as it states them, and
// the formulas back to the nearest code, halves up (>> is arithmetic).
int editor_luma(int y) { return ((y * 1197) >> 6) - 299; }
int editor_chroma(int c) { return ((c - 128) * 4681 + 164) >> 8; }
int nearest_luma_code(int v) { return std::clamp(((v * 219 + 2048) >> 12) + 16, 0, 255); }
int nearest_chroma_code(int v) { return std::clamp((((v + 2048) * 7 + 64) >> 7) + 16, 0, 255); }

TEST(eight_bit_formulas, every_code_to_the_editor_scale) {
    const sample_conversion conv(8);
    for (int code = 0; code <= 255; ++code) {
        ASSERT_EQ(luma_from_code(code, 8), editor_luma(code)) << "luma code " << code;
        ASSERT_EQ(chroma_from_code(code, 8), editor_chroma(code)) << "chroma code " << code;
        ASSERT_EQ(conv.luma(unsigned(code)), editor_luma(code)) << "luma code " << code;
        ASSERT_EQ(conv.chroma(unsigned(code)), editor_chroma(code)) << "chroma code " << code;
    }
}

TEST(eight_bit_formulas, every_16_bit_value_back_to_a_code) {
    const sample_conversion conv(8);
    for (int v = -32768; v <= 32767; ++v) {
        ASSERT_EQ(code_from_luma(v, 8), nearest_luma_code(v)) << "luma " << v;
        ASSERT_EQ(code_from_chroma(v, 8), nearest_chroma_code(v)) << "chroma " << v;
        ASSERT_EQ(conv.luma_code(int16_t(v)), nearest_luma_code(v)) << "luma " << v;
        ASSERT_EQ(conv.chroma_code(int16_t(v)), nearest_chroma_code(v)) << "chroma " << v;
    }
}

// Frame widths that run the conversions' vector body only (multiples of 16)
// and their scalar tail only (below 16).
constexpr int FRAME_WIDTHS[] = {256, 15};

frame_format frame_of(int w, int h) {
    return parse_y4m_header("YUV4MPEG2 W" + std::to_string(w) + " H" + std::to_string(h) + " C444");
}

using samples_to_picture_form = void (*)(const uint8_t*, const frame_format&,
                                         const sample_conversion&, nr::pixel_yc*);
using picture_to_samples_form = void (*)(const nr::pixel_yc*, int, int, const frame_format&,
                                         const sample_conversion&, uint8_t*);

struct frame_form {
    const char* name;
    samples_to_picture_form to_picture;
    picture_to_samples_form to_samples;
};

// samples_to_picture and picture_rows_to_samples run the vector code where
// the processor has it, the plain forms everywhere.
const frame_form FRAME_FORMS[] = {
    {"as_run", samples_to_picture, picture_rows_to_samples},
    {"plain", samples_to_picture_plain, picture_rows_to_samples_plain},
};

void PrintTo(const frame_form& f, std::ostream* os) { *os << f.name; }

class eight_bit_frames : public testing::TestWithParam<frame_form> {};

// 4:4:4, so that every chroma sample is its pixel's own value.
TEST_P(eight_bit_frames, carry_every_code_to_the_editor_scale) {
    const sample_conversion conv(8);
    for (int w : FRAME_WIDTHS) {
        const frame_format f = frame_of(w, (256 + w - 1) / w);
        const size_t pixels = size_t(f.width) * size_t(f.height);
        std::vector<uint8_t> s(f.frame_bytes());
        for (size_t i = 0; i < pixels; ++i) {
            s[i] = uint8_t(i);
            s[pixels + i] = uint8_t(i + 85);
            s[2 * pixels + i] = uint8_t(i + 170);
        }
        std::vector<nr::pixel_yc> p(pixels);
        GetParam().to_picture(s.data(), f, conv, p.data());
        for (size_t i = 0; i < pixels; ++i) {
            ASSERT_EQ(p[i].y, editor_luma(s[i])) << "width " << w << ", pixel " << i;
            ASSERT_EQ(p[i].cb, editor_chroma(s[pixels + i])) << "width " << w << ", pixel " << i;
            ASSERT_EQ(p[i].cr, editor_chroma(s[2 * pixels + i]))
                << "width " << w << ", pixel " << i;
        }
    }
}

TEST_P(eight_bit_frames, carry_every_16_bit_value_back_to_a_code) {
    const sample_conversion conv(8);
    for (int w : FRAME_WIDTHS) {
        const frame_format f = frame_of(w, (65536 + w - 1) / w);
        const size_t pixels = size_t(f.width) * size_t(f.height);
        std::vector<nr::pixel_yc> p(pixels);
        for (size_t i = 0; i < pixels; ++i) {
            const int16_t v = int16_t(uint16_t(i));
            p[i] = {v, v, int16_t(uint16_t(i + 32768))};
        }
        std::vector<uint8_t> s(f.frame_bytes());
        GetParam().to_samples(p.data(), 0, f.height, f, conv, s.data());
        for (size_t i = 0; i < pixels; ++i) {
            ASSERT_EQ(s[i], nearest_luma_code(p[i].y)) << "width " << w << ", luma " << p[i].y;
            ASSERT_EQ(s[pixels + i], nearest_chroma_code(p[i].cb))
                << "width " << w << ", cb " << p[i].cb;
            ASSERT_EQ(s[2 * pixels + i], nearest_chroma_code(p[i].cr))
                << "width " << w << ", cr " << p[i].cr;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(forms, eight_bit_frames, testing::ValuesIn(FRAME_FORMS),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
