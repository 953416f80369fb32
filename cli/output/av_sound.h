// Sound a container cannot hold as it is, encoded into the codec the
// container is made for (as ffmpeg's defaults do: AAC into .webm becomes
// Opus, into .ogv Vorbis, FLAC into .mp4 AAC): decoded, resampled and
// rematrixed by libswresample where the encoder asks, and encoded whole,
// every sample, timed from the first decoded sample. (With the muxer, on
// its thread.)
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libswresample/swresample.h>
}

namespace cli {

class sound_converter {
public:
    // The converter of `in`'s sound into `container`'s own sound codec, or
    // nullptr when there is none, libavcodec cannot decode `in` or encode
    // it, or the muxer refuses what it makes.
    static std::unique_ptr<sound_converter> for_container(const AVStream* in,
                                                          const AVOutputFormat* container);
    ~sound_converter();
    sound_converter(const sound_converter&) = delete;
    sound_converter& operator=(const sound_converter&) = delete;

    // The output stream's parameters and time base (1 / its sample rate).
    void describe(AVStream* out) const;
    AVRational time_base() const { return encoder_->time_base; }
    // What it becomes, for the line that says so: "opus (libopus, 128 kb/s, 48000 Hz)".
    std::string description() const;

    // Decodes `packet` (in the input stream's time base; nullptr: the end,
    // which drains the decoder, the resampler and the encoder) and hands
    // each packet made to `out`, in the encoder's time base (1 / rate).
    // Throws cli_error when a codec fails outright; a packet that does not
    // decode is skipped, as a damaged video packet is.
    void convert(const AVPacket* packet, const std::function<void(AVPacket*)>& out);

private:
    sound_converter() = default;
    bool open(const AVStream* in, const AVOutputFormat* container);
    void resample(const AVFrame* frame);
    void encode_queued(bool last, const std::function<void(AVPacket*)>& out);
    void send(AVFrame* frame, const std::function<void(AVPacket*)>& out);

    AVCodecContext* decoder_ = nullptr;
    AVCodecContext* encoder_ = nullptr;
    SwrContext* resampler_ = nullptr;
    AVAudioFifo* queue_ = nullptr;  // resampled samples waiting for a whole encoder frame
    AVFrame* decoded_ = nullptr;
    AVFrame* resampled_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVRational in_time_base_{1, 1};
    int64_t next_pts_ = AV_NOPTS_VALUE;  // of the next sample queued, in 1 / rate
    bool drained_ = false;
};

}  // namespace cli
