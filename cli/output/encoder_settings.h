// What the user asks of the encoder of a video file output.
#pragma once

#include <optional>
#include <string>

namespace cli {

struct encoder_settings {
    std::optional<std::string> encoder;  // none: chosen by the container
    std::string options;                 // "key=value:key=value"
    bool audio = true;
    bool subtitles = true;
    int threads = 0;  // the encoder's (--threads); 0: its own choice, every core
};

// Throws cli_error when libavcodec has no video encoder `name`.
void check_encoder_exists(const std::string& name);

}  // namespace cli
