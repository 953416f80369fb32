// What the editor must find in the filter record: the one table that both the
// native test of the record and the test host's check of the loaded module
// read, so that the two cannot drift apart.
#pragma once

#include <string_view>

namespace expected_record {

constexpr int FLAG = 0x00080000;  // the editor shows the information text
constexpr const char* NAME = "Velmora";

struct slider {
    std::u16string_view label;
    int initial, minimum, maximum;
};
constexpr int SLIDER_COUNT = 6;
constexpr slider SLIDERS[SLIDER_COUNT] = {
    {u"ﾌﾚｰﾑ", 2, 0, 4},        {u"しきい値", 50, 0, 100}, {u"Y3D係数%", 20, 0, 100},
    {u"C3D係数%", 20, 0, 100}, {u"2D_Mode", 0, 0, 3},     {u"2DNR度", 50, 0, 100},
};

// Every check box starts unchecked.
constexpr int CHECK_BOX_COUNT = 4;
constexpr std::u16string_view CHECK_BOXES[CHECK_BOX_COUNT] = {
    u"色は処理しない", u"ｷｰﾌﾚｰﾑ間でVelmora", u"しきい値拡張", u"2DNR度有効"};

// The information text begins with the version; a credit follows.
constexpr std::u16string_view INFORMATION_START = u"version 0.10α1";

}  // namespace expected_record
