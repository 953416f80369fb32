#include "nr/frame_processor.h"

#include "nr/spatial_prefilter.h"
#include "nr/temporal_average.h"

namespace nr {

namespace {

bool frame_number_ok(int frame) { return frame >= 0 && frame <= LAST_FRAME; }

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
    ring_.mark(n, src != nullptr);
    if (src == nullptr) return false;
    spatial_prefilter(src, ring_.slot_buffer(slot_of(n)), call.shape.w, call.shape, s, call.bands);
    return true;
}

// Fills the ring's slots with the neighbours, fetching those it does not
// hold yet. A frame the source cannot give leaves its slot empty.
class frame_processor::ring_filler final : public neighbour_placer {
public:
    ring_filler(frame_processor& processor, const frame_call& call, const nr_settings& s,
                frame_source& frames)
        : processor_(processor), call_(call), s_(s), frames_(frames) {}

    bool place(int n) override {
        if (processor_.ring_.holds(n)) return true;
        return processor_.place_frame(n, frames_.fetch_frame(n), call_, s_);
    }

private:
    frame_processor& processor_;
    const frame_call& call_;
    const nr_settings& s_;
    frame_source& frames_;
};

bool frame_processor::process(const frame_call& call, const nr_settings& s, frame_source& frames,
                              keyframe_query& keyframes) {
    const geometry& g = call.shape;
    if (!g.valid() || call.edit == nullptr || call.temp == nullptr ||
        !frame_number_ok(call.frame) || !prepare_buffers(g))
        return false;

    const int f = call.frame;
    if (!ring_.holds(f)) place_frame(f, call.edit, call, s);

    neighbour_bounds bounds;
    bounds.selected = call.selected;
    if (s.keyframe_bound) bounds.keyframes = &keyframes;
    bounds.frame_n = call.frame_n;
    ring_filler filler(*this, call, s, frames);
    int chosen[MAX_SUMMED_FRAMES - 1];
    const int count = choose_neighbours(f, s.neighbours, bounds, filler, chosen);
    const pixel_yc* summed[MAX_SUMMED_FRAMES - 1];
    for (int i = 0; i < count; ++i) summed[i] = ring_.slot_buffer(slot_of(chosen[i]));

    // The slots hold no stride filler, and the result's is left as the
    // editor's scratch picture has it: it carries no meaning, and copying the
    // edit's would read the edit when the current frame's slot already holds it.
    temporal_average(ring_.slot_buffer(slot_of(f)), summed, count, g.w, call.temp, g, s,
                     call.bands);
    return true;
}

}  // namespace nr
