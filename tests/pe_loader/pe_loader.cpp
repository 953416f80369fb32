// Loads the real 32-bit plug-in file (velmora.auf) as Windows does and plays
// the editor against it, in a 32-bit Linux process (run under qemu-i386):
// sections mapped and relocated, imports bound to the loader's own
// functions (windows_imports.cpp), a thread block reached through %fs, TLS
// callbacks and the entry point run on attach and detach, then the filter
// table taken from GetFilterTable. Every call into the module is made with
// the stack misaligned and the floating-point state set as the run asks,
// and is checked afterwards (module_call.cpp); so is every call the editor's
// worker threads make into it (worker_threads.cpp).
//
//   pe_loader [OPTIONS] MODULE session OUTPUT_DIR
//       the editing session of the Wine test host; writes calls.log and
//       frames.bin as play_host does
//   pe_loader [OPTIONS] MODULE clip IN.y4m OUT.y4m CONTROLS
//       every frame of an 8-bit 4:4:4 YUV4MPEG2 clip, written back as the
//       velmora tool writes it; CONTROLS is "t0,..,t5:c0,..,c3"
//   pe_loader [OPTIONS] MODULE timeline CONTROLS
//       clips of different sizes back to back (TIMELINE below), each frame
//       held against the independent model on its own clip
//   pe_loader [OPTIONS] MODULE fuzz FIRST_SEED SESSIONS
//       random editing sessions, each made from its seed (module_fuzz.h)
//   pe_loader [OPTIONS] MODULE thresholds
//       the temporal thresholds at every setting of the controls, as the
//       module applies them, held against the rule
//   pe_loader [OPTIONS] MODULE memory W H MAX_W MAX_H
//       three frames of W x H in a project of MAX_W x MAX_H, default
//       controls; prints the module's peak heap
//
// OPTIONS: --at-preferred-base, --misalign 0|4|8|12, --x87 CONTROL_WORD,
// --mxcsr VALUE, --worker-mxcsr VALUE (the editor's worker threads' own;
// all three hexadecimal), --fail-allocations-from N (the session
// must then hand every picture back unchanged), --expect-calls FILE (the
// imports called per phase must be exactly those listed), --write-calls FILE,
// --worker-threads N (clip, timeline, thresholds and memory: the editor offers
// its worker-thread service on N threads; the session offers it by itself),
// --exact-pictures (clip: pictures of exactly the image's size, no filler),
// --guard after-end|before-start (where the no-access page lies against
// every picture and heap block: right after its end, the default, or right
// before its start).
//
// Every session and clip is held against the independent model besides the
// record or the tool it is compared with outside (model_check.h).
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cli/frame/sample_conversion.h"
#include "guarded_memory.h"
#include "loader_stop.h"
#include "model_check.h"
#include "module_call.h"
#include "module_fuzz.h"
#include "pe_image.h"
#include "stream_host.h"
#include "tests/host_play/host_scenario.h"
#include "tests/host_play/record_check.h"
#include "thread_block.h"
#include "windows_imports.h"
#include "worker_threads.h"

namespace {

using pe::convention;
using pe::stop;

uint32_t u(const void* p) { return uint32_t(uintptr_t(p)); }

// ---- The filter record the editor is given: the module's own, with each
// callback replaced by the loader's checked call into the module.

const editor::filter* module_table = nullptr;

template <class F>
uint32_t callback(F f) {
    return u(reinterpret_cast<const void*>(f));
}
editor::BOOL checked_proc(editor::filter* fp, editor::proc_info* fpip) {
    // Named with its frame, for the report of a fault inside it.
    static char name[48];
    std::snprintf(name, sizeof name, "func_proc of frame %d", fpip->frame);
    return int(pe::call_module(name, callback(module_table->func_proc), convention::cdecl_call,
                               {u(fp), u(fpip)}));
}
editor::BOOL checked_init(editor::filter* fp) {
    return int(pe::call_module("func_init", callback(module_table->func_init),
                               convention::cdecl_call, {u(fp)}));
}
editor::BOOL checked_exit(editor::filter* fp) {
    return int(pe::call_module("func_exit", callback(module_table->func_exit),
                               convention::cdecl_call, {u(fp)}));
}
editor::BOOL checked_update(editor::filter* fp, int status) {
    return int(pe::call_module("func_update", callback(module_table->func_update),
                               convention::cdecl_call, {u(fp), uint32_t(status)}));
}
editor::BOOL checked_window(void* hwnd, unsigned message, uintptr_t wparam, intptr_t lparam,
                            void* editp, editor::filter* fp) {
    return int(pe::call_module(
        "func_WndProc", callback(module_table->func_WndProc), convention::cdecl_call,
        {u(hwnd), message, uint32_t(wparam), uint32_t(lparam), u(editp), u(fp)}));
}
editor::BOOL checked_save_start(editor::filter* fp, int s, int e, void* editp) {
    return int(pe::call_module("func_save_start", callback(module_table->func_save_start),
                               convention::cdecl_call,
                               {u(fp), uint32_t(s), uint32_t(e), u(editp)}));
}
editor::BOOL checked_save_end(editor::filter* fp, void* editp) {
    return int(pe::call_module("func_save_end", callback(module_table->func_save_end),
                               convention::cdecl_call, {u(fp), u(editp)}));
}

editor::filter checked_record(const editor::filter& table) {
    module_table = &table;
    editor::filter r = table;
    if (table.func_proc) r.func_proc = checked_proc;
    if (table.func_init) r.func_init = checked_init;
    if (table.func_exit) r.func_exit = checked_exit;
    if (table.func_update) r.func_update = checked_update;
    if (table.func_WndProc) r.func_WndProc = checked_window;
    if (table.func_save_start) r.func_save_start = checked_save_start;
    if (table.func_save_end) r.func_save_end = checked_save_end;
    return r;
}

// ---- The editing session.

// With allocations failing, every picture must come back as it went in.
void check_pictures_unchanged(const play::session_record& record) {
    std::istringstream lines(record.calls);
    std::string line;
    size_t offset = 0, taken = 0;
    while (std::getline(lines, line)) {
        int n = 0;
        char rest[64] = {};
        if (std::sscanf(line.c_str(), "proc %d -> 1, %63[^\n]", &n, rest) != 2) continue;
        if (std::strncmp(rest, "pictures kept", 13) != 0)
            stop("with allocations failing, frame %d came back \"%s\"", n, rest);
        // The larger clip's pictures are in the record as hashes.
        unsigned long long hash = 0;
        if (std::sscanf(rest, "pictures kept, picture %16llx", &hash) == 1) {
            if (hash != play::unfiltered_banded_hash(n))
                stop("with allocations failing, frame %d of the larger clip came back changed", n);
            ++taken;
            continue;
        }
        const std::vector<unsigned char> expected = play::unfiltered_frame(n);
        if (offset + expected.size() > record.frames.size() ||
            std::memcmp(record.frames.data() + offset, expected.data(), expected.size()) != 0)
            stop("with allocations failing, frame %d came back changed", n);
        offset += expected.size();
        ++taken;
    }
    if (taken == 0 || offset != record.frames.size()) stop("the session's pictures do not add up");
    std::printf("allocations failing: all %zu pictures came back unchanged\n", taken);
}

// The editor's worker threads: the module's function, which the service is
// handed, called on threads of the loader's own.
bool run_on_module_threads(int threads, play::thread_function fn, void* param1, void* param2) {
    return pe::run_module_on_threads(threads, callback(fn), param1, param2);
}

void play_session(const editor::filter& table, const std::string& out_dir, bool allocations_fail) {
    std::error_code ignored;
    std::filesystem::create_directories(out_dir, ignored);
    std::ofstream calls(out_dir + "/calls.log", std::ios::binary);
    const editor::filter checked = checked_record(table);
    pe::model_check model;
    const play::session_record record = play::play_session(
        checked, [&](const std::string& line) { calls << line << '\n'
                                                      << std::flush; },
        run_on_module_threads, pe::guarded_pictures(), &model);
    std::ofstream frames(out_dir + "/frames.bin", std::ios::binary);
    frames.write(reinterpret_cast<const char*>(record.frames.data()),
                 std::streamsize(record.frames.size()));
    if (!calls || !frames) stop("cannot write to %s", out_dir.c_str());
    if (allocations_fail) check_pictures_unchanged(record);
    std::printf("session: %zu bytes of calls, %zu bytes of frames\n", record.calls.size(),
                record.frames.size());
    std::printf(
        "independent model: %zu pictures as it gives them, %zu handed back unchanged "
        "after a refused allocation\n",
        model.pictures_checked(), model.pictures_refused());
}

// ---- A clip: 8-bit 4:4:4 YUV4MPEG2 in and out, converted as the tool converts.

void parse_controls(const std::string& text, int track[6], int check[4]) {
    if (std::sscanf(text.c_str(), "%d,%d,%d,%d,%d,%d:%d,%d,%d,%d", &track[0], &track[1], &track[2],
                    &track[3], &track[4], &track[5], &check[0], &check[1], &check[2],
                    &check[3]) != 10)
        stop("controls \"%s\" are not t0,..,t5:c0,..,c3", text.c_str());
}

void play_clip(const editor::filter& table, const std::string& in_path, const std::string& out_path,
               const std::string& controls, const pe::stream_checks& checks, bool exact) {
    int track[6], check[4];
    parse_controls(controls, track, check);
    std::ifstream in(in_path, std::ios::binary);
    std::string header;
    if (!std::getline(in, header) || header.rfind("YUV4MPEG2 ", 0) != 0)
        stop("%s is not a YUV4MPEG2 stream", in_path.c_str());
    pe::stream_clip clip;
    std::istringstream tags(header.substr(10));
    std::string tag, colour;
    while (tags >> tag) {
        if (tag[0] == 'W') clip.w = std::atoi(tag.c_str() + 1);
        if (tag[0] == 'H') clip.h = std::atoi(tag.c_str() + 1);
        if (tag[0] == 'C') colour = tag.substr(1);
    }
    if (colour != "444" || clip.w <= 0 || clip.h <= 0)
        stop("%s: only 8-bit 4:4:4 (C444) streams are read", in_path.c_str());
    // Pictures with stride filler and rows below the image, as the editor's,
    // or exactly as large as the image, so that nothing hides a stray row.
    clip.max_w = exact ? clip.w : clip.w + 5;
    clip.max_h = exact ? clip.h : clip.h + 3;
    const cli::sample_conversion conversion(8);
    const size_t plane = size_t(clip.w) * size_t(clip.h);
    std::vector<uint8_t> samples(3 * plane);
    std::string frame_line;
    while (std::getline(in, frame_line)) {
        if (frame_line != "FRAME")
            stop("%s: a frame header \"%s\"", in_path.c_str(), frame_line.c_str());
        if (!in.read(reinterpret_cast<char*>(samples.data()), std::streamsize(samples.size())))
            stop("%s is cut short", in_path.c_str());
        std::vector<editor::pixel> p(size_t(clip.max_w) * size_t(clip.max_h),
                                     {0x7A7A, -0x5A5A, 0x3C3C});
        for (int y = 0; y < clip.h; ++y)
            for (int x = 0; x < clip.w; ++x) {
                const size_t i = size_t(y) * size_t(clip.w) + size_t(x);
                p[size_t(y) * size_t(clip.max_w) + size_t(x)] = {
                    conversion.luma(samples[i]), conversion.chroma(samples[plane + i]),
                    conversion.chroma(samples[2 * plane + i])};
            }
        clip.frames.push_back(std::move(p));
    }
    const auto filtered = pe::filter_stream(table, clip, track, check, checks);
    std::ofstream out(out_path, std::ios::binary);
    out << header << '\n';
    for (const auto& p : filtered) {
        out << "FRAME\n";
        for (int y = 0; y < clip.h; ++y)
            for (int x = 0; x < clip.w; ++x) {
                const editor::pixel& v = p[size_t(y) * size_t(clip.max_w) + size_t(x)];
                const size_t i = size_t(y) * size_t(clip.w) + size_t(x);
                samples[i] = uint8_t(conversion.luma_code(v.y));
                samples[plane + i] = uint8_t(conversion.chroma_code(v.cb));
                samples[2 * plane + i] = uint8_t(conversion.chroma_code(v.cr));
            }
        out.write(reinterpret_cast<const char*>(samples.data()), std::streamsize(samples.size()));
    }
    if (!out) stop("cannot write %s", out_path.c_str());
    std::printf("clip: %zu frames of %dx%d filtered\n", filtered.size(), clip.w, clip.h);
}

// ---- Clips of different sizes back to back, as on an editor's timeline:
// frame numbers running on, each clip selected while it plays. Every frame
// is held against the independent model run on its own clip alone (every
// neighbour in the clip's selection there), and the run as a whole against
// the model of what the editor saw the module fetch (model_check.h).

struct timeline_clip {
    int w, h, max_w, max_h, first_frame, frames;
    bool refuse_first_allocations;
    const char* why;
};
// Each change of size is one the ring must notice.
constexpr timeline_clip TIMELINE[] = {
    {48, 20, 48, 20, 0, 6, false, "the first clip, no filler"},
    {96, 40, 96, 40, 6, 6, false, "larger: growth past everything allocated so far"},
    {40, 18, 44, 20, 12, 6, false, "smaller after it, with filler"},
    {18, 40, 18, 40, 18, 6, false, "the same pixel count in another shape"},
    {18, 40, 30, 40, 24, 6, false, "only max_w changes"},
    // A resize filter ahead of ours changed: the same frames again, another
    // shape of the same pixel count, so nothing grows and only the change of
    // shape can tell the ring that its frames 20 to 25 are stale.
    {24, 30, 24, 30, 20, 6, false, "frames 20-25 again after a resize ahead of ours"},
    {128, 48, 128, 48, 30, 6, true, "growth with the allocations refused on its first frame"},
    {32, 16, 32, 16, 36, 6, false, "smaller after the refusal"},
};

// Grain on a gradient with a bar that moves, different for every clip and
// every frame, so that a frame of one clip read in place of another shows.
editor::pixel timeline_pixel(int clip, int n, int x, int y) {
    uint32_t r = uint32_t((clip * 7919 + n) * 104729 + y * 1031 + x) * 2654435761u;
    r ^= r >> 15;
    r *= 0x2C1B3C6Du;
    r ^= r >> 12;
    const int grain = int(r % 61) - 30;
    const bool bar = (x + 3 * n) % 11 < 3;
    return {int16_t((bar ? 2600 : 900 + 40 * y) + grain), int16_t(-400 + x * 9 + grain / 2),
            int16_t(300 - y * 7 - grain / 3)};
}

void play_timeline(const editor::filter& table, const std::string& controls,
                   const pe::stream_checks& checks) {
    int track[6], check[4];
    parse_controls(controls, track, check);
    constexpr editor::pixel FILLER = {0x7A7A, -0x5A5A, 0x3C3C};
    std::vector<pe::stream_clip> clips;
    for (int c = 0; c < int(std::size(TIMELINE)); ++c) {
        const timeline_clip& t = TIMELINE[c];
        pe::stream_clip clip{
            t.w, t.h, t.max_w, t.max_h, {}, t.first_frame, t.refuse_first_allocations};
        for (int i = 0; i < t.frames; ++i) {
            std::vector<editor::pixel> p(size_t(t.max_w) * size_t(t.max_h), FILLER);
            for (int y = 0; y < t.h; ++y)
                for (int x = 0; x < t.w; ++x)
                    p[size_t(y) * size_t(t.max_w) + size_t(x)] = timeline_pixel(c, i, x, y);
            clip.frames.push_back(std::move(p));
        }
        clips.push_back(std::move(clip));
    }
    const auto filtered = pe::filter_stream(table, clips, track, check, checks);

    // The model on each clip alone.
    using fuzz::model::picture;
    const auto settings = fuzz::model::settings_from_controls(track, check);
    size_t at = 0, compared = 0, unchanged = 0;
    for (const timeline_clip& t : TIMELINE)
        std::printf("timeline: %dx%d in %dx%d from frame %d: %s\n", t.w, t.h, t.max_w, t.max_h,
                    t.first_frame, t.why);
    for (const pe::stream_clip& clip : clips) {
        const int first = clip.first_frame, last = first + int(clip.frames.size()) - 1;
        std::vector<picture> rows;  // each frame's image rows, pre-filtered
        for (const auto& f : clip.frames) {
            const auto* p = reinterpret_cast<const fuzz::model::PIXEL_YC*>(f.data());
            rows.push_back(
                fuzz::model::prefiltered(picture(p, p + size_t(clip.max_w) * size_t(clip.h)),
                                         clip.w, clip.h, clip.max_w, settings));
        }
        for (int i = 0; i < int(clip.frames.size()); ++i, ++at) {
            const int f = first + i;
            const auto* got = reinterpret_cast<const fuzz::model::PIXEL_YC*>(filtered[at].data());
            const auto* input =
                reinterpret_cast<const fuzz::model::PIXEL_YC*>(clip.frames[size_t(i)].data());
            picture want;
            if (clip.refuse_first_allocations && i == 0) {
                want.assign(input, input + size_t(clip.max_w) * size_t(clip.h));
                ++unchanged;
            } else {
                std::vector<const picture*> summed;
                for (int n : fuzz::model::summing_order(f, settings.neighbours, first, last))
                    summed.push_back(&rows[size_t(n - first)]);
                want = fuzz::model::temporal_average(rows[size_t(i)], summed, clip.w, clip.h,
                                                     clip.max_w, settings);
                ++compared;
            }
            editor::proc_info shape{};
            shape.frame = f;
            shape.w = clip.w, shape.h = clip.h, shape.max_w = clip.max_w, shape.max_h = clip.max_h;
            pe::expect_image(shape, at + 1, got, want.data(),
                             "the independent model on this clip alone");
        }
    }
    std::printf(
        "timeline: %zu clips, %zu frames as the model on each clip alone gives them, %zu "
        "handed back unchanged\n",
        clips.size(), compared, unchanged);
}

// ---- Memory at one picture size.

void measure_memory(const editor::filter& table, int w, int h, int max_w, int max_h,
                    int worker_threads) {
    pe::stream_clip clip{w, h, max_w, max_h, {}};
    for (int n = 0; n < 3; ++n) {
        std::vector<editor::pixel> p(size_t(max_w) * size_t(max_h), {0x7A7A, -0x5A5A, 0x3C3C});
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                p[size_t(y) * size_t(max_w) + size_t(x)] = {
                    int16_t(1000 + (x * 7 + y * 3 + n) % 40), 0, 0};
        clip.frames.push_back(std::move(p));
    }
    const int track[6] = {2, 50, 20, 20, 0, 50}, check[4] = {0, 0, 0, 0};
    const uint64_t before = pe::heap().in_use;
    pe::filter_stream(table, clip, track, check, {worker_threads, false});
    std::printf(
        "memory: %dx%d in a project of %dx%d: peak %.1f MB of the module's heap "
        "(%.1f MB before the first frame)\n",
        w, h, max_w, max_h, double(pe::heap().peak) / 1e6, double(before) / 1e6);
}

// ---- The temporal thresholds at every setting the controls reach, read
// back from what the module does to a picture made for it: the current
// frame holds -3000 in every channel, its one neighbour -3000 + x at column
// x, so exactly the columns x below the channel's threshold come out changed
// ((-6000 + x) / 2 truncates toward zero, away from -3000). Held against the
// rule in double precision, computed here with the x87 unit as Windows
// starts a thread.

int threshold_rule(int percent, int base) {
    const pe::fpu_state mine = pe::read_fpu_state();
    pe::write_fpu_state(pe::fpu_state{});
    volatile double one_percent = static_cast<double>(0.01f);
    volatile double product = static_cast<double>(percent) * one_percent;
    product = product * static_cast<double>(base);
    const int rule = static_cast<int>(product);
    pe::write_fpu_state(mine);
    return rule;
}

// The smallest column from 1 on that came out unchanged in `channel`: the
// threshold, where thresholds 0 and 1 (which differ only at a difference of
// 0, which changes nothing) both read as 1.
int read_threshold(const std::vector<editor::pixel>& p, int w, int16_t editor::pixel::*channel) {
    for (int x = 1; x < w; ++x)
        if (p[size_t(x)].*channel == -3000) return x;
    return w;
}

void check_thresholds(const editor::filter& table, int worker_threads) {
    constexpr int W = 2048;
    pe::stream_clip clip{W, 1, W, 1, {}};
    clip.frames.emplace_back(size_t(W), editor::pixel{-3000, -3000, -3000});
    clip.frames.emplace_back(size_t(W));
    for (int x = 0; x < W; ++x) {
        const auto v = int16_t(-3000 + x);
        clip.frames[1][size_t(x)] = {v, v, v};
    }
    int settings = 0, wrong = 0;
    for (int extended = 0; extended <= 1; ++extended)
        for (int threshold = 0; threshold <= 100; ++threshold)
            for (int percent = 0; percent <= 100; ++percent) {
                const int chroma_percent = (percent + 37) % 101;
                const int track[6] = {1, threshold, percent, chroma_percent, 0, 0};
                const int check[4] = {0, 0, extended, 0};
                const auto out =
                    pe::filter_stream(table, clip, track, check, {worker_threads, false});
                const int base = threshold * 5 * (extended ? 4 : 1);
                const int luma = std::max(threshold_rule(percent, base), 1);
                const int chroma = std::max(threshold_rule(chroma_percent, base), 1);
                const int got_luma = read_threshold(out[0], W, &editor::pixel::y);
                const int got_cb = read_threshold(out[0], W, &editor::pixel::cb);
                const int got_cr = read_threshold(out[0], W, &editor::pixel::cr);
                ++settings;
                if (got_luma != luma || got_cb != chroma || got_cr != chroma) {
                    if (++wrong <= 5)
                        std::fprintf(stderr,
                                     "threshold %d%s: luma %d%% gives %d (the rule: %d), "
                                     "chroma %d%% gives %d, %d (the rule: %d)\n",
                                     threshold, extended ? " extended" : "", percent, got_luma,
                                     luma, chroma_percent, got_cb, got_cr, chroma);
                }
            }
    if (wrong != 0)
        stop("the module's temporal thresholds differ from the rule at %d of %d settings", wrong,
             settings);
    std::printf("thresholds: the rule's at all %d settings\n", settings);
}

// ---- Call counts.

std::map<std::string, unsigned> read_counts(const std::string& path) {
    std::ifstream in(path);
    if (!in) stop("cannot read %s", path.c_str());
    std::map<std::string, unsigned> counts;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string phase, function;
        unsigned n = 0;
        if (!(fields >> phase >> function >> n))
            stop("%s: a line \"%s\"", path.c_str(), line.c_str());
        counts[phase + " " + function] = n;
    }
    return counts;
}

bool compare_counts(const std::map<std::string, unsigned>& expected,
                    const std::map<std::string, unsigned>& got) {
    bool same = true;
    for (const auto& [key, n] : got) {
        const auto e = expected.find(key);
        if (e == expected.end() || e->second != n) {
            std::fprintf(stderr, "calls: %s %u, expected %u\n", key.c_str(), n,
                         e == expected.end() ? 0u : e->second);
            same = false;
        }
    }
    for (const auto& [key, n] : expected)
        if (got.find(key) == got.end()) {
            std::fprintf(stderr, "calls: %s 0, expected %u\n", key.c_str(), n);
            same = false;
        }
    return same;
}

uint32_t hex_option(const char* text) { return uint32_t(std::strtoul(text, nullptr, 16)); }

[[noreturn]] void usage() {
    stop(
        "usage: pe_loader [--at-preferred-base] [--misalign N] [--x87 CW] [--mxcsr V] "
        "[--worker-mxcsr V] "
        "[--fail-allocations-from N] [--expect-calls FILE] [--write-calls FILE] "
        "[--worker-threads N] [--exact-pictures] [--guard after-end|before-start] MODULE "
        "session OUT_DIR | clip IN OUT CONTROLS | timeline CONTROLS | thresholds | "
        "memory W H MAX_W MAX_H | fuzz FIRST_SEED SESSIONS");
}

}  // namespace

int main(int argc, char** argv) {
    bool at_preferred_base = false;
    unsigned fail_from = 0;
    int worker_threads = 0;
    bool exact_pictures = false;
    std::string expect_calls, write_calls;
    pe::call_conditions& conditions = pe::conditions();
    int a = 1;
    for (; a < argc && std::strncmp(argv[a], "--", 2) == 0; ++a) {
        const std::string o = argv[a];
        const bool has_value = a + 1 < argc;
        if (o == "--at-preferred-base")
            at_preferred_base = true;
        else if (o == "--misalign" && has_value)
            conditions.misalignment = std::atoi(argv[++a]);
        else if (o == "--x87" && has_value)
            conditions.fpu.x87_control = uint16_t(hex_option(argv[++a]));
        else if (o == "--mxcsr" && has_value)
            conditions.fpu.mxcsr = hex_option(argv[++a]);
        else if (o == "--worker-mxcsr" && has_value)
            conditions.worker_mxcsr = hex_option(argv[++a]);
        else if (o == "--fail-allocations-from" && has_value)
            fail_from = unsigned(std::atoi(argv[++a]));
        else if (o == "--expect-calls" && has_value)
            expect_calls = argv[++a];
        else if (o == "--write-calls" && has_value)
            write_calls = argv[++a];
        else if (o == "--worker-threads" && has_value)
            worker_threads = std::atoi(argv[++a]);
        else if (o == "--exact-pictures")
            exact_pictures = true;
        else if (o == "--guard" && has_value && std::strcmp(argv[a + 1], "before-start") == 0)
            pe::set_guard_side(pe::guard_side::before_start), ++a;
        else if (o == "--guard" && has_value && std::strcmp(argv[a + 1], "after-end") == 0)
            pe::set_guard_side(pe::guard_side::after_end), ++a;
        else
            usage();
    }
    if (conditions.misalignment % 4 != 0 || conditions.misalignment < 0 ||
        conditions.misalignment > 12 || worker_threads < 0)
        usage();
    if (argc - a < 2) usage();
    const std::string module_path = argv[a], mode = argv[a + 1];
    const std::vector<std::string> rest(argv + a + 2, argv + argc);
    if (!(mode == "session" && rest.size() == 1) && !(mode == "clip" && rest.size() == 3) &&
        !(mode == "thresholds" && rest.empty()) && !(mode == "memory" && rest.size() == 4) &&
        !(mode == "timeline" && rest.size() == 1) && !(mode == "fuzz" && rest.size() == 2))
        usage();

    // Map, relocate, bind; the module's TLS block for this thread; protect.
    pe::image module(module_path, at_preferred_base);
    pe::serve_module(module, std::filesystem::path(module_path).filename().string());
    module.relocate();
    module.bind_imports(pe::bind_import);
    const pe::tls_directory tls = module.tls();
    std::vector<uint8_t> tls_block;
    if (tls.index_address != 0) {
        if (!module.contains(tls.index_address) || tls.data_end < tls.data_begin ||
            (tls.data_end != tls.data_begin && !module.contains(tls.data_begin)))
            stop("the TLS directory points outside the image");
        tls_block.assign(tls.data_end - tls.data_begin + tls.zero_fill + 16, 0);
        std::memcpy(tls_block.data(), reinterpret_cast<const void*>(uintptr_t(tls.data_begin)),
                    tls.data_end - tls.data_begin);
        *reinterpret_cast<uint32_t*>(uintptr_t(tls.index_address)) = 0;
    }
    pe::set_worker_tls_block(tls_block);
    module.protect_sections();
    static pe::thread_block main_thread;
    pe::install_thread_block(main_thread, uint32_t(gettid()), tls_block.data());
    std::printf(
        "module at 0x%08x (preferred 0x%08x), stack misaligned by %d, x87 0x%04x, "
        "MXCSR 0x%04x\n",
        module.base(), module.preferred_base(), conditions.misalignment, conditions.fpu.x87_control,
        conditions.fpu.mxcsr);

    // Attach: the TLS callbacks, then the entry point.
    const uint32_t base = module.base();
    constexpr uint32_t PROCESS_DETACH = 0, PROCESS_ATTACH = 1;
    for (uint32_t c : tls.callbacks)
        pe::call_module("a TLS callback (attach)", c, convention::stdcall_call,
                        {base, PROCESS_ATTACH, 0});
    if (module.entry_point() != 0 &&
        pe::call_module("the entry point (attach)", module.entry_point(), convention::stdcall_call,
                        {base, PROCESS_ATTACH, 0}) == 0)
        stop("the entry point refused to attach");
    const uint32_t get_filter_table = module.export_address("GetFilterTable");
    if (get_filter_table == 0) stop("%s exports no GetFilterTable", module_path.c_str());
    const auto* table = reinterpret_cast<const editor::filter*>(
        uintptr_t(pe::call_module("GetFilterTable", get_filter_table, convention::cdecl_call, {})));
    if (table == nullptr) stop("GetFilterTable gave no filter record");
    const auto problems = play::check_record(*table);
    for (const auto& p : problems) std::fprintf(stderr, "filter record: %s\n", p.c_str());
    if (!problems.empty()) return 1;

    pe::begin_phase(pe::phase::session);
    pe::fail_session_allocations_from(fail_from);
    if (mode == "session") play_session(*table, rest[0], fail_from != 0);
    if (mode == "clip")
        play_clip(checked_record(*table), rest[0], rest[1], rest[2], {worker_threads, true},
                  exact_pictures);
    if (mode == "fuzz")
        pe::fuzz_sessions(checked_record(*table), std::strtoull(rest[0].c_str(), nullptr, 10),
                          std::strtoull(rest[1].c_str(), nullptr, 10));
    if (mode == "timeline") play_timeline(checked_record(*table), rest[0], {worker_threads, true});
    if (mode == "thresholds") check_thresholds(checked_record(*table), worker_threads);
    if (mode == "memory")
        measure_memory(checked_record(*table), std::atoi(rest[0].c_str()),
                       std::atoi(rest[1].c_str()), std::atoi(rest[2].c_str()),
                       std::atoi(rest[3].c_str()), worker_threads);

    // Detach, as FreeLibrary does: the TLS callbacks, then the entry point.
    pe::begin_phase(pe::phase::detach);
    for (uint32_t c : tls.callbacks)
        pe::call_module("a TLS callback (detach)", c, convention::stdcall_call,
                        {base, PROCESS_DETACH, 0});
    if (module.entry_point() != 0)
        pe::call_module("the entry point (detach)", module.entry_point(), convention::stdcall_call,
                        {base, PROCESS_DETACH, 0});
    pe::begin_phase(pe::phase::count);

    const auto counts = pe::call_counts();
    if (!write_calls.empty()) {
        std::ofstream out(write_calls);
        out << "# Imports the module calls, per phase: phase DLL!function count\n";
        for (const auto& [key, n] : counts) out << key << ' ' << n << '\n';
    }
    // On worker threads the module may copy and fill memory and call nothing
    // else (no allocation, no lock, no system function), whatever the run.
    bool on_workers = false;
    for (const auto& [key, n] : counts) {
        if (key.find(pe::WORKER_SUFFIX) == std::string::npos) continue;
        const std::string function = key.substr(key.find(' ') + 1);
        if (function == "msvcrt.dll!memcpy" || function == "msvcrt.dll!memset") continue;
        std::fprintf(stderr, "pe_loader: on worker threads the module called %s, %u times\n",
                     function.c_str(), n);
        on_workers = true;
    }
    if (on_workers) return 1;
    if (!expect_calls.empty() && !compare_counts(read_counts(expect_calls), counts)) {
        std::fprintf(stderr, "pe_loader: the module's calls of its imports differ from %s\n",
                     expect_calls.c_str());
        return 1;
    }
    std::printf("imports: %zu different calls in the three phases%s\n", counts.size(),
                expect_calls.empty() ? "" : ", as expected");
    return 0;
}
