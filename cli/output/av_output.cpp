/*
 * Encodes the filtered frames with a libavcodec encoder and muxes them, together with the input's
 * other streams copied unchanged, into the container libavformat picks from the output path,
 * writing through the output file's stdio stream. The constructor opens the container, chooses and
 * opens the encoder (adding a libswscale conversion when the encoder takes another pixel format),
 * adds the copied streams and chapters, writes the header and only then starts the writing thread.
 * write_frame and hold_packet_from_input run on the calling thread and push items onto a queue
 * that holds at most a few frames; the writing thread encodes the frames and keeps copied packets
 * back until the video has reached their time. A failure on the writing thread is stored and
 * thrown on the calling thread by its next call. finish must come last: it stops the thread,
 * drains the encoder, writes the remaining packets and writes the trailer.
 */
#include "cli/output/av_output.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>

extern "C" {
#include <libavutil/display.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include "cli/common/cli_error.h"
#include "cli/frame/av_formats.h"
#include "cli/input/av_input.h"
#include "cli/output/output_file.h"

namespace cli {

namespace {

// Frames waiting for the encoder, at most: enough to keep it busy while the
// next round is filtered, few enough to bound the memory.
constexpr int MAX_QUEUED_FRAMES = 8;
// Size of the buffer the AVIO context collects writes in before they reach the file: 65536 bytes.
constexpr int IO_BUFFER = 1 << 16;
// Given to the container as max_delay in open_container; in microseconds, so 0.7 seconds.
constexpr int MUX_MAX_DELAY_US = 700000;

// The defaults that keep the picture: x264 at CRF 16, preset medium; VP9
// in constant quality for .webm; FFV1 (lossless) where neither fits.
struct default_encoder {
    // Looked up with avcodec_find_encoder_by_name; when it is missing, the next choice in
    // open_encoder is taken.
    const char* name;
    // key=value pairs joined by ':', parsed by set_encoder_options, where any key the user gives
    // wins over these.
    const char* options;
};
constexpr default_encoder X264 = {"libx264", "crf=16:preset=medium"};
constexpr default_encoder VP9 = {"libvpx-vp9", "crf=20:b=0:row-mt=1"};
constexpr default_encoder FFV1 = {"ffv1", "level=3"};

// Wraps the text in single quotes for messages; nothing inside is escaped.
std::string quoted(const std::string& s) { return "'" + s + "'"; }

// Checks the size first, so compare never gets a position before the string's start; an empty
// `end` matches any string.
bool ends_with(const std::string& s, std::string_view end) {
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// The output file to libavformat: written and, in a regular file, seeked
// (an .mp4's index is written at the end and its place patched).
int write_to_file(void* opaque, uint8_t* data, int size) {
    // `opaque` is the output file's FILE*, passed to avio_alloc_context in open_container.
    std::FILE* file = static_cast<std::FILE*>(opaque);
    // A short write becomes a libav error code; fwrite may fail without setting errno, in which
    // case EIO is reported instead of a zero code.
    if (std::fwrite(data, 1, size_t(size), file) != size_t(size))
        return AVERROR(errno != 0 ? errno : EIO);
    return size;
}

int64_t seek_in_file(void* opaque, int64_t offset, int whence) {
    std::FILE* file = static_cast<std::FILE*>(opaque);
    // AVSEEK_SIZE asks for the file's size rather than a move; flushing first makes bytes still in
    // stdio's buffer count in st_size.
    if (whence & AVSEEK_SIZE) {
        struct stat st {};
        if (std::fflush(file) != 0 || fstat(fileno(file), &st) != 0) return AVERROR(errno);
        return st.st_size;
    }
    // AVSEEK_FORCE is a flag, not a whence value, so it is masked off before fseeko; the new
    // position from ftello is what AVIO expects back.
    if (fseeko(file, offset, whence & ~AVSEEK_FORCE) != 0) return AVERROR(errno);
    return ftello(file);
}

bool takes_pixel_format(const AVCodec* codec, AVPixelFormat format) {
    // A codec that lists no pixel formats is taken to accept any.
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
    // avformat_query_codec answers 1 for yes, 0 for no and a negative value when the muxer cannot
    // tell; only an unknown answer for H.264 falls back to the list, so a definite no is never
    // overridden.
    const int answer = avformat_query_codec(container, codec, FF_COMPLIANCE_NORMAL);
    if (answer == 1) return true;
    if (answer < 0 && codec == AV_CODEC_ID_H264)
        for (const char* name : HOLD_H264_UNASKED)
            if (std::strcmp(container->name, name) == 0) return true;
    return false;
}

// A muxer refuses a stream for reasons its codec query does not tell (FLAC
// in .mp4 is "experimental", an Ogg file takes no AAC, a GIF no sound at
// all, Matroska holds codecs it answers "no" for): as ffmpeg finds out, by
// writing the header. Here into nothing, the stream alone.
int discard_writes(void*, uint8_t*, int size) { return size; }
// `opaque` points at trial_output::end, which stays 0, so a size request gets 0; only absolute
// seeks are answered, each with its own offset as the new position, and relative ones get EINVAL.
int64_t seek_nowhere(void* opaque, int64_t offset, int whence) {
    auto* end = static_cast<int64_t*>(opaque);
    if (whence & AVSEEK_SIZE) return *end;
    if ((whence & ~AVSEEK_FORCE) != SEEK_SET) return AVERROR(EINVAL);
    return offset;
}

// The trial's muxer and its output into nothing, freed together.
struct trial_output {
    // Owned here: freed in the destructor, which runs whether the trial succeeds, refuses or
    // throws.
    AVFormatContext* container = nullptr;
    AVIOContext* io = nullptr;
    int64_t end = 0;
    ~trial_output() {
        avformat_free_context(container);
        // Freed through io->buffer rather than the pointer handed in, since AVIO may replace its
        // buffer while writing.
        if (io != nullptr) av_freep(&io->buffer);
        avio_context_free(&io);
    }
};

bool muxer_takes(const AVOutputFormat* container, const AVCodecParameters* par,
                 AVRational time_base, int disposition, const AVDictionary* metadata) {
    // Builds a throwaway muxer of the same container with one stream copied from `par` and writes
    // its header into nothing; a header the muxer rejects means refusal, while failing allocations
    // throw bad_alloc.
    trial_output trial;
    if (avformat_alloc_output_context2(&trial.container, container, nullptr, nullptr) < 0)
        throw std::bad_alloc();
    constexpr int TRIAL_BUFFER = 4096;
    auto* buffer = static_cast<unsigned char*>(av_malloc(TRIAL_BUFFER));
    if (buffer == nullptr) throw std::bad_alloc();
    trial.io = avio_alloc_context(buffer, TRIAL_BUFFER, 1, &trial.end, nullptr, discard_writes,
                                  seek_nowhere);
    if (trial.io == nullptr) {
        av_free(buffer);
        throw std::bad_alloc();
    }
    AVStream* st = avformat_new_stream(trial.container, nullptr);
    if (st == nullptr || avcodec_parameters_copy(st->codecpar, par) < 0) throw std::bad_alloc();
    // Cleared so the muxer picks its own tag: the input container's tag for the codec may mean
    // nothing in this container.
    st->codecpar->codec_tag = 0;
    st->time_base = time_base;
    st->disposition = disposition;
    av_dict_copy(&st->metadata, metadata, 0);
    trial.container->pb = trial.io;
    // Marks pb as the caller's, so avformat_free_context leaves it for trial_output's destructor
    // to free.
    trial.container->flags |= AVFMT_FLAG_CUSTOM_IO;
    return avformat_write_header(trial.container, nullptr) >= 0;
}

// Tries the chosen video codec at the frames' size and pixel format, for containers whose codec
// query said no or could not tell; `par` is freed on both the normal and the throwing path.
bool muxer_takes_video(const AVOutputFormat* container, const AVCodec* codec,
                       const y4m_format& format) {
    AVCodecParameters* par = avcodec_parameters_alloc();
    if (par == nullptr) throw std::bad_alloc();
    par->codec_type = AVMEDIA_TYPE_VIDEO;
    par->codec_id = codec->id;
    par->width = format.width;
    par->height = format.height;
    par->format = pixel_format_of(format.layout, format.depth);
    bool taken = false;
    try {
        // The time base of this trial stream is fixed; the real one is set later in open_encoder.
        taken = muxer_takes(container, par, AVRational{1, 90000}, 0, nullptr);
    } catch (...) {
        avcodec_parameters_free(&par);
        throw;
    }
    avcodec_parameters_free(&par);
    return taken;
}

// How a left-out stream is named: its codec, or an attachment's file name.
std::string stream_description(const AVStream* st) {
    // Gives, for example, "aac audio", "mjpeg cover art" or "attachment 'name.ttf'"; "unknown"
    // stands for a codec id of none and "data" for a media type with no name.
    const AVMediaType type = st->codecpar->codec_type;
    if (type == AVMEDIA_TYPE_ATTACHMENT) {
        const AVDictionaryEntry* file = av_dict_get(st->metadata, "filename", nullptr, 0);
        return std::string("attachment") + (file != nullptr ? " " + quoted(file->value) : "");
    }
    const char* kind = av_get_media_type_string(type);
    std::string codec = st->codecpar->codec_id == AV_CODEC_ID_NONE
                            ? "unknown"
                            : avcodec_get_name(st->codecpar->codec_id);
    if (st->disposition & AV_DISPOSITION_ATTACHED_PIC) return codec + " cover art";
    return codec + " " + (kind != nullptr ? kind : "data");
}


// Sets one encoder option, naming it in the one line that refuses it.
void set_encoder_option(AVCodecContext* encoder, const char* key, const char* value) {
    // AV_OPT_SEARCH_CHILDREN lets a key reach the encoder's private options (x264's crf, for one)
    // as well as AVCodecContext's own.
    const int got = av_opt_set(encoder, key, value, AV_OPT_SEARCH_CHILDREN);
    const std::string name = encoder->codec->name;
    if (got == AVERROR_OPTION_NOT_FOUND)
        throw cli_error("--encoder-options: encoder " + name + " has no option " + quoted(key));
    if (got < 0)
        throw cli_error("--encoder-options: " + quoted(std::string(key) + "=" + value) +
                        ": not a value " + name + "'s " + key + " takes (" + av_error_text(got) +
                        ")");
}

// Owns one parsed AVDictionary and frees it at scope end, so a throw from set_encoder_option leaks
// none of the entries.
struct dictionary {
    AVDictionary* entries = nullptr;
    ~dictionary() { av_dict_free(&entries); }
    bool has(const char* key) const { return av_dict_get(entries, key, nullptr, 0) != nullptr; }
};

// Keys that choose how the rate is controlled: given any, the default's
// constant quality gives way (x264 would otherwise keep its CRF over a QP).
constexpr const char* RATE_KEYS[] = {"crf", "qp", "b", "q", "global_quality"};

// The default encoder's options, then the user's; a default the user
// overrides, or a rate the user chooses otherwise, is not set.
void set_encoder_options(AVCodecContext* encoder, const char* defaults,
                         const std::string& options) {
    dictionary given;
    // The user's string is split at ':' into pairs and each pair at '='; "crf=20:preset=slow"
    // gives two entries.
    if (!options.empty() && av_dict_parse_string(&given.entries, options.c_str(), "=", ":", 0) < 0)
        throw cli_error("--encoder-options: " + quoted(options) + " is not key=value:key=value");
    bool rate_given = false;
    // True when the user names any rate key; for example, a user's "b=2M" with the x264 defaults
    // drops crf=16 below while preset=medium is still set.
    for (const char* key : RATE_KEYS) rate_given = rate_given || given.has(key);
    dictionary preset;
    // The defaults are constant strings, so their parse result is not checked.
    if (defaults != nullptr) av_dict_parse_string(&preset.entries, defaults, "=", ":", 0);
    const AVDictionaryEntry* e = nullptr;
    // An empty key with AV_DICT_IGNORE_SUFFIX matches every entry; passing the previous entry
    // walks them in order.
    while ((e = av_dict_get(preset.entries, "", e, AV_DICT_IGNORE_SUFFIX)) != nullptr) {
        bool rate = false;
        for (const char* key : RATE_KEYS) rate = rate || std::strcmp(key, e->key) == 0;
        // A default key the user also gives is skipped here and set from the user's loop below, so
        // each key is set once.
        if (!given.has(e->key) && !(rate && rate_given))
            set_encoder_option(encoder, e->key, e->value);
    }
    // `e` is nullptr again after the loop above ends, so this walk starts from the user's first
    // entry.
    while ((e = av_dict_get(given.entries, "", e, AV_DICT_IGNORE_SUFFIX)) != nullptr)
        set_encoder_option(encoder, e->key, e->value);
}

// Copies each stream-level side data entry (a display matrix among them) into a new buffer of the
// output stream.
void copy_side_data(const AVStream* from, AVStream* to) {
    for (int i = 0; i < from->nb_side_data; ++i) {
        const AVPacketSideData& sd = from->side_data[i];
        // What the old encoder's buffer needed says nothing of the new one.
        if (sd.type == AV_PKT_DATA_CPB_PROPERTIES) continue;
        uint8_t* data = av_stream_new_side_data(to, sd.type, sd.size);
        if (data == nullptr) throw std::bad_alloc();
        std::memcpy(data, sd.data, sd.size);
    }
}

// What the header of a YUV4MPEG2 input says of its frames' timing and shape.
struct y4m_timing {
    // Defaults for a header without the tag: 25 frames a second, and a sample aspect ratio of 0/1,
    // meaning unknown.
    AVRational rate{25, 1};
    AVRational sar{0, 1};
    AVFieldOrder field_order = AV_FIELD_UNKNOWN;
    AVColorRange range = AVCOL_RANGE_UNSPECIFIED;
};

// Splits the header at spaces and reads each tag by its first letter; for "W1920 H1080 F30000:1001
// Ip A1:1" it gives rate 30000/1001, progressive fields and a 1:1 sample aspect ratio.
y4m_timing timing_of(const std::string& header) {
    y4m_timing t;
    size_t at = 0;
    while (at < header.size()) {
        size_t end = header.find(' ', at);
        if (end == std::string::npos) end = header.size();
        const std::string tag = header.substr(at, end - at);
        // Steps past the space; after the last tag this lands beyond the end and ends the loop.
        at = end + 1;
        int a = 0, b = 0;
        // Two spaces in a row give an empty tag, whose tag[0] is the string's terminating '\0', so
        // it matches nothing; a pair with a zero, negative or unreadable number keeps the default.
        if (tag[0] == 'F' && std::sscanf(tag.c_str() + 1, "%d:%d", &a, &b) == 2 && a > 0 && b > 0)
            t.rate = {a, b};
        if (tag[0] == 'A' && std::sscanf(tag.c_str() + 1, "%d:%d", &a, &b) == 2 && a > 0 && b > 0)
            t.sar = {a, b};
        if (tag == "It") t.field_order = AV_FIELD_TT;
        if (tag == "Ib") t.field_order = AV_FIELD_BB;
        if (tag == "Ip") t.field_order = AV_FIELD_PROGRESSIVE;
        if (tag == "XCOLORRANGE=FULL") t.range = AVCOL_RANGE_JPEG;
        if (tag == "XCOLORRANGE=LIMITED") t.range = AVCOL_RANGE_MPEG;
    }
    return t;
}

}  // namespace

// "-" or a .y4m name means a YUV4MPEG2 stream, and so does an existing path that is neither a
// regular file nor a directory; a path that does not exist yet fails stat and gets a container.
bool is_y4m_output(const std::string& path) {
    if (path == "-" || ends_with(path, ".y4m")) return true;
    // A pipe or a device (/dev/null) takes a stream, as standard output does.
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

void check_output_container(const std::string& path) {
    // With only a file name given, av_guess_format picks the container by the name's extension.
    if (av_guess_format(nullptr, path.c_str(), nullptr) != nullptr) return;
    // A mistyped extension would otherwise become raw video without its sound.
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    // A dot before the last slash belongs to a directory name: "out.d/video" has no extension.
    const bool has_extension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    throw cli_error("output " + quoted(path) + ": " +
                    (has_extension ? "no container has the extension " + quoted(path.substr(dot))
                                   : std::string("the name has no extension to choose a container by")) +
                    " (.y4m or - for a YUV4MPEG2 stream)");
}

// The same check open_encoder makes, so that a wrong --encoder is reported before any input is
// read.
void check_encoder_exists(const std::string& name) {
    const AVCodec* codec = avcodec_find_encoder_by_name(name.c_str());
    if (codec == nullptr || codec->type != AVMEDIA_TYPE_VIDEO)
        throw cli_error("--encoder: libavcodec has no video encoder " + quoted(name));
}

av_output::av_output(output_file& file, const std::string& path, const encoder_settings& settings,
                     const y4m_format& format, av_input* source)
    : name_(quoted(path)), format_(format) {
    // Members start null, so release() can undo a construction that threw at any step.
    try {
        open_container(file, path);
        open_encoder(settings, format, source);
        if (source != nullptr) copy_streams(settings, *source);
        encoded_ = av_packet_alloc();
        if (encoded_ == nullptr) throw std::bad_alloc();
        // Written after every stream exists; the muxer may change streams' time bases here, which
        // is why packets are rescaled to the streams' time bases when written.
        const int got = avformat_write_header(container_, nullptr);
        if (got < 0) throw cli_error("cannot write output " + name_ + ": " + av_error_text(got));
        header_written_ = true;
    } catch (...) {
        release();
        throw;
    }
    // Started last, so the writing thread never sees a half-built object and a constructor that
    // throws has no thread to stop.
    writer_ = std::thread([this] { write_items(); });
}

av_output::~av_output() { release(); }

// Used by the destructor and by a failed constructor; the writing thread returns only once the
// queue is empty, so items still queued are handled before the join.
void av_output::release() {
    if (writer_.joinable()) {
        {
            std::lock_guard lock(mutex_);
            closing_ = true;
        }
        changed_.notify_all();
        writer_.join();
    }
    for (item& it : queue_) {
        av_frame_free(&it.frame);
        av_packet_free(&it.packet);
    }
    queue_.clear();
    for (AVPacket*& p : held_) av_packet_free(&p);
    held_.clear();
    av_packet_free(&encoded_);
    // sws_freeContext accepts nullptr, which is the state when no conversion was needed.
    sws_freeContext(scaler_);
    scaler_ = nullptr;
    avcodec_free_context(&encoder_);
    // With custom IO, freeing the context leaves io_ alone; io_ and its buffer are freed next.
    if (container_ != nullptr) {
        avformat_free_context(container_);
        container_ = nullptr;
    }
    if (io_ != nullptr) {
        av_freep(&io_->buffer);
        avio_context_free(&io_);
    }
}

void av_output::open_container(output_file& file, const std::string& path) {
    // is_y4m_output() has seen that the extension names one.
    const AVOutputFormat* container = av_guess_format(nullptr, path.c_str(), nullptr);
    // Some muxers open files of their own (numbered pictures for a .png or
    // .jpg, the segments of a playlist) and cannot write into the one file
    // this output is; said before any frame is read.
    if ((container->flags & AVFMT_NOFILE) != 0)
        throw cli_error(
            "output " + name_ + ": the " + container->name +
            " muxer writes files of its own, not one video file" +
            (std::strcmp(container->name, "image2") == 0 ? " (--preview writes one picture)" : ""));
    // The path is stored as the context's url, which open_encoder later hands to av_guess_codec.
    if (avformat_alloc_output_context2(&container_, container, nullptr, path.c_str()) < 0)
        throw std::bad_alloc();
    struct stat st {};
    // Only a regular file can be seeked; a pipe or device gets no seek callback, and libavformat
    // then treats the output as a stream.
    const bool seekable = fstat(fileno(file.stream()), &st) == 0 && S_ISREG(st.st_mode);
    auto* buffer = static_cast<unsigned char*>(av_malloc(IO_BUFFER));
    if (buffer == nullptr) throw std::bad_alloc();
    // Write flag 1 makes the context an output; its opaque is the FILE* the callbacks write to.
    io_ = avio_alloc_context(buffer, IO_BUFFER, 1, file.stream(), nullptr, write_to_file,
                             seekable ? seek_in_file : nullptr);
    if (io_ == nullptr) {
        av_free(buffer);
        throw std::bad_alloc();
    }
    container_->pb = io_;
    container_->flags |= AVFMT_FLAG_CUSTOM_IO;
    // ffmpeg's muxing delay: an MPEG-TS or MPEG-PS stream's timestamps start
    // this far after its clock, which players' buffers count on.
    container_->max_delay = MUX_MAX_DELAY_US;
}

// Must run after open_container and before copy_streams: it reads the chosen container, and its
// video stream becomes the container's first.
void av_output::open_encoder(const encoder_settings& settings, const y4m_format& format,
                             av_input* source) {
    const AVOutputFormat* container = container_->oformat;
    frames_format_ = pixel_format_of(format.layout, format.depth);
    const default_encoder* preset = nullptr;
    std::string name;
    // A named encoder gets no default options, only the user's.
    if (settings.encoder) {
        name = *settings.encoder;
    } else {
        // .webm tries VP9 and any other container x264; either falls back to FFV1 when its encoder
        // is missing, the container refuses it or it does not take the frames' pixel format.
        const bool webm = std::strcmp(container->name, "webm") == 0;
        const default_encoder* choice = webm ? &VP9 : &X264;
        const AVCodec* c = avcodec_find_encoder_by_name(choice->name);
        if (c == nullptr || !container_takes(container, c->id) ||
            !takes_pixel_format(c, frames_format_))
            choice = &FFV1;
        preset = choice;
        name = choice->name;
        // A container that holds neither (an animated GIF, a picture
        // sequence) gets the codec it is made for, with that encoder's own
        // defaults.
        const AVCodec* ffv1 = avcodec_find_encoder_by_name(FFV1.name);
        // The container's own default video codec for this url, such as GIF's for a .gif name.
        const AVCodecID own =
            av_guess_codec(container, nullptr, container_->url, nullptr, AVMEDIA_TYPE_VIDEO);
        const AVCodec* own_encoder = avcodec_find_encoder(own);
        // The container's own codec replaces FFV1 only when FFV1 is missing or refused and the own
        // codec is not FFV1 itself; preset is cleared so FFV1's options never reach it.
        if (choice == &FFV1 && (ffv1 == nullptr || !container_takes(container, ffv1->id)) &&
            own_encoder != nullptr && (ffv1 == nullptr || own != ffv1->id)) {
            preset = nullptr;
            name = own_encoder->name;
        }
    }
    const AVCodec* codec = avcodec_find_encoder_by_name(name.c_str());
    if (codec == nullptr || codec->type != AVMEDIA_TYPE_VIDEO)
        throw cli_error("--encoder: libavcodec has no video encoder " + quoted(name));
    // Either the codec query or a trial header is enough to accept the codec.
    if (!container_takes(container, codec->id) && !muxer_takes_video(container, codec, format))
        throw cli_error("output " + name_ + ": the " + container->name + " container cannot hold " +
                        codec->name + " video (choose another --encoder or extension)");

    encoder_ = avcodec_alloc_context3(codec);
    if (encoder_ == nullptr) throw std::bad_alloc();
    encoder_->width = format.width;
    encoder_->height = format.height;
    // 0 lets libavcodec choose the number of threads.
    encoder_->thread_count = 0;
    if (source != nullptr) {
        const AVStream* in = source->video_stream();
        const AVCodecContext* d = source->decoder();
        AVFormatContext* ic = source->container();
        // Gives 0/1 when no rate can be guessed; framerate is then left unset.
        const AVRational rate = av_guess_frame_rate(ic, const_cast<AVStream*>(in), nullptr);
        // The frames' timestamps arrive in the input stream's time base, so with the same base
        // here they pass through without rounding unless counts_frames changes it.
        encoder_->time_base = in->time_base;
        if (rate.num > 0 && rate.den > 0) encoder_->framerate = rate;
        frames_time_base_ = in->time_base;
        // Needs framerate and time_base set just above.
        counts_frames(codec);
        encoder_->sample_aspect_ratio =
            av_guess_sample_aspect_ratio(ic, const_cast<AVStream*>(in), nullptr);
        encoder_->color_range = source->colour_range();
        encoder_->color_primaries = d->color_primaries;
        encoder_->color_trc = d->color_trc;
        encoder_->colorspace = d->colorspace;
        encoder_->chroma_sample_location = d->chroma_sample_location;
        encoder_->field_order = d->field_order;
        // The decoder's RGB colour tags would describe frames that are now YUV, so the tags are
        // replaced with those of the conversion.
        if (source->pixel_format() != d->pix_fmt) {
            // Converted from RGB: libswscale's matrix, stated in the file.
            const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(d->pix_fmt);
            if (desc != nullptr && (desc->flags & AV_PIX_FMT_FLAG_RGB)) {
                encoder_->colorspace = AVCOL_SPC_SMPTE170M;
                encoder_->color_range = AVCOL_RANGE_MPEG;
            }
        }
    } else {
        // One tick a frame: F30000:1001 gives a time base of 1001/30000.
        const y4m_timing t = timing_of(format.header);
        encoder_->time_base = av_inv_q(t.rate);
        frames_time_base_ = encoder_->time_base;
        encoder_->framerate = t.rate;
        encoder_->sample_aspect_ratio = t.sar;
        encoder_->field_order = t.field_order;
        encoder_->color_range = t.range;
    }
    // Called after the colour tags are set, since it reads color_range and colorspace and may
    // replace them.
    choose_pixel_format(codec, source);
    // One frame's length in encoder ticks, at least 1: with time base 1/90000 and rate 30000/1001
    // it is 3003.
    if (encoder_->framerate.num > 0)
        frame_step_ = std::max<int64_t>(
            1, av_rescale_q(1, av_inv_q(encoder_->framerate), encoder_->time_base));
    // Containers that need the codec's headers up front get them as extradata rather than in the
    // packets.
    if (container->flags & AVFMT_GLOBALHEADER) encoder_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    set_encoder_options(encoder_, preset != nullptr ? preset->options : nullptr, settings.options);
    // The options set above take effect here.
    const int got = avcodec_open2(encoder_, codec, nullptr);
    // An encoder that needs whole chroma samples says only "generic error".
    const auto refusal = [this](int error) {
        const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(encoder_->pix_fmt);
        const int across = d != nullptr ? 1 << d->log2_chroma_w : 1;
        const int down = d != nullptr ? 1 << d->log2_chroma_h : 1;
        if (encoder_->width % across == 0 && encoder_->height % down == 0)
            return av_error_text(error);
        return std::to_string(encoder_->width) + "x" + std::to_string(encoder_->height) +
               " is not a whole number of " + pixel_format_name(encoder_->pix_fmt) +
               " chroma samples (" + std::to_string(across) + "x" + std::to_string(down) +
               " pixels each); crop or pad it to a multiple, or choose --encoder ffv1";
    };
    if (got < 0)
        throw cli_error("encoder " + name + " cannot encode these frames: " + refusal(got));
    // Said once the encoder is known to take them, so that a refusal is one line.
    if (alpha_dropped_)
        source->report_alpha_dropped("encoder " + name + " takes no pixel format with alpha");
    // A scaler exists only when the encoder's pixel format differs from the frames', so the
    // conversion is reported once.
    if (scaler_ != nullptr)
        std::fprintf(
            stderr,
            "velmora: output %s: encoded as %s, not %s, for encoder %s (converted by libswscale)\n",
            name_.c_str(), pixel_format_name(encoder_->pix_fmt).c_str(),
            pixel_format_name(frames_format_).c_str(), name.c_str());

    // Added before copy_streams runs, so the video is the container's first stream.
    video_ = avformat_new_stream(container_, nullptr);
    if (video_ == nullptr) throw std::bad_alloc();
    // Taken from the opened encoder, so the stream gets the encoder's extradata and final pixel
    // format.
    avcodec_parameters_from_context(video_->codecpar, encoder_);
    video_->time_base = encoder_->time_base;
    video_->avg_frame_rate = encoder_->framerate;
    video_->sample_aspect_ratio = encoder_->sample_aspect_ratio;
    if (source != nullptr) {
        const AVStream* in = source->video_stream();
        av_dict_copy(&video_->metadata, in->metadata, 0);
        // The old encoder's name and the old stream's length are not this
        // stream's; whether it holds alpha is the muxer's to say from its format.
        av_dict_set(&video_->metadata, "encoder", nullptr, 0);
        av_dict_set(&video_->metadata, "DURATION", nullptr, 0);
        av_dict_set(&video_->metadata, "alpha_mode", nullptr, 0);
        // Flags such as default are kept from the input's video stream.
        video_->disposition = in->disposition;
        copy_side_data(in, video_);
        say_rotation_dropped(in);
    }
}

// A phone's rotation is a display matrix beside the frames; of the muxers
// libavformat has, the QuickTime family's alone write it.
constexpr const char* HOLD_ROTATION[] = {"mov", "mp4", "3gp", "3g2", "ipod", "ismv", "psp"};

// Warns when the input's display matrix turns the picture and this container cannot store it; a
// matrix from which no angle can be read, or an angle that rounds to a multiple of 360, says
// nothing.
void av_output::say_rotation_dropped(const AVStream* in) const {
    const uint8_t* matrix = av_stream_get_side_data(in, AV_PKT_DATA_DISPLAYMATRIX, nullptr);
    if (matrix == nullptr) return;
    const double rotation = av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix));
    // For -90, lround(-90) % 360 is -90, which is not zero, so the warning prints -90 degrees.
    if (std::isnan(rotation) || std::lround(rotation) % 360 == 0) return;
    const char* container = container_->oformat->name;
    for (const char* name : HOLD_ROTATION)
        if (std::strcmp(container, name) == 0) return;
    std::fprintf(stderr,
                 "velmora: output %s: the input's rotation (%ld degrees) is not kept: a %s file "
                 "cannot hold it (.mp4 or .mov can; or rotate the output)\n",
                 name_.c_str(), std::lround(rotation), container);
}

// MPEG-1, MPEG-2 and Theora count time in frames (Theora takes the time
// base for the frame rate), and MPEG-4 Part 2 in at most 16 bits: a file's
// fine time base (an MPEG-TS's 1/90000) is refused or misread. They get one
// tick a frame, at the nearest rate they take.
void av_output::counts_frames(const AVCodec* codec) {
    // Runs only for the listed codecs and only with a known frame rate; otherwise the input's time
    // base stays.
    const bool in_frames = codec->id == AV_CODEC_ID_MPEG1VIDEO ||
                           codec->id == AV_CODEC_ID_MPEG2VIDEO || codec->id == AV_CODEC_ID_THEORA;
    const bool in_16_bits = codec->id == AV_CODEC_ID_MPEG4 && encoder_->time_base.den > 65535;
    if (!(in_frames || in_16_bits) || encoder_->framerate.num <= 0) return;
    // Where the codec lists the rates it takes, the nearest listed one replaces the input's.
    if (codec->supported_framerates != nullptr)
        encoder_->framerate = codec->supported_framerates[av_find_nearest_q_idx(
            encoder_->framerate, codec->supported_framerates)];
    // One tick a frame: 25 frames a second gives 1/25.
    encoder_->time_base = av_inv_q(encoder_->framerate);
}

// The encoder's pixel format, from the list it offers: the frames' own (with
// the source's alpha when there is one) if it takes it, else the nearest, to
// which libswscale converts them; and the colour tags of what it is given.
void av_output::choose_pixel_format(const AVCodec* codec, av_input* source) {
    // Must run before frames_format_ is used for a frame: it may switch it to the alpha-carrying
    // format.
    const bool alpha = source != nullptr && source->has_alpha();
    const AVPixelFormat frames = alpha ? source->alpha_format() : frames_format_;
    // An unspecified range counts as limited.
    const bool limited = encoder_->color_range != AVCOL_RANGE_JPEG;
    const AVPixelFormat chosen = nearest_offered(codec->pix_fmts, frames, limited);
    if (chosen == AV_PIX_FMT_NONE)
        throw cli_error("encoder " + std::string(codec->name) +
                        " takes no pixel format libswscale writes (choose another --encoder)");
    encoder_->pix_fmt = chosen;
    alpha_kept_ = alpha && has_alpha(chosen);
    alpha_dropped_ = alpha && !alpha_kept_;
    // Only with alpha kept do the frames switch to the format with an alpha plane, which
    // write_frame allocates and copy_samples fills.
    if (alpha_kept_) frames_format_ = frames;
    // The source keeps no more alpha planes than the ones already read.
    if (alpha_dropped_) source->keep_extras(false);
    // When the encoder takes the frames as they are, no scaler is made and frames go straight to
    // it.
    if (chosen == frames_format_) return;

    // The matrix is taken before colorspace may become RGB below, so the conversion reads the
    // frames with their own matrix.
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
    // The two range flags are 1 for full range and 0 for limited; brightness 0 and contrast and
    // saturation 1<<16, which is 1.0 in 16.16 fixed point, leave the picture unchanged.
    sws_setColorspaceDetails(scaler_, matrix, limited ? 0 : 1, matrix,
                             encoder_->color_range == AVCOL_RANGE_JPEG ? 1 : 0, 0, 1 << 16,
                             1 << 16);
}

// Adds each input stream the settings and the container allow as a copied stream, reporting those
// left out, then copies the file's metadata and chapters.
void av_output::copy_streams(const encoder_settings& settings, const av_input& source) {
    AVFormatContext* in = source.container();
    input_ = in;
    const AVOutputFormat* container = container_->oformat;
    // Every input stream starts unmapped; only those copied below get an output index.
    stream_map_.assign(in->nb_streams, -1);
    const int video_index = source.video_stream()->index;
    for (unsigned i = 0; i < in->nb_streams; ++i) {
        const AVStream* st = in->streams[i];
        const AVMediaType type = st->codecpar->codec_type;
        // The filtered video stream is encoded, not copied.
        if (int(i) == video_index) continue;
        if ((type == AVMEDIA_TYPE_AUDIO && !settings.audio) ||
            (type == AVMEDIA_TYPE_SUBTITLE && !settings.subtitles))
            continue;
        const std::string what = stream_description(st);
        const bool attached_picture = (st->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0;
        if (type == AVMEDIA_TYPE_VIDEO && !attached_picture) {
            std::fprintf(stderr,
                         "velmora: input stream %u (%s) is left out: one video stream is "
                         "filtered (--video-stream picks it)\n",
                         i, what.c_str());
            continue;
        }
        // Each stream is tried in a header of its own, so one refused stream leaves the rest.
        if (!muxer_takes(container, st->codecpar, st->time_base, st->disposition,
                         st->metadata)) {
            std::fprintf(stderr,
                         "velmora: input stream %u (%s) is left out: a %s file cannot hold it\n",
                         i, what.c_str(), container->name);
            continue;
        }
        AVStream* out = avformat_new_stream(container_, nullptr);
        if (out == nullptr || avcodec_parameters_copy(out->codecpar, st->codecpar) < 0)
            throw std::bad_alloc();
        // Cleared, as in muxer_takes, so the muxer picks its own tag.
        out->codecpar->codec_tag = 0;
        out->time_base = st->time_base;
        out->disposition = st->disposition;
        av_dict_copy(&out->metadata, st->metadata, 0);
        copy_side_data(st, out);
        // Read by hold_packet_from_input to drop packets of streams left out, and by release_held
        // to route the others.
        stream_map_[i] = out->index;
    }
    av_dict_copy(&container_->metadata, in->metadata, 0);
    if (in->nb_chapters > 0) {
        // nb_chapters grows only as each chapter is stored, so a throw part-way leaves a count
        // that matches the filled entries, which the context frees with itself.
        container_->chapters =
            static_cast<AVChapter**>(av_calloc(in->nb_chapters, sizeof(AVChapter*)));
        if (container_->chapters == nullptr) throw std::bad_alloc();
        for (unsigned c = 0; c < in->nb_chapters; ++c) {
            const AVChapter* from = in->chapters[c];
            auto* to = static_cast<AVChapter*>(av_mallocz(sizeof(AVChapter)));
            if (to == nullptr) throw std::bad_alloc();
            to->id = from->id;
            to->time_base = from->time_base;
            // Shifted with the streams, as ffmpeg does.
            const int64_t shift = av_rescale_q(source.start_us(), AV_TIME_BASE_Q, from->time_base);
            to->start = std::max<int64_t>(0, from->start - shift);
            to->end = std::max<int64_t>(0, from->end - shift);
            av_dict_copy(&to->metadata, from->metadata, 0);
            container_->chapters[container_->nb_chapters++] = to;
        }
    }
}

// Counts from the first frame written; before any frame, value_or(timestamp) makes the result 0.
// With time base 1/90000 and a first timestamp of 9000, timestamp 99000 gives 1,000,000.
int64_t av_output::microseconds(int64_t timestamp) const {
    return av_rescale_q(timestamp - start_.value_or(timestamp), frames_time_base_,
                        AVRational{1, 1000000});
}

// Throws on the calling thread the first failure the writing thread stored.
void av_output::check_failure() {
    std::lock_guard lock(mutex_);
    if (!failure_.empty()) throw cli_error(failure_);
}

// Only frames count toward the bound; packets are queued without waiting. A stored failure also
// ends the wait, so the caller is not stuck and its next write_frame throws.
void av_output::queue(item it) {
    std::unique_lock lock(mutex_);
    if (it.frame != nullptr) {
        changed_.wait(lock,
                      [this] { return queued_frames_ < MAX_QUEUED_FRAMES || !failure_.empty(); });
        ++queued_frames_;
    }
    queue_.push_back(it);
    lock.unlock();
    // Notified after unlocking, to wake the writing thread.
    changed_.notify_all();
}

// The frame's samples into `frame` (of frames_format_): the planes as the
// tool stores them, the alpha plane beside them, or grey and alpha
// interleaved (ya8, ya16le).
void av_output::copy_samples(AVFrame* frame, const uint8_t* samples, const uint8_t* alpha) const {
    // For 10-bit samples, opaque is 1023: alpha_at gives byte 0 as 0xFF and byte 1 as 0x03,
    // little-endian.
    const int bytes = format_.bytes_per_sample();
    const size_t row = size_t(format_.width) * size_t(bytes);
    const uint16_t opaque = uint16_t((1u << format_.depth) - 1);
    const auto alpha_at = [&](int y, int x, int byte) {
        if (alpha == nullptr) return uint8_t(opaque >> (8 * byte));
        // The alpha plane has the luma plane's layout: one sample a pixel, `row` bytes a row.
        return alpha[size_t(y) * row + size_t(x) * size_t(bytes) + size_t(byte)];
    };
    // Grey with alpha is one interleaved plane: each pixel's grey bytes, then its alpha bytes,
    // such as g0 g1 a0 a1 for 16 bits.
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
    // The tool's planes lie back to back without padding: luma, then the two chroma planes; they
    // are copied row by row since the frame's rows may be padded to linesize.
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
    // Planar formats with alpha keep it in the fourth plane.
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

void av_output::write_frame(const uint8_t* samples, const uint8_t* alpha, int64_t timestamp) {
    check_failure();
    // The first frame's timestamp becomes the zero that microseconds() counts from.
    if (!start_) start_ = timestamp;
    AVFrame* frame = av_frame_alloc();
    if (frame == nullptr) throw std::bad_alloc();
    frame->format = frames_format_;  // converted, if need be, on the writing thread
    frame->width = format_.width;
    frame->height = format_.height;
    // Alignment 0 lets libavutil choose it.
    if (av_frame_get_buffer(frame, 0) < 0) {
        av_frame_free(&frame);
        throw std::bad_alloc();
    }
    copy_samples(frame, samples, alpha);
    // Rounds to the nearest tick; AV_ROUND_PASS_MINMAX leaves INT64_MIN and INT64_MAX unchanged.
    frame->pts = av_rescale_q_rnd(
        timestamp, frames_time_base_, encoder_->time_base,
        AVRounding(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
    // Two frames closer than a tick of a coarser time base keep their order.
    if (last_pts_ && frame->pts <= *last_pts_) frame->pts = *last_pts_ + 1;
    last_pts_ = frame->pts;
    // The frame carries the same aspect ratio and colour tags as the encoder was opened with.
    frame->sample_aspect_ratio = encoder_->sample_aspect_ratio;
    frame->color_range = encoder_->color_range;
    frame->color_primaries = encoder_->color_primaries;
    frame->color_trc = encoder_->color_trc;
    frame->colorspace = encoder_->colorspace;
    frame->chroma_location = encoder_->chroma_sample_location;
    queue({frame, nullptr});
}

// Packets of streams not written are dropped here; a kept one is cloned, so the demuxer may reuse
// its own packet at once.
void av_output::hold_packet_from_input(AVPacket* packet) {
    if (packet->stream_index >= int(stream_map_.size()) ||
        stream_map_[size_t(packet->stream_index)] < 0)
        return;
    AVPacket* copy = av_packet_clone(packet);
    if (copy == nullptr) throw std::bad_alloc();
    queue({nullptr, copy});
}

// Runs on the writing thread and returns only when closing is asked for and the queue is empty;
// the frame count falls under the lock, and the notify wakes a queue() waiting for room.
void av_output::write_items() {
    for (;;) {
        item it;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return !queue_.empty() || closing_; });
            if (queue_.empty()) return;
            it = queue_.front();
            queue_.pop_front();
            if (it.frame != nullptr) --queued_frames_;
        }
        changed_.notify_all();
        // Checked for each item, so that after the first failure the rest are freed unwritten and
        // the queue still drains.
        bool failed = false;
        {
            std::lock_guard lock(mutex_);
            failed = !failure_.empty();
        }
        try {
            if (failed) {
                av_frame_free(&it.frame);
                av_packet_free(&it.packet);
            } else if (it.frame != nullptr) {
                encode(it.frame);
            } else {
                hold(it.packet);
            }
        } catch (const cli_error& e) {
            // Stored as text for check_failure to throw on the calling thread.
            fail(e.what());
        } catch (const std::bad_alloc&) {
            fail("not enough memory");
        }
    }
}

// Only the first problem is kept; the notify wakes a queue() waiting on a full queue.
void av_output::fail(const std::string& problem) {
    {
        std::lock_guard lock(mutex_);
        if (failure_.empty()) failure_ = problem;
    }
    changed_.notify_all();
}

// The frame in the encoder's pixel format (takes `frame`).
AVFrame* av_output::converted(AVFrame* frame) {
    // On success the input frame is freed and the converted one returned; if allocation fails,
    // both are freed before bad_alloc, so the caller owns nothing either way.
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

// Takes the frame (nullptr: the end, which drains the encoder).
void av_output::encode(AVFrame* frame) {
    // Converted before the times are read; av_frame_copy_props carries pts over.
    if (frame != nullptr && scaler_ != nullptr) frame = converted(frame);
    if (frame != nullptr) {
        // In microseconds: with time base 1/25, pts 50 starts at 2,000,000 and ends one frame
        // later at 2,040,000.
        video_time_ = av_rescale_q(frame->pts, encoder_->time_base, AV_TIME_BASE_Q);
        video_end_ = av_rescale_q(frame->pts + frame_step_, encoder_->time_base, AV_TIME_BASE_Q);
    }
    // A null frame tells the encoder the stream ends, and the loop below then drains it until
    // AVERROR_EOF.
    int got = avcodec_send_frame(encoder_, frame);
    // The encoder keeps its own reference, so the frame is freed right after sending.
    av_frame_free(&frame);
    if (got < 0)
        throw cli_error("encoder " + std::string(encoder_->codec->name) +
                        " failed: " + av_error_text(got));
    // encoded_ is reused for each packet; each is rescaled to the stream's time base, which the
    // header may have changed.
    while ((got = avcodec_receive_packet(encoder_, encoded_)) == 0) {
        av_packet_rescale_ts(encoded_, encoder_->time_base, video_->time_base);
        write_packet(encoded_, video_->index);
    }
    if (got != AVERROR(EAGAIN) && got != AVERROR_EOF)
        throw cli_error("encoder " + std::string(encoder_->codec->name) +
                        " failed: " + av_error_text(got));
    // After each frame, held packets up to the video's start are written.
    release_held(false, video_time_);
}

void av_output::write_packet(AVPacket* packet, int stream) {
    // av_interleaved_write_frame orders packets across streams by time before writing them; the
    // packet is left blank for reuse either way.
    packet->stream_index = stream;
    const int got = av_interleaved_write_frame(container_, packet);
    av_packet_unref(packet);
    if (got < 0) throw cli_error("cannot write output " + name_ + ": " + av_error_text(got));
}

namespace {
// dts is preferred, as packets arrive in decode order; a packet with no timestamp gets INT64_MIN,
// which never exceeds `until`, so it is released at once.
int64_t packet_time(const AVPacket* p, AVRational time_base) {
    const int64_t t = p->dts != AV_NOPTS_VALUE ? p->dts : p->pts;
    return t == AV_NOPTS_VALUE ? INT64_MIN : av_rescale_q(t, time_base, AV_TIME_BASE_Q);
}
}  // namespace

// The other streams follow the video: a packet is written once the video has
// reached its time, so that a run stopped part-way ends them together.
void av_output::hold(AVPacket* packet) {
    // Packets wait in arrival order, and release_held stops at the first one past the video, so
    // later ones wait behind it even when their own time is earlier.
    held_.push_back(packet);
    release_held(false, video_time_);
}

void av_output::release_held(bool all, int64_t until) {
    while (!held_.empty()) {
        AVPacket* p = held_.front();
        // input_ is set whenever a packet is held, since only streams mapped in copy_streams are
        // queued.
        const AVStream* in = input_->streams[p->stream_index];
        if (!all && packet_time(p, in->time_base) > until) break;
        held_.pop_front();
        const int out = stream_map_[size_t(p->stream_index)];
        av_packet_rescale_ts(p, in->time_base, container_->streams[out]->time_base);
        // The packet's byte position in the input means nothing in the output.
        p->pos = -1;
        // Freed on failure too, before the error goes on.
        try {
            write_packet(p, out);
        } catch (...) {
            av_packet_free(&p);
            throw;
        }
        av_packet_free(&p);
    }
}

// The join comes first, so the encoder and held packets are touched only by this thread from then
// on; a stored failure is thrown before any draining.
void av_output::finish(bool stopped) {
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
    }
    changed_.notify_all();
    writer_.join();
    check_failure();
    try {
        // Drains the encoder and writes packets up to the last frame's start.
        encode(nullptr);
        if (stopped) {
            // After a stop, packets up to the last frame's end are written and the rest discarded.
            release_held(false, video_end_);
            for (AVPacket*& p : held_) av_packet_free(&p);
            held_.clear();
        } else {
            // With `all` set, `until` is not read.
            release_held(true, 0);
        }
    } catch (const cli_error&) {
        // The trailer is still attempted so the part already muxed is closed off; its own result
        // is ignored and the first error is thrown.
        av_write_trailer(container_);
        throw;
    }
    const int got = av_write_trailer(container_);
    // Pushes the bytes still in the AVIO buffer to the output file.
    avio_flush(io_);
    if (got < 0) throw cli_error("cannot write output " + name_ + ": " + av_error_text(got));
}

}  // namespace cli
