// The filter record as the editor reads it: name, controls, texts (decoded
// from the editor's code page 932) and callbacks.
#include <gtest/gtest.h>
#include <iconv.h>

#include <string>
#include <vector>

#include "host/host_adapter.h"

namespace {

// Decodes Shift_JIS (code page 932) bytes to UTF-8; "<undecodable>" on error.
std::string from_cp932(const char* text) {
    iconv_t cd = iconv_open("UTF-8", "CP932");
    if (cd == iconv_t(-1)) return "<no CP932 converter>";
    std::string in(text), out(in.size() * 4 + 4, '\0');
    char* src = in.data();
    char* dst = out.data();
    size_t src_left = in.size(), dst_left = out.size();
    const size_t rc = iconv(cd, &src, &src_left, &dst, &dst_left);
    iconv_close(cd);
    if (rc == size_t(-1)) return "<undecodable>";
    out.resize(out.size() - dst_left);
    return out;
}

TEST(filter_record, describes_the_filter_and_its_controls) {
    const host::FILTER_DLL& f = *GetFilterTable();
    EXPECT_EQ(f.flag, 0x00080000);
    EXPECT_EQ(f.x, 0);
    EXPECT_EQ(f.y, 0);
    EXPECT_STREQ(f.name, "Velmora");

    ASSERT_EQ(f.track_n, 6);
    const std::vector<std::string> sliders = {"ﾌﾚｰﾑ", "しきい値", "Y3D係数%", "C3D係数%", "2D_Mode", "2DNR度"};
    const int defaults[] = {2, 50, 20, 20, 0, 50};
    const int maximums[] = {4, 100, 100, 100, 3, 100};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(from_cp932(f.track_name[i]), sliders[i]) << "slider " << i;
        EXPECT_EQ(f.track_default[i], defaults[i]) << "slider " << i;
        EXPECT_EQ(f.track_s[i], 0) << "slider " << i;
        EXPECT_EQ(f.track_e[i], maximums[i]) << "slider " << i;
    }

    ASSERT_EQ(f.check_n, 4);
    const std::vector<std::string> boxes = {"色は処理しない", "ｷｰﾌﾚｰﾑ間でVelmora", "しきい値拡張", "2DNR度有効"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(from_cp932(f.check_name[i]), boxes[i]) << "check box " << i;
        EXPECT_EQ(f.check_default[i], 0) << "check box " << i;
    }
    // Half-width katakana are one byte each in the editor's code page.
    EXPECT_EQ(std::string(f.track_name[0]), "\xCC\xDA\xB0\xD1");

    const std::string information = from_cp932(f.information);
    EXPECT_EQ(information.rfind("version 0.10α1", 0), 0u) << information;
    EXPECT_GT(information.size(), std::string("version 0.10α1").size());
}

TEST(filter_record, offers_every_callback_and_leaves_the_rest_empty) {
    const host::FILTER_DLL& f = *GetFilterTable();
    EXPECT_NE(f.func_proc, nullptr);
    EXPECT_NE(f.func_init, nullptr);
    EXPECT_NE(f.func_exit, nullptr);
    EXPECT_NE(f.func_update, nullptr);
    EXPECT_NE(f.func_WndProc, nullptr);
    EXPECT_NE(f.func_save_start, nullptr);
    EXPECT_EQ(f.func_save_end, nullptr);
    EXPECT_EQ(f.track, nullptr);
    EXPECT_EQ(f.check, nullptr);
    EXPECT_EQ(f.ex_data_ptr, nullptr);
    EXPECT_EQ(f.ex_data_size, 0);
    EXPECT_EQ(f.exfunc, nullptr);
}

}  // namespace
