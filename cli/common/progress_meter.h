// The progress line on standard error: frames done and frames per second,
// and with a known total the percentage and the time left; and the same in
// ffmpeg's -progress format (key=value blocks) for front ends.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>

namespace cli {

class progress_meter {
public:
    // Shows nothing when `enabled` is false.
    progress_meter(bool enabled, std::FILE* out = stderr);
    // The frames the input holds (0: not known, as on a pipe).
    void set_total(int64_t frames) { total_ = frames; }
    // Writes key=value blocks to the file `report` gives too (nullptr: not
    // yet, as a FIFO no program reads yet); `out_time_us` tells the time in
    // the clip reached after a number of frames (the end of the last frame
    // done), `bytes_written` the output's size so far (-1: not known),
    // `quality` the encoder's quantizer of its last packet (-1: not known).
    void report_to(std::function<std::FILE*()> report,
                   std::function<int64_t(long long)> out_time_us,
                   std::function<int64_t()> bytes_written = {},
                   std::function<double()> quality = {});
    // Redraws the line with `frames` done, at most a few times a second.
    void update(long long frames);
    // Draws the final count and ends the line (if anything was shown);
    // `whole`: every frame of the input was done (the total was reached).
    void finish(long long frames, bool whole = false);

private:
    void draw(long long frames, bool last);
    void write_report(long long frames, bool last);

    using clock = std::chrono::steady_clock;
    bool enabled_;
    std::FILE* out_;
    std::function<std::FILE*()> report_;
    std::function<int64_t(long long)> out_time_us_;
    std::function<int64_t()> bytes_written_;
    std::function<double()> quality_;
    int64_t total_ = 0;
    clock::time_point start_, last_draw_;
};

}  // namespace cli
