// The encoder of a video file output: the filtered frames, as the tool
// stores them, into packets of the codec chosen for the container, through
// libswscale first when the encoder takes another pixel format.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include "cli/frame/frame_format.h"
#include "cli/output/encoder_settings.h"

namespace cli {

// Whether `container`'s muxer takes a stream of `parameters` (with that time
// base, disposition and metadata): asked by writing a header for it alone,
// into nothing, as a muxer says what it refuses only there. (With the muxer.)
bool muxer_takes(const AVOutputFormat* container, const AVCodecParameters* parameters,
                 AVRational time_base, int disposition, const AVDictionary* metadata);

// What the encoder is told of a video file the frames come from.
struct encoder_source {
    AVRational time_base{0, 1};  // of the frames' timestamps
    bool alpha = false;          // the frames come with their alpha planes
    // Called, once the encoder is open, when it takes no pixel format with
    // alpha: the source keeps no more planes, and says why they are dropped.
    std::function<void(const std::string& why)> alpha_dropped;
};

class av_encoder {
public:
    // Chooses and opens the encoder of frames of `format` for `container`
    // (`path` names it, `name` in messages); `source` is nullptr for a
    // stream, whose frames are timed by their rate (25 a second when it
    // names none). The encoder is given the frames in the nearest pixel
    // format it takes (said in one line when that is not theirs), with the
    // alpha planes where that format holds them. Throws cli_error, in one
    // line, for an encoder option or value it refuses, or frames it cannot take.
    av_encoder(const AVOutputFormat* container, const std::string& path, const std::string& name,
               const encoder_settings& settings, const frame_format& format,
               const encoder_source* source);
    ~av_encoder();
    av_encoder(const av_encoder&) = delete;
    av_encoder& operator=(const av_encoder&) = delete;

    const AVCodecContext* context() const { return encoder_; }
    // The time base of the timestamps frame() is given.
    AVRational frames_time_base() const { return frames_time_base_; }
    // A frame's nominal duration, in the encoder's time base.
    int64_t frame_step() const { return frame_step_; }

    // A frame of the samples (as the tool stores them), its alpha plane (as
    // the source keeps it; nullptr: opaque where the output holds alpha) and
    // its timestamp (in the source's time base), ready for encode(). Made on
    // the calling thread.
    AVFrame* frame(const uint8_t* samples, const uint8_t* alpha, int64_t timestamp);
    // Encodes `frame` (taken; nullptr drains the encoder) and hands each
    // packet to `out`, in the encoder's time base. Throws cli_error when the
    // encoder fails.
    void encode(AVFrame* frame, const std::function<void(AVPacket*)>& out);
    // The quantizer of the last packet made, as ffmpeg's progress report
    // gives it (stream_0_0_q); -1 while none is known (the encoder says
    // none, or has made no packet yet). Read from any thread.
    double quality() const;

private:
    void open(const AVOutputFormat* container, const std::string& path,
              const encoder_settings& settings, const encoder_source* source);
    void describe(const encoder_source* source);
    void counts_frames(const AVCodec* codec);
    bool interlaced() const {
        return encoder_->field_order != AV_FIELD_UNKNOWN &&
               encoder_->field_order != AV_FIELD_PROGRESSIVE;
    }
    bool whole_chroma_samples() const;
    std::string refusal(int error) const;
    void choose_pixel_format(const AVCodec* codec, const encoder_source* source);
    void copy_samples(AVFrame* frame, const uint8_t* samples, const uint8_t* alpha) const;
    AVFrame* converted(AVFrame* frame);

    std::string name_;
    frame_format format_;
    AVCodecContext* encoder_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVPixelFormat frames_format_ = AV_PIX_FMT_NONE;  // of the frames given, alpha and all
    bool alpha_kept_ = false;
    bool alpha_dropped_ = false;
    SwsContext* scaler_ = nullptr;  // frames_format_ to the encoder's, when they differ
    int64_t frame_step_ = 1;
    AVRational frames_time_base_{1, 1};  // of the timestamps frame() is given
    std::optional<int64_t> last_pts_;    // the last frame's, in the encoder's time base
    std::atomic<int> quality_{-1};       // the last packet's, in lambda units; -1: not known
};

}  // namespace cli
