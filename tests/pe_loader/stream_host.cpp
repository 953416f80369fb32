/*
 * Runs a module's filter over one or more clips of frames while acting as a bare editor, and
 * returns the picture the module leaves for each frame. filter_stream builds a service table in
 * which every slot traps except the few it offers, then gives the module a copy of the filter
 * record that points into host-owned arrays and tokens. It calls init, then update, then proc once
 * per frame, then exit. The service callbacks receive only the module's arguments, so they reach
 * the running editor through the file-scope `active` pointer, which is set for the length of one
 * run. When `watch` is set, it is told of each step after the module's call returns.
 */
#include "stream_host.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>

#include "guarded_memory.h"
#include "loader_stop.h"
#include "model_check.h"
#include "tests/host_play/host_scenario.h"
#include "windows_imports.h"
#include "worker_threads.h"

namespace pe {

namespace {

// The module calls these as cdecl, and the stack is realigned on entry, so host code may assume
// its usual alignment.
#define CRTAPI __attribute__((cdecl, force_align_arg_pointer))

// Stride filler and the rows below the image.
constexpr editor::pixel FILLER = {0x7A7A, -0x5A5A, 0x3C3C};

// The addresses of edit_token, window and module_token are the handles the module is given, and
// the services match pointers against these addresses.
struct stream_editor {
    const stream_clip* clip = nullptr;  // the clip playing
    int frame_n = 0;                    // frames on the whole timeline
    editor::filter copy{};
    editor::service_table services{};
    int track[6] = {}, check[4] = {};
    int edit_token = 0, window = 0, module_token = 0;
    int worker_threads = 0;
    play::held_picture cached;
    play::session_watch* watch = nullptr;
};
stream_editor* active = nullptr;

// An edit handle is valid only if it is the address of the active editor's edit_token.
void check_edit(void* editp, const char* service) {
    if (editp != &active->edit_token) stop("the module called %s without the edit", service);
}
int first_of(const stream_clip& c) { return c.first_frame; }
// The result is inclusive. For example, first_frame 10 with 5 frames gives 14.
int last_of(const stream_clip& c) { return c.first_frame + int(c.frames.size()) - 1; }

int CRTAPI service_get_frame_status(void* editp, int n, editor::frame_status* fs) {
    check_edit(editp, "get_frame_status");
    *fs = {};
    // Any frame on the whole timeline counts as present, not only the frames of the playing clip.
    return n >= 0 && n < active->frame_n;
}
// The selection is always the playing clip alone, even when several clips lie on the timeline.
int CRTAPI service_get_select_frame(void* editp, int* s, int* e) {
    check_edit(editp, "get_select_frame");
    *s = first_of(*active->clip);
    *e = last_of(*active->clip);
    return 1;
}
int CRTAPI service_set_cache_size(void* fp, int, int, int, int) {
    if (fp != &active->copy) stop("set_ycp_filtering_cache_size without the filter");
    return 1;
}
void* CRTAPI service_get_cache(void* fp, void* editp, int n) {
    if (fp != &active->copy) stop("get_ycp_filtering_cache without the filter");
    check_edit(editp, "get_ycp_filtering_cache");
    const stream_clip& c = *active->clip;
    // The picture handed out before is gone: the module may not hold on to it.
    active->cached.reset();
    if (n >= first_of(c) && n <= last_of(c)) {
        const auto& frame = c.frames[size_t(n - c.first_frame)];
        active->cached = play::held_picture(guarded_pictures(), frame.size(),
                                            "a frame from get_ycp_filtering_cache");
        std::copy(frame.begin(), frame.end(), active->cached.data());
        guarded_pictures().read_only(active->cached.data());
    }
    if (active->watch != nullptr) active->watch->fetched(n, active->cached.data());
    return active->cached.data();
}

// The module's function pointer is passed on as a 32-bit value, and the thread count comes from
// stream_checks.
int CRTAPI service_exec_multi_thread(editor::multi_thread_fn fn, void* param1, void* param2) {
    return run_module_on_threads(active->worker_threads, uint32_t(uintptr_t(fn)), param1, param2);
}

}  // namespace

namespace {

// Each slot gets its own instantiation, so the stop message can name the slot that was called.
template <int SLOT>
[[noreturn]] CRTAPI intptr_t service_not_offered() {
    stop("the module called service slot %d, which a filter has no use for", SLOT);
}
template <int... SLOTS>
void fill_slots(void** slot, std::integer_sequence<int, SLOTS...>) {
    ((slot[SLOTS] = reinterpret_cast<void*>(&service_not_offered<SLOTS>)), ...);
}

}  // namespace

void trap_every_service(editor::service_table& services) {
    fill_slots(services.slot, std::make_integer_sequence<int, editor::SERVICE_SLOTS>());
}

std::vector<std::vector<editor::pixel>> filter_stream(const editor::filter& table,
                                                      const std::vector<stream_clip>& clips,
                                                      const int track[6], const int check[4],
                                                      const stream_checks& checks) {
    stream_editor ed;
    active = &ed;
    model_check model;
    if (checks.independent) ed.watch = &model;
    // frame_n is one past the highest last frame. For example, clips covering 0..9 and 10..14 give
    // 15.
    for (const stream_clip& c : clips) ed.frame_n = std::max(ed.frame_n, last_of(c) + 1);
    void** slot = ed.services.slot;
    // Every slot traps first, and then only the offered services are written over. The
    // worker-thread slot stays a trap unless worker_threads is above 0.
    trap_every_service(ed.services);
    slot[editor::SLOT_GET_FRAME_STATUS] = reinterpret_cast<void*>(&service_get_frame_status);
    slot[editor::SLOT_GET_SELECT_FRAME] = reinterpret_cast<void*>(&service_get_select_frame);
    slot[editor::SLOT_SET_CACHE_SIZE] = reinterpret_cast<void*>(&service_set_cache_size);
    slot[editor::SLOT_GET_CACHE] = reinterpret_cast<void*>(&service_get_cache);
    ed.worker_threads = checks.worker_threads;
    if (checks.worker_threads > 0)
        slot[editor::SLOT_EXEC_MULTI_THREAD] = reinterpret_cast<void*>(&service_exec_multi_thread);
    for (int i = 0; i < 6; ++i) ed.track[i] = track[i];
    for (int i = 0; i < 4; ++i) ed.check[i] = check[i];
    // The pointers in the copy lead into `ed`, so whatever the module writes through track, check
    // or exfunc lands in this run's own state.
    ed.copy = table;
    ed.copy.track = ed.track;
    ed.copy.check = ed.check;
    ed.copy.exfunc = &ed.services;
    ed.copy.hwnd = &ed.window;
    ed.copy.dll_hinst = &ed.module_token;

    ed.copy.func_init(&ed.copy);
    if (ed.watch) ed.watch->init();
    ed.copy.func_update(&ed.copy, 0);
    if (ed.watch) ed.watch->update(ed.track, ed.check);
    std::vector<std::vector<editor::pixel>> out;
    for (const stream_clip& clip : clips) {
        ed.clip = &clip;
        const size_t pixels = size_t(clip.max_w) * size_t(clip.max_h);
        for (size_t i = 0; i < clip.frames.size(); ++i) {
            if (clip.frames[i].size() != pixels) stop("a clip's picture of the wrong size");
            play::held_picture edit(guarded_pictures(), pixels, "ycp_edit");
            play::held_picture temp(guarded_pictures(), pixels, "ycp_temp");
            std::copy(clip.frames[i].begin(), clip.frames[i].end(), edit.data());
            // temp starts as FILLER everywhere, so pixels the module never writes keep a known
            // value.
            std::fill_n(temp.data(), pixels, FILLER);
            editor::proc_info fpip = play::processing_record(
                edit.data(), temp.data(), clip.w, clip.h, clip.max_w, clip.max_h,
                clip.first_frame + int(i), ed.frame_n, &ed.edit_token);
            // fpip is copied before proc so the watch can compare what func_proc changed.
            const editor::proc_info before = fpip;
            const bool refuse = clip.refuse_first_allocations && i == 0;
            if (ed.watch) ed.watch->proc_begins(fpip);
            // Allocations are refused only for the duration of func_proc, and only for a flagged
            // clip's first frame. Turning refusal off right afterwards lets the host's own
            // allocations succeed.
            refuse_allocations(refuse);
            ed.copy.func_proc(&ed.copy, &fpip);
            refuse_allocations(false);
            ed.cached.reset();
            if (ed.watch) {
                play::frame_view frames;
                frames.select_start = first_of(clip);
                frames.select_end = last_of(clip);
                frames.keyframe = [](int) { return false; };
                ed.watch->proc_ends(before, fpip, frames);
            }
            // The module may swap ycp_edit to point at the temp picture. The result is taken from
            // whichever of the two buffers it points at, and any other pointer stops the run.
            if (fpip.ycp_edit == temp.data())
                out.emplace_back(temp.data(), temp.data() + pixels);
            else if (fpip.ycp_edit == edit.data())
                out.emplace_back(edit.data(), edit.data() + pixels);
            else
                stop("func_proc lost the pictures of frame %d", before.frame);
        }
    }
    ed.copy.func_exit(&ed.copy);
    if (ed.watch) ed.watch->exit();
    // `ed` lives on this stack frame, so `active` must not outlive the call.
    active = nullptr;
    if (checks.independent)
        std::printf(
            "independent model: %zu pictures as it gives them, %zu handed back unchanged "
            "after a refused allocation\n",
            model.pictures_checked(), model.pictures_refused());
    return out;
}

}  // namespace pe
