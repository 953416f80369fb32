// Reading a video file through FFmpeg's libraries: libavformat finds the
// streams, libavcodec decodes the video stream (on frame threads), and
// libswscale converts a picture the filter does not take natively. The
// libraries' types are only named here, so that the run that holds a reader
// does not see their headers.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cli/input/frame_input.h"

struct AVCodecContext;
struct AVRational;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

namespace cli {

// The libraries' own messages (a demuxer's warnings, an encoder's report of
// its settings) would be many lines where the tool says one: they are kept
// to the fatal ones, once, for the whole run, whatever it reads and writes.
void quiet_libraries();

// What one library context (an encoder being opened) logs at warning level
// or worse while this watch lives, kept for the tool to judge (the log is
// otherwise not shown). One watch at a time; other contexts are not kept.
class library_log_watch {
public:
    explicit library_log_watch(const void* context);
    ~library_log_watch();
    library_log_watch(const library_log_watch&) = delete;
    library_log_watch& operator=(const library_log_watch&) = delete;
    // Each message, as the library wrote it, without its line end.
    std::vector<std::string> lines() const;
};

class av_input final : public frame_input {
public:
    // Opens `path` and its video stream: the best one, or stream number
    // `video_stream`. Throws cli_error, in one line, when the file cannot be
    // read, holds no video stream or its video cannot be decoded. The
    // decoder runs on `threads` threads (0: libavcodec's choice, every core).
    av_input(const std::string& path, std::optional<int> video_stream, int threads = 0);
    ~av_input();

    const frame_format& format() const override { return format_; }
    status read_next(uint8_t* samples) override;
    const std::string& problem() const override { return problem_; }
    // From the container's frame count, or its duration and frame rate.
    int64_t total_frames() const override { return total_frames_; }

    // The demuxer, whose other streams, chapters and metadata an output
    // copies, and the number of the video stream filtered.
    const AVFormatContext* container() const { return container_; }
    int video_index() const { return video_index_; }

    // Whether the frames come with the input's alpha plane, unfiltered, at
    // their depth (FFmpeg has a format that holds it beside their layout).
    // Not when the input has none.
    bool has_alpha() const { return has_alpha_; }
    // Says, in one line on standard error, that the alpha plane is dropped, and why.
    void report_alpha_dropped(const std::string& why) const;

    // Every packet of the other streams, as it is read (the handler takes
    // its own reference if it keeps it), its timestamps shifted as the
    // frames' are. Those read before the handler is set, while extras are
    // kept (frames read ahead), are held and handed to it first.
    void on_other_packet(std::function<void(const AVPacket*)> handler);
    // Where the file starts, in microseconds: every timestamp handed on has
    // it taken off, so that the output starts at 0 with the streams' timing
    // to each other kept (a camcorder's .ts starts hours in).
    int64_t start_us() const { return start_us_; }

    // What a frame brings besides the samples filtered.
    struct frame_extras {
        int64_t timestamp = 0;       // in the video stream's time base
        std::vector<uint8_t> alpha;  // samples as the tool stores them; empty when not kept
    };
    // Keeps each frame's extras from the next frame read on, its alpha plane
    // too when `alpha` (and the input has one), for take_extras(), which
    // hands them on in the order the frames were read. Called before the
    // first frame is read (by read_ahead too), so that every frame has them.
    void keep_extras(bool alpha);
    // The extras of the next frame (`into`'s old alpha buffer is reused).
    void take_extras(frame_extras& into);

private:
    void open_decoder(int threads);
    void describe_format();
    void count_frames(AVRational rate);
    void store(const AVFrame* frame, uint8_t* samples);
    void store_alpha(const AVFrame* frame, std::vector<uint8_t>& plane);
    status finish();
    bool index_passes_end() const;

    std::string name_;
    AVFormatContext* container_ = nullptr;
    AVCodecContext* decoder_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* frame_ = nullptr;
    SwsContext* scaler_ = nullptr;
    // What scaler_ is set up for (source width, height, format, full range):
    // it is looked up and its colour details set only when that changes,
    // not once a frame.
    std::array<int, 4> scaler_for_{};
    SwsContext* alpha_scaler_ = nullptr;  // for a frame whose size changed mid-stream
    int video_index_ = -1;
    int pixel_format_ = -1;  // the AVPixelFormat of the frames handed on
    bool has_alpha_ = false;
    frame_format format_;
    int64_t total_frames_ = 0;
    bool counted_frames_ = false;  // total_frames_ is the container's count
    std::function<void(const AVPacket*)> other_packets_;
    std::deque<AVPacket*> early_packets_;  // read before other_packets_ was set
    int64_t start_us_ = 0;
    std::vector<int64_t> shift_;  // start_us_ in each stream's time base

    bool keep_extras_ = false;
    bool keep_alpha_ = false;
    std::deque<frame_extras> extras_;
    std::vector<std::vector<uint8_t>> spare_planes_;  // alpha buffers handed back
    std::vector<uint16_t> alpha_row_;
    std::vector<uint8_t> resized_alpha_;
    int64_t next_timestamp_ = 0;  // for a frame that comes without one
    int64_t frame_step_ = 1;      // one frame's duration in the time base
    int frames_read_ = 0;
    bool draining_ = false;
    bool finished_ = false;
    std::string read_error_;
    int damaged_packets_ = 0;
    std::string first_damage_;
    bool corrupt_packet_ = false;  // the demuxer flagged a packet cut short
    // Damage the decoder hid: frames it marked as concealed, the frames its
    // error resilience reported concealing, and the errors it logged
    // (counted from when the input was opened).
    int concealed_frames_ = 0;
    int first_concealed_ = -1;
    long long decoder_errors_at_open_ = 0;
    long long concealed_at_open_ = 0;  // the decoders' concealment reports, likewise
    std::string problem_;
};

}  // namespace cli
