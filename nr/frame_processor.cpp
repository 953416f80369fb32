#include "nr/frame_processor.h"

#include <climits>

#include "nr/keyframe_rule.h"
#include "nr/prefilter.h"
#include "nr/temporal_average.h"

namespace nr {

namespace {

// Frame numbers the neighbourhood arithmetic (F +- 4) can handle.
bool frame_number_ok(int frame) { return frame >= 0 && frame <= INT_MAX - 2 * MAX_NEIGHBOURS; }

// Pixels a slot needs for the picture being filtered: its w x h image, at
// a row stride of its own (w), and not the project's largest picture (a 1080p
// video in a project set to 4096 x 2304 would otherwise hold ten slots of
// that). 0 when that cannot even be expressed in this process's address space.
size_t buffer_pixels(const geometry& g) {
    const size_t pixels = size_t(g.w) * size_t(g.h);
    if (g.h != 0 && pixels / size_t(g.h) != size_t(g.w)) return 0;
    if (pixels > SIZE_MAX / sizeof(pixel_yc)) return 0;
    return pixels;
}

}  // namespace

void frame_processor::release() {
    ring_.release();
    filled_with_ = geometry{};
}

bool frame_processor::prepare_buffers(const geometry& g) {
    const size_t pixels = buffer_pixels(g);
    if (pixels == 0) return false;
    if (!ring_.reserve(pixels)) return false;
    // Frames of another shape would be read with the wrong stride.
    if (g.w != filled_with_.w || g.h != filled_with_.h || g.max_w != filled_with_.max_w) {
        ring_.invalidate_slots();
        filled_with_ = g;
    }
    return true;
}

bool frame_processor::place_frame(int n, const pixel_yc* src, const frame_call& call,
                                  const nr_settings& s) {
    const int slot = slot_of(n);
    if (src == nullptr) {
        ring_.slot_tag[slot] = EMPTY_TAG;
        return false;
    }
    ring_.slot_tag[slot] = n;
    prefilter_frame(src, ring_.slot_buffer(slot), call.shape.w, call.shape, s, call.bands);
    return true;
}

bool frame_processor::process(const frame_call& call, const nr_settings& s,
                              frame_source& source) {
    const geometry& g = call.shape;
    if (!g.valid() || call.edit == nullptr || call.temp == nullptr ||
        !frame_number_ok(call.frame) || !prepare_buffers(g))
        return false;

    const int f = call.frame;
    const int neighbours = s.neighbours;
    if (ring_.slot_tag[slot_of(f)] != f) place_frame(f, call.edit, call, s);

    // Fill the ring; a frame the source could not give is left out of the
    // average and its slot stays empty.
    int fill[2 * MAX_NEIGHBOURS];
    bool missing[SLOT_COUNT] = {};
    const int fill_count = fill_order(f, neighbours, call.selected, fill);
    for (int i = 0; i < fill_count; ++i) {
        const int n = fill[i];
        if (ring_.slot_tag[slot_of(n)] == n) continue;
        if (!place_frame(n, source.fetch_frame(n), call, s)) missing[slot_of(n)] = true;
    }

    for (int k = 0; k < SLOT_COUNT; ++k) ring_.slot_usable[k] = missing[k] ? 0 : 1;
    if (s.keyframe_bound)
        apply_keyframe_rule(f, neighbours, call.frame_n, source, ring_.slot_usable);

    int candidates[MAX_SUMMED_FRAMES - 1];
    const pixel_yc* summed[MAX_SUMMED_FRAMES - 1];
    int summed_count = 0;
    const int candidate_count = summing_candidates(f, neighbours, call.selected, candidates);
    for (int i = 0; i < candidate_count; ++i) {
        const int slot = slot_of(candidates[i]);
        if (ring_.slot_usable[slot]) summed[summed_count++] = ring_.slot_buffer(slot);
    }

    // The slots hold no stride filler, and the result's is left as the
    // editor's scratch picture has it: it carries no meaning, and copying the
    // edit's would read the edit when the current frame's slot already holds it.
    temporal_average(ring_.slot_buffer(slot_of(f)), summed, summed_count, g.w, call.temp, g, s,
                     call.bands);
    return true;
}

}  // namespace nr
