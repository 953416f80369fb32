#include "host_scenario.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <utility>

#include "host_threads.h"

namespace play {
namespace {

using editor::BOOL;
using picture = std::vector<editor::pixel>;

// A clip's pictures: w x h image pixels in pictures of stride max_w and
// max_h rows.
struct clip_shape {
    int w, h, max_w, max_h;
};
// The main session's clip: 12 frames of 13 x 7 pixels in pictures of stride
// 16 and 9 rows. The threaded sessions' clip is large enough for the
// plug-in to cut it into bands of rows.
constexpr clip_shape SMALL_CLIP = {13, 7, 16, 9};
constexpr clip_shape BANDED_CLIP = {320, 216, 328, 220};
constexpr int FRAMES = 12;
// Stride filler and the rows below the image: any read of it shows in the
// result, any write of it shows in the pictures compared.
constexpr editor::pixel FILLER = {0x7A7A, -0x5A5A, 0x3C3C};

uint32_t mix(uint32_t v) {
    v ^= v >> 16;
    v *= 0x7FEB352Du;
    v ^= v >> 15;
    v *= 0x846CA68Bu;
    v ^= v >> 16;
    return v;
}

int spread(uint32_t random, int range) { return int(random % uint32_t(2 * range + 1)) - range; }

// Grain on a flat area, on a bar that moves across the picture, and on an
// area above video white (whose 16-bit sums wrap); now and then a speck.
// (In pictures taller than 32 rows the grain repeats along diagonals.)
// Chroma below the legal range in the lower rows.
editor::pixel clip_pixel(int n, int x, int y) {
    const uint32_t seed = uint32_t(((n * 32 + y) * 32 + x) * 4);
    x %= 13;  // wider pictures repeat the three areas
    int luma;
    if (x < 5)
        luma = 1200 + spread(mix(seed), 30);
    else if (x < 9)
        luma = ((x + n) % 4 == 0 ? 3100 : 300) + spread(mix(seed), 30);
    else
        luma = 4700 + spread(mix(seed), 60);
    if (mix(seed + 3) % 23 == 0) luma += 700;
    const int cb = -900 + spread(mix(seed + 1), 25);
    const int cr = (y < 3 ? 1600 : -2100) + spread(mix(seed + 2), 25);
    return {int16_t(luma), int16_t(cb), int16_t(cr)};
}

picture clip_frame(int n, const clip_shape& c) {
    picture p(size_t(c.max_w) * c.max_h, FILLER);
    for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x) p[size_t(y) * c.max_w + x] = clip_pixel(n, x, y);
    return p;
}

// A picture as the record holds it: 16-bit little-endian y, cb, cr, the
// whole of its rows and stride.
void append_picture(const editor::pixel* p, const clip_shape& c,
                    std::vector<unsigned char>& bytes) {
    for (size_t i = 0; i < size_t(c.max_w) * c.max_h; ++i)
        for (int16_t v : {p[i].y, p[i].cb, p[i].cr}) {
            bytes.push_back(uint8_t(uint16_t(v) & 0xFF));
            bytes.push_back(uint8_t(uint16_t(v) >> 8));
        }
}

// FNV-1a over the bytes of a picture's image pixels.
uint64_t picture_hash(const editor::pixel* p, const clip_shape& c) {
    uint64_t h = 0xCBF29CE484222325ull;
    for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x) {
            const editor::pixel& q = p[size_t(y) * c.max_w + x];
            for (int16_t v : {q.y, q.cb, q.cr})
                for (uint8_t b : {uint8_t(uint16_t(v) & 0xFF), uint8_t(uint16_t(v) >> 8)})
                    h = (h ^ b) * 0x100000001B3ull;
        }
    return h;
}

bool same_except_pictures(const editor::proc_info& a, const editor::proc_info& b) {
    for (int i = 0; i < 8; ++i)
        if (a.reserve[i] != b.reserve[i]) return false;
    return a.flag == b.flag && a.w == b.w && a.h == b.h && a.max_w == b.max_w &&
           a.max_h == b.max_h && a.frame == b.frame && a.frame_n == b.frame_n &&
           a.org_w == b.org_w && a.org_h == b.org_h && a.audiop == b.audiop &&
           a.audio_n == b.audio_n && a.audio_ch == b.audio_ch && a.pixelp == b.pixelp &&
           a.editp == b.editp && a.yc_size == b.yc_size && a.line_size == b.line_size;
}

class editor_session;
editor_session* active = nullptr;  // the services are plain functions

class editor_session {
public:
    // A session on a clip of `shape`; the worker-thread service runs the
    // plug-in's function on `worker_threads` threads through `run_workers`
    // (0: the service is not offered).
    editor_session(const editor::filter& table,
                   const std::function<void(const std::string&)>& on_call, picture_memory& memory,
                   session_watch* watch, const clip_shape& shape = SMALL_CLIP,
                   int worker_threads = 0, thread_runner run_workers = run_on_threads)
        : on_call_(on_call), copy_(table), shape_(shape), worker_threads_(worker_threads),
          run_workers_(run_workers), memory_(memory), watch_(watch) {
        active = this;
        for (int n = 0; n < FRAMES; ++n) clip_.push_back(clip_frame(n, shape_));
        install_services();
        // The editor's copy of the record: the controls start at their
        // defaults, and the editor's own fields are filled in.
        for (int i = 0; i < 6; ++i) track[i] = table.track_default[i];
        for (int i = 0; i < 4; ++i) check[i] = table.check_default[i];
        copy_.track = track;
        copy_.check = check;
        copy_.exfunc = &services_;
        copy_.hwnd = &window_;
        copy_.dll_hinst = &module_;
    }
    ~editor_session() { active = nullptr; }

    session_record record;
    int track[6] = {};  // the controls, as the settings window sets them
    int check[4] = {};
    int select_start = 0, select_end = FRAMES - 1;
    bool keyframe[FRAMES] = {};
    // Each picture taken back is written down as a hash on the proc line
    // (and kept in `hashes`) instead of into the record's frames.
    bool hash_pictures = false;
    std::vector<uint64_t> hashes;

    void log(const std::string& line) {
        record.calls += line + "\n";
        if (on_call_) on_call_(line);
    }

    void init() {
        log("init -> " + std::to_string(copy_.func_init(&copy_)) + copy_state());
        if (watch_) watch_->init();
    }
    void update() {
        log("update -> " + std::to_string(copy_.func_update(&copy_, 0)) + copy_state());
        if (watch_) watch_->update(track, check);
    }
    void exit() {
        log("exit -> " + std::to_string(copy_.func_exit(&copy_)) + copy_state());
        if (watch_) watch_->exit();
    }
    void message(unsigned number) {
        const BOOL r = copy_.func_WndProc(&window_, number, 0, 0, &edit_token_, &copy_);
        log("message " + std::to_string(number) + " -> " + std::to_string(r) + copy_state());
        if (watch_) watch_->message(number);
    }
    void save_start(int s, int e) {
        const BOOL r = copy_.func_save_start(&copy_, s, e, &edit_token_);
        if (watch_) watch_->save_start();
        log("save_start " + std::to_string(s) + " " + std::to_string(e) + " -> " +
            std::to_string(r) + copy_state());
    }

    // Renders frame n: the clip's picture as ycp_edit, filler as ycp_temp.
    void proc(int n) {
        const size_t pixels = size_t(shape_.max_w) * shape_.max_h;
        edit_ = held_picture(memory_, pixels, "ycp_edit");
        temp_ = held_picture(memory_, pixels, "ycp_temp");
        std::copy(clip_[n].begin(), clip_[n].end(), edit_.data());
        std::fill_n(temp_.data(), pixels, FILLER);
        editor::proc_info fpip =
            processing_record(edit_.data(), temp_.data(), shape_.w, shape_.h, shape_.max_w,
                              shape_.max_h, n, FRAMES, &edit_token_);
        const editor::proc_info before = fpip;

        log("proc " + std::to_string(n));
        if (watch_) watch_->proc_begins(fpip);
        const BOOL r = copy_.func_proc(&copy_, &fpip);
        cached_.reset();
        if (watch_) {
            frame_view frames;
            frames.select_start = select_start;
            frames.select_end = select_end;
            frames.keyframe = [this](int k) { return k >= 0 && k < FRAMES && keyframe[k]; };
            frames.keyframe_bound = check[1] != 0;
            watch_->proc_ends(before, fpip, frames);
        }

        std::string line = "proc " + std::to_string(n) + " -> " + std::to_string(r);
        if (fpip.ycp_edit == temp_.data() && fpip.ycp_temp == edit_.data())
            line += ", pictures swapped";
        else if (fpip.ycp_edit == edit_.data() && fpip.ycp_temp == temp_.data())
            line += ", pictures kept";
        else
            line += ", pictures lost";
        if (!same_except_pictures(before, fpip)) line += ", processing record changed";
        const bool taken = fpip.ycp_edit == edit_.data() || fpip.ycp_edit == temp_.data();
        if (taken && hash_pictures) {
            hashes.push_back(picture_hash(fpip.ycp_edit, shape_));
            char hex[24];
            std::snprintf(hex, sizeof hex, "%016llx",
                          static_cast<unsigned long long>(hashes.back()));
            line += ", picture " + std::string(hex);
        }
        log(line + copy_state());

        if (taken && !hash_pictures) take(fpip.ycp_edit);
    }

    // Services. Each writes down its call, and notes when it was handed
    // something other than the editor's copy of the record or the edit.
    BOOL get_select_frame(void* editp, int* s, int* e) {
        log("select" + edit_note(editp));
        *s = select_start;
        *e = select_end;
        return 1;
    }
    BOOL get_frame_status(void* editp, int n, editor::frame_status* fs) {
        *fs = {};
        if (n < 0 || n >= FRAMES) {
            log("status " + std::to_string(n) + " (no such frame)" + edit_note(editp));
            return 0;
        }
        fs->edit_flag = keyframe[n] ? 1 : 0;
        log("status " + std::to_string(n) + edit_note(editp));
        return 1;
    }
    BOOL set_cache_size(void* fp, int w, int h, int d, int flag) {
        log("cache_size " + std::to_string(w) + " " + std::to_string(h) + " " + std::to_string(d) +
            " " + std::to_string(flag) + filter_note(fp));
        return 1;
    }
    BOOL exec_multi_thread(editor::multi_thread_fn fn, void* param1, void* param2) {
        log("worker threads " + std::to_string(worker_threads_));
        return run_workers_(worker_threads_, fn, param1, param2) ? 1 : 0;
    }
    void* get_cache(void* fp, void* editp, int n) {
        const bool exists = n >= 0 && n < FRAMES;
        log("cache " + std::to_string(n) + (exists ? "" : " (no such frame)") + filter_note(fp) +
            edit_note(editp));
        // The picture the previous call handed out is gone: the plug-in may
        // not hold on to it. This one the plug-in may read and not write.
        cached_.reset();
        if (exists) {
            cached_ =
                held_picture(memory_, clip_[n].size(), "a frame from get_ycp_filtering_cache");
            std::copy(clip_[n].begin(), clip_[n].end(), cached_.data());
            memory_.read_only(cached_.data());
        }
        if (watch_) watch_->fetched(n, cached_.data());
        return cached_.data();
    }

private:
    void install_services();

    void take(const editor::pixel* p) { append_picture(p, shape_, record.frames); }

    std::string filter_note(void* fp) const {
        return fp == &copy_ ? "" : " (not the editor's filter)";
    }
    std::string edit_note(void* editp) const {
        return editp == &edit_token_ ? "" : " (not the edit)";
    }
    // Notes a callback that wrote into the editor's copy of the record.
    std::string copy_state() const {
        const bool kept = copy_.track == track && copy_.check == check &&
                          copy_.exfunc == &services_ && copy_.hwnd == &window_ &&
                          copy_.dll_hinst == &module_;
        return kept ? "" : ", filter copy changed";
    }

    std::function<void(const std::string&)> on_call_;
    editor::filter copy_;
    clip_shape shape_;
    int worker_threads_;
    thread_runner run_workers_;
    editor::service_table services_{};
    picture_memory& memory_;
    session_watch* watch_;
    std::vector<picture> clip_;
    held_picture edit_, temp_, cached_;
    int edit_token_ = 0, window_ = 0, module_ = 0;  // stand-ins the plug-in must hand back
};

BOOL service_get_frame_status(void* editp, int n, editor::frame_status* fs) {
    return active->get_frame_status(editp, n, fs);
}
BOOL service_get_select_frame(void* editp, int* s, int* e) {
    return active->get_select_frame(editp, s, e);
}
BOOL service_set_cache_size(void* fp, int w, int h, int d, int flag) {
    return active->set_cache_size(fp, w, h, d, flag);
}
void* service_get_cache(void* fp, void* editp, int n) { return active->get_cache(fp, editp, n); }
BOOL service_exec_multi_thread(editor::multi_thread_fn fn, void* param1, void* param2) {
    return active->exec_multi_thread(fn, param1, param2);
}

// Every slot the plug-in has no business calling answers with nothing and
// is written down, so that a service taken from the wrong slot shows.
template <int SLOT>
intptr_t service_not_offered() {
    active->log("service slot " + std::to_string(SLOT) + " (not offered)");
    return 0;
}
template <int... SLOTS>
void fill_slots(void** slot, std::integer_sequence<int, SLOTS...>) {
    ((slot[SLOTS] = reinterpret_cast<void*>(&service_not_offered<SLOTS>)), ...);
}

void editor_session::install_services() {
    void** slot = services_.slot;
    fill_slots(slot, std::make_integer_sequence<int, editor::SERVICE_SLOTS>());
    slot[editor::SLOT_GET_FRAME_STATUS] = reinterpret_cast<void*>(&service_get_frame_status);
    slot[editor::SLOT_GET_SELECT_FRAME] = reinterpret_cast<void*>(&service_get_select_frame);
    slot[editor::SLOT_SET_CACHE_SIZE] = reinterpret_cast<void*>(&service_set_cache_size);
    slot[editor::SLOT_GET_CACHE] = reinterpret_cast<void*>(&service_get_cache);
    slot[editor::SLOT_EXEC_MULTI_THREAD] =
        worker_threads_ > 0 ? reinterpret_cast<void*>(&service_exec_multi_thread) : nullptr;
}

// Forward play, a seek, and the heaviest settings, on a clip of BANDED_CLIP.
void play_banded(editor_session& s) {
    s.hash_pictures = true;
    s.init();
    s.update();
    for (int n = 0; n <= 3; ++n) s.proc(n);
    s.proc(9);
    // Four frames each side and the weighted 5x5 window.
    const int sliders[6] = {4, 60, 25, 25, 3, 40};
    const int boxes[4] = {0, 0, 0, 1};
    for (int i = 0; i < 6; ++i) s.track[i] = sliders[i];
    for (int i = 0; i < 4; ++i) s.check[i] = boxes[i];
    s.update();
    s.proc(9);
    s.proc(10);
    s.exit();
}

}  // namespace

picture_memory& ordinary_memory() {
    class ordinary final : public picture_memory {
        editor::pixel* take(size_t pixels, const char*) override {
            return new editor::pixel[pixels == 0 ? 1 : pixels];
        }
        void give_back(editor::pixel* p) override { delete[] p; }
        void read_only(editor::pixel*) override {}
    };
    static ordinary memory;
    return memory;
}

editor::proc_info processing_record(editor::pixel* edit, editor::pixel* temp, int w, int h,
                                    int max_w, int max_h, int frame, int frame_n, void* editp) {
    editor::proc_info fpip{};
    fpip.ycp_edit = edit;
    fpip.ycp_temp = temp;
    fpip.w = w;
    fpip.h = h;
    fpip.max_w = max_w;
    fpip.max_h = max_h;
    fpip.frame = frame;
    fpip.frame_n = frame_n;
    fpip.org_w = w;
    fpip.org_h = h;
    fpip.editp = editp;
    fpip.yc_size = int(sizeof(editor::pixel));
    fpip.line_size = max_w * int(sizeof(editor::pixel));
    return fpip;
}

std::vector<unsigned char> unfiltered_frame(int n) {
    std::vector<unsigned char> bytes;
    append_picture(clip_frame(n, SMALL_CLIP).data(), SMALL_CLIP, bytes);
    return bytes;
}

uint64_t unfiltered_banded_hash(int n) {
    return picture_hash(clip_frame(n, BANDED_CLIP).data(), BANDED_CLIP);
}

session_record play_main_session(const editor::filter& table,
                                 const std::function<void(const std::string&)>& on_call,
                                 picture_memory& memory, session_watch* watch) {
    editor_session s(table, on_call, memory, watch);
    s.init();
    s.update();
    for (int n = 0; n <= 5; ++n) s.proc(n);  // forward play
    s.proc(9);                               // a seek
    s.proc(10);

    // The settings window: more frames, higher and extended thresholds, the
    // 3x3 window in its weighted form.
    const int sliders[6] = {3, 80, 35, 60, 2, 70};
    const int boxes[4] = {0, 0, 1, 1};
    for (int i = 0; i < 6; ++i) s.track[i] = sliders[i];
    for (int i = 0; i < 4; ++i) s.check[i] = boxes[i];
    s.update();
    s.proc(10);
    s.proc(11);

    // Four frames on each side: the cap of seven leaves the farthest
    // backward ones out.
    s.track[0] = 4;
    s.update();
    s.proc(6);

    // A selection bounds the neighbours.
    s.select_start = 2;
    s.select_end = 8;
    s.proc(3);
    s.proc(8);

    // The editor's notices: the edit changed, a file opened, a file closed,
    // and a message the filter has no use for.
    s.message(1124);
    s.proc(8);
    s.message(1125);
    s.proc(7);
    s.message(1126);
    s.proc(6);
    s.message(0x0200);
    s.proc(6);

    // Luma only, and the keyframe bound, which takes effect without an update.
    s.check[0] = 1;
    s.update();
    s.check[1] = 1;
    s.keyframe[4] = s.keyframe[9] = true;
    for (int n = 5; n <= 7; ++n) s.proc(n);

    // Saving the selection.
    s.save_start(2, 8);
    for (int n = 2; n <= 4; ++n) s.proc(n);

    s.exit();
    return std::move(s.record);
}

session_record play_session(const editor::filter& table,
                            const std::function<void(const std::string&)>& on_call,
                            thread_runner run_workers, picture_memory& memory,
                            session_watch* watch) {
    session_record record = play_main_session(table, on_call, memory, watch);
    // The banded clip without the worker threads, then on 1, 2, 3 and 16 of
    // them: the pictures must be the same.
    std::vector<uint64_t> alone;
    for (int threads : {0, 1, 2, 3, 16}) {
        editor_session s(table, on_call, memory, watch, BANDED_CLIP, threads, run_workers);
        s.log("banded clip, worker threads: " +
              (threads == 0 ? std::string("not offered") : std::to_string(threads)));
        play_banded(s);
        record.calls += s.record.calls;
        if (threads == 0) {
            alone = s.hashes;
        } else if (s.hashes != alone) {
            record.failure += "on " + std::to_string(threads) +
                              " worker threads the pictures differ from those of one thread; ";
            s.log("pictures differ from those without worker threads");
        }
    }
    return record;
}

}  // namespace play
