// Every picture the module hands back, held against the filter worked out a
// second time from its rules alone (fuzz/independent_model.h), which shares
// no code with the module: a fault in the shared core shows here even where
// the m32 build and the native tool, built from the same core, agree with
// it. The check follows the session as the editor sees it (the callbacks,
// the frames the module fetched, what the editor's ring model says the
// module holds) and stops the run at the first picture that differs, naming
// the frame, the plane and the pixel.
#pragma once

#include <cstddef>
#include <vector>

#include "fuzz/independent_model.h"
#include "fuzz/ring_model.h"
#include "tests/host_play/session_watch.h"

namespace pe {

// Stops the run at the first pixel of the w x h image (stride max_w) of
// `shape` at which `got` and `want` differ, naming frame, plane and pixel;
// `call` counts the func_proc calls of the run, `judge` says what `want` is.
void expect_image(const editor::proc_info& shape, size_t call, const fuzz::model::PIXEL_YC* got,
                  const fuzz::model::PIXEL_YC* want, const char* judge);

class model_check final : public play::session_watch {
public:
    void init() override;
    void update(const int track[6], const int check[4]) override;
    void exit() override;
    void message(unsigned number) override;
    void save_start() override;
    void proc_begins(const editor::proc_info& fpip) override;
    void fetched(int n, const editor::pixel* picture) override;
    void proc_ends(const editor::proc_info& before, const editor::proc_info& after,
                   const play::frame_view& frames) override;

    // Pictures held against the model, and calls that had to hand the
    // picture back unchanged because an allocation was refused.
    size_t pictures_checked() const { return checked_; }
    size_t pictures_refused() const { return refused_; }

private:
    fuzz::ring_model ring_;
    fuzz::model::settings settings_ = {};
    std::vector<fuzz::model::picture::value_type> input_;
    unsigned refused_before_ = 0;
    size_t calls_ = 0, checked_ = 0, refused_ = 0;
};

}  // namespace pe
