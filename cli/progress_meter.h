// The progress line on standard error: frames done and frames per second.
#pragma once

#include <chrono>
#include <cstdio>

namespace cli {

class progress_meter {
public:
    // Shows nothing when `enabled` is false.
    progress_meter(bool enabled, std::FILE* out = stderr);
    // Redraws the line with `frames` done, at most a few times a second.
    void update(long long frames);
    // Draws the final count and ends the line (if anything was shown).
    void finish(long long frames);

private:
    void draw(long long frames, bool last);

    using clock = std::chrono::steady_clock;
    bool enabled_;
    std::FILE* out_;
    clock::time_point start_, last_draw_;
};

}  // namespace cli
