#include "stream_host.h"

#include <cstdint>
#include <string>
#include <utility>

#include "loader_stop.h"
#include "tests/host_play/host_scenario.h"
#include "worker_threads.h"

namespace pe {

namespace {

#define CRTAPI __attribute__((cdecl, force_align_arg_pointer))

// Stride filler and the rows below the image.
constexpr editor::pixel FILLER = {0x7A7A, -0x5A5A, 0x3C3C};

struct stream_editor {
    const stream_clip* clip = nullptr;
    editor::filter copy{};
    editor::service_table services{};
    int track[6] = {}, check[4] = {};
    int edit_token = 0, window = 0, module_token = 0;
    int worker_threads = 0;
};
stream_editor* active = nullptr;

void check_edit(void* editp, const char* service) {
    if (editp != &active->edit_token) stop("the module called %s without the edit", service);
}
int CRTAPI service_get_frame_status(void* editp, int n, editor::frame_status* fs) {
    check_edit(editp, "get_frame_status");
    *fs = {};
    return n >= 0 && n < int(active->clip->frames.size());
}
int CRTAPI service_get_select_frame(void* editp, int* s, int* e) {
    check_edit(editp, "get_select_frame");
    *s = 0;
    *e = int(active->clip->frames.size()) - 1;
    return 1;
}
int CRTAPI service_set_cache_size(void* fp, int, int, int, int) {
    if (fp != &active->copy) stop("set_ycp_filtering_cache_size without the filter");
    return 1;
}
void* CRTAPI service_get_cache(void* fp, void* editp, int n) {
    if (fp != &active->copy) stop("get_ycp_filtering_cache without the filter");
    check_edit(editp, "get_ycp_filtering_cache");
    if (n < 0 || n >= int(active->clip->frames.size())) return nullptr;
    return const_cast<editor::pixel*>(active->clip->frames[size_t(n)].data());
}

int CRTAPI service_exec_multi_thread(editor::multi_thread_fn fn, void* param1, void* param2) {
    return run_module_on_threads(active->worker_threads, uint32_t(uintptr_t(fn)), param1, param2);
}

template <int SLOT>
[[noreturn]] CRTAPI intptr_t service_not_offered() {
    stop("the module called service slot %d, which a filter has no use for", SLOT);
}
template <int... SLOTS>
void fill_slots(void** slot, std::integer_sequence<int, SLOTS...>) {
    ((slot[SLOTS] = reinterpret_cast<void*>(&service_not_offered<SLOTS>)), ...);
}

}  // namespace

std::vector<std::vector<editor::pixel>> filter_stream(const editor::filter& table,
                                                      const stream_clip& clip, const int track[6],
                                                      const int check[4], int worker_threads) {
    stream_editor ed;
    active = &ed;
    ed.clip = &clip;
    void** slot = ed.services.slot;
    fill_slots(slot, std::make_integer_sequence<int, editor::SERVICE_SLOTS>());
    slot[editor::SLOT_GET_FRAME_STATUS] = reinterpret_cast<void*>(&service_get_frame_status);
    slot[editor::SLOT_GET_SELECT_FRAME] = reinterpret_cast<void*>(&service_get_select_frame);
    slot[editor::SLOT_SET_CACHE_SIZE] = reinterpret_cast<void*>(&service_set_cache_size);
    slot[editor::SLOT_GET_CACHE] = reinterpret_cast<void*>(&service_get_cache);
    ed.worker_threads = worker_threads;
    if (worker_threads > 0)
        slot[editor::SLOT_EXEC_MULTI_THREAD] = reinterpret_cast<void*>(&service_exec_multi_thread);
    for (int i = 0; i < 6; ++i) ed.track[i] = track[i];
    for (int i = 0; i < 4; ++i) ed.check[i] = check[i];
    ed.copy = table;
    ed.copy.track = ed.track;
    ed.copy.check = ed.check;
    ed.copy.exfunc = &ed.services;
    ed.copy.hwnd = &ed.window;
    ed.copy.dll_hinst = &ed.module_token;

    ed.copy.func_init(&ed.copy);
    ed.copy.func_update(&ed.copy, 0);
    std::vector<std::vector<editor::pixel>> out;
    const size_t pixels = size_t(clip.max_w) * size_t(clip.max_h);
    std::vector<editor::pixel> edit, temp;
    for (size_t n = 0; n < clip.frames.size(); ++n) {
        edit = clip.frames[n];
        temp.assign(pixels, FILLER);
        editor::proc_info fpip =
            play::processing_record(edit.data(), temp.data(), clip.w, clip.h, clip.max_w,
                                    clip.max_h, int(n), int(clip.frames.size()), &ed.edit_token);
        ed.copy.func_proc(&ed.copy, &fpip);
        if (fpip.ycp_edit == temp.data())
            out.push_back(temp);
        else if (fpip.ycp_edit == edit.data())
            out.push_back(edit);
        else
            stop("func_proc lost the pictures of frame %zu", n);
    }
    ed.copy.func_exit(&ed.copy);
    active = nullptr;
    return out;
}

}  // namespace pe
