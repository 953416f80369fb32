// The stream through the filter: frames are read, converted and pre-filtered
// once each, held in memory around the frames being computed, averaged on
// several threads, and handed on in order.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/common/frame_limit.h"
#include "cli/common/progress_meter.h"
#include "cli/cuts/cut_detector.h"
#include "cli/cuts/keyframe_list.h"
#include "cli/input/frame_input.h"
#include "cli/motion/motion_search.h"
#include "nr/neighbourhood.h"
#include "nr/settings.h"

namespace cli {

// Settings that change along the clip (--preset auto deciding again where the
// footage changes). Where they change, a new part begins: a part is filtered
// as a clip of its own with its settings, its frames taking neighbours only
// from within it, as a shot's do, so every frame is what the plug-in gives
// for the part with the part's settings.
class settings_schedule {
public:
    // Asked once for every frame the run reads, in frame order, on the
    // calling thread, before the frame is read: the settings from frame `n`
    // on, when they change there.
    virtual std::optional<nr::nr_settings> change_at(int n) = 0;
    // When the run detects cuts, the schedule finds them (it measures each
    // frame as it looks ahead, and the run measures none again): asked after
    // each change_at, the cuts found since it was last asked, ascending.
    virtual std::vector<int> cuts_found() = 0;

protected:
    ~settings_schedule() = default;
};

// Motion fields kept from one run to the next over the same frames: auto's
// trials run many settings on one clip, and most of them differ only in what
// the search never sees. A field depends on nothing but the luma of the two
// held pictures it joins, and a held picture on nothing but its frame's
// samples and the spatial pre-filter's settings: the pre-filter is in the
// key, and the samples are the caller's to keep the same (a cache serves one
// stream of frames, numbered alike, and is cleared when they change). Fields
// are stored until `budget` bytes are taken, then only looked up, so that
// those found stay where they are for the run.
class motion_field_cache {
public:
    // What the pre-filter does with the luma (the pass it runs); all zero
    // where it runs none and the pictures are the frames as read.
    struct prefilter {
        int window = 0;
        int threshold = 0;
        int neighbour_weight = 0;
        int centre_weight = 0;
        bool chroma = false;
        friend auto operator<=>(const prefilter&, const prefilter&) = default;
    };
    static prefilter prefilter_of(const nr::nr_settings& s);
    struct key {
        prefilter filter;
        int frame = 0;      // the current frame
        int neighbour = 0;  // the frame moved onto it
        friend auto operator<=>(const key&, const key&) = default;
    };

    explicit motion_field_cache(size_t budget = DEFAULT_BUDGET) : budget_(budget) {}
    // The field's cells (motion_field::cells), or null when not held.
    const motion_vector* find(const key& k);
    void store(const key& k, const motion_vector* cells, size_t count);
    void clear();
    // Fields found, and fields stored, since made or cleared.
    int found() const { return found_; }
    int stored() const { return stored_; }

    // Auto's trial region (at most 640x480) has 4800 cells of 8 bytes a
    // field, and a run of it joins at most 108 pairs of frames: this holds
    // every field of a run for about 11 pre-filters.
    static constexpr size_t DEFAULT_BUDGET = size_t(32) << 20;

private:
    std::map<key, std::vector<motion_vector>> fields_;
    size_t budget_;
    size_t bytes_ = 0;
    int found_ = 0;
    int stored_ = 0;
};

struct pipeline_settings {
    // The filter's settings (with a schedule: those of the first part).
    nr::nr_settings filter;
    // When set, the settings may change along the clip; the frames held are
    // then sized for any neighbours and window.
    settings_schedule* schedule = nullptr;
    std::optional<nr::frame_range> select;  // none: the whole clip
    keyframe_list keyframes;
    // Shots: each is filtered as a clip of its own, its frames taking
    // neighbours only from within it. The cuts (a shot's first frame) are
    // either found in the stream or given.
    bool detect_cuts = false;
    int cut_sensitivity = DEFAULT_CUT_SENSITIVITY;
    keyframe_list cuts;  // given cuts, when not detecting
    // Each neighbour is moved onto the frame by the motion found between
    // their pre-filtered pictures before the average takes it.
    bool motion = false;
    // With motion and no schedule: fields searched in earlier runs over the
    // same frames are taken from here, and those searched now are left in it.
    motion_field_cache* motion_cache = nullptr;
    int threads = 1;
    // Only frames first_frame .. last_frame are computed, and nothing is read
    // past what they need (the preview computes one frame).
    int first_frame = 0;
    int last_frame = MAX_FRAMES - 1;
    // Once this holds anything but 0, nothing more is read or computed: the
    // run ends with the frames handed to the sink so far (an interrupted run).
    const std::atomic<int>* stop = nullptr;
};

// Where the frames go, on the calling thread.
class frame_sink {
public:
    // Every frame as read, before it is filtered.
    virtual void input_frame(int, const uint8_t*) {}
    // Every computed frame, filtered, in order; the samples as they are to be
    // written (the input's layout and depth).
    virtual void output_frame(int n, const uint8_t* samples) = 0;
    // Each cut as it is found (frame n begins a new shot), in order, before
    // any frame from n - neighbours on is handed on.
    virtual void cut_found(int) {}

protected:
    ~frame_sink() = default;
};

struct pipeline_result {
    int frames_read = 0;
    int frames_computed = 0;
    // When the stream was cut short or malformed: the problem. Every whole
    // frame before it has then been computed (the clip ending there) and
    // handed to the sink.
    std::string damage;
    // The run was stopped (settings.stop): the sink has the frames_computed
    // frames computed so far, each exactly as a whole run gives it.
    bool stopped = false;
};

// Frame memory one run leaves to the next: runs one after another on
// pictures of one size, such as auto's trials, take it over instead of each
// allocating frames of its own (which the kernel clears on first touch).
class pipeline_memory {
public:
    pipeline_memory();
    ~pipeline_memory();
    pipeline_memory(const pipeline_memory&) = delete;
    pipeline_memory& operator=(const pipeline_memory&) = delete;

    struct buffers;  // what a run holds, in pipeline.cpp
    buffers& get() { return *buffers_; }

private:
    std::unique_ptr<buffers> buffers_;
};

// Filters the stream `reader` delivers, as the plug-in would filter a clip
// of those frames with the given settings, selection and keyframes. The
// result does not depend on `threads`. Memory stays bounded by the
// neighbourhood and the threads, whatever the clip's length. Throws
// cli_error when the selection reaches past the clip or memory runs out.
// With `memory`, the run's frames are taken from it and left in it.
pipeline_result run_pipeline(frame_input& reader, const pipeline_settings& settings,
                             frame_sink& sink, progress_meter& progress,
                             pipeline_memory* memory = nullptr);

}  // namespace cli
