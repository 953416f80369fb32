#!/usr/bin/env python3
"""Writes the seed corpus of the y4m_stream fuzzer: a small valid stream of
every colour space the tool reads, each behind a command line (its first
line), odd and even sizes, some with options that change the path taken."""
import hashlib
import os
import random
import sys

LAYOUTS = ["420jpeg", "420paldv", "420mpeg2", "420", "422", "444", "mono"]
DEPTHS = ["p9", "p10", "p12", "p14", "p16"]
COLOUR_SPACES = [None] + LAYOUTS + [base + d for base in ("420", "422", "444") for d in DEPTHS] + \
    ["mono" + d[1:] for d in DEPTHS]
COMMAND_LINES = ["", "--threshold 0", "--neighbours 4 --threshold 100 --extend-threshold",
                 "--spatial 3x3 --weighted --degree 100", "--luma-only --select 1:2 --threads 2",
                 "--spatial vertical --neighbours 1", "--keyframe-bound --spatial 5x5"]

SHOT_SEEDS = [("--detect-cuts --neighbours 3", "420jpeg"),
              ("--detect-cuts --cut-sensitivity 100 --select 1:4 --threads 3", "mono16"),
              ("--preset strong", "444p10")]


def frame_bytes(width, height, space):
    space = space or "420"
    depth = 2 if any(space.endswith(d) for d in DEPTHS) or space.endswith("16") else 1
    if space.startswith("mono"):
        chroma = 0
    elif space.startswith("444"):
        chroma = width * height
    elif space.startswith("422"):
        chroma = (width + 1) // 2 * height
    else:
        chroma = (width + 1) // 2 * ((height + 1) // 2)
    return (width * height + 2 * chroma) * depth


def main(out_dir):
    os.makedirs(out_dir, exist_ok=True)
    rng = random.Random(8)
    for i, space in enumerate(COLOUR_SPACES):
        width, height = [(5, 3), (4, 2), (8, 6), (1, 1)][i % 4]
        header = f"YUV4MPEG2 W{width} H{height} F25:1 Ip A1:1" + (f" C{space}" if space else "")
        stream = (COMMAND_LINES[i % len(COMMAND_LINES)] + "\n" + header + "\n").encode()
        for _ in range(3):
            size = frame_bytes(width, height, space)
            stream += b"FRAME\n" + bytes(rng.randrange(256) for _ in range(size))
        name = hashlib.sha1(stream).hexdigest()
        with open(os.path.join(out_dir, name), "wb") as f:
            f.write(stream)
    # Shots: two pictures, each held for a few frames, so that a cut is found.
    for command_line, space in SHOT_SEEDS:
        width, height = 8, 6
        header = f"YUV4MPEG2 W{width} H{height} F25:1 C{space}"
        stream = (command_line + "\n" + header + "\n").encode()
        size = frame_bytes(width, height, space)
        pictures = [bytes(rng.randrange(256) for _ in range(size)) for _ in range(2)]
        for picture in [0, 0, 0, 1, 1, 1]:
            stream += b"FRAME\n" + pictures[picture]
        name = hashlib.sha1(stream).hexdigest()
        with open(os.path.join(out_dir, name), "wb") as f:
            f.write(stream)


if __name__ == "__main__":
    default = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "y4m_stream")
    main(sys.argv[1] if len(sys.argv) > 1 else default)
