#include "cli/pipeline/pipeline.h"

#include <algorithm>
#include <climits>
#include <new>
#include <utility>
#include <vector>

#include "cli/common/cli_error.h"
#include "cli/common/parallel.h"
#include "cli/frame/frame_conversion.h"
#include "cli/frame/frame_memory.h"
#include "cli/frame/sample_conversion.h"
#include "cli/motion/compensation.h"
#include "cli/motion/motion_kernels.h"
#include "cli/motion/motion_search.h"
#include "nr/spatial_prefilter.h"
#include "nr/temporal_average.h"

namespace cli {

namespace {

// Frames taken in from the stream per round, at most: more keeps more
// threads busy pre-filtering, but every one is a frame held in memory.
constexpr int MAX_BATCH = 16;
// Memory the frames of one round may take, which bounds the round for very
// large pictures (the pictures held for the neighbourhoods come on top).
constexpr size_t BATCH_BUDGET = size_t(768) << 20;
// Rows averaged per task: an even number, so that 4:2:0 chroma rows stay whole.
constexpr int BAND_ROWS = 64;
// Cell rows of one motion search task.
constexpr int MOTION_TASK_ROWS = 8;

// Frames of one size, at least as many as a run asks for: those already
// there are kept when they are the size asked and enough.
template <class T>
class frame_set {
public:
    void take(size_t count, size_t values) {
        if (values == values_ && count <= slots_.size()) return;
        // Never fewer than before: runs that take turns keep one piece.
        if (values == values_) count = std::max(count, slots_.size());
        slots_ = {};  // the old piece goes before the new is taken
        slots_ = {count, values};
        values_ = values;
    }
    T* operator[](size_t i) { return slots_[i]; }

private:
    frame_slots<T> slots_;
    size_t values_ = 0;  // in each frame
};

}  // namespace

struct pipeline_memory::buffers {
    // The pre-filtered pictures held for the neighbourhoods: frame n's is
    // held[n mod held_count_].
    frame_set<nr::pixel_yc> held;
    frame_set<uint8_t> round_samples;        // frames read this round
    frame_set<nr::pixel_yc> round_pictures;  // before the spatial pre-filter
    frame_set<uint8_t> out_samples;          // frames computed this round
    frame_set<nr::pixel_yc> band_result;     // per worker
    // With motion: each held picture's luma pyramid (held_pyramid[i] is
    // held[i]'s), and per worker the band's neighbours moved onto the frame.
    frame_set<uint8_t> held_pyramid;
    frame_set<nr::pixel_yc> band_compensated;
};

motion_field_cache::prefilter motion_field_cache::prefilter_of(const nr::nr_settings& s) {
    // Without a window the held picture is the frame itself, whatever the rest says.
    if (!nr::filters(s.window)) return {};
    const nr::spatial_pass pass = nr::spatial_pass_for(nullptr, nullptr, nr::geometry{}, s);
    return {int(pass.window), pass.threshold, pass.neighbour_weight, pass.centre_weight,
            pass.chroma};
}

const motion_vector* motion_field_cache::find(const key& k) {
    const auto it = fields_.find(k);
    if (it == fields_.end()) return nullptr;
    ++found_;
    return it->second.data();
}

void motion_field_cache::store(const key& k, const motion_vector* cells, size_t count) {
    const size_t bytes = count * sizeof(motion_vector);
    if (bytes_ + bytes > budget_ || fields_.contains(k)) return;
    fields_.emplace(k, std::vector<motion_vector>(cells, cells + count));
    bytes_ += bytes;
    ++stored_;
}

void motion_field_cache::clear() {
    fields_.clear();
    bytes_ = 0;
    found_ = stored_ = 0;
}

pipeline_memory::pipeline_memory() : buffers_(std::make_unique<buffers>()) {}
pipeline_memory::~pipeline_memory() = default;

namespace {

// A frame is computed only once its whole neighbourhood has been read and
// pre-filtered into the held pictures, so every neighbour is at hand.
class frames_at_hand final : public nr::neighbour_placer {
public:
    bool place(int) override { return true; }
};

class filter_pipeline {
public:
    filter_pipeline(frame_input& reader, const pipeline_settings& s, frame_sink& sink,
                    progress_meter& progress, pipeline_memory* memory);
    pipeline_result run();

private:
    void allocate();
    void read_round();
    void check_selection() const;
    void input_ended(std::string damage);
    bool read_to_selection_end();
    void prepare_round();
    void compute_ready_frames();
    bool all_computed() const;
    bool is_ready(int frame) const;
    void detect_cuts();
    void take_measure(const shot_measure& m);
    nr::frame_range shot_of(int frame) const;
    std::vector<std::pair<int, nr::nr_settings>>::const_iterator part_of(int frame) const;
    const nr::nr_settings& settings_of(int frame) const { return part_of(frame)->second; }
    void forget_old_cuts();
    int known_last_frame() const { return ended_ ? frame_count_ - 1 : frames_read_ - 1; }
    bool stop_asked() const { return s_.stop != nullptr && s_.stop->load() != 0; }

    nr::pixel_yc* held_picture(int n) { return m_.held[size_t(n % held_count_)]; }
    uint8_t* held_pyramid(int n) { return m_.held_pyramid[size_t(n % held_count_)]; }
    void prepare_frame(int round_index, int worker);
    int choose(int frame, int* chosen);
    void search_motion(int frames);
    void compute_band(int k, int band, uint8_t* samples, int worker);

    frame_input& reader_;
    const pipeline_settings& s_;
    frame_sink& sink_;
    progress_meter& progress_;
    keyframe_list keyframes_;
    const frame_format& format_;
    sample_conversion conversion_;
    // The farthest any frame's neighbours reach: a schedule may give any number.
    nr::frame_reach reach_;
    // Frames read beyond the farthest neighbour before a frame is computed:
    // the detector decides on a frame when it has seen the frames after it
    // that its decision needs.
    int lookahead_;
    int threads_;
    int batch_ = 1;
    int held_count_ = 1;
    int bands_ = 1;

    int out_count_ = 1;  // frames computed per round, at most
    // The frames computed this round, and the neighbours each sums.
    std::vector<int> ready_;
    struct chosen_neighbours {
        int count = 0;
        int frames[nr::MAX_SUMMED_FRAMES - 1] = {};
    };
    std::vector<chosen_neighbours> chosen_;
    // With motion: the pyramids' layout, and the field from each frame
    // computed this round to each of its neighbours (out_count_ rows of
    // MAX_SUMMED_FRAMES - 1).
    pyramid_layout pyramid_;
    std::vector<motion_field> fields_;
    // The cells each pair's average takes: its field's, or the cache's.
    std::vector<const motion_vector*> cells_;
    std::vector<char> searching_;  // the pair's field is searched this round
    motion_field_cache* cache_ = nullptr;

    pipeline_memory own_memory_;  // when the caller gives none
    pipeline_memory::buffers& m_;
    std::vector<int> round_frames_;  // the numbers of the frames read this round

    // Cuts are detected here, from each frame's measure; with a schedule
    // the schedule finds them (it has measured the frames already), and
    // they are taken from it as the detector would have given them.
    bool measures_frames_;
    cut_detector detector_;
    std::vector<shot_measure> round_measures_;  // of the frames read this round
    std::vector<int> scheduled_cuts_;           // found by the schedule, not yet taken
    bool detector_finished_ = false;
    // First frames of shots, ascending: given, or found so far (those that
    // can no longer bound a neighbourhood are dropped as the stream moves on).
    std::vector<int> cuts_;
    // Parts of the clip with settings of their own, by first frame, ascending
    // (those before the next frame to compute are dropped as the stream moves on).
    std::vector<std::pair<int, nr::nr_settings>> parts_;

    int frames_read_ = 0;
    int frame_count_ = 0;   // known once ended_
    bool ended_ = false;    // the stream has ended (cleanly or damaged)
    bool stopped_ = false;  // everything wanted is read; the rest is left unread
    int next_frame_ = 0;    // the next frame to compute
    int computed_ = 0;
    std::string damage_;
};

filter_pipeline::filter_pipeline(frame_input& reader, const pipeline_settings& s, frame_sink& sink,
                                 progress_meter& progress, pipeline_memory* memory)
    : reader_(reader), s_(s), sink_(sink), progress_(progress), keyframes_(s.keyframes),
      format_(reader.format()), conversion_(reader.format().depth),
      reach_(nr::reach_of(s.schedule != nullptr ? nr::MAX_NEIGHBOURS : s.filter.neighbours)),
      lookahead_(s.detect_cuts ? cut_detector::LOOKAHEAD : 0), threads_(std::max(1, s.threads)),
      m_(memory != nullptr ? memory->get() : own_memory_.get()),
      measures_frames_(s.detect_cuts && s.schedule == nullptr), detector_(s.cut_sensitivity),
      cuts_(s.detect_cuts ? std::vector<int>() : s.cuts.frames()), parts_{{0, s.filter}},
      next_frame_(std::max(0, s.first_frame)) {}

void filter_pipeline::allocate() {
    const size_t pixels = size_t(format_.width) * size_t(format_.height);
    const size_t picture_bytes = pixels * sizeof(nr::pixel_yc);
    const bool spatial = s_.schedule != nullptr || nr::filters(s_.filter.window);
    const size_t per_frame = 2 * format_.frame_bytes() + picture_bytes * (spatial ? 2 : 1);
    batch_ =
        int(std::clamp<size_t>(BATCH_BUDGET / per_frame, 1, size_t(std::min(threads_, MAX_BATCH))));
    held_count_ = reach_.behind + reach_.ahead + lookahead_ + batch_;
    bands_ = (format_.height + BAND_ROWS - 1) / BAND_ROWS;
    const size_t band_pixels = size_t(std::min(format_.height, BAND_ROWS)) * size_t(format_.width);
    const int workers = std::min(threads_, std::max(batch_, (batch_ + reach_.ahead) * bands_));
    out_count_ = batch_ + reach_.ahead;
    try {
        m_.held.take(size_t(held_count_), pixels);
        m_.round_samples.take(size_t(batch_), format_.frame_bytes());
        if (spatial) m_.round_pictures.take(size_t(batch_), pixels);
        m_.out_samples.take(size_t(out_count_), format_.frame_bytes());
        m_.band_result.take(size_t(workers), band_pixels);
        if (s_.motion) {
            pyramid_ = pyramid_layout(format_.width, format_.height);
            m_.held_pyramid.take(size_t(held_count_), pyramid_.bytes);
            m_.band_compensated.take(size_t(workers) * (nr::MAX_SUMMED_FRAMES - 1), band_pixels);
            fields_.resize(size_t(out_count_) * (nr::MAX_SUMMED_FRAMES - 1));
            for (motion_field& f : fields_) f.reset(pyramid_);
            cells_.resize(fields_.size());
            searching_.resize(fields_.size());
            // Along a schedule the pre-filter changes from frame to frame.
            if (s_.schedule == nullptr) cache_ = s_.motion_cache;
        }
        if (measures_frames_) round_measures_.resize(size_t(batch_));
    } catch (const std::bad_alloc&) {
        throw cli_error("not enough memory for frames of " + std::to_string(format_.width) + "x" +
                        std::to_string(format_.height) + " (try fewer --threads)");
    }
    round_frames_.reserve(size_t(batch_));
    ready_.reserve(size_t(out_count_));
    chosen_.resize(size_t(out_count_));
}

pipeline_result filter_pipeline::run() {
    allocate();
    for (;;) {
        read_round();
        // Frames read but not computed yet are dropped: what the sink has is
        // what the whole run gives for them.
        if (stop_asked()) return {frames_read_, computed_, damage_, true};
        if (ended_) check_selection();
        prepare_round();
        if (s_.detect_cuts) detect_cuts();
        compute_ready_frames();
        forget_old_cuts();
        if (all_computed()) break;
    }
    const bool stopped = !read_to_selection_end();
    return {frames_read_, computed_, damage_, stopped};
}

// A run that stops reading early (the preview) still refuses a selection
// that reaches past the clip: the frames up to its end are read, not kept.
// False when a stop was asked for first.
bool filter_pipeline::read_to_selection_end() {
    if (!s_.select || ended_) return true;
    uint8_t* samples = m_.round_samples[0];
    while (frames_read_ <= s_.select->end && !stop_asked()) {
        const frame_input::status got = reader_.read_frame(samples);
        if (stop_asked()) return false;
        if (got == frame_input::status::frame) {
            ++frames_read_;
            continue;
        }
        input_ended(got == frame_input::status::damaged ? reader_.problem() : std::string());
        check_selection();
        return true;
    }
    return !stop_asked();
}

void filter_pipeline::read_round() {
    round_frames_.clear();
    // Frames before this one are needed neither as current frames nor as neighbours.
    const int first_needed = s_.first_frame - reach_.behind;
    while (int(round_frames_.size()) < batch_ && !ended_ && !stopped_ && !stop_asked()) {
        if (s_.schedule != nullptr) {
            if (const std::optional<nr::nr_settings> change = s_.schedule->change_at(frames_read_))
                parts_.emplace_back(frames_read_, *change);
            if (s_.detect_cuts)
                for (const int cut : s_.schedule->cuts_found()) scheduled_cuts_.push_back(cut);
        }
        uint8_t* samples = m_.round_samples[round_frames_.size()];
        const frame_input::status got = reader_.read_frame(samples);
        // What a read ends with once a stop is asked for (often an input cut
        // by the same Ctrl-C) is not the clip's end.
        if (stop_asked()) return;
        switch (got) {
        case frame_input::status::frame: {
            if (frames_read_ == MAX_FRAMES) {
                input_ended("input: more frames than the tool can number");
                break;
            }
            const int n = frames_read_++;
            sink_.input_frame(n, samples);
            if (n >= first_needed) {
                round_frames_.push_back(n);
            } else if (measures_frames_) {
                // Not kept, but the shots around the frames wanted begin wherever they begin.
                shot_measure m;
                measure_frame(samples, format_, m);
                take_measure(m);
            }
            if (n - reach_.ahead - lookahead_ >= s_.last_frame) stopped_ = true;
            break;
        }
        case frame_input::status::damaged: input_ended(reader_.problem()); break;
        case frame_input::status::end: input_ended({}); break;
        }
    }
}

// The clip ends with the frames read so far; `damage` (empty at a clean end)
// says why it ended early.
void filter_pipeline::input_ended(std::string damage) {
    if (!damage.empty()) damage_ = std::move(damage);
    ended_ = true;
    frame_count_ = frames_read_;
}

void filter_pipeline::check_selection() const {
    if (!s_.select || s_.select->end < frame_count_) return;
    // A damaged stream's frames end early: say why first.
    if (!damage_.empty()) throw cli_error(damage_);
    throw cli_error(
        "--select " + std::to_string(s_.select->start) + ":" + std::to_string(s_.select->end) +
        " reaches past the clip, whose frames are 0 to " + std::to_string(frame_count_ - 1));
}

void filter_pipeline::prepare_round() {
    parallel_for(int(round_frames_.size()), threads_,
                 [this](int i, int worker) { prepare_frame(i, worker); });
}

void filter_pipeline::prepare_frame(int i, int) {
    const nr::geometry g{format_.width, format_.height, format_.width, format_.height};
    const int n = round_frames_[size_t(i)];
    nr::pixel_yc* held = held_picture(n);
    const uint8_t* samples = m_.round_samples[size_t(i)];
    if (measures_frames_) measure_frame(samples, format_, round_measures_[size_t(i)]);
    const nr::nr_settings& filter = settings_of(n);
    if (!nr::filters(filter.window)) {
        // The pre-filter would copy the picture as it is.
        samples_to_picture(samples, format_, conversion_, held);
    } else {
        nr::pixel_yc* picture = m_.round_pictures[size_t(i)];
        samples_to_picture(samples, format_, conversion_, picture);
        nr::spatial_prefilter(picture, held, format_.width, g, filter);
    }
    if (s_.motion) build_pyramid(held, format_.width, pyramid_, held_pyramid(n));
}

// The measures of this round's frames go to the detector in frame order,
// so the cuts do not depend on how the frames were shared among threads.
void filter_pipeline::detect_cuts() {
    if (!measures_frames_) {
        // The schedule looks further ahead than the run reads: a cut is
        // taken when the detector here would have found it, LOOKAHEAD frames
        // after it (so a cuts file written never runs ahead of the output).
        const auto known = std::find_if(
            scheduled_cuts_.begin(), scheduled_cuts_.end(),
            [this](int c) { return !ended_ && c + cut_detector::LOOKAHEAD >= frames_read_; });
        for (auto c = scheduled_cuts_.begin(); c != known; ++c) {
            cuts_.push_back(*c);
            sink_.cut_found(*c);
        }
        scheduled_cuts_.erase(scheduled_cuts_.begin(), known);
        return;
    }
    for (size_t i = 0; i < round_frames_.size(); ++i) take_measure(round_measures_[i]);
    if (ended_ && !detector_finished_) {
        detector_finished_ = true;
        for (const int cut : detector_.finish()) {
            cuts_.push_back(cut);
            sink_.cut_found(cut);
        }
    }
}

void filter_pipeline::take_measure(const shot_measure& m) {
    if (const std::optional<int> cut = detector_.add(m)) {
        cuts_.push_back(*cut);
        sink_.cut_found(*cut);
    }
}

// The shot `frame` belongs to: from the last cut at or before it to the
// frame before the next cut (open when no later cut is known).
nr::frame_range filter_pipeline::shot_of(int frame) const {
    const auto next = std::upper_bound(cuts_.begin(), cuts_.end(), frame);
    return {next == cuts_.begin() ? 0 : *(next - 1), next == cuts_.end() ? INT_MAX : *next - 1};
}

void filter_pipeline::forget_old_cuts() {
    // Only the shot of the next frame to compute and those after it still matter.
    const auto current = std::upper_bound(cuts_.begin(), cuts_.end(), next_frame_);
    if (current - cuts_.begin() > 64) cuts_.erase(cuts_.begin(), current - 1);
    // Likewise the part.
    const auto part = part_of(next_frame_);
    if (part - parts_.begin() > 64) parts_.erase(parts_.begin(), part);
}

std::vector<std::pair<int, nr::nr_settings>>::const_iterator filter_pipeline::part_of(
    int frame) const {
    const auto next = std::upper_bound(parts_.begin(), parts_.end(), frame,
                                       [](int f, const auto& part) { return f < part.first; });
    return next - 1;
}

bool filter_pipeline::is_ready(int frame) const {
    if (frame >= frames_read_) return false;
    if (ended_ || stopped_) return true;
    // Forward neighbours reach F + ahead, or the selection's end if that
    // comes first; whether the farthest of them begins a new shot is known
    // lookahead_ frames later.
    int reach = frame + reach_.ahead;
    if (s_.select) reach = std::min(reach, std::max(s_.select->end, frame));
    return reach + lookahead_ < frames_read_;
}

bool filter_pipeline::all_computed() const {
    if (next_frame_ > s_.last_frame) return true;
    return ended_ && next_frame_ >= frame_count_;
}

void filter_pipeline::compute_ready_frames() {
    ready_.clear();
    while (int(ready_.size()) < out_count_ && next_frame_ <= s_.last_frame &&
           is_ready(next_frame_)) {
        chosen_neighbours& c = chosen_[ready_.size()];
        c.count = choose(next_frame_, c.frames);
        ready_.push_back(next_frame_++);
    }
    if (s_.motion) search_motion(int(ready_.size()));

    parallel_for(int(ready_.size()) * bands_, threads_, [&](int task, int worker) {
        const int k = task / bands_;
        compute_band(k, task % bands_, m_.out_samples[size_t(k)], worker);
    });
    for (size_t k = 0; k < ready_.size(); ++k) {
        sink_.output_frame(ready_[k], m_.out_samples[k]);
        progress_.update(++computed_);
    }
}

// Which neighbours count, exactly as the plug-in decides for a clip whose
// every frame is the input's: the selection (by default the whole clip, as
// far as it is known, which reaches F + N), the shot, then the keyframe
// rule, which asks only about frames up to F + N.
int filter_pipeline::choose(int frame, int* chosen) {
    const auto part = part_of(frame);
    const nr::nr_settings& s = part->second;
    nr::neighbour_bounds bounds;
    bounds.selected = s_.select ? *s_.select : nr::frame_range{0, known_last_frame()};
    // A part of the clip with settings of its own bounds it as a shot does.
    bounds.shot = shot_of(frame);
    bounds.shot.start = std::max(bounds.shot.start, part->first);
    if (part + 1 != parts_.end())
        bounds.shot.end = std::min(bounds.shot.end, (part + 1)->first - 1);
    if (s.keyframe_bound) bounds.keyframes = &keyframes_;
    bounds.frame_n = ended_ ? frame_count_ : INT_MAX;
    frames_at_hand at_hand;
    return nr::choose_neighbours(frame, s.neighbours, bounds, at_hand, chosen);
}

// The fields from the first `frames` frames of ready_ to each of their
// neighbours, step by step; within a step, every field's cell rows are
// shared among the threads.
void filter_pipeline::search_motion(int frames) {
    const int most = nr::MAX_SUMMED_FRAMES - 1;
    const sad_kernel sad = active_motion_kernels().sad;
    const motion_field_cache::prefilter filter = cache_ != nullptr
                                                     ? motion_field_cache::prefilter_of(s_.filter)
                                                     : motion_field_cache::prefilter{};
    const auto key_of = [&](int pair) {
        return motion_field_cache::key{filter, ready_[size_t(pair / most)],
                                       chosen_[size_t(pair / most)].frames[pair % most]};
    };
    for (int pair = 0; pair < frames * most; ++pair) {
        const motion_vector* kept = nullptr;
        if (pair % most < chosen_[size_t(pair / most)].count && cache_ != nullptr)
            kept = cache_->find(key_of(pair));
        searching_[size_t(pair)] = kept == nullptr;
        cells_[size_t(pair)] = kept != nullptr ? kept : fields_[size_t(pair)].cells();
    }
    for (int step = 0; step < motion_steps(pyramid_); ++step) {
        const int chunks =
            (motion_step_rows(pyramid_, step) + MOTION_TASK_ROWS - 1) / MOTION_TASK_ROWS;
        parallel_for(frames * most * chunks, threads_, [&](int task, int) {
            const int chunk = task % chunks;
            const int pair = task / chunks;
            const int k = pair / most, i = pair % most;
            const chosen_neighbours& c = chosen_[size_t(k)];
            if (i >= c.count || !searching_[size_t(pair)]) return;
            const int row_begin = chunk * MOTION_TASK_ROWS;
            const int row_end =
                std::min(motion_step_rows(pyramid_, step), row_begin + MOTION_TASK_ROWS);
            run_motion_step(pyramid_, held_pyramid(ready_[size_t(k)]), held_pyramid(c.frames[i]),
                            step, row_begin, row_end, fields_[size_t(pair)], sad);
        });
    }
    if (cache_ == nullptr) return;
    const size_t cells = size_t(pyramid_.level[0].cols) * size_t(pyramid_.level[0].rows);
    for (int pair = 0; pair < frames * most; ++pair)
        if (pair % most < chosen_[size_t(pair / most)].count && searching_[size_t(pair)])
            cache_->store(key_of(pair), fields_[size_t(pair)].cells(), cells);
}

void filter_pipeline::compute_band(int k, int band, uint8_t* samples, int worker) {
    const int frame = ready_[size_t(k)];
    const nr::nr_settings& s = settings_of(frame);
    const chosen_neighbours& chosen = chosen_[size_t(k)];
    const int count = chosen.count;

    const int first_row = band * BAND_ROWS;
    const int end_row = std::min(format_.height, first_row + BAND_ROWS);
    const size_t offset = size_t(first_row) * size_t(format_.width);
    const nr::pixel_yc* summed[nr::MAX_SUMMED_FRAMES - 1];
    for (int i = 0; i < count; ++i) {
        if (!s_.motion) {
            summed[i] = held_picture(chosen.frames[i]) + offset;
            continue;
        }
        // The band of the neighbour as it lies over this frame.
        nr::pixel_yc* moved =
            m_.band_compensated[size_t(worker) * (nr::MAX_SUMMED_FRAMES - 1) + size_t(i)];
        compensate_rows(held_picture(chosen.frames[i]), format_.width, format_.height,
                        format_.width, cells_[size_t(k) * (nr::MAX_SUMMED_FRAMES - 1) + size_t(i)],
                        first_row, end_row, moved, format_.width, active_motion_kernels().blend);
        summed[i] = moved;
    }

    const int rows = end_row - first_row;
    const nr::geometry g{format_.width, rows, format_.width, rows};
    nr::pixel_yc* result = m_.band_result[size_t(worker)];
    nr::temporal_average(held_picture(frame) + offset, summed, count, format_.width, result, g, s);
    picture_rows_to_samples(result, first_row, end_row, format_, conversion_, samples);
}

}  // namespace

pipeline_result run_pipeline(frame_input& reader, const pipeline_settings& settings,
                             frame_sink& sink, progress_meter& progress, pipeline_memory* memory) {
    filter_pipeline pipeline(reader, settings, sink, progress, memory);
    return pipeline.run();
}

}  // namespace cli
