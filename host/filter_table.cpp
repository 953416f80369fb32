// The filter record: name, controls, callbacks and information text.
// This file is compiled with the execution character set CP932, so every
// string literal here, the controls' labels included, reaches the editor as
// Shift_JIS bytes.
#include <array>

#include "host/host_adapter.h"
#include "nr/controls.h"
#include "velmora_version.h"

namespace host {
namespace {

// One field of every control, as an array for the record to point to (the
// record's pointers are to non-const).
template <typename Field, typename Control, size_t N>
constexpr auto column(const Control (&controls)[N], Field Control::*field) {
    std::array<Field, N> values{};
    for (size_t i = 0; i < N; ++i) values[i] = controls[i].*field;
    return values;
}

constinit auto track_names = column(nr::SLIDERS, &nr::slider_control::label);
constinit auto track_defaults = column(nr::SLIDERS, &nr::slider_control::initial);
constinit auto track_minimums = column(nr::SLIDERS, &nr::slider_control::minimum);
constinit auto track_maximums = column(nr::SLIDERS, &nr::slider_control::maximum);

constinit auto check_names = column(nr::CHECK_BOXES, &nr::check_control::label);
constinit auto check_defaults = column(nr::CHECK_BOXES, &nr::check_control::initial);

FILTER_DLL filter_record = [] {
    FILTER_DLL f{};
    f.flag = FILTER_FLAG_EX_INFORMATION;
    f.name = "Velmora";
    f.track_n = nr::TRACK_COUNT;
    f.track_name = track_names.data();
    f.track_default = track_defaults.data();
    f.track_s = track_minimums.data();
    f.track_e = track_maximums.data();
    f.check_n = nr::CHECK_COUNT;
    f.check_name = check_names.data();
    f.check_default = check_defaults.data();
    f.func_proc = func_proc;
    f.func_init = func_init;
    f.func_exit = func_exit;
    f.func_update = func_update;
    f.func_WndProc = func_WndProc;
    f.func_save_start = func_save_start;
    f.information = "version " VELMORA_VERSION " by the Velmora developers";
    return f;
}();

}  // namespace
}  // namespace host

extern "C" host::FILTER_DLL* GetFilterTable(void) { return &host::filter_record; }
