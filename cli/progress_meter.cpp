/*
 * Draws a one-line progress report, rewritten in place after a carriage return, at most once per
 * REDRAW_EVERY, except the final draw, which always happens.
 */
#include "cli/progress_meter.h"

namespace cli {

namespace {
constexpr auto REDRAW_EVERY = std::chrono::milliseconds(250);
}

progress_meter::progress_meter(bool enabled, std::FILE* out)
    : enabled_(enabled), out_(out), start_(clock::now()), last_draw_(start_) {}

void progress_meter::update(long long frames) {
    if (!enabled_) return;
    // last_draw_ starts at start_, so nothing is drawn in the first quarter second.
    if (clock::now() - last_draw_ < REDRAW_EVERY) return;
    draw(frames, false);
}

void progress_meter::finish(long long frames) {
    if (!enabled_) return;
    draw(frames, true);
}

void progress_meter::draw(long long frames, bool last) {
    last_draw_ = clock::now();
    const double seconds = std::chrono::duration<double>(last_draw_ - start_).count();
    // Guards against a zero elapsed time.
    const double fps = seconds > 0 ? double(frames) / seconds : 0.0;
    // The trailing spaces cover what is left of a longer previous line; the final draw ends the
    // line instead.
    std::fprintf(out_, "\rvelmora: %lld frames, %.1f fps, %.1f s%s", frames, fps, seconds,
                 last ? "\n" : "   ");
    std::fflush(out_);
}

}  // namespace cli
