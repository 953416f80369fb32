// What the plug-in must hand back for a frame, worked out a second time from
// the filter's rules alone, slowly and plainly, without any of the filter's
// own code: the working settings from the controls and the spatial windows
// (the plain forms kept with the tests), which frames are summed (the
// selection, the cap of seven, the keyframe stretch) and the temporal
// average. A wrong rule in the filter then shows as a wrong picture instead
// of being repeated here. It is built without the fuzzer's coverage
// instrumentation: its branches are no part of the plug-in and must not
// steer the fuzzing.
#pragma once

#include <functional>
#include <vector>

#include "host/host_records.h"
#include "nr/settings.h"

namespace fuzz::model {

using host::PIXEL_YC;
using picture = std::vector<PIXEL_YC>;

// The working settings, from the tests' own plain derivation.
using settings = nr::nr_settings;
settings settings_from_controls(const int* track, const int* check);

// The frames summed into frame f, in the order they are added: the first six
// of the forward neighbours up to the selection's end followed by the
// backward ones down to its start (and frame 0), whether or not each can be
// used. A neighbour that cannot be used still takes its place.
std::vector<int> summing_order(int f, int neighbours, int select_start, int select_end);

// Whether neighbour n of frame f lies in f's stretch between keyframes: no
// keyframe after it up to and including f (looking back), no keyframe after
// f up to and including it (looking forward). Frames from frame_n on are
// never asked about, so they bound nothing and are never cleared.
bool within_keyframe_stretch(int f, int n, int frame_n,
                             const std::function<bool(int)>& is_keyframe);

// A picture as the ring holds it: `source` (whole stride rows) through the
// spatial window of the settings; no window is a copy, the windows write the
// image pixels only.
picture prefiltered(const picture& source, int w, int h, int max_w, const settings& s);

// The temporal average of `current` with the `summed` pictures (all of the
// same shape): every channel of every image pixel is the 16-bit wrapping sum
// of its own value and each summed value within the channel's threshold of
// it, divided (toward zero) by how many values went in. Chroma is left as it
// is when it is not processed. Stride filler comes from `current`.
picture temporal_average(const picture& current, const std::vector<const picture*>& summed, int w,
                         int h, int max_w, const settings& s);

}  // namespace fuzz::model
