/*
 * Follows each func_proc call in three steps: proc_begins copies the incoming picture and puts the
 * current frame into the ring model, fetched adds each frame the module asks for, and proc_ends
 * judges the picture handed back. A call that saw a refused allocation, or has an unusable shape,
 * must return the input unchanged. Any other call must swap the pictures and match the independent
 * model's picture built from the ring, the settings and the editor's answers. The lifecycle
 * callbacks empty the ring model, and exit releases it.
 */
#include "model_check.h"

#include <cstring>

#include "fuzz/ring_expectation.h"
#include "loader_stop.h"
#include "windows_imports.h"

namespace pe {

namespace {

using fuzz::model::PIXEL_YC;
// as_model reads editor pixels as model pixels, so indexing either type must step by the same
// size.
static_assert(sizeof(PIXEL_YC) == sizeof(editor::pixel));

const PIXEL_YC* as_model(const editor::pixel* p) { return reinterpret_cast<const PIXEL_YC*>(p); }

// e.g. w 10 with max_w 8 is not a valid shape, and neither is w 0.
bool valid_shape(const editor::proc_info& f) {
    return f.w > 0 && f.h > 0 && f.w <= f.max_w && f.h <= f.max_h;
}

}  // namespace

// Rows top to bottom, pixels left to right, planes y, cb, cr in turn, so the reported difference
// is the first in that order; filler past w or h is compared only when the caller widens the
// shape.
void expect_image(const editor::proc_info& f, size_t call, const PIXEL_YC* got,
                  const PIXEL_YC* want, const char* judge) {
    for (int y = 0; y < f.h; ++y)
        for (int x = 0; x < f.w; ++x) {
            // Stride max_w: pixel (3, 2) with max_w 16 is element 2 * 16 + 3 = 35.
            const size_t at = size_t(y) * size_t(f.max_w) + size_t(x);
            const int16_t PIXEL_YC::*planes[] = {&PIXEL_YC::y, &PIXEL_YC::cb, &PIXEL_YC::cr};
            const char* names[] = {"luma (y)", "cb", "cr"};
            for (int p = 0; p < 3; ++p)
                if (got[at].*planes[p] != want[at].*planes[p])
                    stop(
                        "frame %d (func_proc call %zu, %dx%d in %dx%d): the first difference is "
                        "%s at pixel (%d, %d): the module gave %d, %s %d",
                        f.frame, call, f.w, f.h, f.max_w, f.max_h, names[p], x, y,
                        got[at].*planes[p], judge, want[at].*planes[p]);
        }
}

void model_check::init() { ring_.empty(); }

void model_check::update(const int track[6], const int check[4]) {
    settings_ = fuzz::model::settings_from_controls(track, check);
    ring_.empty();
}

void model_check::exit() { ring_.release(); }

void model_check::message(unsigned number) {
    // The edit changed, a file was opened or closed.
    if (number >= 1124 && number <= 1126) ring_.empty();
}

void model_check::save_start() { ring_.empty(); }

// The refusal count is taken now so proc_ends can tell whether this call saw a refusal; the whole
// max_w x max_h picture is copied before the module can overwrite it.
void model_check::proc_begins(const editor::proc_info& f) {
    ++calls_;
    refused_before_ = refused_allocations();
    const PIXEL_YC* edit = as_model(f.ycp_edit);
    input_.assign(edit, edit + size_t(f.max_w) * size_t(f.max_h));
    // An invalid shape or a negative frame leaves the ring model untouched for this call.
    if (!valid_shape(f) || f.frame < 0) return;
    ring_.begin_call(f.w, f.h, f.max_w);
    if (!ring_.holds(f.frame)) ring_.place(f.frame, input_.data());
}

void model_check::fetched(int n, const editor::pixel* picture) {
    // Once the ring model is trusted, fetching a frame it already holds stops the run.
    if (ring_.trusted() && ring_.holds(n))
        stop("func_proc call %zu asked the editor for frame %d, which its ring holds", calls_, n);
    // Every fetch is placed, including one for which the editor gave no picture.
    ring_.place(n, as_model(picture));
}

void model_check::proc_ends(const editor::proc_info& before, const editor::proc_info& after,
                            const play::frame_view& frames) {
    // A filtering module returns its result in ycp_temp and swaps the two pointers; any other
    // pointer pair stops the run.
    const bool swapped = after.ycp_edit == before.ycp_temp && after.ycp_temp == before.ycp_edit;
    const bool kept = after.ycp_edit == before.ycp_edit && after.ycp_temp == before.ycp_temp;
    if (!swapped && !kept) stop("frame %d: func_proc lost the pictures", before.frame);
    const bool refused = refused_allocations() != refused_before_;
    if (refused || !valid_shape(before)) {
        // Without its buffers the module must hand the picture back as it came.
        if (!kept)
            stop(
                "frame %d (func_proc call %zu): an allocation was refused, yet the module "
                "handed back another picture",
                before.frame, calls_);
        editor::proc_info whole = before;  // every pixel, stride filler and rows below too
        whole.w = before.max_w;
        whole.h = before.max_h;
        // The copy taken in proc_begins is the reference here, filler included.
        expect_image(whole, calls_, as_model(after.ycp_edit), input_.data(),
                     "while the editor handed over");
        // After a refusal the ring model is released and the call counts toward pictures_refused.
        if (refused) {
            ring_.release();
            ++refused_;
        }
        return;
    }
    if (!swapped)
        stop("frame %d (func_proc call %zu): the module handed the picture back unfiltered",
             before.frame, calls_);
    // These answers already carry process_frame's defaults for services the editor did not answer.
    fuzz::frame_answers a;
    a.frame = before.frame;
    a.frame_n = before.frame_n;
    a.select_start = frames.select_start;
    a.select_end = frames.select_end;
    a.keyframe_bound = frames.keyframe_bound;
    a.is_keyframe = frames.keyframe;
    const fuzz::model::picture want =
        fuzz::expected_from_ring(ring_, settings_, a, before.w, before.h, before.max_w);
    expect_image(before, calls_, as_model(after.ycp_edit), want.data(), "the independent model");
    ++checked_;
}

}  // namespace pe
