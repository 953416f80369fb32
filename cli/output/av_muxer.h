// Writing a video file through FFmpeg's libraries: the encoder's packets and
// the input's other streams, copied untouched, muxed into the container the
// path names, on a thread of its own, so that decoding and filtering go on
// meanwhile. The libraries' types are only named here, so that the run does
// not see their headers.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cli/frame/frame_format.h"
#include "cli/output/encoder_settings.h"

struct AVFormatContext;
struct AVFrame;
struct AVIOContext;
struct AVPacket;
struct AVStream;

namespace cli {

class av_encoder;
class output_file;
class sound_converter;

// Whether FFmpeg's libraries know a container by the extension of `path`.
bool names_container(const std::string& path);

// A video file the frames come from: what the output copies of it.
struct source_file {
    const AVFormatContext* container = nullptr;  // its streams, chapters and metadata
    int video_stream = -1;                       // the stream filtered, in whose time base
                                                 // the frames' timestamps are
    bool alpha = false;                          // the frames come with their alpha planes
    // Called when the encoder takes no pixel format with alpha.
    std::function<void(const std::string& why)> alpha_dropped;
    // The file's start, in microseconds, taken off every timestamp the
    // source hands on: the chapters are shifted with them.
    int64_t start_us = 0;
};

class av_muxer {
public:
    // Sets up the container `path` names (written to `file`), its encoder for
    // frames of `format`, and the streams copied from `source` (nullptr for a
    // YUV4MPEG2 input), and writes the header. Throws cli_error, in one line,
    // for a container that cannot be one file, or what the encoder refuses.
    av_muxer(output_file& file, const std::string& path, const encoder_settings& settings,
             const frame_format& format, const source_file* source);
    ~av_muxer();
    av_muxer(const av_muxer&) = delete;
    av_muxer& operator=(const av_muxer&) = delete;

    // Queues one filtered frame (samples as the tool stores them) with its
    // alpha plane (as the source keeps it; nullptr: none, the frame is
    // opaque where the output holds alpha) and its timestamp in the video
    // stream's time base. Throws cli_error when writing has failed.
    void write_frame(const uint8_t* samples, const uint8_t* alpha, int64_t timestamp);
    // A packet of the input's other streams, as the demuxer gave it: kept
    // (a reference of its own) when its stream is written.
    void hold_packet_from_input(const AVPacket* packet);
    // The time of the frame with `timestamp`, in microseconds from the start.
    int64_t microseconds(int64_t timestamp) const;
    // And the time its frame ends (a frame's nominal duration later).
    int64_t end_microseconds(int64_t timestamp) const;
    // The encoder's quantizer of the last packet (-1: not known), for the
    // progress report.
    double quality() const;
    // Encodes what is queued, writes the other streams' packets: all of them,
    // or after a stop only those up to the last frame's end, and the
    // trailer, which makes the file playable.
    void finish(bool stopped);

private:
    struct item {
        AVFrame* frame = nullptr;
        AVPacket* packet = nullptr;
    };
    void release();
    void open_container(output_file& file, const std::string& path);
    void add_video_stream(const source_file* source);
    void copy_streams(const encoder_settings& settings, const source_file& source);
    void copy_chapters(const AVFormatContext* in, int64_t start_us);
    frame_format upright_format(const frame_format& format, const source_file* source);
    void copy_stream(unsigned index, const AVStream* st);
    bool convert_sound(unsigned index, const AVStream* st);
    bool cover_as_attachment(unsigned index, const AVStream* st);
    void write_held(AVPacket* packet, int out);
    void drain_converters();
    void queue(item it);
    void write_items();
    void encode(AVFrame* frame);
    void hold(AVPacket* packet);
    void release_held(bool all, int64_t until);
    void write_packet(AVPacket* packet, int stream);
    void fail(const std::string& problem);
    void check_failure();

    std::string name_;
    AVFormatContext* container_ = nullptr;
    AVIOContext* io_ = nullptr;
    std::unique_ptr<av_encoder> encoder_;
    AVStream* video_ = nullptr;
    const AVFormatContext* input_ = nullptr;
    std::vector<int> stream_map_;  // input stream -> output stream, -1: not written
    // Input stream -> its sound's converter, where the container cannot hold
    // it as it is (nullptr: copied).
    std::vector<std::unique_ptr<sound_converter>> converters_;

    // Where the container cannot hold the input's rotation, the frames are
    // turned upright before they are encoded, as a player would show them:
    // their axes swapped first, then mirrored. Their format as filtered,
    // and buffers for them turned (the calling thread's).
    struct turn {
        bool swap = false;
        bool mirror_x = false;
        bool mirror_y = false;
    };
    std::optional<turn> turn_;
    frame_format filtered_;
    std::vector<uint8_t> turned_;
    std::vector<uint8_t> turned_alpha_;

    // The calling thread's: the first frame's timestamp, in the video time
    // base (the clock the progress report counts from).
    std::optional<int64_t> start_;

    // Shared with the writing thread.
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<item> queue_;
    int queued_frames_ = 0;
    bool closing_ = false;
    std::string failure_;
    std::thread writer_;

    // The writing thread's own.
    std::deque<AVPacket*> held_;      // copied packets waiting for the video to reach them
    int64_t video_time_ = INT64_MIN;  // the last frame encoded, in AV_TIME_BASE
    int64_t video_end_ = INT64_MIN;   // and its end
};

}  // namespace cli
