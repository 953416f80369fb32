// The clip's keyframes, read from a text file, as the filter's keyframe query.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "nr/keyframe_query.h"

namespace cli {

class keyframe_list final : public nr::keyframe_query {
public:
    // The longest line a keyframes or cuts file may have.
    static constexpr size_t MAX_LINE_BYTES = 4096;

    keyframe_list() = default;
    explicit keyframe_list(std::vector<int> frames);

    // Parses a keyframes file's text: the first whole number on each line is
    // a keyframe's number, from 0; blank lines and lines starting with # are
    // skipped, and whatever follows the number is ignored (so x264 qpfiles
    // work). Throws cli_error naming `name` and the line that does not parse
    // or is longer than MAX_LINE_BYTES.
    // `kind` says what the file is for, in messages (a cuts file reads alike).
    static keyframe_list parse(std::string_view text, const std::string& name,
                               const std::string& kind = "keyframes file");
    // Reads and parses the file at `path`, a line at a time.
    static keyframe_list read(const std::string& path, const std::string& kind = "keyframes file");

    const std::vector<int>& frames() const { return frames_; }  // sorted, no repeats

    // Only reads, so any number of threads may ask at once.
    bool is_keyframe(int n) override;

private:
    std::vector<int> frames_;
};

}  // namespace cli
