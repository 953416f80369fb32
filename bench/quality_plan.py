"""What the quality benchmark measures: the clips, the noise levels, the peers
and Velmora's grids. The driver (quality.py) and the report
(quality_report.py) both read it.

The values auto steps through are the tool's own, read from
cli/presets/preset_table.h, so that the benchmark's descent and auto's steps
cannot drift apart."""

import os
import re

SIGMAS = [2, 5, 10, 15]
# The presets measured with and without --motion.
MOTION_PRESETS = ["medium", "strong", "auto"]
# sigma -> the preset chosen for it (each preset is measured at every level).
PRESET_LEVELS = {2: "light", 5: "medium", 10: "strong"}
ESTIMATE_SIGMAS = [1, 2, 3, 5, 7, 10, 15, 20]
# A block of a clean clip's frame-to-frame difference is still, for its own
# noise, when its mean absolute difference is under this many codes.
OWN_STILL = 3
FRAMES = 20
NLMEANS_FRAMES = 8

# name, file in build/clips, kind, role, start (seconds), ffmpeg filter to make it clean.
# "choose": the presets are chosen on these; "check": the automatic choice is
# checked on these, which no preset was chosen on.
CLIPS = [
    ("cockatoo", "cockatoo.mp4", "camera, 640x360 (halved)", "choose", 0,
     "scale=640:360:flags=area"),
    ("animation", "wannaworktogether.mp4", "animated film, 480x352", "choose", 60, ""),
    ("screen", "hints-video.ogv", "screen recording, 640x480 (cut)", "choose", 4,
     "crop=640:480:0:0"),
    ("phone", "VID_20191220_170832.mp4", "camera, handheld phone indoors, 640x360 (a third)",
     "choose", 0, "scale=640:360:flags=area"),
    ("street", "vtest.avi", "camera, fast motion, 384x288 (halved)", "check", 0,
     "scale=384:288:flags=area"),
    ("city", "cityCC0.mpg", "camera, 480x270 (two thirds)", "check", 0,
     "scale=480:270:flags=area"),
    ("mahjongg", "mahjongg-video.ogv", "screen recording, 448x336", "check", 2, ""),
]
# Footage that changes after the frames --preset auto first chooses on: still
# for the first HELD frames, then moving. Measured apart from the clips above,
# on CHANGING_FRAMES frames: the presets, auto and the coarse grid (the best
# it holds stands for the best setting). name, what it is, file in
# build/clips (none: made by ffmpeg's sources), filter graph making it clean.
HELD = 13
CHANGING_FRAMES = 33
TEXTURE = "color=gray:s=960x540:r=25,noise=alls=100:all_seed=%d,gblur=sigma=0.8,loop=-1:1:0"
CHANGING = [
    ("pan", "synthetic: fine texture (filtered noise) still, then panned 4 px a frame, 384x216",
     None, (TEXTURE % 5) + ",crop=384:216:x='if(lt(n,%d),40,40+(n-%d)*4)':y=40" % (HELD, HELD - 1)),
    ("jump", "synthetic: a square of one fine texture on another, still, then jumping 16 px a "
     "frame, 384x216", None,
     (TEXTURE % 5) + ",crop=384:216:40:40[bg];" + (TEXTURE % 9) + ",crop=128:128:0:0[sq];"
     "[bg][sq]overlay=x='if(lt(n,%d),0,mod((n-%d)*16,256))':y=44" % (HELD, HELD - 1)),
    ("street-held", "camera: the street clip's first frame held, then played (people walking), "
     "384x288", "vtest.avi", "scale=384:288:flags=area,loop=%d:1:0" % (HELD - 1)),
    ("cockatoo-held", "handheld camera: the cockatoo clip's first frame held, then played, "
     "640x360", "cockatoo.mp4", "scale=640:360:flags=area,loop=%d:1:0" % (HELD - 1)),
]
CHANGING_NAMES = [c[0] for c in CHANGING]
CHOOSE = [c[0] for c in CLIPS if c[3] == "choose"]
CHECK = [c[0] for c in CLIPS if c[3] == "check"]
ALL = CHOOSE + CHECK

# The peers: (name, default filter, [tuned candidates]).
PEERS = [
    ("hqdn3d", "hqdn3d",
     ["hqdn3d=%g:%g:%g:%g" % (4 * k, 3 * k, 6 * k, 4.5 * k) for k in (2, 4, 8)]),
    ("atadenoise", "atadenoise",
     ["atadenoise=0a=%g:0b=%g:1a=%g:1b=%g:2a=%g:2b=%g" % ((a, 2 * a) * 3)
      for a in (0.08, 0.16, 0.3)]),
    ("vaguedenoiser", "vaguedenoiser",
     ["vaguedenoiser=threshold=%g" % t for t in (4, 8, 16)]),
    # Spatial only: with a frame before and after it is about eight times
    # slower still.
    ("fftdnoiz", "fftdnoiz", ["fftdnoiz=sigma=%g" % s for s in (4, 8, 16)]),
    ("nlmeans", "nlmeans", ["nlmeans=s=%g" % s for s in (4, 10)]),
]

PRESET_TABLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "cli",
                            "presets", "preset_table.h")


def tool_steps(path=PRESET_TABLE):
    """The values auto's steps move the threshold, the time percentages and
    the degree between, as the tool declares them (STEP_THRESHOLD,
    STEP_PERCENT, STEP_DEGREE): {"t": [...], "p": [...], "d": [...]}."""
    with open(path) as f:
        text = f.read()
    steps = {}
    for key, name in (("t", "STEP_THRESHOLD"), ("p", "STEP_PERCENT"), ("d", "STEP_DEGREE")):
        m = re.search(r"\b%s\[\]\s*=\s*\{([^}]*)\}" % name, text)
        values = [int(v) for v in re.split(r"[\s,]+", m.group(1).strip()) if v] if m else []
        if not values or values != sorted(set(values)):
            raise ValueError("%s: no rising list of whole numbers %s" % (path, name))
        steps[key] = values
    return steps


# Velmora's settings: (neighbours, threshold, extend, luma %, chroma %, spatial,
# weighted, degree). The values each may step through in the descent:
STEPS = tool_steps()
SPATIAL = ["none", "vertical", "3x3", "5x5"]


def options(s):
    n, t, e, lp, cp, sp, w, d = s
    o = "--neighbours %d --threshold %d" % (n, t)
    if e:
        o += " --extend-threshold"
    o += " --luma-percent %d --chroma-percent %d --spatial %s" % (lp, cp, sp)
    if w:
        o += " --weighted --degree %d" % d
    return o


def coarse_grid():
    grid = set()
    for n in (2, 4):
        # No window: only the time thresholds count.
        for t in (10, 20, 30, 40, 60, 80, 100):
            grid.add((n, t, 0, 100, 100, "none", 0, 50))
        for p in (40, 60, 100):
            grid.add((n, 100, 1, p, p, "none", 0, 50))
        # A window (weighted at 2DNR 100 weighs like unweighted; the descent
        # tries lighter weights).
        for sp in ("3x3", "5x5"):
            for t, e in ((20, 0), (40, 0), (70, 0), (100, 0), (40, 1), (100, 1)):
                for p in (10, 25, 50, 100):
                    grid.add((n, t, e, p, p, sp, 0, 50))
    return sorted(grid)


def weighted_grid():
    """Weighted windows with much of the threshold in time: auto's candidates
    for each window are taken from these too, measured on the clips the
    presets are chosen on only, so the clips auto is checked on stay unseen."""
    grid = set()
    for n in (1, 2, 4):
        for t, e in ((40, 0), (60, 0), (70, 0), (100, 0), (40, 1), (60, 1), (100, 1)):
            for p in (50, 100):
                for d in (50, 80):
                    for sp in ("3x3", "5x5"):
                        grid.add((n, t, e, p, p, sp, 1, d))
    return sorted(grid)


if __name__ == "__main__":
    # A check the tests run: the tool's step values read, and the grids made.
    print("steps %s; coarse grid %d settings, weighted grid %d"
          % (STEPS, len(coarse_grid()), len(weighted_grid())))
