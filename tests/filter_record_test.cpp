// The filter record as the editor reads it: name, controls, texts (decoded
// from the editor's code page 932) and callbacks.
#include <gtest/gtest.h>
#include <iconv.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "host/host_adapter.h"
#include "host_play/expected_filter_record.h"

namespace {

// Decodes Shift_JIS (code page 932) bytes to UTF-16; "<undecodable>" on error.
std::u16string from_cp932(const char* text) {
    // UTF-16LE output fixes the byte order that the loop below reassembles, low byte first.
    iconv_t cd = iconv_open("UTF-16LE", "CP932");
    if (cd == iconv_t(-1)) return u"<no CP932 converter>";
    // The buffer gives four bytes for each input byte, more than one UTF-16 unit per byte needs,
    // plus spare.
    std::string in(text), out(in.size() * 4 + 4, '\0');
    char* src = in.data();
    char* dst = out.data();
    size_t src_left = in.size(), dst_left = out.size();
    const size_t rc = iconv(cd, &src, &src_left, &dst, &dst_left);
    iconv_close(cd);
    // Any byte sequence the converter rejects, or output that does not fit, fails the whole
    // conversion.
    if (rc == size_t(-1)) return u"<undecodable>";
    std::u16string text16;
    // `out.size() - dst_left` is the number of bytes written. Each pair becomes one char16_t, and
    // a trailing odd byte is dropped.
    for (size_t i = 0; i + 1 < out.size() - dst_left; i += 2)
        text16 += char16_t(uint8_t(out[i]) | uint8_t(out[i + 1]) << 8);
    return text16;
}

TEST(filter_record, describes_the_filter_and_its_controls) {
    using namespace expected_record;
    const host::FILTER_DLL& f = *GetFilterTable();
    EXPECT_EQ(f.flag, FLAG);
    EXPECT_EQ(f.x, 0);
    EXPECT_EQ(f.y, 0);
    EXPECT_STREQ(f.name, NAME);

    // ASSERT stops the test here, so the loop never indexes past labels the record does not have.
    ASSERT_EQ(f.track_n, SLIDER_COUNT);
    for (int i = 0; i < SLIDER_COUNT; ++i) {
        EXPECT_EQ(from_cp932(f.track_name[i]), SLIDERS[i].label) << "slider " << i;
        EXPECT_EQ(f.track_default[i], SLIDERS[i].initial) << "slider " << i;
        EXPECT_EQ(f.track_s[i], SLIDERS[i].minimum) << "slider " << i;
        EXPECT_EQ(f.track_e[i], SLIDERS[i].maximum) << "slider " << i;
    }

    ASSERT_EQ(f.check_n, CHECK_BOX_COUNT);
    for (int i = 0; i < CHECK_BOX_COUNT; ++i) {
        EXPECT_EQ(from_cp932(f.check_name[i]), CHECK_BOXES[i]) << "check box " << i;
        // Every check box starts unchecked, whatever the expected record lists.
        EXPECT_EQ(f.check_default[i], 0) << "check box " << i;
    }
    // Half-width katakana are one byte each in the editor's code page.
    EXPECT_EQ(std::string(f.track_name[0]), "\xCC\xDA\xB0\xD1");

    const std::u16string information = from_cp932(f.information);
    // `rfind` from position 0 matches only at the start, so this checks that the information
    // begins with INFORMATION_START.
    EXPECT_EQ(information.rfind(INFORMATION_START, 0), 0u);
    // The information must go on past its fixed opening.
    EXPECT_GT(information.size(), INFORMATION_START.size());
}

TEST(filter_record, offers_every_callback_and_leaves_the_rest_empty) {
    const host::FILTER_DLL& f = *GetFilterTable();
    EXPECT_NE(f.func_proc, nullptr);
    EXPECT_NE(f.func_init, nullptr);
    EXPECT_NE(f.func_exit, nullptr);
    EXPECT_NE(f.func_update, nullptr);
    EXPECT_NE(f.func_WndProc, nullptr);
    EXPECT_NE(f.func_save_start, nullptr);
    // Of the callbacks, only the one for the end of saving is left unset.
    EXPECT_EQ(f.func_save_end, nullptr);
    EXPECT_EQ(f.track, nullptr);
    EXPECT_EQ(f.check, nullptr);
    // The record declares no extra data, with a size of zero to match.
    EXPECT_EQ(f.ex_data_ptr, nullptr);
    EXPECT_EQ(f.ex_data_size, 0);
    EXPECT_EQ(f.exfunc, nullptr);
}

}  // namespace
