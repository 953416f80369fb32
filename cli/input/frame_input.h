// Where the pipeline's frames come from: a YUV4MPEG2 stream, or a video file
// decoded by FFmpeg's libraries. Either hands over each frame's samples in
// the layout a YUV4MPEG2 stream stores them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "cli/frame/frame_format.h"

namespace cli {

class frame_input {
public:
    frame_input() = default;
    frame_input(const frame_input&) = delete;
    frame_input& operator=(const frame_input&) = delete;

    virtual const frame_format& format() const = 0;

    enum class status {
        frame,    // a whole frame was read
        end,      // the stream ended cleanly, between two frames
        damaged,  // a frame is cut short or malformed; problem() says how
    };
    // Reads the next frame's samples (format().frame_bytes() of them, planes
    // as stored) into `samples`. After `end` or `damaged` nothing more is read.
    status read_frame(uint8_t* samples) {
        if (ahead_.empty()) return read_next(samples);
        std::copy(ahead_.front().begin(), ahead_.front().end(), samples);
        ahead_.pop_front();
        return status::frame;
    }
    // Reads up to `count` frames ahead and keeps them (fewer where the stream
    // ends or is damaged first): read_frame hands them on first, then goes on
    // with the stream, and an end or damage met ahead shows after them. So
    // the first frames of a pipe can be looked at before filtering begins.
    const std::deque<std::vector<uint8_t>>& read_ahead(int count) {
        while (int(ahead_.size()) < count) {
            std::vector<uint8_t> samples(format().frame_bytes());
            if (read_next(samples.data()) != status::frame) break;
            ahead_.push_back(std::move(samples));
        }
        return ahead_;
    }
    // The problem behind the last `damaged`, worded for the user.
    virtual const std::string& problem() const = 0;
    // The frames the input holds, when it says (0: not known).
    virtual int64_t total_frames() const { return 0; }

protected:
    ~frame_input() = default;
    // The next frame from the input itself, past those read ahead.
    virtual status read_next(uint8_t* samples) = 0;

private:
    std::deque<std::vector<uint8_t>> ahead_;
};

}  // namespace cli
