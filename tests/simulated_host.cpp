/*
 * Stands in for the editor. Plain service functions reach the current host through a file-level
 * pointer, log each call into `calls`, and answer from that host's clip, selection, keyframe and
 * unavailable sets. The constructor builds every frame with FILLER outside the image, fills the
 * service table and wires a copy of the filter table to the host's own track and check arrays.
 * `run` points the services at this host, clears the log, hands fresh edit and temp pictures to
 * func_proc and copies back whichever picture ycp_edit names afterwards.
 */
#include "simulated_host.h"

#include <gtest/gtest.h>

#include <utility>

namespace test {
namespace {

// Set by the constructor and by every run. The destructor clears it only if it still names that
// host, so with two hosts alive the most recently built or run one answers.
simulated_host* active = nullptr;  // the services are plain functions

host::BOOL get_select_frame(void*, int* s, int* e) {
    active->calls.push_back("select");
    *s = active->select_start;
    *e = active->select_end;
    return 1;
}

host::BOOL get_frame_status(void*, int n, host::FRAME_STATUS* fs) {
    active->calls.push_back("status " + std::to_string(n));
    *fs = {};
    // Only edit_flag carries information; every other status field is zeroed.
    fs->edit_flag = active->keyframes.count(n) ? 1 : 0;
    return 1;
}

host::BOOL set_ycp_filtering_cache_size(void*, int w, int h, int d, int flag) {
    active->calls.push_back("cache_size " + std::to_string(w) + " " + std::to_string(h) + " " +
                            std::to_string(d) + " " + std::to_string(flag));
    return 1;
}

void* get_ycp_filtering_cache(void*, void*, int n) {
    active->calls.push_back("cache " + std::to_string(n));
    // The call is logged before the check, so failed fetches of out-of-range or unavailable frames
    // still appear in `calls`.
    if (n < 0 || n >= int(active->clip.size()) || active->unavailable.count(n)) return nullptr;
    return active->clip[n].data();
}

// Not logged: it delegates to the pool given to offer_worker_threads.
host::BOOL exec_multi_thread_func(host::MULTI_THREAD_FUNC func, void* param1, void* param2) {
    active->workers()->run(func, param1, param2);
    return 1;
}

}  // namespace

void simulated_host::offer_worker_threads(worker_pool& pool) {
    workers_ = &pool;
    exfunc_.exec_multi_thread_func = exec_multi_thread_func;
}

void simulated_host::offer_service(host::BOOL (*service)(host::MULTI_THREAD_FUNC, void*, void*)) {
    workers_ = nullptr;
    exfunc_.exec_multi_thread_func = service;
}

simulated_host::simulated_host(int w_, int h_, int max_w_, int max_h_, int frame_count,
                               const std::function<PIXEL_YC(int, int, int)>& pixel)
    : w(w_), h(h_), max_w(max_w_), max_h(max_h_) {
    active = this;
    select_end = frame_count - 1;
    for (int n = 0; n < frame_count; ++n) {
        picture p(size_t(max_w) * max_h, FILLER);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) p[size_t(y) * max_w + x] = pixel(n, x, y);
        clip.push_back(std::move(p));
    }
    exfunc_.get_select_frame = get_select_frame;
    exfunc_.get_frame_status = get_frame_status;
    exfunc_.set_ycp_filtering_cache_size = set_ycp_filtering_cache_size;
    exfunc_.get_ycp_filtering_cache = get_ycp_filtering_cache;

    // The copy lets tests change host.track and host.check, and the filter reads them through
    // these pointers.
    filter = *GetFilterTable();
    filter.track = track;
    filter.check = check;
    filter.exfunc = &exfunc_;
}

simulated_host::~simulated_host() {
    if (active == this) active = nullptr;
}

void simulated_host::init() { EXPECT_EQ(filter.func_init(&filter), host::TRUE); }
void simulated_host::update() { EXPECT_EQ(filter.func_update(&filter, 0), host::TRUE); }
void simulated_host::exit() { EXPECT_EQ(filter.func_exit(&filter), host::TRUE); }
host::BOOL simulated_host::message(host::UINT msg) {
    return filter.func_WndProc(nullptr, msg, 0, 0, nullptr, &filter);
}
void simulated_host::save_start() {
    EXPECT_EQ(filter.func_save_start(&filter, 0, int(clip.size()) - 1, nullptr), host::TRUE);
}

picture simulated_host::run(int n) { return run(n, clip.at(n)); }

picture simulated_host::run(int n, const picture& edit) {
    // Reclaims the services in case another host was constructed since.
    active = this;
    calls.clear();
    edit_ = edit;
    temp_.assign(size_t(max_w) * max_h, FILLER);
    fpip = {};
    fpip.ycp_edit = edit_.data();
    fpip.ycp_temp = temp_.data();
    fpip.w = w;
    fpip.h = h;
    fpip.max_w = max_w;
    fpip.max_h = max_h;
    fpip.frame = n;
    fpip.frame_n = int(clip.size());
    fpip.editp = this;
    last_edit = fpip.ycp_edit;
    last_temp = fpip.ycp_temp;
    EXPECT_EQ(filter.func_proc(&filter, &fpip), host::TRUE);
    // Read after the call, so a filter that points ycp_edit at the temp picture has that picture
    // returned.
    const PIXEL_YC* out = fpip.ycp_edit;
    return picture(out, out + size_t(max_w) * max_h);
}

}  // namespace test
