#include "cli/input/av_input.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "cli/common/cli_error.h"
#include "cli/frame/av_formats.h"

namespace cli {

namespace {

// Reads one row of a frame's alpha into `row`; returns the depth of its codes.
int read_alpha_row(const AVFrame* frame, const AVPixFmtDescriptor* d, int y, uint16_t* row) {
    const int width = frame->width;
    if (d->flags & AV_PIX_FMT_FLAG_PAL) {
        // The palette's entries are 32-bit ARGB in the machine's order.
        const uint8_t* index = frame->data[0] + ptrdiff_t(y) * frame->linesize[0];
        const auto* palette = reinterpret_cast<const uint32_t*>(frame->data[1]);
        for (int x = 0; x < width; ++x) row[x] = uint16_t(palette[index[x]] >> 24);
        return 8;
    }
    const int c = d->nb_components - 1;
    const AVComponentDescriptor& a = d->comp[c];
    if (d->flags & AV_PIX_FMT_FLAG_FLOAT) {
        const uint8_t* line = frame->data[a.plane] + ptrdiff_t(y) * frame->linesize[a.plane];
        const bool big = (d->flags & AV_PIX_FMT_FLAG_BE) != 0;
        for (int x = 0; x < width; ++x) {
            const uint8_t* at = line + ptrdiff_t(x) * a.step + a.offset;
            const uint32_t bits = big ? uint32_t(at[0]) << 24 | uint32_t(at[1]) << 16 |
                                            uint32_t(at[2]) << 8 | uint32_t(at[3])
                                      : uint32_t(at[3]) << 24 | uint32_t(at[2]) << 16 |
                                            uint32_t(at[1]) << 8 | uint32_t(at[0]);
            float v = 0;
            std::memcpy(&v, &bits, sizeof v);
            row[x] = uint16_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 65535.0f));
        }
        return 16;
    }
    av_read_image_line2(row, const_cast<const uint8_t**>(frame->data), frame->linesize, d, 0, y, c,
                        width, 0, 2);
    return a.depth;
}

// Errors the video decoders log: where a decoder conceals damage (a broken
// slice, a missing reference) this log is all it says, the frame still
// comes out. Other messages stay unshown, as the tool says a problem in one
// line of its own.
std::atomic<long long> decoder_errors{0};

// The frames the decoders' error resilience concealed: it reports each one
// it mends (MPEG-1/2/4, H.263, H.264), whichever thread decodes it. The
// frames' own error flags cannot count them on frame threads: a frame is
// handed out by reference while a later packet is decoded, and its flags
// are copied then, sometimes before its concealment has set them, so the
// count of flagged frames varied from run to run (1 to 5 on one file).
std::atomic<long long> concealment_reports{0};
constexpr char CONCEALMENT_REPORT[] = "concealing ";

// The context a library_log_watch keeps the messages of, and those messages.
std::atomic<const void*> watched_context{nullptr};
std::mutex watched_mutex;
std::vector<std::string> watched_lines;

void keep_watched(void* context, int level, const char* format, va_list args) {
    if (level > AV_LOG_WARNING || context == nullptr || context != watched_context.load()) return;
    char text[1024];
    va_list copy;
    va_copy(copy, args);
    std::vsnprintf(text, sizeof text, format, copy);
    va_end(copy);
    std::string line = text;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    std::lock_guard lock(watched_mutex);
    watched_lines.push_back(std::move(line));
}

void count_decoder_errors(void* context, int level, const char* format, va_list args) {
    keep_watched(context, level, format, args);
    if (context != nullptr && *static_cast<const AVClass**>(context) == avcodec_get_class()) {
        const auto* codec = static_cast<const AVCodecContext*>(context);
        if (codec->codec != nullptr && av_codec_is_decoder(codec->codec) &&
            codec->codec_type == AVMEDIA_TYPE_VIDEO) {
            if (level <= AV_LOG_ERROR) decoder_errors.fetch_add(1, std::memory_order_relaxed);
            if (format != nullptr &&
                std::strncmp(format, CONCEALMENT_REPORT, sizeof CONCEALMENT_REPORT - 1) == 0)
                concealment_reports.fetch_add(1, std::memory_order_relaxed);
        }
    }
    if (level <= AV_LOG_FATAL) av_log_default_callback(context, level, format, args);
}

}  // namespace

// The libraries' own messages would be many lines for one problem; the tool
// says it in one. Set once for every run, a stream written to a file too:
// the decoders' errors are counted, and only fatal messages are shown.
void quiet_libraries() {
    av_log_set_level(AV_LOG_ERROR);
    av_log_set_callback(count_decoder_errors);
}

library_log_watch::library_log_watch(const void* context) {
    std::lock_guard lock(watched_mutex);
    watched_lines.clear();
    watched_context.store(context);
}

library_log_watch::~library_log_watch() {
    std::lock_guard lock(watched_mutex);
    watched_context.store(nullptr);
    watched_lines.clear();
}

std::vector<std::string> library_log_watch::lines() const {
    std::lock_guard lock(watched_mutex);
    return watched_lines;
}

av_input::av_input(const std::string& path, std::optional<int> video_stream, int threads)
    : name_(in_quotes(path)) {
    int got = avformat_open_input(&container_, path.c_str(), nullptr, nullptr);
    if (got < 0)
        throw cli_error("cannot read input " + name_ + ": " +
                        (got == AVERROR_INVALIDDATA ? "not a video file FFmpeg's libraries read"
                                                    : av_error_text(got)));
    // Counted from here: the streams' probing decodes the start of the video,
    // and is the only one to meet damage there when the parameters it finds
    // (an MPEG-TS's picture parameters, from a later keyframe) are handed
    // to the decoder.
    decoder_errors_at_open_ = decoder_errors.load();
    concealed_at_open_ = concealment_reports.load();
    try {
        got = avformat_find_stream_info(container_, nullptr);
        if (got < 0) throw cli_error("cannot read input " + name_ + ": " + av_error_text(got));
        if (video_stream) {
            if (*video_stream >= int(container_->nb_streams) ||
                container_->streams[*video_stream]->codecpar->codec_type != AVMEDIA_TYPE_VIDEO)
                throw cli_error("--video-stream: input " + name_ + " has no video stream " +
                                std::to_string(*video_stream));
            video_index_ = *video_stream;
        } else {
            video_index_ = av_find_best_stream(container_, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
            if (video_index_ < 0) throw cli_error("input " + name_ + " has no video stream");
        }
        // As ffmpeg does: every stream shifted by the file's start, together.
        if (container_->start_time != AV_NOPTS_VALUE) start_us_ = container_->start_time;
        for (unsigned i = 0; i < container_->nb_streams; ++i)
            shift_.push_back(
                av_rescale_q(start_us_, AV_TIME_BASE_Q, container_->streams[i]->time_base));
        open_decoder(threads);
        describe_format();

        packet_ = av_packet_alloc();
        frame_ = av_frame_alloc();
        if (packet_ == nullptr || frame_ == nullptr) throw std::bad_alloc();
    } catch (...) {
        avcodec_free_context(&decoder_);
        avformat_close_input(&container_);
        throw;
    }
}

av_input::~av_input() {
    for (AVPacket*& p : early_packets_) av_packet_free(&p);
    sws_freeContext(scaler_);
    sws_freeContext(alpha_scaler_);
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    avcodec_free_context(&decoder_);
    avformat_close_input(&container_);
}

void av_input::open_decoder(int threads) {
    const AVStream* st = container_->streams[video_index_];
    const AVCodecParameters* par = st->codecpar;
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    // VP8 and VP9 carry alpha in a side channel FFmpeg's own decoders do not
    // read (a .webm says so in its alpha_mode tag); libvpx's decoders do.
    bool alpha_channel = false;
    const AVDictionaryEntry* alpha_mode = av_dict_get(st->metadata, "alpha_mode", nullptr, 0);
    if (alpha_mode != nullptr && std::strcmp(alpha_mode->value, "1") == 0) {
        const char* with_alpha = par->codec_id == AV_CODEC_ID_VP9   ? "libvpx-vp9"
                                 : par->codec_id == AV_CODEC_ID_VP8 ? "libvpx"
                                                                    : nullptr;
        const AVCodec* vpx =
            with_alpha != nullptr ? avcodec_find_decoder_by_name(with_alpha) : nullptr;
        if (vpx != nullptr) codec = vpx;
        alpha_channel = vpx != nullptr && par->format == AV_PIX_FMT_YUV420P;
    }
    if (codec == nullptr)
        throw cli_error("input " + name_ + ": FFmpeg's libraries have no decoder for its " +
                        avcodec_get_name(par->codec_id) + " video");
    decoder_ = avcodec_alloc_context3(codec);
    if (decoder_ == nullptr) throw std::bad_alloc();
    avcodec_parameters_to_context(decoder_, par);
    decoder_->pkt_timebase = st->time_base;
    // Frame threads: whole frames decoded side by side, on every core or as
    // many threads as --threads gives.
    decoder_->thread_count = threads;
    decoder_->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    const int got = avcodec_open2(decoder_, codec, nullptr);
    if (got < 0)
        throw cli_error("input " + name_ + ": cannot decode its " + codec->name +
                        " video: " + av_error_text(got));
    // The probe's own decoder saw the frames without it; libvpx gives them
    // with their alpha plane.
    if (alpha_channel) decoder_->pix_fmt = AV_PIX_FMT_YUVA420P;
    if (decoder_->width <= 0 || decoder_->height <= 0 || decoder_->pix_fmt == AV_PIX_FMT_NONE)
        throw cli_error("input " + name_ + ": its video stream has no picture size or format");
}

// The frames' format, straight from the decoder: the layout the filter takes
// them in, and what the output is to say of them.
void av_input::describe_format() {
    const AVPixelFormat source = decoder_->pix_fmt;
    chroma_layout layout{};
    int depth = 8;
    if (!is_native(source, layout, depth)) {
        nearest_layout(source, layout, depth);
        std::fprintf(stderr, "velmora: input %s is %s: filtered as %s (converted by libswscale)\n",
                     name_.c_str(), pixel_format_name(source).c_str(),
                     pixel_format_name(pixel_format_of(layout, depth)).c_str());
    }
    pixel_format_ = pixel_format_of(layout, depth);
    if (cli::has_alpha(source)) {
        has_alpha_ = with_alpha(layout, depth) != AV_PIX_FMT_NONE;
        if (!has_alpha_)
            report_alpha_dropped("FFmpeg has no format that holds it beside " +
                                 pixel_format_name(AVPixelFormat(pixel_format_)));
    }

    const AVStream* st = container_->streams[video_index_];
    const AVRational rate = av_guess_frame_rate(container_, const_cast<AVStream*>(st), nullptr);
    const AVRational sar =
        av_guess_sample_aspect_ratio(container_, const_cast<AVStream*>(st), nullptr);
    frame_format& f = format_;
    f.width = decoder_->width;
    f.height = decoder_->height;
    f.layout = layout;
    f.depth = depth;
    if (rate.num > 0 && rate.den > 0) {
        f.rate_num = rate.num;
        f.rate_den = rate.den;
    }
    if (sar.num > 0 && sar.den > 0) {
        f.aspect_num = sar.num;
        f.aspect_den = sar.den;
    }
    f.fields = field_order_of(decoder_->field_order);
    f.range = is_full_range_form(source) ? colour_range::full
              : is_rgb(source)           ? colour_range::limited
                                         : range_of(decoder_->color_range);
    f.siting = siting_of(decoder_->chroma_sample_location);
    f.primaries = decoder_->color_primaries;
    f.transfer = decoder_->color_trc;
    // RGB is converted with libswscale's matrix: that one is the frames'.
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(source);
    f.matrix = d != nullptr && (d->flags & AV_PIX_FMT_FLAG_RGB) != 0 ? AVCOL_SPC_SMPTE170M
                                                                     : decoder_->colorspace;
    check_picture_size(f);

    count_frames(rate);
}

// The frames the container lists, or its duration at the rate; a frame's
// step in the time base, for frames that come without a timestamp.
void av_input::count_frames(AVRational rate) {
    const AVStream* st = container_->streams[video_index_];
    if (rate.num > 0 && rate.den > 0) {
        frame_step_ = std::max<int64_t>(1, av_rescale_q(1, av_inv_q(rate), st->time_base));
    }
    if (st->nb_frames > 0) {
        total_frames_ = st->nb_frames;
        counted_frames_ = true;
    } else if (rate.num > 0 && rate.den > 0) {
        if (st->duration > 0)
            total_frames_ = av_rescale_q(st->duration, st->time_base, av_inv_q(rate));
        else if (container_->duration > 0)
            total_frames_ = av_rescale_q(container_->duration, AV_TIME_BASE_Q, av_inv_q(rate));
    }
}

void av_input::report_alpha_dropped(const std::string& why) const {
    std::fprintf(stderr, "velmora: input %s: its alpha plane is dropped: %s\n", name_.c_str(),
                 why.c_str());
}

void av_input::on_other_packet(std::function<void(const AVPacket*)> handler) {
    other_packets_ = std::move(handler);
    while (!early_packets_.empty()) {
        AVPacket* p = early_packets_.front();
        early_packets_.pop_front();
        if (other_packets_) other_packets_(p);
        av_packet_free(&p);
    }
}

void av_input::keep_extras(bool alpha) {
    keep_extras_ = true;
    keep_alpha_ = alpha && has_alpha();
}

void av_input::take_extras(frame_extras& into) {
    if (extras_.empty()) {
        into.timestamp = next_timestamp_;
        into.alpha.clear();
        return;
    }
    frame_extras& next = extras_.front();
    into.timestamp = next.timestamp;
    into.alpha.swap(next.alpha);
    if (next.alpha.capacity() > 0) spare_planes_.push_back(std::move(next.alpha));
    extras_.pop_front();
}

frame_input::status av_input::read_next(uint8_t* samples) {
    if (finished_) return problem_.empty() ? status::end : status::damaged;
    for (;;) {
        int got = avcodec_receive_frame(decoder_, frame_);
        if (got == 0) {
            if (frame_->decode_error_flags != 0 || (frame_->flags & AV_FRAME_FLAG_CORRUPT)) {
                if (concealed_frames_++ == 0) first_concealed_ = frames_read_;
            }
            store(frame_, samples);
            av_frame_unref(frame_);
            ++frames_read_;
            return status::frame;
        }
        if (got == AVERROR_EOF) return finish();
        if (got != AVERROR(EAGAIN)) {
            // A frame that does not decode: those after it may.
            if (damaged_packets_++ == 0)
                first_damage_ =
                    "after frame " + std::to_string(frames_read_) + ": " + av_error_text(got);
            continue;
        }
        if (draining_) return finish();
        got = av_read_frame(container_, packet_);
        if (got < 0) {
            if (got != AVERROR_EOF)
                read_error_ =
                    "after frame " + std::to_string(frames_read_) + ": " + av_error_text(got);
            draining_ = true;
            avcodec_send_packet(decoder_, nullptr);
            continue;
        }
        if (packet_->flags & AV_PKT_FLAG_CORRUPT) corrupt_packet_ = true;
        const int64_t shift = shift_[size_t(packet_->stream_index)];
        if (packet_->pts != AV_NOPTS_VALUE) packet_->pts -= shift;
        if (packet_->dts != AV_NOPTS_VALUE) packet_->dts -= shift;
        if (packet_->stream_index == video_index_) {
            got = avcodec_send_packet(decoder_, packet_);
            if (got < 0 && got != AVERROR(EAGAIN) && damaged_packets_++ == 0)
                first_damage_ =
                    "after frame " + std::to_string(frames_read_) + ": " + av_error_text(got);
        } else if (other_packets_) {
            other_packets_(packet_);
        } else if (keep_extras_) {
            AVPacket* held = av_packet_clone(packet_);
            if (held == nullptr) throw std::bad_alloc();
            early_packets_.push_back(held);
        }
        av_packet_unref(packet_);
    }
}

// A container's frame count is a hint: an edit list, a lossless trim or an
// AVI's empty frames make it larger than what decodes, with nothing wrong.
// A file cut short is told by what the demuxer says: a packet it read only
// in part, or an index that points past the end of the file.
frame_input::status av_input::finish() {
    finished_ = true;
    const long long errors = decoder_errors.load() - decoder_errors_at_open_;
    const long long concealed = concealment_reports.load() - concealed_at_open_;
    const bool short_count = counted_frames_ && frames_read_ < total_frames_;
    if (!read_error_.empty())
        problem_ = "input " + name_ + " cannot be read " + read_error_;
    else if (damaged_packets_ > 0)
        problem_ = "input " + name_ + ": " + std::to_string(damaged_packets_) +
                   " damaged video packet(s), the first " + first_damage_;
    else if (corrupt_packet_ || (short_count && index_passes_end()))
        problem_ = "input " + name_ + " is cut short: it ends at frame " +
                   std::to_string(frames_read_) +
                   (counted_frames_ ? " of the " + std::to_string(total_frames_) + " it lists"
                                    : std::string());
    else if (concealed > 0)
        problem_ = "input " + name_ + ": the decoder concealed damage in " +
                   std::to_string(concealed) + " frame(s) (" + std::to_string(errors) +
                   " decoding error(s))";
    else if (concealed_frames_ > 0)
        // A decoder that reports no concealment of its own: the frames it
        // flagged, of which frame threads may hide some (see above).
        problem_ = "input " + name_ + ": the decoder concealed damage in at least " +
                   std::to_string(concealed_frames_) + " frame(s), the first frame " +
                   std::to_string(first_concealed_) + " (" + std::to_string(errors) +
                   " decoding error(s))";
    else if (errors > 0)
        problem_ = "input " + name_ + ": the decoder met " + std::to_string(errors) +
                   " decoding error(s) in its video and concealed them";
    return problem_.empty() ? status::end : status::damaged;
}

bool av_input::index_passes_end() const {
    const int64_t size = container_->pb != nullptr ? avio_size(container_->pb) : -1;
    if (size <= 0) return false;
    for (unsigned i = 0; i < container_->nb_streams; ++i) {
        AVStream* st = container_->streams[i];
        const int entries = avformat_index_get_entries_count(st);
        for (int e = 0; e < entries; ++e) {
            const AVIndexEntry* entry = avformat_index_get_entry(st, e);
            if (entry != nullptr && entry->pos + entry->size > size) return true;
        }
    }
    return false;
}

void av_input::store(const AVFrame* frame, uint8_t* samples) {
    int64_t t = frame->best_effort_timestamp;
    if (t == AV_NOPTS_VALUE) t = next_timestamp_;
    next_timestamp_ = t + frame_step_;
    if (keep_extras_) {
        frame_extras& extras = extras_.emplace_back();
        extras.timestamp = t;
        if (keep_alpha_) {
            if (!spare_planes_.empty()) {
                extras.alpha = std::move(spare_planes_.back());
                spare_planes_.pop_back();
            }
            store_alpha(frame, extras.alpha);
        }
    }

    const int bytes = format_.bytes_per_sample();
    uint8_t* planes[3] = {samples, samples + format_.luma_bytes(),
                          samples + format_.luma_bytes() + format_.chroma_plane_bytes()};
    int strides[3] = {format_.width * bytes, format_.chroma_width() * bytes,
                      format_.chroma_width() * bytes};
    const AVPixelFormat source = AVPixelFormat(frame->format);
    chroma_layout layout{};
    int depth = 0;
    const bool same = is_native(source, layout, depth) &&
                      pixel_format_of(layout, depth) == AVPixelFormat(pixel_format_) &&
                      frame->width == format_.width && frame->height == format_.height;
    if (same) {
        const int plane_count = format_.layout == chroma_layout::mono ? 1 : 3;
        for (int p = 0; p < plane_count; ++p) {
            const int rows = p == 0 ? format_.height : format_.chroma_height();
            for (int y = 0; y < rows; ++y)
                std::memcpy(planes[p] + size_t(y) * size_t(strides[p]),
                            frame->data[p] + ptrdiff_t(y) * frame->linesize[p], size_t(strides[p]));
        }
        return;
    }
    // A foreign layout, or a picture whose size or format changed mid-stream.
    const int full_in = frame->color_range == AVCOL_RANGE_JPEG || is_full_range_form(source);
    const std::array<int, 4> wanted = {frame->width, frame->height, int(source), full_in};
    if (scaler_ == nullptr || wanted != scaler_for_) {
        scaler_ = sws_getCachedContext(scaler_, frame->width, frame->height, source, format_.width,
                                       format_.height, AVPixelFormat(pixel_format_), SCALER_FLAGS,
                                       nullptr, nullptr, nullptr);
        if (scaler_ == nullptr)
            throw cli_error("input " + name_ + ": libswscale cannot convert " +
                            pixel_format_name(source) + " to " +
                            pixel_format_name(AVPixelFormat(pixel_format_)));
        // The range stays as it was for YUV; RGB becomes limited-range YUV.
        const int* table = sws_getCoefficients(SWS_CS_DEFAULT);
        sws_setColorspaceDetails(scaler_, table, is_rgb(source) ? 1 : full_in, table,
                                 format_.range == colour_range::full ? 1 : 0, 0, 1 << 16, 1 << 16);
        scaler_for_ = wanted;
    }
    sws_scale(scaler_, frame->data, frame->linesize, 0, frame->height, planes, strides);
}

// The frame's alpha, at the frames' depth (a code of `from` bits rescaled to
// the same fraction of full), as large as the frames; a frame without one
// (its format changed mid-stream) is opaque.
void av_input::store_alpha(const AVFrame* frame, std::vector<uint8_t>& plane) {
    const int bytes = format_.bytes_per_sample();
    plane.resize(size_t(format_.width) * size_t(format_.height) * size_t(bytes));
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(AVPixelFormat(frame->format));
    const uint32_t full = (uint32_t(1) << format_.depth) - 1;
    if (d == nullptr || (d->flags & AV_PIX_FMT_FLAG_ALPHA) == 0) {
        for (size_t i = 0; i < plane.size(); i += size_t(bytes)) {
            plane[i] = uint8_t(full);
            if (bytes == 2) plane[i + 1] = uint8_t(full >> 8);
        }
        return;
    }
    const bool resized = frame->width != format_.width || frame->height != format_.height;
    const AVComponentDescriptor& a = d->comp[d->nb_components - 1];
    const bool plane_as_stored =
        (d->flags & (AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_FLOAT | AV_PIX_FMT_FLAG_BE)) == 0 &&
        a.step == bytes && a.offset == 0 && a.shift == 0 && a.depth == format_.depth;
    if (plane_as_stored && !resized) {
        // yuva*, gbrap*: the plane is already stored as the tool stores samples.
        const size_t row = size_t(format_.width) * size_t(bytes);
        for (int y = 0; y < format_.height; ++y)
            std::memcpy(plane.data() + size_t(y) * row,
                        frame->data[a.plane] + ptrdiff_t(y) * frame->linesize[a.plane], row);
        return;
    }
    uint8_t* out = plane.data();
    if (resized) {
        resized_alpha_.resize(size_t(frame->width) * size_t(frame->height) * size_t(bytes));
        out = resized_alpha_.data();
    }
    alpha_row_.resize(size_t(frame->width));
    for (int y = 0; y < frame->height; ++y) {
        const int from = read_alpha_row(frame, d, y, alpha_row_.data());
        const uint32_t from_full = (uint32_t(1) << from) - 1;
        uint8_t* line = out + size_t(y) * size_t(frame->width) * size_t(bytes);
        for (int x = 0; x < frame->width; ++x) {
            uint32_t v = alpha_row_[size_t(x)];
            if (from_full != full)
                v = uint32_t((uint64_t(v) * full * 2 + from_full) / (2 * from_full));
            line[x * bytes] = uint8_t(v);
            if (bytes == 2) line[x * bytes + 1] = uint8_t(v >> 8);
        }
    }
    if (!resized) return;
    // As the frame itself: scaled to the stream's size, here as a grey picture.
    const AVPixelFormat grey = pixel_format_of(chroma_layout::mono, format_.depth);
    alpha_scaler_ =
        sws_getCachedContext(alpha_scaler_, frame->width, frame->height, grey, format_.width,
                             format_.height, grey, SCALER_FLAGS, nullptr, nullptr, nullptr);
    if (alpha_scaler_ == nullptr)
        throw cli_error("input " + name_ + ": libswscale cannot resize its alpha plane");
    const uint8_t* from[4] = {out};
    const int from_stride[4] = {frame->width * bytes};
    uint8_t* to[4] = {plane.data()};
    const int to_stride[4] = {format_.width * bytes};
    sws_scale(alpha_scaler_, from, from_stride, 0, frame->height, to, to_stride);
}

}  // namespace cli
