// The editor's records and services as the plug-in sees them, declared from
// the editor's documented binary layout (32-bit, no padding, cdecl callbacks).
#pragma once

#include <cstddef>
#include <cstdint>

namespace host {

using BOOL = int;
using UINT = unsigned int;
using HWND = void*;
using HINSTANCE = void*;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;

constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;

constexpr UINT WM_USER = 0x0400;
constexpr UINT WM_FILTER_UPDATE = WM_USER + 100;      // settings or the edit changed
constexpr UINT WM_FILTER_FILE_OPEN = WM_USER + 101;   // a file was opened
constexpr UINT WM_FILTER_FILE_CLOSE = WM_USER + 102;  // the file was closed

constexpr int FILTER_FLAG_EX_INFORMATION = 0x00080000;  // show the information text
constexpr int FRAME_EDIT_FLAG_KEYFRAME = 1;             // edit_flag bit of a keyframe

struct PIXEL_YC {
    short y;
    short cb;
    short cr;
};

struct FRAME_STATUS {
    int video;
    int audio;
    int inter;
    int index24fps;
    int config;
    int vcm;
    int edit_flag;
    int reserve[9];
};

struct FILTER;

struct FILTER_PROC_INFO {
    int flag;
    PIXEL_YC* ycp_edit;
    PIXEL_YC* ycp_temp;
    int w;
    int h;
    int max_w;
    int max_h;
    int frame;
    int frame_n;
    int org_w;
    int org_h;
    short* audiop;
    int audio_n;
    int audio_ch;
    void* pixelp;
    void* editp;
    int yc_size;
    int line_size;
    int reserve[8];
};

// A function the editor runs on each of its worker threads: `thread_num`
// calls, `thread_id` 0 .. thread_num - 1, both parameters passed through.
using MULTI_THREAD_FUNC = void (*)(int thread_id, int thread_num, void* param1, void* param2);

// The editor's service table; only the named slots are used, the rest are
// opaque. The editor's table goes on past the last one.
struct EXFUNC {
    void* unused_0_15[16];
    BOOL (*get_frame_status)(void* editp, int n, FRAME_STATUS* fsp);  // slot 16
    void* unused_17_27[11];
    BOOL (*get_select_frame)(void* editp, int* s, int* e);  // slot 28
    void* unused_29_43[15];
    BOOL (*set_ycp_filtering_cache_size)(void* fp, int w, int h, int d, int flag);  // slot 44
    void* (*get_ycp_filtering_cache)(void* fp, void* editp, int n);                 // slot 45
    void* unused_46_50[5];
    // Runs `func` on every worker thread and returns when all calls have
    // returned: TRUE when the work ran.
    BOOL (*exec_multi_thread_func)(MULTI_THREAD_FUNC func, void* param1, void* param2);  // slot 51
};

// The filter record the plug-in hands out, and the editor's copy of it that
// every callback receives as `fp` (same layout).
struct FILTER {
    int flag;
    int x;
    int y;
    const char* name;
    int track_n;
    const char** track_name;
    int* track_default;
    int* track_s;
    int* track_e;
    int check_n;
    const char** check_name;
    int* check_default;
    BOOL (*func_proc)(FILTER* fp, FILTER_PROC_INFO* fpip);
    BOOL (*func_init)(FILTER* fp);
    BOOL (*func_exit)(FILTER* fp);
    BOOL (*func_update)(FILTER* fp, int status);
    // clang-format 14 lays this member out differently on each run.
    // clang-format off
    BOOL (*func_WndProc)(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, void* editp,
                         FILTER* fp);
    // clang-format on
    int* track;
    int* check;
    void* ex_data_ptr;
    int ex_data_size;
    const char* information;
    BOOL (*func_save_start)(FILTER* fp, int s, int e, void* editp);
    BOOL (*func_save_end)(FILTER* fp, void* editp);
    EXFUNC* exfunc;
    HWND hwnd;
    HINSTANCE dll_hinst;
    void* ex_data_def;
    void* func_is_saveframe;
    void* func_project_load;
    void* func_project_save;
    void* func_modify_title;
    char* dll_path;
    int reserve[2];
};
using FILTER_DLL = FILTER;

// The layout the 32-bit editor expects, byte for byte.
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(PIXEL_YC) == 6);
static_assert(sizeof(FRAME_STATUS) == 64 && offsetof(FRAME_STATUS, edit_flag) == 24);
static_assert(offsetof(FILTER_PROC_INFO, flag) == 0);
static_assert(offsetof(FILTER_PROC_INFO, ycp_edit) == 4);
static_assert(offsetof(FILTER_PROC_INFO, ycp_temp) == 8);
static_assert(offsetof(FILTER_PROC_INFO, w) == 12);
static_assert(offsetof(FILTER_PROC_INFO, h) == 16);
static_assert(offsetof(FILTER_PROC_INFO, max_w) == 20);
static_assert(offsetof(FILTER_PROC_INFO, max_h) == 24);
static_assert(offsetof(FILTER_PROC_INFO, frame) == 28);
static_assert(offsetof(FILTER_PROC_INFO, frame_n) == 32);
static_assert(offsetof(FILTER_PROC_INFO, org_w) == 36);
static_assert(offsetof(FILTER_PROC_INFO, org_h) == 40);
static_assert(offsetof(FILTER_PROC_INFO, audiop) == 44);
static_assert(offsetof(FILTER_PROC_INFO, audio_n) == 48);
static_assert(offsetof(FILTER_PROC_INFO, audio_ch) == 52);
static_assert(offsetof(FILTER_PROC_INFO, pixelp) == 56);
static_assert(offsetof(FILTER_PROC_INFO, editp) == 60);
static_assert(offsetof(FILTER_PROC_INFO, yc_size) == 64);
static_assert(offsetof(FILTER_PROC_INFO, line_size) == 68);
static_assert(offsetof(FILTER_PROC_INFO, reserve) == 72);
static_assert(sizeof(FILTER_PROC_INFO) == 104);
static_assert(offsetof(EXFUNC, get_frame_status) == 64);
static_assert(offsetof(EXFUNC, get_select_frame) == 112);
static_assert(offsetof(EXFUNC, set_ycp_filtering_cache_size) == 176);
static_assert(offsetof(EXFUNC, get_ycp_filtering_cache) == 180);
static_assert(offsetof(EXFUNC, exec_multi_thread_func) == 204);
static_assert(offsetof(FILTER, flag) == 0);
static_assert(offsetof(FILTER, x) == 4);
static_assert(offsetof(FILTER, y) == 8);
static_assert(offsetof(FILTER, name) == 12);
static_assert(offsetof(FILTER, track_n) == 16);
static_assert(offsetof(FILTER, track_name) == 20);
static_assert(offsetof(FILTER, track_default) == 24);
static_assert(offsetof(FILTER, track_s) == 28);
static_assert(offsetof(FILTER, track_e) == 32);
static_assert(offsetof(FILTER, check_n) == 36);
static_assert(offsetof(FILTER, check_name) == 40);
static_assert(offsetof(FILTER, check_default) == 44);
static_assert(offsetof(FILTER, func_proc) == 48);
static_assert(offsetof(FILTER, func_init) == 52);
static_assert(offsetof(FILTER, func_exit) == 56);
static_assert(offsetof(FILTER, func_update) == 60);
static_assert(offsetof(FILTER, func_WndProc) == 64);
static_assert(offsetof(FILTER, track) == 68);
static_assert(offsetof(FILTER, check) == 72);
static_assert(offsetof(FILTER, ex_data_ptr) == 76);
static_assert(offsetof(FILTER, ex_data_size) == 80);
static_assert(offsetof(FILTER, information) == 84);
static_assert(offsetof(FILTER, func_save_start) == 88);
static_assert(offsetof(FILTER, func_save_end) == 92);
static_assert(offsetof(FILTER, exfunc) == 96);
static_assert(offsetof(FILTER, hwnd) == 100);
static_assert(offsetof(FILTER, dll_hinst) == 104);
static_assert(offsetof(FILTER, ex_data_def) == 108);
static_assert(offsetof(FILTER, func_is_saveframe) == 112);
static_assert(offsetof(FILTER, func_project_load) == 116);
static_assert(offsetof(FILTER, func_project_save) == 120);
static_assert(offsetof(FILTER, func_modify_title) == 124);
static_assert(offsetof(FILTER, dll_path) == 128);
static_assert(offsetof(FILTER, reserve) == 132);
static_assert(sizeof(FILTER) == 140);
#endif

}  // namespace host
