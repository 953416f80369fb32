#!/usr/bin/python3
"""The scene-cut test set: short clips joined from real camera footage at
known frames, and the scores of a cut detector on them.

  cut-set.py build CLIPS_DIR SET_DIR
      decodes the clips fetch-clips.sh fetches (each once, at 320x180 4:2:0,
      25 frames a second), joins stretches of them into SET_DIR/NAME.y4m and
      writes the true cuts to SET_DIR/NAME.cuts: one line "N" for each frame
      N that begins a new shot, "N ?" for a boundary inside a fade, where
      finding a cut or not are both right.
  cut-set.py score SET_DIR FOUND_DIR
      reads FOUND_DIR/NAME.cuts (the first number on each line is a cut)
      and prints, per clip and over the set, the cuts found, missed and
      false, with precision and recall.
  cut-set.py packages
      prints the Debian packages whose clips the set is made of, for
      fetch-clips.sh.
"""
import os
import subprocess
import sys

import numpy as np

W, H = 320, 180
FRAME = W * H * 3 // 2
HEADER = b"YUV4MPEG2 W320 H180 F25:1 Ip A1:1 C420jpeg\n"
# Frames decoded from each clip, at most, and from which frame on.
CLIPS = {"cockatoo": ("cockatoo.mp4", 280, 0), "vtest": ("vtest.avi", 620, 0),
         "tree": ("tree.avi", 68, 0), "realshort": ("realshort.mp4", 36, 0),
         # Towers at night, a time-lapse (a cut of its own at frame 116).
         "city": ("cityCC0.mpg", 100, 0),
         # A dog lying on a tiled floor, seen from above with a phone.
         "dog": ("VID_20191220_170832.mp4", 41, 0),
         # Screen recordings of a game's window, nearly still.
         "screen": ("hints-video.ogv", 60, 0), "game": ("mahjongg-video.ogv", 60, 0),
         # An animated film: a note falls out of a red frame (at 32 of these),
         # and a card slides out to the right past a logo that stays (at 22).
         "film_note": ("wannaworktogether.mp4", 50, 2030),
         "film_card": ("wannaworktogether.mp4", 60, 3525)}
# The Debian packages that ship them (scripts/fetch-clips.sh fetches them).
PACKAGES = ["python3-imageio", "opencv-doc", "python-kivy-examples", "forensics-samples-files",
            "gnome-mahjongg", "openboard-common"]


def decode(path, frames, first=0):
    raw = subprocess.run(
        ["ffmpeg", "-v", "error", "-nostdin", "-i", path, "-an", "-frames:v", str(frames),
         "-vf", f"trim=start_frame={first},setpts=PTS-STARTPTS,scale={W}:{H}:flags=bicubic,setsar=1,format=yuv420p",
         "-f", "rawvideo", "-"], check=True, capture_output=True).stdout
    count = len(raw) // FRAME
    return np.frombuffer(raw[:count * FRAME], np.uint8).reshape(count, FRAME)


def flash(frames, _):
    """Brightened as by a photographer's flash: luma lifted and stretched, clipped."""
    out = frames.astype(np.int32)
    out[:, :W * H] = out[:, :W * H] * 3 // 2 + 70
    return np.clip(out, 0, 255).astype(np.uint8)


def flat(luma):
    def effect(frames, _):
        out = frames.copy()
        out[:, :W * H] = luma
        out[:, W * H:] = 128
        return out
    return effect


white = flat(235)
black = flat(16)


def planes(frames):
    """The luma and chroma planes of each frame, as arrays of rows."""
    n = len(frames)
    return (frames[:, :W * H].reshape(n, H, W),
            frames[:, W * H:W * H * 5 // 4].reshape(n, H // 2, W // 2),
            frames[:, W * H * 5 // 4:].reshape(n, H // 2, W // 2))


def mirror(frames, _):
    """Flipped left to right."""
    out = frames.copy()
    for plane, source in zip(planes(out), planes(frames)):
        plane[:] = source[:, :, ::-1]
    return out


def inset(clip, first, top, left, bottom, right):
    """A rectangle of another picture (fractions of the frame) pasted over the frame."""
    def effect(frames, decoded):
        out = frames.copy()
        other = planes(decoded[clip][first:first + 1])
        for i, (plane, source) in enumerate(zip(planes(out), other)):
            h, w = plane.shape[1:]
            rows = slice(int(top * h), int(bottom * h))
            columns = slice(int(left * w), int(right * w))
            plane[:, rows, columns] = source[:, rows, columns]
        return out
    return effect


# A band a third of the frame high, and a box a quarter of its area, of
# another clip's picture, as a damaged or wrongly spliced frame shows.
band = inset("tree", 50, 1 / 3, 0, 2 / 3, 1)
box = inset("vtest", 420, 0.25, 0.25, 0.75, 0.75)


def fade(frames, towards_black):
    """A linear fade over the stretch: to black, or up from black."""
    n = len(frames)
    out = frames.astype(np.int32)
    for i in range(n):
        k = (n - 1 - i) if towards_black else i  # weight of the picture, of n - 1
        out[i, :W * H] = 16 + (out[i, :W * H] - 16) * k // max(n - 1, 1)
        out[i, W * H:] = 128 + (out[i, W * H:] - 128) * k // max(n - 1, 1)
    return out.astype(np.uint8)


def fade_out(frames, _):
    return fade(frames, True)


def fade_in(frames, _):
    return fade(frames, False)


def dim(gain_16ths):
    """Darkened as a shot filmed with too little light: luma toward black and
    colour toward grey by the same gain, in sixteenths."""
    def effect(frames, _):
        out = frames.astype(np.int32)
        out[:, :W * H] = 16 + (out[:, :W * H] - 16) * gain_16ths // 16
        out[:, W * H:] = 128 + (out[:, W * H:] - 128) * gain_16ths // 16
        return out.astype(np.uint8)
    return effect


dark = dim(3)
dusk = dim(8)


def title_card(take):
    """A take's title card, as a slate shows it: light lines of text on a dark
    ground, the longest line's length told by the take's number."""
    def effect(frames, _):
        out = frames.copy()
        luma, u, v = planes(out)
        luma[:] = 24
        u[:] = 128
        v[:] = 128
        for line, (top, width) in enumerate([(60, 120 + 30 * take), (90, 90), (110, 150)]):
            left = (W - width) // 2
            for letter in range(left, left + width, 12):
                luma[:, top:top + 12 - 4 * (line > 0), letter:letter + 8] = 220
        return out
    return effect


def sliding_card(first, x0, step):
    """A large light card (half the frame high, two fifths of it wide), still
    at column x0 until frame `first` of the stretch, then moving `step`
    columns a frame across the picture and out of it."""
    def effect(frames, _):
        out = frames.copy()
        for i, (luma, u, v) in enumerate(zip(*planes(out))):
            x = x0 + max(0, i - first) * step
            left, right = max(0, x), min(W, x + W * 2 // 5)
            if right <= left:
                continue
            top, bottom = H // 4, H * 3 // 4
            luma[top:bottom, left:right] = 200
            luma[top + 12:top + 20, left:right] = 90
            luma[top + 40:bottom - 20:10, left:right] = 140
            u[top // 2:bottom // 2, left // 2:(right + 1) // 2] = 118
            v[top // 2:bottom // 2, left // 2:(right + 1) // 2] = 136
        return out
    return effect


# Each clip: stretches (clip, first frame, frame count, effect), and which
# joins are cuts: True a cut, None a fade (either is right), False no cut
# (a stretch continuing the one before it). Inside a fade, too, either is right.
CASES = {
    # Four different scenes and a return to the first.
    "scenes": [("cockatoo", 0, 30, None, True), ("vtest", 0, 30, None, True),
               ("tree", 0, 30, None, True), ("realshort", 0, 30, None, True),
               ("cockatoo", 150, 30, None, True)],
    # Stretches of one hand-held shot of the same bird: similar colours.
    "same_scene": [("cockatoo", 10, 30, None, True), ("cockatoo", 120, 30, None, True),
                   ("cockatoo", 230, 30, None, True)],
    # A shot of one frame at the start, and one at the end.
    "first_and_last": [("realshort", 0, 1, None, True), ("cockatoo", 60, 30, None, True),
                       ("tree", 10, 30, None, True), ("vtest", 200, 1, None, True)],
    # Two cuts three frames apart, then four.
    "close_cuts": [("cockatoo", 0, 20, None, True), ("vtest", 50, 3, None, True),
                   ("tree", 20, 4, None, True), ("cockatoo", 100, 20, None, True)],
    # One flash frame, a burst of three, a white frame: no cut.
    "flashes": [("cockatoo", 30, 15, None, True), ("cockatoo", 45, 1, flash, False),
                ("cockatoo", 46, 14, None, False), ("cockatoo", 60, 3, flash, False),
                ("cockatoo", 63, 17, None, False), ("vtest", 0, 20, None, True),
                ("vtest", 20, 1, flash, False), ("vtest", 21, 19, None, False),
                ("realshort", 0, 12, None, True), ("realshort", 12, 1, white, False),
                ("realshort", 13, 20, None, False)],
    # A fade to black and up into the next shot, then a hard cut.
    "fade": [("tree", 0, 20, None, True), ("tree", 20, 12, fade_out, False),
             ("cockatoo", 100, 12, fade_in, None),
             ("cockatoo", 112, 18, None, False), ("vtest", 0, 20, None, True)],
    # Camera motion and people walking through, long stretches.
    "motion": [("cockatoo", 150, 100, None, True), ("vtest", 300, 80, None, True)],
    # Calm shots of unlike content, joined with no motion around the cuts:
    # bright to bright, dark to dark (too little light), dusk to dark and
    # back, and dark to bright and back.
    "calm_bright": [("city", 0, 25, None, True), ("dog", 0, 25, None, True),
                    ("screen", 0, 25, None, True), ("tree", 0, 25, None, True),
                    ("game", 0, 25, None, True), ("vtest", 0, 25, None, True)],
    "calm_dark": [("dog", 10, 25, dark, True), ("city", 30, 25, dark, True),
                  ("game", 20, 25, dark, True), ("vtest", 100, 25, dark, True),
                  ("screen", 20, 25, dark, True), ("tree", 30, 25, dark, True)],
    "calm_dusk": [("city", 50, 25, dusk, True), ("dog", 5, 25, dark, True),
                  ("vtest", 200, 25, dusk, True), ("tree", 10, 25, dark, True),
                  ("screen", 30, 25, dusk, True), ("game", 30, 25, dark, True)],
    "calm_dark_bright": [("city", 0, 25, dark, True), ("dog", 0, 25, None, True),
                         ("vtest", 300, 25, dark, True), ("screen", 10, 25, None, True),
                         ("game", 10, 25, dark, True), ("city", 60, 25, None, True),
                         ("tree", 40, 25, dark, True)],
    # Three takes from one fixed camera (the street), joined as they are and
    # each begun by a two-frame title card: the cuts into and out of each
    # card, and from take to take, where the people are elsewhere at once.
    "takes": [("vtest", 0, 25, None, True), ("vtest", 250, 25, None, True),
              ("vtest", 500, 25, None, True), ("vtest", 580, 25, None, True)],
    "takes_with_cards": [("vtest", 0, 2, title_card(1), True), ("vtest", 2, 25, None, True),
                         ("vtest", 0, 2, title_card(2), True), ("vtest", 252, 25, None, True),
                         ("vtest", 0, 2, title_card(3), True), ("vtest", 502, 25, None, True)],
    # A large object leaving or crossing the frame quickly in a shot that is
    # otherwise still: in the animated film, a note falling out of the frame
    # and a card sliding out past a logo; made up, a light card crossing the
    # towers at 60 columns a frame and one leaving the game's window from
    # its middle at 70. None of it is a cut; the joins are.
    "moving_out": [("film_note", 0, 50, None, True), ("film_card", 0, 60, None, True)],
    "card_crossing": [("city", 0, 40, sliding_card(10, -128, 60), True),
                      ("game", 0, 40, sliding_card(20, 96, 70), True),
                      ("dog", 0, 30, sliding_card(12, 100, 40), True)],
}


# One-frame glitches, which cluster near cuts in real footage: an effect on
# the frame, or "repeat" (the frame before it shown again in its place) and
# "drop" (a frame of the shot left out, so the next comes a frame early).
GLITCHES = {"flash": flash, "white": white, "black": black, "band": band, "box": box,
            "mirror": mirror, "repeat": "repeat", "drop": "drop"}
# The shots of each glitch clip (frame count, where the glitch falls in it):
# 3, 2 and 1 frames before the cut that ends the shot (N-3, N-2, N-1), none,
# the frame after the cut that begins the shot (N+1), and mid-shot, eight
# frames from the cut before it and from the clip's end.
GLITCH_SHOTS = [(10, 7), (10, 8), (10, 9), (10, None), (10, 1), (16, 8)]
# Where the shots come from; each kind of glitch takes them in another turn.
GLITCH_SOURCES = [("cockatoo", 0), ("vtest", 100), ("tree", 0), ("realshort", 0),
                  ("cockatoo", 150), ("vtest", 300)]


def glitched_shot(clip, first, count, at, kind):
    """The stretches of a shot of `count` frames whose frame `at` is a glitch."""
    if at is None:
        return [(clip, first, count, None, True)]
    before = (clip, first, at, None, True)
    if kind == "drop":
        return [before, (clip, first + at + 1, count - at, None, False)]
    if kind == "repeat":
        glitch = (clip, first + at - 1, 1, None, False)
    else:
        glitch = (clip, first + at, 1, GLITCHES[kind], False)
    return [before, glitch, (clip, first + at + 1, count - at - 1, None, False)]


for turn, kind in enumerate(GLITCHES):
    sources = GLITCH_SOURCES[turn % 6:] + GLITCH_SOURCES[:turn % 6]
    CASES["glitch_" + kind] = [
        stretch for (clip, first), (count, at) in zip(sources, GLITCH_SHOTS)
        for stretch in glitched_shot(clip, first, count, at, kind)]


def build(clips_dir, set_dir):
    os.makedirs(set_dir, exist_ok=True)
    decoded = {name: decode(os.path.join(clips_dir, f), n, first)
               for name, (f, n, first) in CLIPS.items()}
    for case, stretches in CASES.items():
        parts, cuts, at = [], [], 0
        for clip, first, count, effect, is_cut in stretches:
            if count == 0:
                continue
            frames = decoded[clip][first:first + count]
            assert len(frames) == count, (case, clip, first, count)
            if effect is not None:
                frames = effect(frames, decoded)
            if at > 0 and is_cut is not False:
                cuts.append(f"{at}" if is_cut else f"{at} ?")
            if effect in (fade_out, fade_in):
                cuts.extend(f"{at + i} ?" for i in range(1, count))
            parts.append(frames)
            at += count
        with open(os.path.join(set_dir, case + ".y4m"), "wb") as out:
            out.write(HEADER)
            for frame in np.concatenate(parts):
                out.write(b"FRAME\n")
                out.write(frame.tobytes())
        with open(os.path.join(set_dir, case + ".cuts"), "w") as out:
            out.write("".join(c + "\n" for c in cuts))


def read_cuts(path):
    sure, either = set(), set()
    with open(path) as f:
        for line in f:
            words = line.split()
            if not words or words[0].startswith("#"):
                continue
            (either if words[1:2] == ["?"] else sure).add(int(words[0]))
    return sure, either


def score(set_dir, found_dir):
    total = [0, 0, 0]
    print(f"{'clip':16} {'cuts':>4} {'found':>5} {'missed':>6} {'false':>5}  missed / false at")
    for case in CASES:
        sure, either = read_cuts(os.path.join(set_dir, case + ".cuts"))
        found, _ = read_cuts(os.path.join(found_dir, case + ".cuts"))
        hits = sure & found
        missed = sure - found
        false = found - sure - either
        total[0] += len(hits)
        total[1] += len(missed)
        total[2] += len(false)
        print(f"{case:16} {len(sure):4} {len(hits):5} {len(missed):6} {len(false):5}  "
              f"{sorted(missed)} / {sorted(false)}")
    hits, missed, false = total
    precision = hits / (hits + false) if hits + false else 1.0
    recall = hits / (hits + missed) if hits + missed else 1.0
    print(f"{'all':16} {hits + missed:4} {hits:5} {missed:6} {false:5}  "
          f"precision {precision:.2f}, recall {recall:.2f}")
    return 0 if missed == 0 and false == 0 else 1


if __name__ == "__main__":
    if len(sys.argv) == 2 and sys.argv[1] == "packages":
        print(" ".join(PACKAGES))
    elif len(sys.argv) == 4 and sys.argv[1] == "build":
        build(sys.argv[2], sys.argv[3])
    elif len(sys.argv) == 4 and sys.argv[1] == "score":
        sys.exit(score(sys.argv[2], sys.argv[3]))
    else:
        sys.exit(__doc__)
