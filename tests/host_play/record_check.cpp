/*
 * Checks a filter record field by field against the constants in expected_record and gathers one
 * line per difference, so a caller sees every problem at once rather than only the first. The
 * checker object holds the growing list; check_record feeds it plain comparisons, and expect_text
 * decodes CP932 labels and compares them as UTF-16 text. The slider and check-box entries are read
 * only after their counts and tables have been confirmed, and editor-owned and unused fields must
 * be left empty.
 */
#include "record_check.h"

#include <cstring>

#include "cp932_text.h"
#include "expected_filter_record.h"

namespace play {
namespace {

using namespace expected_record;

// Builds a problem label with the entry's index, e.g. ("slider", 2) gives "slider 2".
std::string describe(const char* what, int index) {
    return std::string(what) + " " + std::to_string(index);
}

class checker {
public:
    std::vector<std::string> problems;

    // A failed check is recorded and the checks carry on, so one run lists every mismatch.
    void expect(bool ok, const std::string& what) {
        if (!ok) problems.push_back(what);
    }
    // `bytes` is a CP932 string whose text is `expected` (or starts with it).
    void expect_text(const char* bytes, std::u16string_view expected, const std::string& what,
                     bool prefix_only = false) {
        // A null label is reported as missing rather than decoded.
        if (bytes == nullptr) return expect(false, what + ": missing");
        const auto text = decode_cp932(bytes);
        // When the bytes do not decode as CP932, the label is reported as such and not compared.
        if (!text) return expect(false, what + ": not CP932");
        const bool ok =
            prefix_only ? text->compare(0, expected.size(), expected) == 0 : *text == expected;
        expect(ok, what + ": wrong text");
    }
};

}  // namespace

std::vector<std::string> check_record(const editor::filter& r) {
    checker c;
    c.expect(r.flag == FLAG, "flag is " + std::to_string(r.flag));
    c.expect(r.x == 0 && r.y == 0, "window size is not left to the editor");
    c.expect(r.name != nullptr && std::strcmp(r.name, NAME) == 0, "name");

    c.expect(r.track_n == SLIDER_COUNT, "slider count is " + std::to_string(r.track_n));
    const bool sliders_present = r.track_name && r.track_default && r.track_s && r.track_e;
    c.expect(sliders_present, "a slider table is missing");
    // Entries are read only when the count matches and all four tables exist, so a short or absent
    // table is never indexed.
    if (r.track_n == SLIDER_COUNT && sliders_present)
        for (int i = 0; i < SLIDER_COUNT; ++i) {
            c.expect_text(r.track_name[i], SLIDERS[i].label, describe("slider", i));
            c.expect(r.track_default[i] == SLIDERS[i].initial, describe("slider default", i));
            c.expect(r.track_s[i] == SLIDERS[i].minimum, describe("slider minimum", i));
            c.expect(r.track_e[i] == SLIDERS[i].maximum, describe("slider maximum", i));
        }

    c.expect(r.check_n == CHECK_BOX_COUNT, "check box count is " + std::to_string(r.check_n));
    const bool checks_present = r.check_name && r.check_default;
    c.expect(checks_present, "a check box table is missing");
    if (r.check_n == CHECK_BOX_COUNT && checks_present)
        for (int i = 0; i < CHECK_BOX_COUNT; ++i) {
            c.expect_text(r.check_name[i], CHECK_BOXES[i], describe("check box", i));
            c.expect(r.check_default[i] == 0, describe("check box default", i));
        }

    // Only the start of the information text is held fixed; whatever follows it may vary.
    c.expect_text(r.information, INFORMATION_START, "information", true);

    c.expect(r.func_proc && r.func_init && r.func_exit && r.func_update && r.func_WndProc &&
                 r.func_save_start,
             "a callback is missing");
    // What the editor fills in its own copy, and what this filter does not use.
    c.expect(!r.track && !r.check && !r.exfunc && !r.hwnd && !r.dll_hinst, "editor fields set");
    // No extra data may be declared: the pointer must be null and the size zero.
    c.expect(!r.ex_data_ptr && r.ex_data_size == 0 && !r.func_save_end, "unused fields set");
    return c.problems;
}

}  // namespace play
