// A small stand-in for the editor: owns a clip, the FILTER copy with its
// track and check arrays, a service table whose services serve the clip and
// record every call, and the processing record with its two pictures.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "host/host_adapter.h"
#include "worker_pool.h"

namespace host {
inline bool operator==(const PIXEL_YC& a, const PIXEL_YC& b) {
    return a.y == b.y && a.cb == b.cb && a.cr == b.cr;
}
inline void PrintTo(const PIXEL_YC& p, std::ostream* os) {
    *os << "{" << p.y << ", " << p.cb << ", " << p.cr << "}";
}
}  // namespace host

namespace test {

using host::PIXEL_YC;
using picture = std::vector<PIXEL_YC>;

// Stride filler: any read of it shows in the result, any write of it shows
// when the filler is compared afterwards.
constexpr PIXEL_YC FILLER = {0x7A7A, -0x5A5A, 0x3C3C};

class simulated_host {
public:
    // A clip of `frame_count` frames of w x h image pixels in pictures of
    // stride max_w and max_h rows; frame n's image pixels come from
    // `pixel(n, x, y)`, everything else is FILLER.
    simulated_host(int w, int h, int max_w, int max_h, int frame_count,
                   const std::function<PIXEL_YC(int n, int x, int y)>& pixel);
    ~simulated_host();

    // Controls, as the settings window would set them.
    int track[6] = {2, 50, 20, 20, 0, 50};
    int check[4] = {0, 0, 0, 0};
    // What the editor reports.
    int select_start = 0;
    int select_end = 0;  // set to the last frame by the constructor
    std::set<int> keyframes;
    std::set<int> unavailable;  // frames whose cache fetch returns null

    std::vector<picture> clip;
    int w, h, max_w, max_h;

    // Every service call in order, as "select", "cache_size W H D F",
    // "cache N", "status N".
    std::vector<std::string> calls;

    host::FILTER filter{};
    host::FILTER_PROC_INFO fpip{};

    // Offers the worker-thread service, run by the threads of `pool` (which
    // outlives the host). Service calls are not recorded in `calls`.
    void offer_worker_threads(worker_pool& pool);
    worker_pool* workers() { return workers_; }
    // Offers `service` in its place, any way a host might behave.
    void offer_service(host::BOOL (*service)(host::MULTI_THREAD_FUNC, void*, void*));

    // Callbacks, as the editor makes them. Each checks the return value.
    void init();
    void update();
    void exit();
    host::BOOL message(host::UINT msg);
    void save_start();

    // Runs func_proc for frame n with the clip's own picture as ycp_edit
    // (or `edit` if given) and returns the picture the editor takes back.
    // Clears `calls` first.
    picture run(int n);
    picture run(int n, const picture& edit);

    // The two pictures handed to the last call, before it ran.
    PIXEL_YC* last_edit = nullptr;
    PIXEL_YC* last_temp = nullptr;

private:
    host::EXFUNC exfunc_{};
    picture edit_, temp_;
    worker_pool* workers_ = nullptr;
};

// Image pixel (x, y) of a picture of stride max_w.
inline const PIXEL_YC& at(const picture& p, int max_w, int x, int y) {
    return p[size_t(y) * max_w + x];
}

}  // namespace test
