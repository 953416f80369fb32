// Writing a video file through FFmpeg's libraries: the filtered frames are
// encoded (on a thread of their own, so that decoding and filtering go on
// meanwhile), converted by libswscale first when the encoder takes another
// pixel format, and muxed with the input's other streams, copied untouched.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include "cli/frame/y4m_format.h"

namespace cli {

class av_input;
class output_file;

// Whether `path` is written as a YUV4MPEG2 stream: "-", names ending .y4m,
// pipes and devices.
bool is_y4m_output(const std::string& path);
// Throws cli_error, naming the extension, when no container is written to
// files named like `path`.
void check_output_container(const std::string& path);

struct encoder_settings {
    std::optional<std::string> encoder;  // none: chosen by the container
    std::string options;                 // "key=value:key=value"
    bool audio = true;
    bool subtitles = true;
};

// Throws cli_error when libavcodec has no encoder `name`.
void check_encoder_exists(const std::string& name);

class av_output {
public:
    // Sets up the container `path` names (written to `file`), its encoder for
    // frames of `format`, and the streams copied from `source` (none for a
    // YUV4MPEG2 input), and writes the header. The encoder is given the
    // frames in the nearest pixel format it takes (said in one line when that
    // is not theirs), with the source's alpha plane where that format holds
    // one (else the source says it is dropped, and keeps no more of it).
    // Throws cli_error, in one line, for an unknown container, encoder
    // option or value, or an encoder that cannot take the frames.
    av_output(output_file& file, const std::string& path, const encoder_settings& settings,
              const y4m_format& format, av_input* source);
    ~av_output();
    av_output(const av_output&) = delete;
    av_output& operator=(const av_output&) = delete;

    // Queues one filtered frame (samples as the tool stores them) with its
    // alpha plane (as the source keeps it; nullptr: none, the frame is
    // opaque where the output holds alpha) and its timestamp in the video
    // stream's time base. Throws cli_error when writing has failed.
    void write_frame(const uint8_t* samples, const uint8_t* alpha, int64_t timestamp);
    // A packet of the input's other streams, as the demuxer gave it: kept
    // (a reference of its own) when its stream is written.
    void hold_packet_from_input(AVPacket* packet);
    // The time of the frame with `timestamp`, in microseconds from the start.
    int64_t microseconds(int64_t timestamp) const;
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
    void open_encoder(const encoder_settings& settings, const y4m_format& format, av_input* source);
    void counts_frames(const AVCodec* codec);
    void say_rotation_dropped(const AVStream* in) const;
    void choose_pixel_format(const AVCodec* codec, av_input* source);
    void copy_samples(AVFrame* frame, const uint8_t* samples, const uint8_t* alpha) const;
    AVFrame* converted(AVFrame* frame);
    void copy_streams(const encoder_settings& settings, const av_input& source);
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
    AVCodecContext* encoder_ = nullptr;
    AVStream* video_ = nullptr;
    AVPacket* encoded_ = nullptr;
    const AVFormatContext* input_ = nullptr;
    std::vector<int> stream_map_;  // input stream -> output stream, -1: not written
    AVPixelFormat frames_format_ = AV_PIX_FMT_NONE;  // of the frames queued, alpha and all
    bool alpha_kept_ = false;
    bool alpha_dropped_ = false;
    SwsContext* scaler_ = nullptr;  // frames_format_ to the encoder's, when they differ
    y4m_format format_;
    int64_t frame_step_ = 1;  // a frame's nominal duration, in the encoder's time base
    AVRational frames_time_base_{1, 1};  // of the timestamps write_frame is given
    std::optional<int64_t> last_pts_;     // the last frame's, in the encoder's time base
    bool header_written_ = false;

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
