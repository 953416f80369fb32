// Reading a video file through FFmpeg's libraries: libavformat finds the
// streams, libavcodec decodes the video stream (on frame threads), and
// libswscale converts a picture the filter does not take natively.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include "cli/frame_input.h"

namespace cli {

// Whether the input is read as a YUV4MPEG2 stream: standard input, pipes
// and devices always are, a regular file when it begins with the signature.
bool is_y4m_input(const std::string& path);

class av_input final : public frame_input {
public:
    // Opens `path` and its video stream: the best one, or stream number
    // `video_stream`. Throws cli_error, in one line, when the file cannot be
    // read, holds no video stream or its video cannot be decoded.
    av_input(const std::string& path, std::optional<int> video_stream);
    ~av_input();

    const y4m_format& format() const override { return format_; }
    status read_next(uint8_t* samples) override;
    const std::string& problem() const override { return problem_; }
    // From the container's frame count, or its duration and frame rate.
    int64_t total_frames() const override { return total_frames_; }

    AVFormatContext* container() const { return container_; }
    AVStream* video_stream() const { return container_->streams[video_index_]; }
    const AVCodecContext* decoder() const { return decoder_; }
    // The pixel format of the frames handed on (the tool's layout), and the
    // colour range they are in.
    AVPixelFormat pixel_format() const { return pixel_format_; }
    AVColorRange colour_range() const { return range_; }

    // Every packet of the other streams, as it is read (the handler takes
    // its own reference if it keeps it).
    void on_other_packet(std::function<void(AVPacket*)> handler) { other_packets_ = handler; }
    // Keeps each frame's timestamp (in the video stream's time base) for
    // take_timestamp(), which takes them in the order the frames were read.
    void keep_timestamps() { keep_timestamps_ = true; }
    int64_t take_timestamp();

private:
    void open_decoder();
    void describe_format();
    void store(const AVFrame* frame, uint8_t* samples);
    status finish();

    std::string name_;
    AVFormatContext* container_ = nullptr;
    AVCodecContext* decoder_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* frame_ = nullptr;
    SwsContext* scaler_ = nullptr;
    int video_index_ = -1;
    AVPixelFormat pixel_format_ = AV_PIX_FMT_NONE;
    AVColorRange range_ = AVCOL_RANGE_UNSPECIFIED;
    y4m_format format_;
    int64_t total_frames_ = 0;
    bool counted_frames_ = false;  // total_frames_ is the container's count
    std::function<void(AVPacket*)> other_packets_;

    bool keep_timestamps_ = false;
    std::deque<int64_t> timestamps_;
    int64_t next_timestamp_ = 0;  // for a frame that comes without one
    int64_t frame_step_ = 1;      // one frame's duration in the time base
    int frames_read_ = 0;
    bool draining_ = false;
    bool finished_ = false;
    std::string read_error_;
    int damaged_packets_ = 0;
    std::string first_damage_;
    std::string problem_;
};

// FFmpeg's message for an error code.
std::string av_error_text(int error);

}  // namespace cli
