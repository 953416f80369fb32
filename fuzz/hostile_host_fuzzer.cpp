// The editor at its most hostile: the fuzzer's bytes decide which callbacks
// it makes and in what order, the controls, the picture sizes (changing from
// call to call), the frame numbers, the selected range, the keyframes and
// which of its services fail or hand back null, and how its worker-thread
// service runs the plug-in's function: not offered, refusing, in order, in
// reverse, fewer calls than it says, thread numbers that change from call to
// call, or some calls and then a failure, all on the calling thread. The
// plug-in must call no service from that function, and stay inside
// the pictures it is given (each an exact allocation, the rows below the
// image poisoned), never write the input picture, write nothing into the
// scratch picture from row h on, call the services only as documented, ask
// for no frame it already holds, and return the documented value from every
// callback. The result must be the average of exactly the pictures the
// editor saw the ring take, worked out by a model of the filter's rules that
// shares none of its code (independent_model.h), so that the rules, the
// adapter and the vector forms the plug-in runs are all held to it on every
// picture shape.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "exact_picture.h"
#include "host/host_adapter.h"
#include "independent_model.h"
#include "nr/settings.h"
#include "ring_expectation.h"
#include "ring_model.h"

namespace {

using fuzz::exact_picture;
using fuzz::ring_model;
using host::BOOL;
using host::FILTER;
using host::FILTER_PROC_INFO;
using host::PIXEL_YC;

[[noreturn]] void fail(const char* what, int line) {
    std::fprintf(stderr, "hostile host: expectation failed at line %d: %s\n", line, what);
    std::abort();
}
#define HOST_EXPECT(cond)                   \
    do {                                    \
        if (!(cond)) fail(#cond, __LINE__); \
    } while (0)

constexpr int LARGEST_W = 4096;
constexpr int LARGEST_H = 2304;
constexpr int CACHE_FRAMES = 10;  // what the plug-in asks the editor to keep
constexpr int MAX_REACH = 4;      // neighbours on each side at most
constexpr PIXEL_YC SCRATCH_MARK = {0x5A5A, -0x2222, 0x1111};
constexpr int MAX_STEPS = 96;
// Picture pixels all the func_proc calls of one input may hand over: one
// call at the largest size, or several smaller ones, so that no input runs
// for long.
constexpr size_t PIXEL_BUDGET = size_t(LARGEST_W) * LARGEST_H;

// How the worker-thread service runs the plug-in's function.
enum thread_mode {
    NOT_OFFERED,     // a null pointer in the table
    REFUSES,         // returns FALSE without calling
    IN_ORDER,        // each thread_id once, 0 first
    REVERSED,        // each thread_id once, the last first
    FEWER_CALLS,     // every other thread_id only
    CHANGING_COUNT,  // thread_num differs from call to call
    FAILS_AFTER,     // some calls, then FALSE
    THREAD_MODES
};

// What the editor has open and how its services behave.
struct project {
    int max_w = 24, max_h = 16;  // stride and rows of every picture
    int w = 20, h = 12;          // the image
    int frame_n = 40;
    uint64_t clip_seed = 1;
    int16_t level = 1500;
    int spread = 60;
    int select_start = 0, select_end = 39;
    bool select_answers = true;     // false: the service fails and fills nothing
    uint32_t null_frames = 0;       // bit n % 32: the frame cache hands back null
    uint32_t keyframes = 0;         // bit n % 32: edit_flag bit 0
    int status_noise = 0;           // other edit_flag bits and fields set
    bool status_answers = true;     // false: the service fails and fills nothing
    int thread_service = IN_ORDER;  // how the worker-thread service behaves (thread_mode)
    int thread_count = 3;           // the threads it says it has
};

class hostile_host {
public:
    explicit hostile_host(FuzzedDataProvider& in) : in_(in) {
        exfunc_.get_select_frame = get_select_frame;
        exfunc_.get_frame_status = get_frame_status;
        exfunc_.set_ycp_filtering_cache_size = set_ycp_filtering_cache_size;
        exfunc_.get_ycp_filtering_cache = get_ycp_filtering_cache;
        exfunc_.exec_multi_thread_func = exec_multi_thread_func;
        filter_ = *GetFilterTable();
        for (int i = 0; i < nr::TRACK_COUNT; ++i) track_[i] = filter_.track_default[i];
        for (int i = 0; i < nr::CHECK_COUNT; ++i) check_[i] = filter_.check_default[i];
        filter_.track = track_.get();
        filter_.check = check_.get();
        filter_.exfunc = &exfunc_;
        active_ = this;
    }
    ~hostile_host() { active_ = nullptr; }

    void run() {
        // Start from a known state whatever the previous input left.
        exit();
        init();
        update(0);
        for (int step = 0; step < MAX_STEPS && in_.remaining_bytes() > 0; ++step) {
            const int action = in_.ConsumeIntegralInRange(0, 11);
            if (trace_) std::fprintf(stderr, "step %d: action %d\n", step, action);
            switch (action) {
            case 0: init(); break;
            case 1: exit(); break;
            case 2: change_controls(); break;
            case 3: send_message(); break;
            case 4: save_start(); break;
            case 5: open_project(); break;
            case 6: resize_image(); break;
            case 7: change_services(); break;
            default: process_frame(); break;
            }
        }
        exit();
    }

private:
    void init() {
        HOST_EXPECT(filter_.func_init(&filter_) == host::TRUE);
        ring_.empty();
    }
    void exit() {
        HOST_EXPECT(filter_.func_exit(&filter_) == host::TRUE);
        ring_.release();
    }
    void update(int status) {
        HOST_EXPECT(filter_.func_update(&filter_, status) == host::TRUE);
        settings_ = fuzz::model::settings_from_controls(track_.get(), check_.get());
        ring_.empty();
    }

    // --- The editor's services, as plain functions -------------------------

    static hostile_host& active() {
        if (active_ == nullptr || !active_->in_proc_)
            fail("a service was called outside func_proc", __LINE__);
        if (active_->in_worker_) fail("a service was called from a worker thread", __LINE__);
        return *active_;
    }

    static BOOL exec_multi_thread_func(host::MULTI_THREAD_FUNC func, void* param1, void* param2) {
        hostile_host& h = active();
        HOST_EXPECT(func != nullptr);
        const int n = h.p_.thread_count;
        auto call = [&](int id, int num) {
            h.in_worker_ = true;
            func(id, num, param1, param2);
            h.in_worker_ = false;
        };
        switch (h.p_.thread_service) {
        case REFUSES: return host::FALSE;
        case IN_ORDER:
            for (int id = 0; id < n; ++id) call(id, n);
            return host::TRUE;
        case REVERSED:
            for (int id = n - 1; id >= 0; --id) call(id, n);
            return host::TRUE;
        case FEWER_CALLS:
            for (int id = 0; id < n; id += 2) call(id, n);
            return host::TRUE;
        case CHANGING_COUNT:
            for (int id = 0; id < n; ++id) call(id, id % 2 == 0 ? n : n + 1);
            return host::TRUE;
        default:  // FAILS_AFTER
            for (int id = 1; id < n; id += 2) call(id, n);
            return host::FALSE;
        }
    }

    static BOOL get_select_frame(void* editp, int* s, int* e) {
        hostile_host& h = active();
        HOST_EXPECT(editp == h.editp());
        HOST_EXPECT(h.service_calls_ == 0);  // asked first, once
        ++h.service_calls_;
        h.size_announced_ = false;
        if (!h.p_.select_answers) return host::FALSE;
        *s = h.p_.select_start;
        *e = h.p_.select_end;
        return host::TRUE;
    }

    static BOOL get_frame_status(void* editp, int n, host::FRAME_STATUS* fs) {
        hostile_host& h = active();
        HOST_EXPECT(editp == h.editp());
        HOST_EXPECT(h.service_calls_ > 0);
        // The current frame, an earlier one from frame 0 on, or a later one
        // inside the clip.
        HOST_EXPECT(n == h.frame_ || (n >= 0 && (n < h.frame_ || n < h.p_.frame_n)));
        HOST_EXPECT(h.within_reach(n));
        ++h.service_calls_;
        h.size_announced_ = false;
        if (!h.p_.status_answers) return host::FALSE;
        const bool key = (h.p_.keyframes >> (unsigned(n) % 32)) & 1;
        for (int& field : fs->reserve) field = h.p_.status_noise;
        fs->video = fs->audio = fs->inter = fs->config = fs->vcm = h.p_.status_noise;
        fs->edit_flag = (h.p_.status_noise & ~1) | (key ? 1 : 0);
        return host::TRUE;
    }

    static BOOL set_ycp_filtering_cache_size(void* fp, int w, int hh, int d, int flag) {
        hostile_host& h = active();
        HOST_EXPECT(fp == &h.filter_);
        HOST_EXPECT(w == h.fpip_.max_w && hh == h.fpip_.max_h && d == CACHE_FRAMES && flag == 0);
        HOST_EXPECT(h.service_calls_ > 0);
        ++h.service_calls_;
        h.size_announced_ = true;
        return host::TRUE;
    }

    static void* get_ycp_filtering_cache(void* fp, void* editp, int n) {
        hostile_host& h = active();
        HOST_EXPECT(fp == &h.filter_ && editp == h.editp());
        HOST_EXPECT(h.size_announced_);  // right after the cache size
        HOST_EXPECT(n != h.frame_);      // the current frame is ycp_edit
        HOST_EXPECT(n >= 0 && h.within_reach(n));
        if (h.ring_.trusted()) HOST_EXPECT(!h.ring_.holds(n));  // asked again for a frame it has
        ++h.service_calls_;
        h.size_announced_ = false;
        // The previous picture is gone: the plug-in may not hold on to it.
        h.cached_.reset();
        if (n >= h.p_.frame_n || ((h.p_.null_frames >> (unsigned(n) % 32)) & 1)) {
            h.ring_.place(n, nullptr);
            return nullptr;
        }
        h.cached_ = std::make_unique<exact_picture>(h.p_.max_w, h.p_.max_h);
        h.cached_->fill_noise(h.p_.clip_seed + uint64_t(n), h.p_.level, h.p_.spread);
        h.ring_.place(n, h.cached_->data());
        h.cached_->poison_rows_from(h.p_.h);
        return h.cached_->data();
    }

    void* editp() { return &p_; }
    bool within_reach(int n) const {
        const int64_t distance = int64_t(n) - int64_t(frame_);
        return distance >= -MAX_REACH && distance <= MAX_REACH;
    }

    // --- What the fuzzer's bytes choose -------------------------------------

    // Picture sizes: mostly small, rarely medium, very rarely (and at most
    // once per input) as large as the editor allows. The time a call takes
    // grows with its pixels, so the rare classes are kept rare enough that
    // small pictures still take most of the time.
    void choose_stride_and_rows(int& max_w, int& max_h) {
        // Through a scramble (a bijection), so that the fuzzer's mutations
        // guided by the comparisons below cannot aim at the rare classes.
        const uint16_t size_class = uint16_t(in_.ConsumeIntegral<uint16_t>() * 40503u);
        if (size_class == 0xFFFF && large_left_ > 0) {
            --large_left_;
            max_w = in_.ConsumeIntegralInRange(1, LARGEST_W);
            max_h = in_.ConsumeIntegralInRange(1, LARGEST_H);
        } else if (size_class >= 0xFF00) {
            max_w = in_.ConsumeIntegralInRange(1, 360);
            max_h = in_.ConsumeIntegralInRange(1, 288);
        } else {
            max_w = in_.ConsumeIntegralInRange(1, 40);
            max_h = in_.ConsumeIntegralInRange(1, 24);
        }
    }

    void choose_image() {
        p_.w = in_.ConsumeIntegralInRange(1, p_.max_w);
        p_.h = in_.ConsumeIntegralInRange(1, p_.max_h);
        if (in_.ConsumeBool()) p_.w = p_.max_w;
    }

    int any_int() {
        switch (in_.ConsumeIntegralInRange(0, 3)) {
        case 0: return INT_MIN;
        case 1: return INT_MAX;
        case 2: return -in_.ConsumeIntegralInRange(1, 12);
        default: return in_.ConsumeIntegral<int>();
        }
    }

    void open_project() {
        choose_stride_and_rows(p_.max_w, p_.max_h);
        choose_image();
        p_.frame_n =
            in_.ConsumeIntegralInRange(0, 15) == 0 ? any_int() : in_.ConsumeIntegralInRange(1, 120);
        p_.clip_seed = in_.ConsumeIntegral<uint64_t>();
        p_.level = in_.ConsumeIntegral<int16_t>();
        static constexpr int spreads[] = {0, 3, 60, 600, 32767};
        p_.spread = spreads[in_.ConsumeIntegralInRange(0, 4)];
    }

    // The image changes size within the pictures, or the pictures gain or
    // lose rows while the image and the stride stay.
    void resize_image() {
        if (in_.ConsumeBool()) {
            choose_image();
        } else {
            const int most = std::min(LARGEST_H, std::max(p_.h, 2 * p_.max_h));
            p_.max_h = in_.ConsumeIntegralInRange(p_.h, most);
        }
    }

    void change_services() {
        if (in_.ConsumeIntegralInRange(0, 7) == 0) {
            p_.select_start = any_int();
            p_.select_end = any_int();
        } else {
            p_.select_start = in_.ConsumeIntegralInRange(-3, 125);
            p_.select_end = in_.ConsumeIntegralInRange(-3, 125);
        }
        p_.select_answers = in_.ConsumeIntegralInRange(0, 7) != 0;
        p_.null_frames = in_.ConsumeBool() ? in_.ConsumeIntegral<uint32_t>() : 0;
        p_.keyframes = in_.ConsumeIntegral<uint32_t>();
        p_.status_noise = in_.ConsumeBool() ? in_.ConsumeIntegral<int>() : 0;
        p_.status_answers = in_.ConsumeIntegralInRange(0, 7) != 0;
        p_.thread_service = in_.ConsumeIntegralInRange(0, THREAD_MODES - 1);
        p_.thread_count = in_.ConsumeIntegralInRange(1, 16);
        exfunc_.exec_multi_thread_func =
            p_.thread_service == NOT_OFFERED ? nullptr : exec_multi_thread_func;
    }

    // Slider values within each control's range, check boxes 0 or 1; now
    // and then a value no control can give.
    void change_controls() {
        for (int i = 0; i < nr::TRACK_COUNT; ++i)
            track_[i] = in_.ConsumeIntegralInRange(0, 31) == 0
                            ? any_int()
                            : in_.ConsumeIntegralInRange(filter_.track_s[i], filter_.track_e[i]);
        for (int i = 0; i < nr::CHECK_COUNT; ++i)
            check_[i] = in_.ConsumeIntegralInRange(0, 31) == 0 ? any_int() : int(in_.ConsumeBool());
        update(in_.ConsumeIntegral<int>());
    }

    void send_message() {
        static constexpr host::UINT notices[] = {host::WM_FILTER_UPDATE, host::WM_FILTER_FILE_OPEN,
                                                 host::WM_FILTER_FILE_CLOSE};
        const host::UINT message = in_.ConsumeBool() ? notices[in_.ConsumeIntegralInRange(0, 2)]
                                                     : in_.ConsumeIntegral<host::UINT>();
        const BOOL result = filter_.func_WndProc(nullptr, message, in_.ConsumeIntegral<uint32_t>(),
                                                 in_.ConsumeIntegral<int32_t>(), editp(), &filter_);
        HOST_EXPECT(result == host::FALSE);
        // The edit changed, or another file was opened or closed: every frame
        // the editor serves from now on is another picture.
        if (message == host::WM_FILTER_UPDATE || message == host::WM_FILTER_FILE_OPEN ||
            message == host::WM_FILTER_FILE_CLOSE) {
            p_.clip_seed = p_.clip_seed * 6364136223846793005ull + 1442695040888963407ull;
            ring_.empty();
        }
    }

    void save_start() {
        const int s = in_.ConsumeIntegral<int>();
        const int e = in_.ConsumeIntegral<int>();
        HOST_EXPECT(filter_.func_save_start(&filter_, s, e, editp()) == host::TRUE);
        ring_.empty();
    }

    // The shape the editor claims for this call: nearly always the project's,
    // now and then one that describes no image the pictures could hold.
    void claim_shape(int& w, int& h, int& max_w, int& max_h) {
        w = p_.w, h = p_.h, max_w = p_.max_w, max_h = p_.max_h;
        if (in_.ConsumeIntegralInRange(0, 31) != 0) return;
        switch (in_.ConsumeIntegralInRange(0, 5)) {
        case 0: w = 0; break;
        case 1: h = 0; break;
        case 2: w = max_w + in_.ConsumeIntegralInRange(1, 3); break;
        case 3: h = max_h + in_.ConsumeIntegralInRange(1, 3); break;
        case 4: w = -in_.ConsumeIntegralInRange(1, INT_MAX); break;
        default: h = -in_.ConsumeIntegralInRange(1, INT_MAX); break;
        }
    }

    int choose_frame() {
        const int last = p_.frame_n > 0 ? p_.frame_n - 1 : 0;
        switch (in_.ConsumeIntegralInRange(0, 15)) {
        case 0: return any_int();
        case 1: return in_.ConsumeIntegralInRange(0, 200);
        default: return in_.ConsumeIntegralInRange(0, last);
        }
    }

    void process_frame() {
        const size_t pixels = size_t(p_.max_w) * size_t(p_.max_h);
        if (pixels > pixels_left_) return;
        pixels_left_ -= pixels;
        int w, h, max_w, max_h;
        claim_shape(w, h, max_w, max_h);
        frame_ = choose_frame();
        const bool image_valid = w > 0 && h > 0 && w <= max_w && h <= max_h;

        // The pictures are exactly as large as the project's stride and rows.
        exact_picture edit(p_.max_w, p_.max_h), temp(p_.max_w, p_.max_h);
        if (in_.ConsumeIntegralInRange(0, 7) == 0)  // not the frame the cache would give
            edit.fill_noise(in_.ConsumeIntegral<uint64_t>(), p_.level, p_.spread);
        else
            edit.fill_noise(p_.clip_seed + uint64_t(unsigned(frame_)), p_.level, p_.spread);
        exact_picture edit_before(p_.max_w, p_.max_h);
        edit_before.copy_from(edit);
        temp.fill(SCRATCH_MARK);
        edit.poison_rows_from(h);
        temp.poison_rows_from(h);

        fpip_ = {};
        fpip_.flag = in_.ConsumeIntegral<int>();
        fpip_.ycp_edit = edit.data();
        fpip_.ycp_temp = temp.data();
        fpip_.w = w;
        fpip_.h = h;
        fpip_.max_w = max_w;
        fpip_.max_h = max_h;
        fpip_.frame = frame_;
        fpip_.frame_n = p_.frame_n;
        fpip_.org_w = fpip_.org_h = fpip_.audio_n = fpip_.yc_size = fpip_.line_size = -1;
        fpip_.editp = editp();

        // A call the plug-in must process begins with the current picture in
        // its slot; of frame numbers near the top of the int range it may
        // take none, so what the editor knows of the ring becomes unsure.
        const bool must_process = image_valid && frame_ >= 0 && frame_ <= (1 << 30);
        if (image_valid && frame_ >= 0) {
            if (!must_process) ring_.distrust();
            ring_.begin_call(w, h, max_w);
            if (!ring_.holds(frame_)) ring_.place(frame_, edit_before.data());
        }

        in_proc_ = true;
        service_calls_ = 0;
        size_announced_ = false;
        if (trace_)
            std::fprintf(stderr,
                         "func_proc frame %d of %d, %dx%d in %dx%d, selected %d..%d%s, "
                         "controls %d %d %d %d %d %d / %d %d %d %d, thread service %d of %d\n",
                         frame_, p_.frame_n, w, h, max_w, max_h, p_.select_start, p_.select_end,
                         p_.select_answers ? "" : " (not said)", track_[0], track_[1], track_[2],
                         track_[3], track_[4], track_[5], check_[0], check_[1], check_[2],
                         check_[3], p_.thread_service, p_.thread_count);
        const BOOL result = filter_.func_proc(&filter_, &fpip_);
        in_proc_ = false;
        cached_.reset();
        edit.unpoison();
        temp.unpoison();

        HOST_EXPECT(result == host::TRUE);
        const bool swapped = fpip_.ycp_edit == temp.data() && fpip_.ycp_temp == edit.data();
        const bool kept = fpip_.ycp_edit == edit.data() && fpip_.ycp_temp == temp.data();
        HOST_EXPECT(swapped || kept);
        // A picture that describes no image comes back as it was; any real
        // frame is filtered (memory for these sizes is always there).
        if (!image_valid) HOST_EXPECT(kept);
        if (must_process) HOST_EXPECT(swapped);
        HOST_EXPECT(edit.equals(edit_before));
        if (image_valid) HOST_EXPECT(temp.rows_from_hold(h, SCRATCH_MARK));
        if (kept) HOST_EXPECT(temp.rows_from_hold(0, SCRATCH_MARK));

        if (must_process && ring_.trusted()) {
            // The image pixels as the independent model gives them; the stride
            // filler of the scratch picture as the editor handed it over.
            const std::vector<PIXEL_YC> expected = expected_result(w, h, max_w);
            const size_t row_bytes = size_t(w) * sizeof(PIXEL_YC);
            const std::vector<PIXEL_YC> scratch_filler(size_t(max_w - w), SCRATCH_MARK);
            for (int y = 0; y < h; ++y) {
                const size_t row = size_t(y) * max_w;
                HOST_EXPECT(std::memcmp(temp.data() + row, expected.data() + row, row_bytes) == 0);
                if (!scratch_filler.empty())
                    HOST_EXPECT(std::memcmp(temp.data() + row + w, scratch_filler.data(),
                                            scratch_filler.size() * sizeof(PIXEL_YC)) == 0);
            }
        }
    }

    // What the plug-in must hand back for the current frame (ring_expectation.h).
    std::vector<PIXEL_YC> expected_result(int w, int h, int max_w) {
        // A service that fails says of no frame that it is a keyframe, and
        // a selection never said is the whole clip.
        fuzz::frame_answers a;
        a.frame = frame_;
        a.frame_n = p_.frame_n;
        a.select_start = p_.select_answers ? p_.select_start : 0;
        a.select_end = p_.select_answers ? p_.select_end : p_.frame_n > 0 ? p_.frame_n - 1 : -1;
        a.keyframe_bound = check_[1] != 0;
        a.is_keyframe = [&](int n) {
            return p_.status_answers && ((p_.keyframes >> (unsigned(n) % 32)) & 1) != 0;
        };
        return fuzz::expected_from_ring(ring_, settings_, a, w, h, max_w);
    }

    static hostile_host* active_;
    // HOSTILE_HOST_TRACE set: every step is told on stderr, to follow a crash input.
    const bool trace_ = std::getenv("HOSTILE_HOST_TRACE") != nullptr;

    FuzzedDataProvider& in_;
    // Every record the plug-in is handed is an allocation of its own exact
    // size, so that reading past one is reported too.
    std::unique_ptr<FILTER> filter_record_ = std::make_unique<FILTER>();
    std::unique_ptr<host::EXFUNC> services_ = std::make_unique<host::EXFUNC>();
    std::unique_ptr<FILTER_PROC_INFO> proc_info_ = std::make_unique<FILTER_PROC_INFO>();
    FILTER& filter_ = *filter_record_;
    host::EXFUNC& exfunc_ = *services_;
    FILTER_PROC_INFO& fpip_ = *proc_info_;
    std::unique_ptr<int[]> track_ = std::make_unique<int[]>(nr::TRACK_COUNT);
    std::unique_ptr<int[]> check_ = std::make_unique<int[]>(nr::CHECK_COUNT);
    project p_;
    int frame_ = 0;
    bool in_proc_ = false;
    bool in_worker_ = false;  // inside the plug-in's function on a "worker thread"
    int service_calls_ = 0;
    bool size_announced_ = false;
    int large_left_ = 1;
    size_t pixels_left_ = PIXEL_BUDGET;
    fuzz::model::settings settings_;  // as the last func_update set them
    ring_model ring_;
    std::unique_ptr<exact_picture> cached_;
};

hostile_host* hostile_host::active_ = nullptr;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    hostile_host(in).run();
    return 0;
}
