// The editor's callbacks: translate the editor's records and services into
// plain pictures and numbers for the filter core.
#include "host/host_adapter.h"

#include <utility>

#include "host/worker_threads.h"
#include "nr/frame_processor.h"
#include "nr/settings.h"

namespace host {

static_assert(sizeof(PIXEL_YC) == sizeof(nr::pixel_yc) &&
                  offsetof(PIXEL_YC, cr) == offsetof(nr::pixel_yc, cr),
              "the core reads the editor's pictures in place");

namespace {

// Process-wide state, from func_init to func_exit. The editor calls one
// callback at a time, so nothing here is locked.
nr::nr_settings current_settings;
nr::frame_processor processor;

// The editor's services as the core's source of frames and of keyframe marks.
class editor_frames final : public nr::frame_source, public nr::keyframe_query {
public:
    editor_frames(FILTER* fp, const FILTER_PROC_INFO* fpip) : fp_(fp), fpip_(fpip) {}

    const nr::pixel_yc* fetch_frame(int n) override {
        fp_->exfunc->set_ycp_filtering_cache_size(fp_, fpip_->max_w, fpip_->max_h, nr::SLOT_COUNT,
                                                  0);
        return static_cast<const nr::pixel_yc*>(
            fp_->exfunc->get_ycp_filtering_cache(fp_, fpip_->editp, n));
    }

    bool is_keyframe(int n) override {
        FRAME_STATUS status{};
        fp_->exfunc->get_frame_status(fpip_->editp, n, &status);
        return (status.edit_flag & FRAME_EDIT_FLAG_KEYFRAME) != 0;
    }

private:
    FILTER* fp_;
    const FILTER_PROC_INFO* fpip_;
};

}  // namespace

BOOL func_init(FILTER*) {
    // Buffers are taken by the first frame, when the picture size is known.
    processor.invalidate_slots();
    return TRUE;
}

BOOL func_exit(FILTER*) {
    processor.release();
    return TRUE;
}

BOOL func_update(FILTER* fp, int) {
    if (fp != nullptr && fp->track != nullptr && fp->check != nullptr)
        current_settings =
            nr::derive_settings(std::span<const int, nr::TRACK_COUNT>(fp->track, nr::TRACK_COUNT),
                                std::span<const int, nr::CHECK_COUNT>(fp->check, nr::CHECK_COUNT));
    processor.invalidate_slots();
    return TRUE;
}

BOOL func_save_start(FILTER*, int, int, void*) {
    processor.invalidate_slots();
    return TRUE;
}

BOOL func_WndProc(HWND, UINT message, WPARAM, LPARAM, void*, FILTER*) {
    // A changed edit, or another video opened or closed: cached frames are stale.
    if (message == WM_FILTER_UPDATE || message == WM_FILTER_FILE_OPEN ||
        message == WM_FILTER_FILE_CLOSE)
        processor.invalidate_slots();
    return FALSE;
}

BOOL func_proc(FILTER* fp, FILTER_PROC_INFO* fpip) {
    if (fp == nullptr || fpip == nullptr || fp->exfunc == nullptr) return TRUE;

    // Should the editor not say, the whole clip is selected.
    int start = 0;
    int end = fpip->frame_n > 0 ? fpip->frame_n - 1 : -1;
    fp->exfunc->get_select_frame(fpip->editp, &start, &end);

    nr::nr_settings settings = current_settings;
    settings.keyframe_bound = fp->check != nullptr && fp->check[nr::check_box::keyframe_bound] != 0;

    nr::frame_call call;
    call.edit = reinterpret_cast<const nr::pixel_yc*>(fpip->ycp_edit);
    call.temp = reinterpret_cast<nr::pixel_yc*>(fpip->ycp_temp);
    call.shape = {fpip->w, fpip->h, fpip->max_w, fpip->max_h};
    call.frame = fpip->frame;
    call.frame_n = fpip->frame_n;
    call.selected = {start, end};

    // The editor's worker threads take bands of rows, when it offers them.
    worker_threads threads(*fp->exfunc);
    call.bands = &threads;

    editor_frames frames(fp, fpip);
    // The editor's own thread runs what the workers leave (all of it without
    // them) in the state their shares run in. The editor's services called
    // meanwhile (the frame cache, the frame status) run in it too: every
    // exception masked, rounding to nearest, as a thread starts.
    const default_sse_state sse(vector_kernels_run());
    // When the picture cannot be filtered (no memory for its size), the
    // editor gets it back as it came.
    if (processor.process(call, settings, frames, frames))
        std::swap(fpip->ycp_edit, fpip->ycp_temp);
    return TRUE;
}

}  // namespace host
