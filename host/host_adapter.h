// The plug-in's face to the editor: the exported table and the callbacks.
#pragma once

#include "host/host_records.h"

// Hands the editor the filter record. Exported undecorated from the module.
extern "C" host::FILTER_DLL* GetFilterTable(void);

namespace host {

BOOL func_proc(FILTER* fp, FILTER_PROC_INFO* fpip);
BOOL func_init(FILTER* fp);
BOOL func_exit(FILTER* fp);
BOOL func_update(FILTER* fp, int status);
BOOL func_WndProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, void* editp, FILTER* fp);
BOOL func_save_start(FILTER* fp, int start, int end, void* editp);

}  // namespace host
