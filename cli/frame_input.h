// Where the pipeline's frames come from: a YUV4MPEG2 stream, or a video file
// decoded by FFmpeg's libraries. Either hands over each frame's samples in
// the layout a YUV4MPEG2 stream stores them.
#pragma once

#include <cstdint>
#include <string>

#include "cli/y4m_format.h"

namespace cli {

class frame_input {
public:
    frame_input() = default;
    frame_input(const frame_input&) = delete;
    frame_input& operator=(const frame_input&) = delete;

    virtual const y4m_format& format() const = 0;

    enum class status {
        frame,    // a whole frame was read
        end,      // the stream ended cleanly, between two frames
        damaged,  // a frame is cut short or malformed; problem() says how
    };
    // Reads the next frame's samples (format().frame_bytes() of them, planes
    // as stored) into `samples`. After `end` or `damaged` nothing more is read.
    virtual status read_frame(uint8_t* samples) = 0;
    // The problem behind the last `damaged`, worded for the user.
    virtual const std::string& problem() const = 0;
    // The frames the input holds, when it says (0: not known).
    virtual int64_t total_frames() const { return 0; }

protected:
    ~frame_input() = default;
};

}  // namespace cli
