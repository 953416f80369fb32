#include "cli/output/av_sound.h"

#include <algorithm>
#include <new>

extern "C" {
#include <libavutil/channel_layout.h>
}

#include "cli/common/cli_error.h"
#include "cli/frame/av_formats.h"
#include "cli/output/av_encoder.h"

namespace cli {

namespace {

// The rate a user would pick: 128 kb/s for stereo (Opus, Vorbis and AAC
// are all transparent or near it there for most listeners).
constexpr int64_t BIT_RATE_PER_CHANNEL = 64000;
// Samples a frame for an encoder that takes frames of any size.
constexpr int ANY_FRAME_SIZE = 1024;

// The rate the encoder takes nearest above the source's (libopus takes
// 48 kHz, not 44.1), else its highest.
int choose_sample_rate(const AVCodec* codec, int rate) {
    if (codec->supported_samplerates == nullptr) return rate;
    int above = 0;
    int highest = 0;
    for (const int* r = codec->supported_samplerates; *r != 0; ++r) {
        if (*r == rate) return rate;
        if (*r > rate && (above == 0 || *r < above)) above = *r;
        highest = std::max(highest, *r);
    }
    return above != 0 ? above : highest;
}

AVSampleFormat choose_sample_format(const AVCodec* codec, AVSampleFormat format) {
    if (codec->sample_fmts == nullptr) return format;
    for (const AVSampleFormat* f = codec->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f)
        if (*f == format) return format;
    return codec->sample_fmts[0];
}

// The source's layout (its channels in the usual order when it names
// none) if the encoder takes it, else one of as many channels it takes,
// else stereo.
void choose_layout(const AVCodec* codec, const AVChannelLayout& source, AVChannelLayout& chosen) {
    AVChannelLayout wanted{};
    if (source.order == AV_CHANNEL_ORDER_UNSPEC || source.order == AV_CHANNEL_ORDER_CUSTOM)
        av_channel_layout_default(&wanted, source.nb_channels);
    else
        av_channel_layout_copy(&wanted, &source);
    if (codec->ch_layouts == nullptr) {
        av_channel_layout_copy(&chosen, &wanted);
        av_channel_layout_uninit(&wanted);
        return;
    }
    const AVChannelLayout* same_count = nullptr;
    for (const AVChannelLayout* l = codec->ch_layouts; l->nb_channels != 0; ++l) {
        if (av_channel_layout_compare(l, &wanted) == 0) {
            av_channel_layout_copy(&chosen, l);
            av_channel_layout_uninit(&wanted);
            return;
        }
        if (same_count == nullptr && l->nb_channels == wanted.nb_channels) same_count = l;
    }
    av_channel_layout_uninit(&wanted);
    if (same_count != nullptr)
        av_channel_layout_copy(&chosen, same_count);
    else
        av_channel_layout_from_mask(&chosen, AV_CH_LAYOUT_STEREO);
}

}  // namespace

std::unique_ptr<sound_converter> sound_converter::for_container(const AVStream* in,
                                                                const AVOutputFormat* container) {
    if (container->audio_codec == AV_CODEC_ID_NONE ||
        in->codecpar->codec_type != AVMEDIA_TYPE_AUDIO)
        return nullptr;
    std::unique_ptr<sound_converter> converter(new sound_converter);
    if (!converter->open(in, container)) return nullptr;
    return converter;
}

sound_converter::~sound_converter() {
    av_packet_free(&packet_);
    av_frame_free(&resampled_);
    av_frame_free(&decoded_);
    if (queue_ != nullptr) av_audio_fifo_free(queue_);
    swr_free(&resampler_);
    avcodec_free_context(&encoder_);
    avcodec_free_context(&decoder_);
}

bool sound_converter::open(const AVStream* in, const AVOutputFormat* container) {
    const AVCodecParameters* par = in->codecpar;
    const AVCodec* decoder = avcodec_find_decoder(par->codec_id);
    const AVCodec* encoder = avcodec_find_encoder(container->audio_codec);
    if (decoder == nullptr || encoder == nullptr) return false;
    decoder_ = avcodec_alloc_context3(decoder);
    if (decoder_ == nullptr) throw std::bad_alloc();
    if (avcodec_parameters_to_context(decoder_, par) < 0) return false;
    decoder_->pkt_timebase = in->time_base;
    in_time_base_ = in->time_base;
    if (avcodec_open2(decoder_, decoder, nullptr) < 0 || decoder_->sample_rate <= 0 ||
        decoder_->ch_layout.nb_channels <= 0)
        return false;

    encoder_ = avcodec_alloc_context3(encoder);
    if (encoder_ == nullptr) throw std::bad_alloc();
    encoder_->sample_rate = choose_sample_rate(encoder, decoder_->sample_rate);
    encoder_->sample_fmt = choose_sample_format(encoder, decoder_->sample_fmt);
    choose_layout(encoder, decoder_->ch_layout, encoder_->ch_layout);
    encoder_->bit_rate = BIT_RATE_PER_CHANNEL * encoder_->ch_layout.nb_channels;
    encoder_->time_base = AVRational{1, encoder_->sample_rate};
    if (container->flags & AVFMT_GLOBALHEADER) encoder_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(encoder_, encoder, nullptr) < 0) return false;

    // The decoder's layout as it says it (a file may name none).
    AVChannelLayout from{};
    if (decoder_->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_default(&from, decoder_->ch_layout.nb_channels);
    else
        av_channel_layout_copy(&from, &decoder_->ch_layout);
    const int got = swr_alloc_set_opts2(&resampler_, &encoder_->ch_layout, encoder_->sample_fmt,
                                        encoder_->sample_rate, &from, decoder_->sample_fmt,
                                        decoder_->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&from);
    if (got < 0 || swr_init(resampler_) < 0) return false;
    queue_ =
        av_audio_fifo_alloc(encoder_->sample_fmt, encoder_->ch_layout.nb_channels, ANY_FRAME_SIZE);
    decoded_ = av_frame_alloc();
    resampled_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    if (queue_ == nullptr || decoded_ == nullptr || resampled_ == nullptr || packet_ == nullptr)
        throw std::bad_alloc();

    // What the encoder makes must be what the muxer takes, asked as for a copy.
    AVCodecParameters* made = avcodec_parameters_alloc();
    if (made == nullptr) throw std::bad_alloc();
    bool taken = false;
    try {
        taken = avcodec_parameters_from_context(made, encoder_) >= 0 &&
                muxer_takes(container, made, encoder_->time_base, in->disposition, in->metadata);
    } catch (...) {
        avcodec_parameters_free(&made);
        throw;
    }
    avcodec_parameters_free(&made);
    return taken;
}

void sound_converter::describe(AVStream* out) const {
    if (avcodec_parameters_from_context(out->codecpar, encoder_) < 0) throw std::bad_alloc();
    out->time_base = encoder_->time_base;
}

std::string sound_converter::description() const {
    return std::string(avcodec_get_name(encoder_->codec_id)) + " (" + encoder_->codec->name + ", " +
           std::to_string(encoder_->bit_rate / 1000) + " kb/s, " +
           std::to_string(encoder_->sample_rate) + " Hz)";
}

void sound_converter::convert(const AVPacket* packet, const std::function<void(AVPacket*)>& out) {
    if (drained_) return;
    // A packet that does not decode leaves a gap the next one's timestamp
    // does not close: the sound is counted on from the samples decoded.
    avcodec_send_packet(decoder_, packet);
    int got = 0;
    while ((got = avcodec_receive_frame(decoder_, decoded_)) == 0) {
        // Timed once, from the first sample decoded; from there on by the
        // count of samples, so that every sample is kept and none repeated
        // (a packet with no timestamp, as an Ogg file's last may be, too).
        if (next_pts_ == AV_NOPTS_VALUE) {
            const int64_t t = decoded_->best_effort_timestamp != AV_NOPTS_VALUE
                                  ? decoded_->best_effort_timestamp
                                  : 0;
            next_pts_ = av_rescale_q(t, in_time_base_, encoder_->time_base);
        }
        resample(decoded_);
        av_frame_unref(decoded_);
        encode_queued(false, out);
    }
    if (packet != nullptr) return;
    // The end: what the resampler holds, the last short frame, the encoder's delay.
    resample(nullptr);
    encode_queued(true, out);
    send(nullptr, out);
    drained_ = true;
}

// Into the queue, in the encoder's format; nullptr drains the resampler.
void sound_converter::resample(const AVFrame* frame) {
    const int in_samples = frame != nullptr ? frame->nb_samples : 0;
    const int room = swr_get_out_samples(resampler_, in_samples);
    if (room <= 0) return;
    av_frame_unref(resampled_);
    resampled_->format = encoder_->sample_fmt;
    resampled_->sample_rate = encoder_->sample_rate;
    resampled_->nb_samples = room;
    if (av_channel_layout_copy(&resampled_->ch_layout, &encoder_->ch_layout) < 0 ||
        av_frame_get_buffer(resampled_, 0) < 0)
        throw std::bad_alloc();
    const int made = swr_convert(
        resampler_, resampled_->extended_data, room,
        frame != nullptr ? const_cast<const uint8_t**>(frame->extended_data) : nullptr, in_samples);
    if (made < 0)
        throw cli_error("cannot resample sound for encoder " + std::string(encoder_->codec->name) +
                        ": " + av_error_text(made));
    if (made > 0 && av_audio_fifo_write(queue_, reinterpret_cast<void**>(resampled_->extended_data),
                                        made) < made)
        throw std::bad_alloc();
}

// Whole encoder frames from the queue; with `last`, the rest too, as one
// short frame (the encoders the containers are made for take one; one
// that does not gets it padded with silence).
void sound_converter::encode_queued(bool last, const std::function<void(AVPacket*)>& out) {
    const bool any_size = encoder_->frame_size == 0 ||
                          (encoder_->codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) != 0;
    const int size = any_size ? ANY_FRAME_SIZE : encoder_->frame_size;
    const bool short_last =
        any_size || (encoder_->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME) != 0;
    for (;;) {
        const int queued = av_audio_fifo_size(queue_);
        if (queued == 0 || (queued < size && !last)) return;
        const int samples = std::min(queued, size);
        AVFrame* frame = av_frame_alloc();
        if (frame == nullptr) throw std::bad_alloc();
        frame->format = encoder_->sample_fmt;
        frame->sample_rate = encoder_->sample_rate;
        frame->nb_samples = samples < size && !short_last ? size : samples;
        if (av_channel_layout_copy(&frame->ch_layout, &encoder_->ch_layout) < 0 ||
            av_frame_get_buffer(frame, 0) < 0) {
            av_frame_free(&frame);
            throw std::bad_alloc();
        }
        if (frame->nb_samples > samples)
            av_samples_set_silence(frame->extended_data, samples, frame->nb_samples - samples,
                                   encoder_->ch_layout.nb_channels, encoder_->sample_fmt);
        av_audio_fifo_read(queue_, reinterpret_cast<void**>(frame->extended_data), samples);
        frame->pts = next_pts_;
        next_pts_ += samples;
        send(frame, out);
    }
}

// Encodes `frame` (taken; nullptr drains) and hands on the packets.
void sound_converter::send(AVFrame* frame, const std::function<void(AVPacket*)>& out) {
    int got = avcodec_send_frame(encoder_, frame);
    av_frame_free(&frame);
    if (got < 0)
        throw cli_error("encoder " + std::string(encoder_->codec->name) +
                        " failed: " + av_error_text(got));
    while ((got = avcodec_receive_packet(encoder_, packet_)) == 0) {
        out(packet_);
        av_packet_unref(packet_);
    }
    if (got != AVERROR(EAGAIN) && got != AVERROR_EOF)
        throw cli_error("encoder " + std::string(encoder_->codec->name) +
                        " failed: " + av_error_text(got));
}

}  // namespace cli
