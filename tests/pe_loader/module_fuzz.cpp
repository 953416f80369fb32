/*
 * Plays random editing sessions against the module, each drawn from a generator seeded by the
 * session number. play_one sets the thread's floating-point state, stack misalignment and guard
 * side, a project and the service behaviour. It then runs a random mix of func_proc calls, control
 * changes, window messages, save starts, shape and service changes, restarts and refused
 * allocations. The service callbacks reach the session through the global ed and stop the run when
 * called outside func_proc or from a worker thread. Each picture goes to model_check, which stops
 * at the first wrong pixel.
 */
#include "module_fuzz.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "guarded_memory.h"
#include "loader_stop.h"
#include "model_check.h"
#include "module_call.h"
#include "stream_host.h"
#include "tests/host_play/host_scenario.h"
#include "windows_imports.h"
#include "worker_threads.h"

namespace pe {

namespace {

// The module calls these services on a stack it may have misaligned; force_align_arg_pointer
// realigns it on entry for the loader's code.
#define CRTAPI __attribute__((cdecl, force_align_arg_pointer))

// Deterministic from the seed: splitmix64.
class draw {
public:
    explicit draw(uint64_t seed) : state_(seed) {}
    uint64_t next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Inclusive range: in(1, 10) is 1 + next() % 10.
    int in(int low, int high) { return low + int(next() % uint64_t(high - low + 1)); }
    // True for about one draw in n.
    bool one_in(int n) { return in(1, n) == 1; }
    template <class T, size_t N>
    T pick(const T (&values)[N]) {
        return values[next() % N];
    }

private:
    uint64_t state_;
};

// How the worker-thread service behaves.
enum thread_mode {
    NOT_OFFERED,     // a null pointer in the table
    REFUSES,         // returns FALSE without calling
    AT_ONCE,         // every thread_id at once, on real threads
    IN_ORDER,        // each thread_id once, one after the other, 0 first
    REVERSED,        // each thread_id once, one after the other, the last first
    FEWER_CALLS,     // every other thread_id only
    CHANGING_COUNT,  // thread_num differs from call to call
    FAILS_AFTER,     // some calls, then FALSE
    THREAD_MODES
};

// Stride filler and the whole of ycp_temp before a call, so filler left in place compares exactly
// with the input copy.
constexpr editor::pixel FILLER = {0x7A7A, -0x5A5A, 0x3C3C};

// The editor the module sees: its copy of the filter table, the service table, the controls, the
// project and the call under way.
struct fuzz_editor {
    draw* d = nullptr;
    editor::filter copy{};
    editor::service_table services{};
    int track[6] = {}, check[4] = {};
    int edit_token = 0, window = 0, module_token = 0;
    // The project.
    int w = 0, h = 0, max_w = 0, max_h = 0, frame_n = 0;
    uint64_t clip_seed = 0;
    int level = 0, spread = 0;
    int select_start = 0, select_end = 0;
    bool select_answers = true, status_answers = true;
    // Bit sets over frame numbers, read through bit().
    uint64_t null_frames = 0, keyframes = 0;
    int thread_mode = AT_ONCE, thread_count = 1;
    // The call under way.
    bool in_proc = false;
    pid_t main_thread = 0;
    editor::proc_info fpip{};
    // The last picture get_ycp_filtering_cache gave; it is replaced by the next fetch and reset at
    // the end of func_proc.
    play::held_picture cached;
    model_check model;
};
fuzz_editor* ed = nullptr;

// The shift is taken modulo 64, so frames past 63 reuse bits: frame 70 reads bit 6.
bool bit(uint64_t bits, int n) { return (bits >> (unsigned(n) % 64)) & 1; }

// Frame n of the project as the editor has it: noise around a level,
// different for every frame and every project.
void paint(editor::pixel* p, int n) {
    for (int y = 0; y < ed->max_h; ++y)
        for (int x = 0; x < ed->max_w; ++x) {
            editor::pixel& q = p[size_t(y) * size_t(ed->max_w) + size_t(x)];
            if (x >= ed->w || y >= ed->h) {
                q = FILLER;
                continue;
            }
            // Seeded from clip, frame and position, so a frame paints the same each time until
            // clip_seed changes.
            draw r(ed->clip_seed ^ (uint64_t(unsigned(n)) << 32) ^ uint64_t(y * 4099 + x));
            const auto around = [&](int level) {
                // Wraps to 16 bits: level 30000 with an offset of 5000 gives -30536.
                return int16_t(uint16_t(level + r.in(-ed->spread, ed->spread)));
            };
            // Luma around the chosen level, both chroma planes around zero.
            q = {around(ed->level), around(0), around(0)};
        }
}

void in_func_proc(const char* service) {
    if (ed == nullptr || !ed->in_proc) stop("the module called %s outside func_proc", service);
    if (gettid() != ed->main_thread) stop("the module called %s from a worker thread", service);
}
// The module must pass back the address of edit_token that the editor handed it.
void check_edit(void* editp, const char* service) {
    in_func_proc(service);
    if (editp != &ed->edit_token) stop("the module called %s without the edit", service);
}

int CRTAPI service_get_frame_status(void* editp, int n, editor::frame_status* fs) {
    check_edit(editp, "get_frame_status");
    // When the service does not answer, fs is left as the module gave it.
    if (!ed->status_answers) return 0;
    *fs = {};
    fs->edit_flag = bit(ed->keyframes, n) ? 1 : 0;
    return 1;
}
int CRTAPI service_get_select_frame(void* editp, int* s, int* e) {
    check_edit(editp, "get_select_frame");
    if (!ed->select_answers) return 0;
    *s = ed->select_start;
    *e = ed->select_end;
    return 1;
}
int CRTAPI service_set_cache_size(void* fp, int w, int h, int d, int flag) {
    in_func_proc("set_ycp_filtering_cache_size");
    if (fp != &ed->copy) stop("set_ycp_filtering_cache_size without the filter");
    // Only a request for exactly max_w by max_h with these two further values is accepted.
    if (w != ed->fpip.max_w || h != ed->fpip.max_h || d != 10 || flag != 0)
        stop("set_ycp_filtering_cache_size(%d, %d, %d, %d) in a project of %dx%d", w, h, d, flag,
             ed->fpip.max_w, ed->fpip.max_h);
    return 1;
}
void* CRTAPI service_get_cache(void* fp, void* editp, int n) {
    check_edit(editp, "get_ycp_filtering_cache");
    if (fp != &ed->copy) stop("get_ycp_filtering_cache without the filter");
    if (n == ed->fpip.frame) stop("get_ycp_filtering_cache for the current frame %d", n);
    // The previous fetched picture goes back before the next one is made.
    ed->cached.reset();
    // Frames outside the clip and frames set in null_frames get no picture.
    if (n >= 0 && n < ed->frame_n && !bit(ed->null_frames, n)) {
        ed->cached = play::held_picture(guarded_pictures(), size_t(ed->max_w) * size_t(ed->max_h),
                                        "a frame from get_ycp_filtering_cache");
        paint(ed->cached.data(), n);
        // Read-only, so a write into a fetched frame faults.
        guarded_pictures().read_only(ed->cached.data());
    }
    // The model is told about every fetch, including those that got no picture.
    ed->model.fetched(n, ed->cached.data());
    return ed->cached.data();
}

int CRTAPI service_exec_multi_thread(editor::multi_thread_fn fn, void* param1, void* param2) {
    in_func_proc("exec_multi_thread_func");
    const uint32_t f = uint32_t(uintptr_t(fn));
    const int n = ed->thread_count;
    std::vector<thread_call> calls;
    switch (ed->thread_mode) {
    case REFUSES: return 0;
    // All n thread ids at once on real threads; the return value is passed on as it comes.
    case AT_ONCE: return run_module_on_threads(n, f, param1, param2);
    case IN_ORDER:
        for (int id = 0; id < n; ++id) calls.push_back({id, n});
        run_module_calls(calls, f, param1, param2, true);
        return 1;
    case REVERSED:
        for (int id = n - 1; id >= 0; --id) calls.push_back({id, n});
        run_module_calls(calls, f, param1, param2, true);
        return 1;
    case FEWER_CALLS:
        for (int id = 0; id < n; id += 2) calls.push_back({id, n});
        run_module_calls(calls, f, param1, param2, false);
        return 1;
    case CHANGING_COUNT:
        // Odd ids are told one thread more than even ids.
        for (int id = 0; id < n; ++id) calls.push_back({id, id % 2 == 0 ? n : n + 1});
        run_module_calls(calls, f, param1, param2, true);
        return 1;
    default:  // FAILS_AFTER
        // Only the odd ids run, and then the service reports failure.
        for (int id = 1; id < n; id += 2) calls.push_back({id, n});
        run_module_calls(calls, f, param1, param2, false);
        return 0;
    }
}

// ---- What the session does.

// PE_FUZZ_TRACE set: every callback is told on stderr, to follow a finding.
const bool trace = std::getenv("PE_FUZZ_TRACE") != nullptr;

// Every lifecycle callback must return exactly 1.
void expect_true(int result, const char* callback) {
    if (result != 1) stop("%s returned %d", callback, result);
}

void init() {
    expect_true(ed->copy.func_init(&ed->copy), "func_init");
    ed->model.init();
}
void exit_filter() {
    expect_true(ed->copy.func_exit(&ed->copy), "func_exit");
    ed->model.exit();
}
void update() {
    if (trace) std::fprintf(stderr, "update\n");
    expect_true(ed->copy.func_update(&ed->copy, ed->d->in(0, 3)), "func_update");
    ed->model.update(ed->track, ed->check);
}

// Sliders within their range, check boxes 0 or 1; now and then a value no
// control gives.
void change_controls() {
    // Sliders stay within the filter table's own track_s..track_e limits, except one in 24, which
    // is drawn from -5..300.
    draw& d = *ed->d;
    for (int i = 0; i < 6; ++i)
        ed->track[i] =
            d.one_in(24) ? d.in(-5, 300) : d.in(ed->copy.track_s[i], ed->copy.track_e[i]);
    for (int i = 0; i < 4; ++i) ed->check[i] = d.one_in(24) ? d.in(-2, 5) : d.in(0, 1);
    update();
}

void message() {
    draw& d = *ed->d;
    // The first three are the ones after which the edit is a different one.
    static constexpr unsigned messages[] = {1124, 1125, 1126, 0x0200, 0x0010, 1127};
    const unsigned m = d.pick(messages);
    if (trace) std::fprintf(stderr, "message %u\n", m);
    const int r = ed->copy.func_WndProc(&ed->window, m, 0, 0, &ed->edit_token, &ed->copy);
    // The window procedure must return 0 for each of these messages.
    if (r != 0) stop("func_WndProc(%u) returned %d", m, r);
    ed->model.message(m);
    // The edit changed, or another file: every frame is another picture.
    if (m >= 1124 && m <= 1126) ed->clip_seed = d.next();
}

void save_start() {
    draw& d = *ed->d;
    // Drawn independently from 0..frame_n, so the end may come before the start or be one past the
    // last frame.
    const int s = d.in(0, ed->frame_n), e = d.in(0, ed->frame_n);
    if (trace) std::fprintf(stderr, "save_start %d %d\n", s, e);
    expect_true(ed->copy.func_save_start(&ed->copy, s, e, &ed->edit_token), "func_save_start");
    ed->model.save_start();
}

// A picture shape: mostly small, now and then up to a quarter of PAL, and
// rarely (under emulation each such frame takes long) large enough for the
// module to share its rows among the worker threads; with and without
// filler. The frames stay the same frames: a resize ahead of ours.
void choose_shape() {
    draw& d = *ed->d;
    // Large in 1 of 200 draws; up to 360x144 in 9; up to 64x48 in 40; else up to 24x16.
    const int size_class = d.in(1, 200);
    if (size_class == 1) {
        ed->w = d.in(256, 512);
        ed->h = d.in(256, 320);
    } else {
        const int most_w = size_class <= 10 ? 360 : size_class <= 50 ? 64 : 24;
        const int most_h = size_class <= 10 ? 144 : size_class <= 50 ? 48 : 16;
        ed->w = d.in(1, most_w);
        ed->h = d.in(1, most_h);
    }
    // Half the time the picture fills its buffer, with no filler at all.
    const bool exact = d.one_in(2);
    ed->max_w = exact ? ed->w : ed->w + d.in(0, 9);
    ed->max_h = exact ? ed->h : ed->h + d.in(0, 5);
    if (d.one_in(6)) ed->clip_seed = d.next();  // another clip altogether
}

void change_services() {
    draw& d = *ed->d;
    // Ranges reach three frames beyond both ends of the clip.
    ed->select_start = d.in(-3, ed->frame_n + 2);
    ed->select_end = d.one_in(4) ? d.in(-3, ed->frame_n + 2) : ed->frame_n - 1;
    // One swap in three, so the start can lie after the end.
    if (d.one_in(3)) std::swap(ed->select_start, ed->select_end);
    ed->select_answers = !d.one_in(8);
    ed->status_answers = !d.one_in(8);
    // Each bit of an AND of two draws is set with probability 1/4.
    ed->null_frames = d.one_in(2) ? d.next() & d.next() : 0;
    ed->keyframes = d.next() & d.next();
    ed->thread_mode = d.in(0, THREAD_MODES - 1);
    ed->thread_count = d.in(1, 16);
    // NOT_OFFERED leaves a null slot; every other mode offers the service.
    ed->services.slot[editor::SLOT_EXEC_MULTI_THREAD] =
        ed->thread_mode == NOT_OFFERED ? nullptr
                                       : reinterpret_cast<void*>(&service_exec_multi_thread);
}

void process_frame(int frame, bool refuse) {
    if (trace)
        std::fprintf(stderr,
                     "func_proc frame %d of %d, %dx%d in %dx%d, selected %d..%d%s, keyframes "
                     "%016llx%s, null frames %016llx, controls %d %d %d %d %d %d / %d %d %d %d, "
                     "thread service %d of %d%s\n",
                     frame, ed->frame_n, ed->w, ed->h, ed->max_w, ed->max_h, ed->select_start,
                     ed->select_end, ed->select_answers ? "" : " (not said)",
                     static_cast<unsigned long long>(ed->keyframes),
                     ed->status_answers ? "" : " (not said)",
                     static_cast<unsigned long long>(ed->null_frames), ed->track[0], ed->track[1],
                     ed->track[2], ed->track[3], ed->track[4], ed->track[5], ed->check[0],
                     ed->check[1], ed->check[2], ed->check[3], ed->thread_mode, ed->thread_count,
                     refuse ? ", allocations refused" : "");
    const size_t pixels = size_t(ed->max_w) * size_t(ed->max_h);
    play::held_picture edit(guarded_pictures(), pixels, "ycp_edit");
    // Both pictures are guarded blocks, so the module touching a byte beyond either one faults.
    play::held_picture temp(guarded_pictures(), pixels, "ycp_temp");
    paint(edit.data(), frame);
    std::fill_n(temp.data(), pixels, FILLER);
    ed->fpip = play::processing_record(edit.data(), temp.data(), ed->w, ed->h, ed->max_w, ed->max_h,
                                       frame, ed->frame_n, &ed->edit_token);
    // The module may swap the pointers in fpip, so the record as handed over is kept for
    // proc_ends.
    const editor::proc_info before = ed->fpip;
    ed->model.proc_begins(ed->fpip);
    ed->in_proc = true;
    // Refusal covers only this one func_proc call.
    refuse_allocations(refuse);
    const int r = ed->copy.func_proc(&ed->copy, &ed->fpip);
    refuse_allocations(false);
    ed->in_proc = false;
    // The fetched picture is given back once the call is over, so a pointer the module kept to it
    // no longer reaches that memory.
    ed->cached.reset();
    if (r != 1) stop("func_proc of frame %d returned %d", frame, r);
    // A selection never said is the whole clip; a status never said, no keyframe.
    play::frame_view frames;
    frames.select_start = ed->select_answers ? ed->select_start : 0;
    frames.select_end = ed->select_answers ? ed->select_end : ed->frame_n - 1;
    const uint64_t keys = ed->status_answers ? ed->keyframes : 0;
    frames.keyframe = [keys](int n) { return bit(keys, n); };
    // Taken from the second check box as the controls stand.
    frames.keyframe_bound = ed->check[1] != 0;
    ed->model.proc_ends(before, ed->fpip, frames);
}

void play_one(draw& d) {
    // The editor's thread as this session finds it.
    static constexpr uint16_t x87[] = {0x027F, 0x037F, 0x007F, 0x087F, 0x067F, 0x0F7F, 0x0C7F};
    static constexpr uint32_t mxcsr[] = {0x1F80, 0xFFC0, 0xBF80, 0x9FC0, 0x3F80, 0x5F80, 0x1F8F};
    call_conditions& k = conditions();
    k.fpu.x87_control = d.pick(x87);
    k.fpu.mxcsr = d.pick(mxcsr);
    // 0, 4, 8 or 12 bytes off a 16-byte boundary at the call.
    k.misalignment = 4 * d.in(0, 3);
    set_guard_side(d.one_in(2) ? guard_side::after_end : guard_side::before_start);

    ed->frame_n = d.in(1, 60);
    ed->clip_seed = d.next();
    static constexpr int levels[] = {0, 300, 1500, 3000, 4096, -2000, 30000};
    static constexpr int spreads[] = {0, 3, 60, 600, 32767};
    ed->level = d.pick(levels);
    ed->spread = d.pick(spreads);
    choose_shape();
    change_services();
    exit_filter();  // whatever the session before left
    init();
    change_controls();
    // The session starts at a random frame.
    int frame = d.in(0, ed->frame_n - 1);
    bool refuse_next = false;
    const int steps = d.in(5, 40);
    for (int step = 0; step < steps; ++step) {
        // 60% func_proc, 8% controls, 5% messages, 3% save_start, 10% shape, 8% services, 2%
        // restart, 4% refuse the next allocation.
        const int action = d.in(1, 100);
        if (action <= 60) {
            const int how = d.in(1, 10);
            // 70% the next frame (held at the last), 20% any frame, 10% back one to five frames
            // (held at 0).
            frame = how <= 7   ? std::min(frame + 1, ed->frame_n - 1)
                    : how <= 9 ? d.in(0, ed->frame_n - 1)
                               : std::max(frame - d.in(1, 5), 0);
            process_frame(frame, refuse_next);
            // A refusal applies to exactly one func_proc call.
            refuse_next = false;
        } else if (action <= 68) {
            change_controls();
        } else if (action <= 73) {
            message();
        } else if (action <= 76) {
            save_start();
        } else if (action <= 86) {
            choose_shape();
        } else if (action <= 94) {
            change_services();
        } else if (action <= 96) {
            exit_filter();
            init();
            update();
        } else {
            refuse_next = true;
        }
    }
    exit_filter();
}

}  // namespace

void fuzz_sessions(const editor::filter& table, uint64_t first_seed, uint64_t sessions) {
    fuzz_editor editor;
    ed = &editor;
    editor.main_thread = gettid();
    editor.copy = table;
    void** slot = editor.services.slot;
    // Every slot first traps; the four services the module may use are then put in, and the thread
    // service is set per session by change_services.
    trap_every_service(editor.services);
    slot[editor::SLOT_GET_FRAME_STATUS] = reinterpret_cast<void*>(&service_get_frame_status);
    slot[editor::SLOT_GET_SELECT_FRAME] = reinterpret_cast<void*>(&service_get_select_frame);
    slot[editor::SLOT_SET_CACHE_SIZE] = reinterpret_cast<void*>(&service_set_cache_size);
    slot[editor::SLOT_GET_CACHE] = reinterpret_cast<void*>(&service_get_cache);
    // The table points at the fuzz editor's own arrays, so each change of the controls is what the
    // module reads.
    editor.copy.track = editor.track;
    editor.copy.check = editor.check;
    editor.copy.exfunc = &editor.services;
    editor.copy.hwnd = &editor.window;
    editor.copy.dll_hinst = &editor.module_token;
    // play_one overwrites conditions(), so the loader's own are kept for the end.
    const call_conditions loaders_own = conditions();
    for (uint64_t s = first_seed; s < first_seed + sessions; ++s) {
        // Flushed now because a fault report writes straight to standard error and exits, so the
        // session number still appears before it.
        std::printf("fuzz: session %llu\n", static_cast<unsigned long long>(s));
        std::fflush(stdout);
        draw d(s);
        editor.d = &d;
        play_one(d);
    }
    std::printf(
        "fuzz: %llu sessions, %zu pictures as the independent model gives them, %zu "
        "handed back unchanged after a refused allocation\n",
        static_cast<unsigned long long>(sessions), editor.model.pictures_checked(),
        editor.model.pictures_refused());
    // The run's own conditions for the detach that follows.
    conditions() = loaders_own;
    // The service callbacks stop the run once ed is null.
    ed = nullptr;
}

}  // namespace pe
