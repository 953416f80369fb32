// The filter record: name, controls, callbacks and information text.
// This file is compiled with the execution character set CP932, so every
// string literal below reaches the editor as Shift_JIS bytes.
#include "host/host_adapter.h"
#include "velmora_version.h"

namespace host {
namespace {

const char* track_names[] = {"ﾌﾚｰﾑ", "しきい値", "Y3D係数%", "C3D係数%", "2D_Mode", "2DNR度"};
int track_defaults[] = {2, 50, 20, 20, 0, 50};
int track_minimums[] = {0, 0, 0, 0, 0, 0};
int track_maximums[] = {4, 100, 100, 100, 3, 100};

const char* check_names[] = {"色は処理しない", "ｷｰﾌﾚｰﾑ間でVelmora", "しきい値拡張", "2DNR度有効"};
int check_defaults[] = {0, 0, 0, 0};

FILTER_DLL filter_record = [] {
    FILTER_DLL f{};
    f.flag = FILTER_FLAG_EX_INFORMATION;
    f.name = "Velmora";
    f.track_n = 6;
    f.track_name = track_names;
    f.track_default = track_defaults;
    f.track_s = track_minimums;
    f.track_e = track_maximums;
    f.check_n = 4;
    f.check_name = check_names;
    f.check_default = check_defaults;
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
