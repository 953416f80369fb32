#include "cli/output/av_muxer.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
}

#include "cli/common/cli_error.h"
#include "cli/frame/av_formats.h"
#include "cli/output/av_encoder.h"
#include "cli/output/av_sound.h"
#include "cli/output/output_file.h"

namespace cli {

namespace {

// Frames waiting for the encoder, at most: enough to keep it busy while the
// next round is filtered, few enough to bound the memory.
constexpr int MAX_QUEUED_FRAMES = 8;
constexpr int IO_BUFFER = 1 << 16;

// The output file to libavformat: written and, in a regular file, seeked
// (an .mp4's index is written at the end and its place patched).
int write_to_file(void* opaque, uint8_t* data, int size) {
    std::FILE* file = static_cast<std::FILE*>(opaque);
    if (std::fwrite(data, 1, size_t(size), file) != size_t(size))
        return AVERROR(errno != 0 ? errno : EIO);
    return size;
}

int64_t seek_in_file(void* opaque, int64_t offset, int whence) {
    std::FILE* file = static_cast<std::FILE*>(opaque);
    if (whence & AVSEEK_SIZE) {
        struct stat st {};
        if (std::fflush(file) != 0 || fstat(fileno(file), &st) != 0) return AVERROR(errno);
        return st.st_size;
    }
    if (fseeko(file, offset, whence & ~AVSEEK_FORCE) != 0) return AVERROR(errno);
    return ftello(file);
}

// A muxer refuses a stream for reasons its codec query does not tell (FLAC
// in .mp4 is "experimental", an Ogg file takes no AAC, a GIF no sound at
// all, Matroska holds codecs it answers "no" for): as ffmpeg finds out, by
// writing the header. Here into nothing, the stream alone.
int discard_writes(void*, uint8_t*, int size) { return size; }
int64_t seek_nowhere(void* opaque, int64_t offset, int whence) {
    auto* end = static_cast<int64_t*>(opaque);
    if (whence & AVSEEK_SIZE) return *end;
    if ((whence & ~AVSEEK_FORCE) != SEEK_SET) return AVERROR(EINVAL);
    return offset;
}

// The trial's muxer and its output into nothing, freed together.
struct trial_output {
    AVFormatContext* container = nullptr;
    AVIOContext* io = nullptr;
    int64_t end = 0;
    ~trial_output() {
        avformat_free_context(container);
        if (io != nullptr) av_freep(&io->buffer);
        avio_context_free(&io);
    }
};

// A QuickTime timecode track: a data stream libavcodec has no codec for.
bool is_timecode_track(const AVStream* st) {
    return st->codecpar->codec_type == AVMEDIA_TYPE_DATA &&
           st->codecpar->codec_tag == MKTAG('t', 'm', 'c', 'd');
}

// Muxers that write a timecode track of their own from the video's (or the
// file's) "timecode" tag, which the output keeps: the input's track is then
// in the output, made anew rather than copied.
constexpr const char* MAKE_TIMECODE_TRACK[] = {"mov", "mp4"};

// How a left-out stream is named: its codec, or an attachment's file name.
std::string stream_description(const AVStream* st) {
    const AVMediaType type = st->codecpar->codec_type;
    if (type == AVMEDIA_TYPE_ATTACHMENT) {
        const AVDictionaryEntry* file = av_dict_get(st->metadata, "filename", nullptr, 0);
        return std::string("attachment") +
               (file != nullptr ? " " + quoted_text(file->value, 60) : "");
    }
    if (is_timecode_track(st)) return "timecode";
    const char* kind = av_get_media_type_string(type);
    const std::string codec = st->codecpar->codec_id == AV_CODEC_ID_NONE
                                  ? "unknown"
                                  : avcodec_get_name(st->codecpar->codec_id);
    if (st->disposition & AV_DISPOSITION_ATTACHED_PIC) return codec + " cover art";
    return codec + " " + (kind != nullptr ? kind : "data");
}

// A phone's rotation is a display matrix beside the frames; of the muxers
// libavformat has, the QuickTime family's alone write it.
constexpr const char* HOLD_ROTATION[] = {"mov", "mp4", "3gp", "3g2", "ipod", "ismv", "psp"};

// Muxers that take a cover picture's stream and write nothing of it (the
// QuickTime file's own mode has no cover atom; ismv writes an empty track).
constexpr const char* LOSE_COVER_ART[] = {"mov", "3gp", "3g2", "psp", "ismv"};
// Muxers that hold a cover picture as an attachment, as their demuxer reads
// one back (Matroska's muxer would otherwise write it as a video track).
constexpr const char* COVER_AS_ATTACHMENT[] = {"matroska"};
// The pictures an attachment holds, by their MIME type.
struct picture_type {
    AVCodecID codec;
    const char* mime;
    const char* file;
};
constexpr picture_type COVER_PICTURES[] = {{AV_CODEC_ID_MJPEG, "image/jpeg", "cover.jpg"},
                                           {AV_CODEC_ID_PNG, "image/png", "cover.png"}};

template <size_t N>
bool named_in(const char* const (&names)[N], const char* name) {
    for (const char* n : names)
        if (std::strcmp(n, name) == 0) return true;
    return false;
}

// ffmpeg's muxing delay: an MPEG-TS or MPEG-PS stream's timestamps start
// this far after its clock, which players' buffers count on.
constexpr int MUX_MAX_DELAY_US = 700000;

void copy_side_data(const AVStream* from, AVStream* to, bool rotation = true) {
    for (int i = 0; i < from->nb_side_data; ++i) {
        const AVPacketSideData& sd = from->side_data[i];
        // What the old encoder's buffer needed says nothing of the new one.
        if (sd.type == AV_PKT_DATA_CPB_PROPERTIES) continue;
        if (sd.type == AV_PKT_DATA_DISPLAYMATRIX && !rotation) continue;
        uint8_t* data = av_stream_new_side_data(to, sd.type, sd.size);
        if (data == nullptr) throw std::bad_alloc();
        std::memcpy(data, sd.data, sd.size);
    }
}

// Whether the output keeps the input's timecode as a tag: the video
// stream's and the file's tags are copied.
bool timecode_kept(const AVFormatContext* in, int video_stream) {
    return av_dict_get(in->streams[video_stream]->metadata, "timecode", nullptr, 0) != nullptr ||
           av_dict_get(in->metadata, "timecode", nullptr, 0) != nullptr;
}

bool makes_timecode_track(const AVOutputFormat* container) {
    for (const char* name : MAKE_TIMECODE_TRACK)
        if (std::strcmp(container->name, name) == 0) return true;
    return false;
}

}  // namespace

bool names_container(const std::string& path) {
    return av_guess_format(nullptr, path.c_str(), nullptr) != nullptr;
}

bool muxer_takes(const AVOutputFormat* container, const AVCodecParameters* par,
                 AVRational time_base, int disposition, const AVDictionary* metadata) {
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
    st->codecpar->codec_tag = 0;
    st->time_base = time_base;
    st->disposition = disposition;
    av_dict_copy(&st->metadata, metadata, 0);
    trial.container->pb = trial.io;
    trial.container->flags |= AVFMT_FLAG_CUSTOM_IO;
    return avformat_write_header(trial.container, nullptr) >= 0;
}

av_muxer::av_muxer(output_file& file, const std::string& path, const encoder_settings& settings,
                   const frame_format& format, const source_file* source)
    : name_(in_quotes(path)) {
    try {
        open_container(file, path);
        std::optional<encoder_source> from;
        if (source != nullptr)
            from = encoder_source{source->container->streams[source->video_stream]->time_base,
                                  source->alpha, source->alpha_dropped};
        filtered_ = format;
        encoder_ =
            std::make_unique<av_encoder>(container_->oformat, path, name_, settings,
                                         upright_format(format, source), from ? &*from : nullptr);
        add_video_stream(source);
        if (source != nullptr) copy_streams(settings, *source);
        const int got = avformat_write_header(container_, nullptr);
        if (got < 0) throw cli_error("cannot write output " + name_ + ": " + av_error_text(got));
    } catch (...) {
        release();
        throw;
    }
    writer_ = std::thread([this] { write_items(); });
}

av_muxer::~av_muxer() { release(); }

void av_muxer::release() {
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
    encoder_.reset();
    if (container_ != nullptr) {
        avformat_free_context(container_);
        container_ = nullptr;
    }
    if (io_ != nullptr) {
        av_freep(&io_->buffer);
        avio_context_free(&io_);
    }
}

void av_muxer::open_container(output_file& file, const std::string& path) {
    // writes_stream() has seen that the extension names one.
    const AVOutputFormat* container = av_guess_format(nullptr, path.c_str(), nullptr);
    // Some muxers open files of their own (numbered pictures for a .png or
    // .jpg, the segments of a playlist) and cannot write into the one file
    // this output is; said before any frame is read.
    if ((container->flags & AVFMT_NOFILE) != 0)
        throw cli_error(
            "output " + name_ + ": the " + container->name +
            " muxer writes files of its own, not one video file" +
            (std::strcmp(container->name, "image2") == 0 ? " (--preview writes one picture)" : ""));
    if (avformat_alloc_output_context2(&container_, container, nullptr, path.c_str()) < 0)
        throw std::bad_alloc();
    struct stat st {};
    const bool seekable = fstat(fileno(file.stream()), &st) == 0 && S_ISREG(st.st_mode);
    auto* buffer = static_cast<unsigned char*>(av_malloc(IO_BUFFER));
    if (buffer == nullptr) throw std::bad_alloc();
    io_ = avio_alloc_context(buffer, IO_BUFFER, 1, file.stream(), nullptr, write_to_file,
                             seekable ? seek_in_file : nullptr);
    if (io_ == nullptr) {
        av_free(buffer);
        throw std::bad_alloc();
    }
    container_->pb = io_;
    container_->flags |= AVFMT_FLAG_CUSTOM_IO;
    container_->max_delay = MUX_MAX_DELAY_US;
}

// The video stream, as the encoder makes it, with what the source's said of
// itself (its metadata, dispositions and side data).
void av_muxer::add_video_stream(const source_file* source) {
    const AVCodecContext* encoder = encoder_->context();
    video_ = avformat_new_stream(container_, nullptr);
    if (video_ == nullptr) throw std::bad_alloc();
    avcodec_parameters_from_context(video_->codecpar, encoder);
    video_->time_base = encoder->time_base;
    video_->avg_frame_rate = encoder->framerate;
    video_->sample_aspect_ratio = encoder->sample_aspect_ratio;
    if (source == nullptr) return;
    const AVStream* in = source->container->streams[source->video_stream];
    av_dict_copy(&video_->metadata, in->metadata, 0);
    // The old encoder's name and the old stream's length are not this
    // stream's; whether it holds alpha is the muxer's to say from its format.
    av_dict_set(&video_->metadata, "encoder", nullptr, 0);
    av_dict_set(&video_->metadata, "DURATION", nullptr, 0);
    av_dict_set(&video_->metadata, "alpha_mode", nullptr, 0);
    // A cover picture filtered (a song's only picture) is a video of its own.
    video_->disposition = in->disposition & ~AV_DISPOSITION_ATTACHED_PIC;
    // Turned upright, the frames need no rotation.
    copy_side_data(in, video_, !turn_);
}

// ffmpeg's reading of a display matrix: the angle a player turns the
// picture clockwise, to the nearest degree, in [0, 360).
double clockwise_degrees(const int32_t* matrix) {
    double theta = -std::round(av_display_rotation_get(matrix));
    theta -= 360 * std::floor(theta / 360 + 0.9 / 360);
    return theta;
}

// Where the container holds no display matrix, the frames are turned as
// ffmpeg turns them when it re-encodes (its autorotation): the same
// transpositions and flips, chosen from the matrix the same way. A turn of
// another angle, or a quarter turn of 4:2:2 (whose chroma would become
// 4:4:0), is not made: said in one line instead.
frame_format av_muxer::upright_format(const frame_format& format, const source_file* source) {
    if (source == nullptr) return format;
    const AVStream* in = source->container->streams[source->video_stream];
    const auto* matrix = reinterpret_cast<const int32_t*>(
        av_stream_get_side_data(in, AV_PKT_DATA_DISPLAYMATRIX, nullptr));
    if (matrix == nullptr || named_in(HOLD_ROTATION, container_->oformat->name)) return format;
    const double theta = clockwise_degrees(matrix);
    if (std::isnan(theta)) return format;
    turn t;
    if (std::fabs(theta - 90) < 1.0) {
        // transpose=clock, or cclock_flip (the axes swapped alone) when mirrored
        t = matrix[3] > 0 ? turn{true, false, false} : turn{true, false, true};
    } else if (std::fabs(theta - 180) < 1.0) {
        t = turn{false, matrix[0] < 0, matrix[4] < 0};
    } else if (std::fabs(theta - 270) < 1.0) {
        // transpose=cclock, or clock_flip when mirrored
        t = matrix[3] < 0 ? turn{true, true, true} : turn{true, true, false};
    } else if (std::fabs(theta) < 1.0) {
        t = turn{false, false, matrix[4] < 0};
    } else {
        t.swap = true;  // not a quarter turn: not made
    }
    const bool quarter = std::fabs(theta - 90 * std::round(theta / 90)) < 1.0;
    const char* container = container_->oformat->name;
    if (!quarter || (t.swap && format.layout == chroma_layout::c422)) {
        std::fprintf(stderr,
                     "velmora: output %s: the input's rotation (%ld degrees) is not kept: a %s "
                     "file cannot hold it and %s cannot be turned upright (.mp4 or .mov keep it)\n",
                     name_.c_str(), std::lround(theta), container,
                     quarter ? "4:2:2 frames" : "a turn of that angle");
        return format;
    }
    if (!t.swap && !t.mirror_x && !t.mirror_y) return format;
    turn_ = t;
    frame_format upright = format;
    if (t.swap) {
        std::swap(upright.width, upright.height);
        std::swap(upright.aspect_num, upright.aspect_den);
    }
    // Said as the turn made: swapped axes are a quarter turn, mirrored
    // (ffmpeg's transpose "cclock_flip" and "clock_flip") or not.
    const char* how = !t.swap ? (t.mirror_x && t.mirror_y ? "180 degrees"
                                 : t.mirror_x             ? "mirrored left to right"
                                                          : "mirrored top to bottom")
                      : t.mirror_x == t.mirror_y
                          ? (t.mirror_x ? "90 degrees clockwise, mirrored top to bottom"
                                        : "90 degrees anticlockwise, mirrored top to bottom")
                          : (t.mirror_y ? "90 degrees clockwise" : "90 degrees anticlockwise");
    std::fprintf(stderr,
                 "velmora: output %s: the picture is turned upright (%s), as a %s file "
                 "cannot hold the input's rotation (.mp4 or .mov keep it)\n",
                 name_.c_str(), how, container);
    return upright;
}

void av_muxer::copy_streams(const encoder_settings& settings, const source_file& source) {
    const AVFormatContext* in = source.container;
    input_ = in;
    const AVOutputFormat* container = container_->oformat;
    stream_map_.assign(in->nb_streams, -1);
    converters_.resize(in->nb_streams);
    const int video_index = source.video_stream;
    for (unsigned i = 0; i < in->nb_streams; ++i) {
        const AVStream* st = in->streams[i];
        const AVMediaType type = st->codecpar->codec_type;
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
        // Not said to be left out where the muxer makes the track anew.
        if (is_timecode_track(st) && timecode_kept(in, source.video_stream) &&
            makes_timecode_track(container))
            continue;
        if (attached_picture && cover_as_attachment(i, st)) continue;
        const bool lost = attached_picture && named_in(LOSE_COVER_ART, container->name);
        if (!lost &&
            muxer_takes(container, st->codecpar, st->time_base, st->disposition, st->metadata)) {
            copy_stream(i, st);
            continue;
        }
        if (type == AVMEDIA_TYPE_AUDIO && convert_sound(i, st)) continue;
        std::fprintf(stderr,
                     "velmora: input stream %u (%s) is left out: a %s file cannot hold it\n", i,
                     what.c_str(), container->name);
    }
    av_dict_copy(&container_->metadata, in->metadata, 0);
    copy_chapters(in, source.start_us);
}

void av_muxer::copy_stream(unsigned index, const AVStream* st) {
    AVStream* out = avformat_new_stream(container_, nullptr);
    if (out == nullptr || avcodec_parameters_copy(out->codecpar, st->codecpar) < 0)
        throw std::bad_alloc();
    out->codecpar->codec_tag = 0;
    out->time_base = st->time_base;
    out->disposition = st->disposition;
    av_dict_copy(&out->metadata, st->metadata, 0);
    copy_side_data(st, out);
    stream_map_[index] = out->index;
}

// Sound the container cannot hold as it is, in the codec the container is
// made for, as ffmpeg gives it by default: said in one line.
bool av_muxer::convert_sound(unsigned index, const AVStream* st) {
    std::unique_ptr<sound_converter> converter =
        sound_converter::for_container(st, container_->oformat);
    if (converter == nullptr) return false;
    AVStream* out = avformat_new_stream(container_, nullptr);
    if (out == nullptr) throw std::bad_alloc();
    converter->describe(out);
    out->disposition = st->disposition;
    av_dict_copy(&out->metadata, st->metadata, 0);
    // The old encoder's name and figures are not the new stream's.
    for (const char* key : {"encoder", "DURATION", "BPS", "NUMBER_OF_FRAMES", "NUMBER_OF_BYTES"})
        av_dict_set(&out->metadata, key, nullptr, 0);
    std::fprintf(stderr,
                 "velmora: input stream %u (%s) is converted to %s: a %s file cannot hold it\n",
                 index, stream_description(st).c_str(), converter->description().c_str(),
                 container_->oformat->name);
    stream_map_[index] = out->index;
    converters_[index] = std::move(converter);
    return true;
}

// A cover picture into Matroska: an attachment with its MIME type, which
// Matroska's demuxer reads back as the cover. Its one packet is the
// stream's picture, already in the file's header.
bool av_muxer::cover_as_attachment(unsigned index, const AVStream* st) {
    if (!named_in(COVER_AS_ATTACHMENT, container_->oformat->name)) return false;
    const AVPacket& picture = st->attached_pic;
    for (const picture_type& type : COVER_PICTURES) {
        if (type.codec != st->codecpar->codec_id) continue;
        if (picture.data == nullptr || picture.size <= 0) return false;
        AVStream* out = avformat_new_stream(container_, nullptr);
        if (out == nullptr) throw std::bad_alloc();
        out->codecpar->codec_type = AVMEDIA_TYPE_ATTACHMENT;
        out->codecpar->codec_id = type.codec;
        out->codecpar->extradata =
            static_cast<uint8_t*>(av_mallocz(size_t(picture.size) + AV_INPUT_BUFFER_PADDING_SIZE));
        if (out->codecpar->extradata == nullptr) throw std::bad_alloc();
        std::memcpy(out->codecpar->extradata, picture.data, size_t(picture.size));
        out->codecpar->extradata_size = picture.size;
        av_dict_copy(&out->metadata, st->metadata, 0);
        if (av_dict_get(out->metadata, "filename", nullptr, 0) == nullptr)
            av_dict_set(&out->metadata, "filename", type.file, 0);
        av_dict_set(&out->metadata, "mimetype", type.mime, 0);
        stream_map_[index] = -1;
        return true;
    }
    return false;
}

// Shifted with the streams, as ffmpeg does.
void av_muxer::copy_chapters(const AVFormatContext* in, int64_t start_us) {
    if (in->nb_chapters > 0) {
        container_->chapters =
            static_cast<AVChapter**>(av_calloc(in->nb_chapters, sizeof(AVChapter*)));
        if (container_->chapters == nullptr) throw std::bad_alloc();
        for (unsigned c = 0; c < in->nb_chapters; ++c) {
            const AVChapter* from = in->chapters[c];
            auto* to = static_cast<AVChapter*>(av_mallocz(sizeof(AVChapter)));
            if (to == nullptr) throw std::bad_alloc();
            to->id = from->id;
            to->time_base = from->time_base;
            const int64_t shift = av_rescale_q(start_us, AV_TIME_BASE_Q, from->time_base);
            to->start = std::max<int64_t>(0, from->start - shift);
            to->end = std::max<int64_t>(0, from->end - shift);
            av_dict_copy(&to->metadata, from->metadata, 0);
            container_->chapters[container_->nb_chapters++] = to;
        }
    }
}

int64_t av_muxer::microseconds(int64_t timestamp) const {
    return av_rescale_q(timestamp - start_.value_or(timestamp), encoder_->frames_time_base(),
                        AVRational{1, 1000000});
}

int64_t av_muxer::end_microseconds(int64_t timestamp) const {
    return microseconds(timestamp) + av_rescale_q(encoder_->frame_step(),
                                                  encoder_->context()->time_base,
                                                  AVRational{1, 1000000});
}

double av_muxer::quality() const { return encoder_->quality(); }

void av_muxer::check_failure() {
    std::lock_guard lock(mutex_);
    if (!failure_.empty()) throw cli_error(failure_);
}

void av_muxer::queue(item it) {
    std::unique_lock lock(mutex_);
    if (it.frame != nullptr) {
        changed_.wait(lock,
                      [this] { return queued_frames_ < MAX_QUEUED_FRAMES || !failure_.empty(); });
        ++queued_frames_;
    }
    queue_.push_back(it);
    lock.unlock();
    changed_.notify_all();
}

namespace {
// One plane of w x h samples of `bytes` each, turned: the sample at (x, y)
// of the result is the one at (sx, sy) of the plane, where (sx, sy) is (x, y)
// with its axes swapped when `swap`, then mirrored as asked.
void turn_plane(const uint8_t* from, int w, int h, int bytes, bool swap, bool mirror_x,
                bool mirror_y, uint8_t* to) {
    const int out_w = swap ? h : w;
    const int out_h = swap ? w : h;
    for (int y = 0; y < out_h; ++y) {
        uint8_t* row = to + size_t(y) * size_t(out_w) * size_t(bytes);
        for (int x = 0; x < out_w; ++x) {
            int sx = swap ? y : x;
            int sy = swap ? x : y;
            if (mirror_x) sx = w - 1 - sx;
            if (mirror_y) sy = h - 1 - sy;
            std::memcpy(row + size_t(x) * size_t(bytes),
                        from + (size_t(sy) * size_t(w) + size_t(sx)) * size_t(bytes),
                        size_t(bytes));
        }
    }
}
}  // namespace

void av_muxer::write_frame(const uint8_t* samples, const uint8_t* alpha, int64_t timestamp) {
    check_failure();
    if (!start_) start_ = timestamp;
    if (turn_) {
        // After filtering, so that the filtered samples are the same, moved.
        const frame_format& f = filtered_;
        const int bytes = f.bytes_per_sample();
        turned_.resize(f.frame_bytes());
        turn_plane(samples, f.width, f.height, bytes, turn_->swap, turn_->mirror_x, turn_->mirror_y,
                   turned_.data());
        for (size_t p = 0; p < (f.layout == chroma_layout::mono ? 0u : 2u); ++p) {
            const size_t at = f.luma_bytes() + p * f.chroma_plane_bytes();
            turn_plane(samples + at, f.chroma_width(), f.chroma_height(), bytes, turn_->swap,
                       turn_->mirror_x, turn_->mirror_y, turned_.data() + at);
        }
        if (alpha != nullptr) {
            turned_alpha_.resize(f.luma_bytes());
            turn_plane(alpha, f.width, f.height, bytes, turn_->swap, turn_->mirror_x,
                       turn_->mirror_y, turned_alpha_.data());
        }
        samples = turned_.data();
        alpha = alpha != nullptr ? turned_alpha_.data() : nullptr;
    }
    queue({encoder_->frame(samples, alpha, timestamp), nullptr});
}

void av_muxer::hold_packet_from_input(const AVPacket* packet) {
    if (packet->stream_index >= int(stream_map_.size()) ||
        stream_map_[size_t(packet->stream_index)] < 0)
        return;
    AVPacket* copy = av_packet_clone(packet);
    if (copy == nullptr) throw std::bad_alloc();
    queue({nullptr, copy});
}

void av_muxer::write_items() {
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
            fail(e.what());
        } catch (const std::bad_alloc&) {
            fail("not enough memory");
        }
    }
}

void av_muxer::fail(const std::string& problem) {
    {
        std::lock_guard lock(mutex_);
        if (failure_.empty()) failure_ = problem;
    }
    changed_.notify_all();
}

// Takes the frame (nullptr: the end, which drains the encoder).
void av_muxer::encode(AVFrame* frame) {
    const AVRational time_base = encoder_->context()->time_base;
    if (frame != nullptr) {
        video_time_ = av_rescale_q(frame->pts, time_base, AV_TIME_BASE_Q);
        video_end_ = av_rescale_q(frame->pts + encoder_->frame_step(), time_base, AV_TIME_BASE_Q);
    }
    encoder_->encode(frame, [this, time_base](AVPacket* packet) {
        av_packet_rescale_ts(packet, time_base, video_->time_base);
        write_packet(packet, video_->index);
    });
    release_held(false, video_time_);
}

void av_muxer::write_packet(AVPacket* packet, int stream) {
    packet->stream_index = stream;
    const int got = av_interleaved_write_frame(container_, packet);
    av_packet_unref(packet);
    if (got < 0) throw cli_error("cannot write output " + name_ + ": " + av_error_text(got));
}

namespace {
int64_t packet_time(const AVPacket* p, AVRational time_base) {
    const int64_t t = p->dts != AV_NOPTS_VALUE ? p->dts : p->pts;
    return t == AV_NOPTS_VALUE ? INT64_MIN : av_rescale_q(t, time_base, AV_TIME_BASE_Q);
}
}  // namespace

// The other streams follow the video: a packet is written once the video has
// reached its time, so that a run stopped part-way ends them together.
void av_muxer::hold(AVPacket* packet) {
    held_.push_back(packet);
    release_held(false, video_time_);
}

void av_muxer::release_held(bool all, int64_t until) {
    while (!held_.empty()) {
        AVPacket* p = held_.front();
        const AVStream* in = input_->streams[p->stream_index];
        if (!all && packet_time(p, in->time_base) > until) break;
        held_.pop_front();
        try {
            write_held(p, stream_map_[size_t(p->stream_index)]);
        } catch (...) {
            av_packet_free(&p);
            throw;
        }
        av_packet_free(&p);
    }
}

// A packet of the input's other streams: copied, or its sound converted.
void av_muxer::write_held(AVPacket* p, int out) {
    const AVStream* in = input_->streams[p->stream_index];
    const AVRational to = container_->streams[out]->time_base;
    if (sound_converter* converter = converters_[size_t(p->stream_index)].get()) {
        converter->convert(p, [this, converter, out, to](AVPacket* made) {
            av_packet_rescale_ts(made, converter->time_base(), to);
            write_packet(made, out);
        });
        return;
    }
    av_packet_rescale_ts(p, in->time_base, to);
    p->pos = -1;
    write_packet(p, out);
}

// The converted sound's last samples, held in its decoder, resampler and encoder.
void av_muxer::drain_converters() {
    for (size_t i = 0; i < converters_.size(); ++i) {
        sound_converter* converter = converters_[i].get();
        if (converter == nullptr) continue;
        const int out = stream_map_[i];
        const AVRational to = container_->streams[out]->time_base;
        converter->convert(nullptr, [this, converter, out, to](AVPacket* made) {
            av_packet_rescale_ts(made, converter->time_base(), to);
            write_packet(made, out);
        });
    }
}

void av_muxer::finish(bool stopped) {
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
    }
    changed_.notify_all();
    writer_.join();
    check_failure();
    try {
        encode(nullptr);
        if (stopped) {
            release_held(false, video_end_);
            for (AVPacket*& p : held_) av_packet_free(&p);
            held_.clear();
        } else {
            release_held(true, 0);
        }
        drain_converters();
    } catch (const cli_error&) {
        av_write_trailer(container_);
        throw;
    }
    const int got = av_write_trailer(container_);
    avio_flush(io_);
    if (got < 0) throw cli_error("cannot write output " + name_ + ": " + av_error_text(got));
}

}  // namespace cli
