#include "record_check.h"

#include <cstring>

#include "cp932_text.h"

namespace play {
namespace {

constexpr int SHOW_INFORMATION = 0x00080000;

struct slider {
    std::u16string label;
    int initial, minimum, maximum;
};

const slider sliders[] = {
    {u"ﾌﾚｰﾑ", 2, 0, 4},       {u"しきい値", 50, 0, 100}, {u"Y3D係数%", 20, 0, 100},
    {u"C3D係数%", 20, 0, 100}, {u"2D_Mode", 0, 0, 3},      {u"2DNR度", 50, 0, 100},
};
const std::u16string check_boxes[] = {u"色は処理しない", u"ｷｰﾌﾚｰﾑ間でVelmora", u"しきい値拡張",
                                      u"2DNR度有効"};
const std::u16string information_start = u"version 0.10α1";

std::string describe(const char* what, int index) {
    return std::string(what) + " " + std::to_string(index);
}

class checker {
public:
    std::vector<std::string> problems;

    void expect(bool ok, const std::string& what) {
        if (!ok) problems.push_back(what);
    }
    // `bytes` is a CP932 string whose text is `expected` (or starts with it).
    void expect_text(const char* bytes, const std::u16string& expected, const std::string& what,
                     bool prefix_only = false) {
        if (bytes == nullptr) return expect(false, what + ": missing");
        const auto text = decode_cp932(bytes);
        if (!text) return expect(false, what + ": not CP932");
        const bool ok = prefix_only ? text->compare(0, expected.size(), expected) == 0
                                    : *text == expected;
        expect(ok, what + ": wrong text");
    }
};

}  // namespace

std::vector<std::string> check_record(const editor::filter& r) {
    checker c;
    c.expect(r.flag == SHOW_INFORMATION, "flag is " + std::to_string(r.flag));
    c.expect(r.x == 0 && r.y == 0, "window size is not left to the editor");
    c.expect(r.name != nullptr && std::strcmp(r.name, "Velmora") == 0, "name");

    c.expect(r.track_n == 6, "slider count is " + std::to_string(r.track_n));
    const bool sliders_present = r.track_name && r.track_default && r.track_s && r.track_e;
    c.expect(sliders_present, "a slider table is missing");
    if (r.track_n == 6 && sliders_present)
        for (int i = 0; i < 6; ++i) {
            c.expect_text(r.track_name[i], sliders[i].label, describe("slider", i));
            c.expect(r.track_default[i] == sliders[i].initial, describe("slider default", i));
            c.expect(r.track_s[i] == sliders[i].minimum, describe("slider minimum", i));
            c.expect(r.track_e[i] == sliders[i].maximum, describe("slider maximum", i));
        }

    c.expect(r.check_n == 4, "check box count is " + std::to_string(r.check_n));
    const bool checks_present = r.check_name && r.check_default;
    c.expect(checks_present, "a check box table is missing");
    if (r.check_n == 4 && checks_present)
        for (int i = 0; i < 4; ++i) {
            c.expect_text(r.check_name[i], check_boxes[i], describe("check box", i));
            c.expect(r.check_default[i] == 0, describe("check box default", i));
        }

    c.expect_text(r.information, information_start, "information", true);

    c.expect(r.func_proc && r.func_init && r.func_exit && r.func_update && r.func_WndProc &&
                 r.func_save_start,
             "a callback is missing");
    // What the editor fills in its own copy, and what this filter does not use.
    c.expect(!r.track && !r.check && !r.exfunc && !r.hwnd && !r.dll_hinst, "editor fields set");
    c.expect(!r.ex_data_ptr && r.ex_data_size == 0 && !r.func_save_end, "unused fields set");
    return c.problems;
}

}  // namespace play
