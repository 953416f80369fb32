// What a test host may follow of an editing session as it happens, to judge
// every picture by a reference of its own (tests/pe_loader/model_check.h),
// and where the session keeps the pictures it hands the plug-in, so that a
// host can place them against no-access pages (tests/pe_loader/).
#pragma once

#include <cstddef>
#include <functional>
#include <utility>

#include "editor_records.h"

namespace play {

// What the editor says of the frames around one func_proc call.
struct frame_view {
    int select_start = 0, select_end = 0;  // as get_select_frame answers
    std::function<bool(int)> keyframe;     // as get_frame_status's edit_flag bit 0 says
    bool keyframe_bound = false;           // the check box that makes keyframes bound
};

// Told of each callback and of each picture the plug-in is handed.
class session_watch {
public:
    virtual ~session_watch() = default;
    virtual void init() = 0;
    virtual void update(const int track[6], const int check[4]) = 0;
    virtual void exit() = 0;
    virtual void message(unsigned number) = 0;
    virtual void save_start() = 0;
    // func_proc is about to be called with `fpip` (whose ycp_edit holds the frame).
    virtual void proc_begins(const editor::proc_info& fpip) = 0;
    // get_ycp_filtering_cache handed frame n out as `picture` (null: none).
    virtual void fetched(int n, const editor::pixel* picture) = 0;
    // func_proc returned; `after` is the processing record as it left it and
    // `before` as it was handed over.
    virtual void proc_ends(const editor::proc_info& before, const editor::proc_info& after,
                           const frame_view& frames) = 0;
};

// Where the pictures handed to the plug-in live.
class picture_memory {
public:
    virtual ~picture_memory() = default;
    // Room for `pixels` pixels, named `what` in reports (a literal).
    virtual editor::pixel* take(size_t pixels, const char* what) = 0;
    virtual void give_back(editor::pixel* p) = 0;
    // The plug-in may read the picture but not write it, until it is given back.
    virtual void read_only(editor::pixel* p) = 0;
};
// Ordinary memory, writable throughout.
picture_memory& ordinary_memory();

// A picture held in a picture_memory for as long as this lives.
class held_picture {
public:
    held_picture() = default;
    held_picture(picture_memory& memory, size_t pixels, const char* what)
        : memory_(&memory), pixels_(pixels), p_(memory.take(pixels, what)) {}
    ~held_picture() { reset(); }
    held_picture(held_picture&& o) noexcept { *this = std::move(o); }
    held_picture& operator=(held_picture&& o) noexcept {
        if (this != &o) {
            reset();
            memory_ = o.memory_, pixels_ = o.pixels_, p_ = o.p_;
            o.p_ = nullptr, o.pixels_ = 0;
        }
        return *this;
    }
    void reset() {
        if (p_ != nullptr) memory_->give_back(p_);
        p_ = nullptr, pixels_ = 0;
    }
    editor::pixel* data() const { return p_; }
    size_t size() const { return pixels_; }

private:
    picture_memory* memory_ = nullptr;
    size_t pixels_ = 0;
    editor::pixel* p_ = nullptr;
};

}  // namespace play
