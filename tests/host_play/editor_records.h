// The editor's side of the records, declared here on their own, from the
// editor's documented layout, and not taken from the plug-in's declarations:
// a test host that shared the plug-in's header would agree with any mistake
// in it. Field order is the editor's; with 4-byte pointers the offsets are
// the editor's byte for byte (asserted below), with 8-byte pointers they are
// what the same declarations give under the 64-bit Windows convention.
#pragma once

#include <cstddef>
#include <cstdint>

namespace editor {

using BOOL = int;

struct pixel {
    int16_t y, cb, cr;
};

struct frame_status {
    int video, audio, inter, index24fps, config, vcm;
    int edit_flag;  // bit 0: keyframe
    int reserve[9];
};

struct proc_info {
    int flag;
    pixel* ycp_edit;
    pixel* ycp_temp;
    int w, h, max_w, max_h;
    int frame, frame_n;
    int org_w, org_h;
    int16_t* audiop;
    int audio_n, audio_ch;
    void* pixelp;
    void* editp;
    int yc_size, line_size;
    int reserve[8];
};

struct filter;

using proc_fn = BOOL (*)(filter* fp, proc_info* fpip);
using init_fn = BOOL (*)(filter* fp);
using exit_fn = BOOL (*)(filter* fp);
using update_fn = BOOL (*)(filter* fp, int status);
using window_fn = BOOL (*)(void* hwnd, unsigned message, uintptr_t wparam, intptr_t lparam,
                           void* editp, filter* fp);
using save_start_fn = BOOL (*)(filter* fp, int s, int e, void* editp);
using save_end_fn = BOOL (*)(filter* fp, void* editp);
// What the editor runs on each of its worker threads.
using multi_thread_fn = void (*)(int thread_id, int thread_num, void* param1, void* param2);

// The editor's service table: one function pointer per slot. It is longer
// than any slot the plug-in uses.
constexpr int SERVICE_SLOTS = 64;
constexpr int SLOT_GET_FRAME_STATUS = 16;
constexpr int SLOT_GET_SELECT_FRAME = 28;
constexpr int SLOT_SET_CACHE_SIZE = 44;
constexpr int SLOT_GET_CACHE = 45;
constexpr int SLOT_EXEC_MULTI_THREAD = 51;
struct service_table {
    void* slot[SERVICE_SLOTS];
};

struct filter {
    int flag;
    int x, y;
    char* name;
    int track_n;
    char** track_name;
    int* track_default;
    int* track_s;
    int* track_e;
    int check_n;
    char** check_name;
    int* check_default;
    proc_fn func_proc;
    init_fn func_init;
    exit_fn func_exit;
    update_fn func_update;
    window_fn func_WndProc;
    int* track;
    int* check;
    void* ex_data_ptr;
    int ex_data_size;
    char* information;
    save_start_fn func_save_start;
    save_end_fn func_save_end;
    service_table* exfunc;
    void* hwnd;
    void* dll_hinst;
    void* ex_data_def;
    void* func_is_saveframe;
    void* func_project_load;
    void* func_project_save;
    void* func_modify_title;
    char* dll_path;
    int reserve[2];
};

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(pixel) == 6);
static_assert(sizeof(frame_status) == 64 && offsetof(frame_status, edit_flag) == 24);
static_assert(offsetof(proc_info, ycp_edit) == 4 && offsetof(proc_info, ycp_temp) == 8);
static_assert(offsetof(proc_info, w) == 12 && offsetof(proc_info, max_h) == 24);
static_assert(offsetof(proc_info, frame) == 28 && offsetof(proc_info, frame_n) == 32);
static_assert(offsetof(proc_info, audiop) == 44 && offsetof(proc_info, pixelp) == 56);
static_assert(offsetof(proc_info, editp) == 60 && offsetof(proc_info, line_size) == 68);
static_assert(sizeof(proc_info) == 104);
static_assert(offsetof(filter, name) == 12 && offsetof(filter, track_name) == 20);
static_assert(offsetof(filter, track_e) == 32 && offsetof(filter, check_default) == 44);
static_assert(offsetof(filter, func_proc) == 48 && offsetof(filter, func_WndProc) == 64);
static_assert(offsetof(filter, track) == 68 && offsetof(filter, check) == 72);
static_assert(offsetof(filter, information) == 84 && offsetof(filter, func_save_start) == 88);
static_assert(offsetof(filter, exfunc) == 96 && offsetof(filter, dll_hinst) == 104);
static_assert(offsetof(filter, dll_path) == 128 && sizeof(filter) == 140);
static_assert(SLOT_GET_FRAME_STATUS * sizeof(void*) == 64);
static_assert(SLOT_GET_SELECT_FRAME * sizeof(void*) == 112);
static_assert(SLOT_SET_CACHE_SIZE * sizeof(void*) == 176);
static_assert(SLOT_GET_CACHE * sizeof(void*) == 180);
static_assert(SLOT_EXEC_MULTI_THREAD * sizeof(void*) == 204);
#endif

}  // namespace editor
