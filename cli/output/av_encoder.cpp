#include "cli/output/av_encoder.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

extern "C" {
#include <libavutil/intreadwrite.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include "cli/common/cli_error.h"
#include "cli/frame/av_formats.h"
#include "cli/input/av_input.h"

namespace cli {

namespace {

// The defaults that keep the picture: x264 at CRF 16, preset medium; VP9
// in constant quality for .webm; FFV1 (lossless) where neither fits. VP9
// at libvpx's "good" deadline with cpu-used 4, rows and tile columns (as
// many as the width allows) on threads: libavcodec's cpu-used 1 runs near
// a tenth of x264's speed at 1080p, for 0.4 dB of PSNR (docs/tool.md).
struct default_encoder {
    const char* name;
    const char* options;
};
constexpr default_encoder X264 = {"libx264", "crf=16:preset=medium"};
constexpr default_encoder VP9 = {"libvpx-vp9",
                                 "crf=20:b=0:row-mt=1:tile-columns=6:deadline=good:cpu-used=4"};
constexpr default_encoder FFV1 = {"ffv1", "level=3"};

bool takes_pixel_format(const AVCodec* codec, AVPixelFormat format) {
    if (codec->pix_fmts == nullptr) return true;
    for (const AVPixelFormat* f = codec->pix_fmts; *f != AV_PIX_FMT_NONE; ++f)
        if (*f == format) return true;
    return false;
}

// Containers that hold H.264 though libavformat's query cannot say so:
// a camcorder's MPEG-TS (.ts, .m2ts, .mts) is H.264 far more often than
// MPEG-2 today.
constexpr const char* HOLD_H264_UNASKED[] = {"mpegts"};

bool container_takes(const AVOutputFormat* container, AVCodecID codec) {
    const int answer = avformat_query_codec(container, codec, FF_COMPLIANCE_NORMAL);
    if (answer == 1) return true;
    if (answer < 0 && codec == AV_CODEC_ID_H264)
        for (const char* name : HOLD_H264_UNASKED)
            if (std::strcmp(container->name, name) == 0) return true;
    return false;
}

// Whether the muxer writes a header for the encoder's stream: Matroska
// answers "no" to the query for codecs it holds (UtVideo, HuffYUV, PNG).
bool muxer_takes_video(const AVOutputFormat* container, const AVCodec* codec,
                       const frame_format& format) {
    AVCodecParameters* par = avcodec_parameters_alloc();
    if (par == nullptr) throw std::bad_alloc();
    par->codec_type = AVMEDIA_TYPE_VIDEO;
    par->codec_id = codec->id;
    par->width = format.width;
    par->height = format.height;
    par->format = pixel_format_of(format.layout, format.depth);
    bool taken = false;
    try {
        taken = muxer_takes(container, par, AVRational{1, 90000}, 0, nullptr);
    } catch (...) {
        avcodec_parameters_free(&par);
        throw;
    }
    avcodec_parameters_free(&par);
    return taken;
}

// Sets one encoder option, naming it in the one line that refuses it.
void set_encoder_option(AVCodecContext* encoder, const char* key, const char* value) {
    const int got = av_opt_set(encoder, key, value, AV_OPT_SEARCH_CHILDREN);
    const std::string name = encoder->codec->name;
    if (got == AVERROR_OPTION_NOT_FOUND)
        throw cli_error("--encoder-options: encoder " + name + " has no option " + in_quotes(key));
    if (got < 0)
        throw cli_error("--encoder-options: " + in_quotes(std::string(key) + "=" + value) +
                        ": not a value " + name + "'s " + key + " takes (" + av_error_text(got) +
                        ")");
}

struct dictionary {
    AVDictionary* entries = nullptr;
    ~dictionary() { av_dict_free(&entries); }
    bool has(const char* key) const { return av_dict_get(entries, key, nullptr, 0) != nullptr; }
};

// Keys that choose how the rate is controlled: given any, the default's
// constant quality gives way (x264 would otherwise keep its CRF over a QP).
constexpr const char* RATE_KEYS[] = {"crf", "qp", "b", "q", "global_quality"};

// One setting given inside an option that hands its value to the encoder's
// library to parse (x264-params, x265-params, aom-params, ...): libavcodec
// takes any key there, and the library alone knows which it refuses.
struct library_setting {
    std::string option, key, value;
};

// The settings the user gave inside such options: those of dictionary type,
// split as libavcodec splits them (a quoted value keeps its ':').
void add_library_settings(AVCodecContext* encoder, const char* option, const char* value,
                          std::vector<library_setting>& settings) {
    const AVOption* o = av_opt_find(encoder, option, nullptr, 0, AV_OPT_SEARCH_CHILDREN);
    if (o == nullptr || o->type != AV_OPT_TYPE_DICT) return;
    dictionary given;
    if (av_dict_parse_string(&given.entries, value, "=", ":", 0) < 0) return;
    const AVDictionaryEntry* e = nullptr;
    while ((e = av_dict_get(given.entries, "", e, AV_DICT_IGNORE_SUFFIX)) != nullptr)
        settings.push_back({option, e->key, e->value});
}

// Whether `line` names `word` as a word of its own (not part of a longer name).
bool names(const std::string& line, const std::string& word) {
    const auto part_of_name = [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '-';
    };
    for (size_t at = line.find(word); at != std::string::npos; at = line.find(word, at + 1)) {
        const size_t end = at + word.size();
        if ((at == 0 || !part_of_name(line[at - 1])) &&
            (end == line.size() || !part_of_name(line[end])))
            return true;
    }
    return false;
}

// The default encoder's options, then the user's; a default the user
// overrides, or a rate the user chooses otherwise, is not set. Returns the
// settings given inside options the encoder's library parses.
std::vector<library_setting> set_encoder_options(AVCodecContext* encoder, const char* defaults,
                                                 const std::string& options) {
    dictionary given;
    if (!options.empty() && av_dict_parse_string(&given.entries, options.c_str(), "=", ":", 0) < 0)
        throw cli_error("--encoder-options: " + in_quotes(options) + " is not key=value:key=value");
    bool rate_given = false;
    for (const char* key : RATE_KEYS) rate_given = rate_given || given.has(key);
    dictionary preset;
    if (defaults != nullptr) av_dict_parse_string(&preset.entries, defaults, "=", ":", 0);
    const AVDictionaryEntry* e = nullptr;
    while ((e = av_dict_get(preset.entries, "", e, AV_DICT_IGNORE_SUFFIX)) != nullptr) {
        bool rate = false;
        for (const char* key : RATE_KEYS) rate = rate || std::strcmp(key, e->key) == 0;
        if (!given.has(e->key) && !(rate && rate_given))
            set_encoder_option(encoder, e->key, e->value);
    }
    std::vector<library_setting> library;
    while ((e = av_dict_get(given.entries, "", e, AV_DICT_IGNORE_SUFFIX)) != nullptr) {
        set_encoder_option(encoder, e->key, e->value);
        add_library_settings(encoder, e->key, e->value, library);
    }
    return library;
}

// The user's encoder; else x264 (VP9 for .webm) when the container holds it
// and it takes the frames, else FFV1, with the default's options; a
// container that holds neither (an animated GIF, a picture sequence) gets
// the codec it is made for, with that encoder's own defaults.
const AVCodec* choose_encoder(const AVOutputFormat* container, const std::string& path,
                              const encoder_settings& settings, AVPixelFormat frames,
                              const default_encoder*& preset) {
    preset = nullptr;
    if (settings.encoder) {
        check_encoder_exists(*settings.encoder);
        return avcodec_find_encoder_by_name(settings.encoder->c_str());
    }
    const bool webm = std::strcmp(container->name, "webm") == 0;
    const default_encoder* choice = webm ? &VP9 : &X264;
    const AVCodec* c = avcodec_find_encoder_by_name(choice->name);
    if (c == nullptr || !container_takes(container, c->id) || !takes_pixel_format(c, frames))
        choice = &FFV1;
    preset = choice;
    const AVCodec* ffv1 = avcodec_find_encoder_by_name(FFV1.name);
    const AVCodecID own =
        av_guess_codec(container, nullptr, path.c_str(), nullptr, AVMEDIA_TYPE_VIDEO);
    const AVCodec* own_encoder = avcodec_find_encoder(own);
    if (choice == &FFV1 && (ffv1 == nullptr || !container_takes(container, ffv1->id)) &&
        own_encoder != nullptr && (ffv1 == nullptr || own != ffv1->id)) {
        preset = nullptr;
        return own_encoder;
    }
    check_encoder_exists(choice->name);
    return avcodec_find_encoder_by_name(choice->name);
}

}  // namespace

void check_encoder_exists(const std::string& name) {
    const AVCodec* codec = avcodec_find_encoder_by_name(name.c_str());
    if (codec == nullptr || codec->type != AVMEDIA_TYPE_VIDEO)
        throw cli_error("--encoder: libavcodec has no video encoder " + in_quotes(name));
}

av_encoder::av_encoder(const AVOutputFormat* container, const std::string& path,
                       const std::string& name, const encoder_settings& settings,
                       const frame_format& format, const encoder_source* source)
    : name_(name), format_(format) {
    try {
        open(container, path, settings, source);
        packet_ = av_packet_alloc();
        if (packet_ == nullptr) throw std::bad_alloc();
    } catch (...) {
        sws_freeContext(scaler_);
        avcodec_free_context(&encoder_);
        throw;
    }
}

av_encoder::~av_encoder() {
    av_packet_free(&packet_);
    sws_freeContext(scaler_);
    avcodec_free_context(&encoder_);
}

void av_encoder::open(const AVOutputFormat* container, const std::string& path,
                      const encoder_settings& settings, const encoder_source* source) {
    frames_format_ = pixel_format_of(format_.layout, format_.depth);
    const default_encoder* preset = nullptr;
    const AVCodec* codec = choose_encoder(container, path, settings, frames_format_, preset);
    const std::string name = codec->name;
    if (!container_takes(container, codec->id) && !muxer_takes_video(container, codec, format_))
        throw cli_error("output " + name_ + ": the " + container->name + " container cannot hold " +
                        codec->name + " video (choose another --encoder or extension)");

    encoder_ = avcodec_alloc_context3(codec);
    if (encoder_ == nullptr) throw std::bad_alloc();
    describe(source);
    encoder_->thread_count = settings.threads;
    counts_frames(codec);
    choose_pixel_format(codec, source);
    if (encoder_->framerate.num > 0)
        frame_step_ = std::max<int64_t>(
            1, av_rescale_q(1, av_inv_q(encoder_->framerate), encoder_->time_base));
    if (container->flags & AVFMT_GLOBALHEADER) encoder_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    const std::vector<library_setting> library = set_encoder_options(
        encoder_, preset != nullptr ? preset->options : nullptr, settings.options);
    // H.264 and HEVC code whole chroma samples only. x264 is not asked: the
    // refusal would be a generic error, and it leaks what it had parsed.
    const bool whole_samples_only = codec->id == AV_CODEC_ID_H264 || codec->id == AV_CODEC_ID_HEVC;
    if (whole_samples_only && !whole_chroma_samples())
        throw cli_error("encoder " + name +
                        " cannot encode these frames: " + refusal(AVERROR(EINVAL)));
    // A setting the library refuses inside x264-params and the like is not
    // an error to libavcodec: its wrappers log a warning naming the key
    // (x264's parser returns "bad name" or "bad value" and prints nothing
    // itself) and open the encoder regardless. The encoder's own log while it
    // opens is the one place that tells, for every such library alike, so it
    // is watched, and a warning naming a key the user gave there refuses the
    // run: the user asked for a setting the encoder is not using. (Checking
    // keys against x264's parser ourselves would serve x264 alone, and need
    // its library besides libavcodec.)
    std::vector<std::string> warnings;
    int got = 0;
    {
        const library_log_watch watch(encoder_);
        got = avcodec_open2(encoder_, codec, nullptr);
        warnings = watch.lines();
    }
    if (got < 0)
        throw cli_error("encoder " + name + " cannot encode these frames: " + refusal(got));
    for (const library_setting& s : library)
        for (const std::string& warning : warnings) {
            if (!names(warning, s.key)) continue;
            const std::string said = quoted_text(warning, 120);  // printable, unquoted below
            throw cli_error("--encoder-options: encoder " + name + " did not take " + s.option +
                            " " + in_quotes(s.key + "=" + s.value) +
                            " (it says: " + said.substr(1, said.size() - 2) + ")");
        }
    // Said once the encoder is known to take them, so that a refusal is one line.
    if (alpha_dropped_ && source->alpha_dropped)
        source->alpha_dropped("encoder " + name + " takes no pixel format with alpha");
    if (scaler_ != nullptr)
        std::fprintf(
            stderr,
            "velmora: output %s: encoded as %s, not %s, for encoder %s (converted by libswscale)\n",
            name_.c_str(), pixel_format_name(encoder_->pix_fmt).c_str(),
            pixel_format_name(frames_format_).c_str(), name.c_str());
}

// Why the encoder refused the frames: an encoder that needs whole chroma
// samples (x264 in 4:2:0) says only "generic error".
bool av_encoder::whole_chroma_samples() const {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(encoder_->pix_fmt);
    const int across = d != nullptr ? 1 << d->log2_chroma_w : 1;
    const int down = d != nullptr ? 1 << d->log2_chroma_h : 1;
    return encoder_->width % across == 0 && encoder_->height % down == 0;
}

std::string av_encoder::refusal(int error) const {
    if (whole_chroma_samples()) return av_error_text(error);
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(encoder_->pix_fmt);
    const int across = 1 << d->log2_chroma_w;
    const int down = 1 << d->log2_chroma_h;
    return std::to_string(encoder_->width) + "x" + std::to_string(encoder_->height) +
           " is not a whole number of " + pixel_format_name(encoder_->pix_fmt) +
           " chroma samples (" + std::to_string(across) + "x" + std::to_string(down) +
           " pixels each); crop or pad it to a multiple, or choose --encoder ffv1";
}

// MPEG-1, MPEG-2 and Theora count time in frames (Theora takes the time
// base for the frame rate), and MPEG-4 Part 2 in at most 16 bits: a file's
// fine time base (an MPEG-TS's 1/90000) is refused or misread. They get one
// tick a frame, at the nearest rate they take.
void av_encoder::counts_frames(const AVCodec* codec) {
    const bool in_frames = codec->id == AV_CODEC_ID_MPEG1VIDEO ||
                           codec->id == AV_CODEC_ID_MPEG2VIDEO || codec->id == AV_CODEC_ID_THEORA;
    const bool in_16_bits = codec->id == AV_CODEC_ID_MPEG4 && encoder_->time_base.den > 65535;
    if (!(in_frames || in_16_bits) || encoder_->framerate.num <= 0) return;
    if (codec->supported_framerates != nullptr)
        encoder_->framerate = codec->supported_framerates[av_find_nearest_q_idx(
            encoder_->framerate, codec->supported_framerates)];
    encoder_->time_base = av_inv_q(encoder_->framerate);
}

// The frames' size, timing and colour, as their format says. A file's
// frames are timed in its video stream's time base, a stream's by its rate.
void av_encoder::describe(const encoder_source* source) {
    const frame_format& f = format_;
    encoder_->width = f.width;
    encoder_->height = f.height;
    const bool rate_given = f.rate_num > 0 && f.rate_den > 0;
    if (source != nullptr) {
        encoder_->time_base = source->time_base;
        frames_time_base_ = source->time_base;
        if (rate_given) encoder_->framerate = AVRational{f.rate_num, f.rate_den};
    } else {
        const AVRational rate = rate_given ? AVRational{f.rate_num, f.rate_den} : AVRational{25, 1};
        encoder_->time_base = av_inv_q(rate);
        encoder_->framerate = rate;
        frames_time_base_ = encoder_->time_base;
    }
    encoder_->sample_aspect_ratio = f.aspect_num > 0 && f.aspect_den > 0
                                        ? AVRational{f.aspect_num, f.aspect_den}
                                        : AVRational{0, 1};
    encoder_->field_order = av_field_order(f.fields);
    // Interlaced footage is encoded as fields, as it was shot (x264 and the
    // MPEG encoders take it from these flags).
    if (interlaced()) encoder_->flags |= AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME;
    encoder_->color_range = av_range(f.range);
    encoder_->color_primaries = AVColorPrimaries(f.primaries);
    encoder_->color_trc = AVColorTransferCharacteristic(f.transfer);
    encoder_->colorspace = AVColorSpace(f.matrix);
    encoder_->chroma_sample_location = av_siting(f.siting);
}

// The encoder's pixel format, from the list it offers: the frames' own (with
// the source's alpha when there is one) if it takes it, else the nearest, to
// which libswscale converts them; and the colour tags of what it is given.
void av_encoder::choose_pixel_format(const AVCodec* codec, const encoder_source* source) {
    const bool alpha = source != nullptr && source->alpha;
    const AVPixelFormat frames = alpha ? with_alpha(format_.layout, format_.depth) : frames_format_;
    const bool limited = encoder_->color_range != AVCOL_RANGE_JPEG;
    const AVPixelFormat chosen = nearest_offered(codec->pix_fmts, frames, limited);
    if (chosen == AV_PIX_FMT_NONE)
        throw cli_error("encoder " + std::string(codec->name) +
                        " takes no pixel format libswscale writes (choose another --encoder)");
    encoder_->pix_fmt = chosen;
    alpha_kept_ = alpha && has_alpha(chosen);
    alpha_dropped_ = alpha && !alpha_kept_;
    if (alpha_kept_) frames_format_ = frames;
    if (chosen == frames_format_) return;

    const int* matrix = sws_getCoefficients(encoder_->colorspace);
    if (is_rgb(chosen)) {
        encoder_->colorspace = AVCOL_SPC_RGB;
        encoder_->color_range = AVCOL_RANGE_JPEG;
        encoder_->chroma_sample_location = AVCHROMA_LOC_UNSPECIFIED;
    } else if (is_full_range_form(chosen)) {
        encoder_->color_range = AVCOL_RANGE_JPEG;
    }
    scaler_ = sws_getContext(encoder_->width, encoder_->height, frames_format_, encoder_->width,
                             encoder_->height, chosen, SCALER_FLAGS, nullptr, nullptr, nullptr);
    if (scaler_ == nullptr)
        throw cli_error("libswscale cannot convert " + pixel_format_name(frames_format_) + " to " +
                        pixel_format_name(chosen) + " for encoder " + codec->name);
    sws_setColorspaceDetails(scaler_, matrix, limited ? 0 : 1, matrix,
                             encoder_->color_range == AVCOL_RANGE_JPEG ? 1 : 0, 0, 1 << 16,
                             1 << 16);
}

// The frame's samples into `frame` (of frames_format_): the planes as the
// tool stores them, the alpha plane beside them, or grey and alpha
// interleaved (ya8, ya16le).
void av_encoder::copy_samples(AVFrame* frame, const uint8_t* samples, const uint8_t* alpha) const {
    const int bytes = format_.bytes_per_sample();
    const size_t row = size_t(format_.width) * size_t(bytes);
    const uint16_t opaque = uint16_t((1u << format_.depth) - 1);
    const auto alpha_at = [&](int y, int x, int byte) {
        if (alpha == nullptr) return uint8_t(opaque >> (8 * byte));
        return alpha[size_t(y) * row + size_t(x) * size_t(bytes) + size_t(byte)];
    };
    if (alpha_kept_ && format_.layout == chroma_layout::mono) {
        for (int y = 0; y < format_.height; ++y) {
            uint8_t* out = frame->data[0] + ptrdiff_t(y) * frame->linesize[0];
            const uint8_t* grey = samples + size_t(y) * row;
            for (int x = 0; x < format_.width; ++x)
                for (int b = 0; b < bytes; ++b) {
                    out[2 * x * bytes + b] = grey[x * bytes + b];
                    out[(2 * x + 1) * bytes + b] = alpha_at(y, x, b);
                }
        }
        return;
    }
    const uint8_t* plane = samples;
    const int planes = format_.layout == chroma_layout::mono ? 1 : 3;
    for (int p = 0; p < planes; ++p) {
        const size_t width =
            size_t(p == 0 ? format_.width : format_.chroma_width()) * size_t(bytes);
        const int rows = p == 0 ? format_.height : format_.chroma_height();
        for (int y = 0; y < rows; ++y)
            std::memcpy(frame->data[p] + ptrdiff_t(y) * frame->linesize[p],
                        plane + size_t(y) * width, width);
        plane += width * size_t(rows);
    }
    if (!alpha_kept_) return;
    for (int y = 0; y < format_.height; ++y) {
        uint8_t* out = frame->data[3] + ptrdiff_t(y) * frame->linesize[3];
        if (alpha != nullptr) {
            std::memcpy(out, alpha + size_t(y) * row, row);
            continue;
        }
        for (int x = 0; x < format_.width; ++x)
            for (int b = 0; b < bytes; ++b) out[x * bytes + b] = alpha_at(y, x, b);
    }
}

AVFrame* av_encoder::frame(const uint8_t* samples, const uint8_t* alpha, int64_t timestamp) {
    AVFrame* frame = av_frame_alloc();
    if (frame == nullptr) throw std::bad_alloc();
    frame->format = frames_format_;  // converted, if need be, in encode()
    frame->width = format_.width;
    frame->height = format_.height;
    if (av_frame_get_buffer(frame, 0) < 0) {
        av_frame_free(&frame);
        throw std::bad_alloc();
    }
    copy_samples(frame, samples, alpha);
    frame->pts = av_rescale_q_rnd(timestamp, frames_time_base_, encoder_->time_base,
                                  AVRounding(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
    // Two frames closer than a tick of a coarser time base keep their order.
    if (last_pts_ && frame->pts <= *last_pts_) frame->pts = *last_pts_ + 1;
    last_pts_ = frame->pts;
    if (interlaced()) {
        frame->interlaced_frame = 1;
        frame->top_field_first =
            encoder_->field_order == AV_FIELD_TT || encoder_->field_order == AV_FIELD_TB;
    }
    // As ffmpeg gives it: libavcodec's own encoders take a fixed quantizer
    // (flags=+qscale, global_quality) from each frame, not from the context.
    frame->quality = encoder_->global_quality;
    frame->sample_aspect_ratio = encoder_->sample_aspect_ratio;
    frame->color_range = encoder_->color_range;
    frame->color_primaries = encoder_->color_primaries;
    frame->color_trc = encoder_->color_trc;
    frame->colorspace = encoder_->colorspace;
    frame->chroma_location = encoder_->chroma_sample_location;
    return frame;
}

// The frame in the encoder's pixel format (takes `frame`).
AVFrame* av_encoder::converted(AVFrame* frame) {
    AVFrame* out = av_frame_alloc();
    if (out != nullptr) {
        out->format = encoder_->pix_fmt;
        out->width = frame->width;
        out->height = frame->height;
    }
    if (out == nullptr || av_frame_get_buffer(out, 0) < 0 || av_frame_copy_props(out, frame) < 0) {
        av_frame_free(&out);
        av_frame_free(&frame);
        throw std::bad_alloc();
    }
    sws_scale(scaler_, frame->data, frame->linesize, 0, frame->height, out->data, out->linesize);
    av_frame_free(&frame);
    return out;
}

double av_encoder::quality() const {
    const int q = quality_.load(std::memory_order_relaxed);
    return q < 0 ? -1.0 : double(q) / FF_QP2LAMBDA;
}

void av_encoder::encode(AVFrame* frame, const std::function<void(AVPacket*)>& out) {
    if (frame != nullptr && scaler_ != nullptr) frame = converted(frame);
    int got = avcodec_send_frame(encoder_, frame);
    av_frame_free(&frame);
    if (got < 0)
        throw cli_error("encoder " + std::string(encoder_->codec->name) +
                        " failed: " + av_error_text(got));
    while ((got = avcodec_receive_packet(encoder_, packet_)) == 0) {
        // As ffmpeg reads it: the first 32 bits of the quality side data.
        size_t size = 0;
        const uint8_t* stats = av_packet_get_side_data(packet_, AV_PKT_DATA_QUALITY_STATS, &size);
        quality_.store(stats != nullptr && size >= 4 ? int(AV_RL32(stats)) : -1,
                       std::memory_order_relaxed);
        out(packet_);
        av_packet_unref(packet_);
    }
    if (got != AVERROR(EAGAIN) && got != AVERROR_EOF)
        throw cli_error("encoder " + std::string(encoder_->codec->name) +
                        " failed: " + av_error_text(got));
}

}  // namespace cli
