/*
 * Throttles progress output to one redraw per 250 ms. Each update or finish stamps last_draw_,
 * then draws the line on out_, writes a key=value block to the report file, or both. Elapsed time
 * and fps both come from last_draw_ minus start_, so the two outputs of one call agree. A total of
 * 0, or a total the frame count has passed, switches both to the form without a percentage or time
 * left.
 */
#include "cli/common/progress_meter.h"

#include <algorithm>
#include <string>
#include <utility>

namespace cli {

namespace {
constexpr auto REDRAW_EVERY = std::chrono::milliseconds(250);

// "42 s", "3:07", "1:02:03".
std::string duration_text(double seconds) {
    // Rounds to whole seconds: 59.6 becomes 60 and prints "1:00", and 3725 prints "1:02:05".
    const long long s = static_cast<long long>(seconds + 0.5);
    char text[32];
    if (s < 60)
        std::snprintf(text, sizeof text, "%lld s", s);
    else if (s < 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld", s / 60, s % 60);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
    return text;
}
}  // namespace

progress_meter::progress_meter(bool enabled, std::FILE* out)
    : enabled_(enabled), out_(out), start_(clock::now()), last_draw_(start_) {}

void progress_meter::report_to(std::function<std::FILE*()> report,
                               std::function<int64_t(long long)> out_time_us,
                               std::function<int64_t()> bytes_written,
                               std::function<double()> quality) {
    report_ = std::move(report);
    out_time_us_ = std::move(out_time_us);
    bytes_written_ = std::move(bytes_written);
    quality_ = std::move(quality);
}

void progress_meter::update(long long frames) {
    // With neither output wanted, the clock is not even read.
    if (!enabled_ && !report_) return;
    // last_draw_ starts at start_, so nothing is drawn in the first 250 ms.
    if (clock::now() - last_draw_ < REDRAW_EVERY) return;
    last_draw_ = clock::now();
    if (enabled_) draw(frames, false);
    if (report_) write_report(frames, false);
}

void progress_meter::finish(long long frames, bool whole) {
    // An estimated total (from the duration) may be a frame or two off.
    if (whole && total_ > 0) total_ = frames;
    // finish skips the 250 ms limit so the final count always shows; the stamp fixes the elapsed
    // time both outputs use.
    last_draw_ = clock::now();
    if (enabled_) draw(frames, true);
    if (report_) write_report(frames, true);
}

void progress_meter::draw(long long frames, bool last) {
    const double seconds = std::chrono::duration<double>(last_draw_ - start_).count();
    const double fps = seconds > 0 ? double(frames) / seconds : 0.0;
    // An estimated total the run has passed is no longer a total.
    if (total_ <= 0 || frames > total_) {
        // The \r returns to the start of the line, and the three trailing blanks cover what a
        // longer earlier line left behind; the last draw ends the line instead.
        std::fprintf(out_, "\rvelmora: %lld frames, %.1f fps, %.1f s%s", frames, fps, seconds,
                     last ? "\n" : "   ");
    } else {
        // 150 of 600 frames gives 25; multiplying first keeps integer division from rounding
        // everything to 0.
        const int percent = int(frames * 100 / total_);
        // At 30 fps with 450 frames to go, this prints "15 s left"; with no rate yet, the time is
        // unknown.
        const std::string time = last ? "in " + duration_text(seconds)
                                 : fps > 0 && frames > 0
                                     ? duration_text(double(total_ - frames) / fps) + " left"
                                     : "time left unknown";
        std::fprintf(out_, "\rvelmora: %lld of %lld frames (%d%%), %.1f fps, %s%s", frames,
                     static_cast<long long>(total_), percent, fps, time.c_str(),
                     last ? "\n" : "   ");
    }
    std::fflush(out_);
}

// ffmpeg's -progress keys, those a front end reads: its out_time_ms is in
// microseconds too; the tool neither duplicates nor drops a frame; the
// quantizer is -1 where no encoder says it (a YUV4MPEG2 stream, FFV1).
void progress_meter::write_report(long long frames, bool last) {
    // A nullptr skips only this block, so a later call can still write once the file is there.
    std::FILE* report = report_();
    if (report == nullptr) return;
    const double seconds = std::chrono::duration<double>(last_draw_ - start_).count();
    const double fps = seconds > 0 ? double(frames) / seconds : 0.0;
    const int64_t out_us = out_time_us_ ? out_time_us_(frames) : 0;
    const int64_t bytes = bytes_written_ ? bytes_written_() : -1;
    std::fprintf(report, "frame=%lld\n", frames);
    if (total_ > 0 && frames <= total_)
        std::fprintf(report, "total_frames=%lld\n", static_cast<long long>(total_));
    else
        std::fprintf(report, "total_frames=N/A\n");
    std::fprintf(report, "fps=%.2f\n", fps);
    // The one stream encoded is ffmpeg's stream 0 of output 0.
    std::fprintf(report, "stream_0_0_q=%.1f\n", quality_ ? quality_() : -1.0);
    std::fprintf(report, "out_time_us=%lld\n", static_cast<long long>(out_us));
    std::fprintf(report, "out_time_ms=%lld\n", static_cast<long long>(out_us));
    // 3723500000 µs prints 01:02:03.500000.
    std::fprintf(
        report, "out_time=%02lld:%02lld:%02lld.%06lld\n",
        static_cast<long long>(out_us / 3600000000), static_cast<long long>(out_us / 60000000 % 60),
        static_cast<long long>(out_us / 1000000 % 60), static_cast<long long>(out_us % 1000000));
    if (total_ > 0 && frames <= total_ && fps > 0)
        std::fprintf(report, "eta_s=%.1f\n", last ? 0.0 : double(total_ - frames) / fps);
    else
        std::fprintf(report, "eta_s=N/A\n");
    if (seconds > 0)
        std::fprintf(report, "speed=%.3gx\n", double(out_us) / 1e6 / seconds);
    else
        std::fprintf(report, "speed=N/A\n");
    if (bytes >= 0) {
        std::fprintf(report, "total_size=%lld\n", static_cast<long long>(bytes));
        if (out_us > 0)
            std::fprintf(report, "bitrate=%.1fkbits/s\n", double(bytes) * 8e3 / double(out_us));
        else
            std::fprintf(report, "bitrate=N/A\n");
    } else {
        std::fprintf(report, "total_size=N/A\nbitrate=N/A\n");
    }
    std::fprintf(report, "dup_frames=0\ndrop_frames=0\n");
    // "end" marks the final block, written by finish.
    std::fprintf(report, "progress=%s\n", last ? "end" : "continue");
    std::fflush(report);
}

}  // namespace cli
