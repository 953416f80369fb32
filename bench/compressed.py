"""The quality benchmark's compressed set: footage as users hold it.

Some of the clean clips get noise (Gaussian of sigma 2, 5 and 10 from
add_noise, and a phone-like noise: a little correlated in space and stronger
in the dark, with stronger, smoother noise in the colour), and each noisy clip
is encoded as cameras and editors encode (x264 at CRF 18, 23 and 28, preset
medium; libvpx-vp9 at one quality). The filters are given the encoded file
itself and scored against the clean frames. The clean clip is encoded the
same way too: the encoded noisy clip less the encoded clean one is the noise
left in the file, which the noise estimate is reported against.

A case is named "CLIP~NOISE~CODING" and measured as the uncompressed ones
are, under sigma 0 (Bench.clean and Bench.noisy know its files).
"""

import os
import subprocess

import numpy

CLIPS = ["cockatoo", "phone", "street"]
NOISES = ["s2", "s5", "s10", "phone"]
# name: ffmpeg's options, container. One thread: the same file on any machine.
CODINGS = {
    "x264-18": (["-c:v", "libx264", "-preset", "medium", "-crf", "18"], "mp4"),
    "x264-23": (["-c:v", "libx264", "-preset", "medium", "-crf", "23"], "mp4"),
    "x264-28": (["-c:v", "libx264", "-preset", "medium", "-crf", "28"], "mp4"),
    "vp9-34": (["-c:v", "libvpx-vp9", "-crf", "34", "-b:v", "0", "-deadline", "good",
                "-cpu-used", "2", "-row-mt", "0"], "webm"),
}
CASES = ["%s~%s~%s" % (c, n, k) for c in CLIPS for n in NOISES for k in CODINGS]
SEED = 2026


def split(case):
    return case.split("~")


def is_case(clip):
    return "~" in clip


def base(clip):
    return clip.split("~")[0]


def encoded(work, case):
    clip, noise, coding = split(case)
    return os.path.join(work, "compressed",
                        "%s-%s-%s.%s" % (clip, noise, coding, CODINGS[coding][1]))


def decoded(work, case):
    return os.path.splitext(encoded(work, case))[0] + ".y4m"


def clean_encoded(work, clip, coding):
    return encoded(work, "%s~clean~%s" % (clip, coding))


def y4m_frames(data):
    """(header line, width, height, [frames as uint8 arrays]) of a 4:2:0 8-bit stream."""
    head, _, rest = data.partition(b"\n")
    fields = head.split()
    w = int([x for x in fields if x.startswith(b"W")][0][1:])
    h = int([x for x in fields if x.startswith(b"H")][0][1:])
    size = w * h + 2 * ((w + 1) // 2) * ((h + 1) // 2)
    frames = []
    at = 0
    while at < len(rest):
        at = rest.index(b"\n", at) + 1
        frames.append(numpy.frombuffer(rest, numpy.uint8, size, at))
        at += size
    return head, w, h, frames


def read_y4m(path):
    """y4m_frames of the stream in the file `path`."""
    with open(path, "rb") as f:
        return y4m_frames(f.read())


def correlated(rng, h, w, passes):
    """Unit Gaussian noise smoothed by a [1 2 1] kernel `passes` times each
    way, mixed half and half with white noise: a little correlated in space,
    as a sensor's is after demosaicing."""
    white = rng.standard_normal((h, w))
    smooth = white.copy()
    for _ in range(passes):
        p = numpy.pad(smooth, 1, mode="reflect")
        smooth = (p[:-2, 1:-1] + 2 * p[1:-1, 1:-1] + p[2:, 1:-1]) / 4
        p = numpy.pad(smooth, 1, mode="reflect")
        smooth = (p[1:-1, :-2] + 2 * p[1:-1, 1:-1] + p[1:-1, 2:]) / 4
    smooth /= smooth.std()
    fresh = rng.standard_normal((h, w))
    mixed = 0.5 * fresh + smooth
    return mixed / mixed.std()


def phone_sigma(luma):
    """A phone's luma noise by brightness: 8 codes in the black, 3.9 at
    mid-grey, 2.5 at white."""
    return 2.5 + 5.5 * (1 - luma / 255.0) ** 2


def make_phone_noisy(clean, out):
    head, w, h, frames = read_y4m(clean)
    cw, ch = (w + 1) // 2, (h + 1) // 2
    with open(out + ".part", "wb") as o:
        o.write(head + b"\n")
        for n, f in enumerate(frames):
            rng = numpy.random.default_rng(SEED + n)
            y = f[:w * h].reshape(h, w).astype(numpy.float64)
            ny = y + phone_sigma(y) * correlated(rng, h, w, 1)
            sub = y[:2 * ch:2, :2 * cw:2] if h % 2 == 0 and w % 2 == 0 else y[::2, ::2]
            planes = [numpy.clip(numpy.rint(ny), 0, 255).astype(numpy.uint8).ravel()]
            for p in range(2):
                c = f[w * h + p * cw * ch: w * h + (p + 1) * cw * ch].reshape(ch, cw)
                nc = c + 1.5 * phone_sigma(sub) * correlated(rng, ch, cw, 2)
                planes.append(numpy.clip(numpy.rint(nc), 0, 255).astype(numpy.uint8).ravel())
            o.write(b"FRAME\n")
            for p in planes:
                o.write(p.tobytes())
    os.rename(out + ".part", out)


def encode(source, out, coding):
    if os.path.exists(out):
        return
    opts, _ = CODINGS[coding]
    subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-i", source, "-an", "-threads", "1"] +
                   opts + ["-pix_fmt", "yuv420p", "-y", out + ".part." + CODINGS[coding][1]],
                   check=True)
    os.rename(out + ".part." + CODINGS[coding][1], out)


def decode(source, out):
    if os.path.exists(out):
        return
    subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-i", source, "-f", "yuv4mpegpipe",
                    "-pix_fmt", "yuv420p", "-y", out + ".part"], check=True)
    os.rename(out + ".part", out)


def prepare(b, pool):
    """Makes every case's files (b: the Bench, which has made the clean and
    noisy uncompressed clips); encodes on the pool."""
    os.makedirs(os.path.join(b.work, "compressed"), exist_ok=True)
    for clip in CLIPS:
        phone = os.path.join(b.work, "compressed", clip + "-phone.y4m")
        if not os.path.exists(phone):
            make_phone_noisy(b.clean(clip), phone)

    def source(clip, noise):
        if noise == "clean":
            return b.clean(clip)
        if noise == "phone":
            return os.path.join(b.work, "compressed", clip + "-phone.y4m")
        return b.noisy(clip, int(noise[1:]))

    def one(clip, noise, coding):
        case = "%s~%s~%s" % (clip, noise, coding)
        encode(source(clip, noise), encoded(b.work, case), coding)
        decode(encoded(b.work, case), decoded(b.work, case))

    jobs = [(c, n, k) for c in CLIPS for n in NOISES + ["clean"] for k in CODINGS]
    for f in [pool.submit(one, *j) for j in jobs]:
        f.result()


def noise_left(b, case, frames=None):
    """The standard deviation of the noise left in the file's luma: the
    decoded noisy clip less the clean clip encoded and decoded the same way
    (over its first `frames` frames, all when None)."""
    clip, noise, coding = split(case)
    _, w, h, noisy = read_y4m(decoded(b.work, case))
    _, _, _, clean = read_y4m(decoded(b.work, "%s~clean~%s" % (clip, coding)))
    n = len(noisy) if frames is None else frames
    d = [a[:w * h].astype(numpy.int32) - c[:w * h] for a, c in zip(noisy[:n], clean[:n])]
    return float(numpy.std(numpy.concatenate(d)))


def estimates(b):
    """velmora --estimate-noise on each case's file, kept in
    compressed-estimates.tsv: {case: {"sigma_y": ..., ...}}."""
    path = os.path.join(b.work, "compressed-estimates.tsv")
    found = {}
    if os.path.exists(path):
        with open(path) as f:
            for line in f:
                c, name, value = line.split()
                found.setdefault(c, {})[name] = float(value)
    if b.a.report_only:
        return found
    for case in CASES:
        if case in found:
            continue
        r = subprocess.run([b.a.velmora, "--estimate-noise", encoded(b.work, case)],
                           capture_output=True, text=True, check=True)
        with open(path, "a") as f:
            for line in r.stdout.splitlines():
                name, value = line.split()
                found.setdefault(case, {})[name] = float(value)
                f.write("%s %s %s\n" % (case, name, value))
    return found


# The settings tried on every case: (neighbours, threshold, extend, luma %,
# chroma %, spatial, weighted, degree), from all of the threshold in time
# with no window to a 5x5 window with a quarter of it in time, where the
# encoded files' best lie (noise an encoder left repeats from frame to
# frame, so the window does more of the work than on uncompressed noise).
# Smaller than the uncompressed sweep's grid, with no descent: an encoded
# file takes a decoder's time too, and there are 48 of them.
GRID = [
    (4, 100, 0, 100, 100, "none", 0, 50),
    (4, 20, 0, 50, 50, "3x3", 0, 50), (4, 40, 0, 25, 25, "3x3", 0, 50),
    (4, 70, 0, 40, 40, "3x3", 0, 50), (4, 100, 0, 50, 50, "3x3", 0, 50),
    (2, 70, 0, 25, 25, "3x3", 0, 50), (4, 70, 0, 100, 100, "3x3", 0, 50),
    (3, 100, 0, 60, 60, "5x5", 0, 50), (2, 100, 0, 25, 25, "5x5", 0, 50),
    (4, 100, 0, 25, 25, "5x5", 0, 50), (2, 20, 0, 25, 25, "5x5", 0, 50),
]
# Peers, each at a few strengths (the uncompressed set's, less those that
# never came near their best there).
PEERS = {
    "hqdn3d": ["hqdn3d", "hqdn3d=8:6:12:9", "hqdn3d=16:12:24:18"],
    "atadenoise": ["atadenoise=0a=0.08:0b=0.16:1a=0.08:1b=0.16:2a=0.08:2b=0.16",
                   "atadenoise=0a=0.16:0b=0.32:1a=0.16:1b=0.32:2a=0.16:2b=0.32"],
    "fftdnoiz": ["fftdnoiz=sigma=4", "fftdnoiz=sigma=8"],
    "nlmeans": ["nlmeans=s=4"],
}


def sweep(b, around, options, rounds=0):
    """Each case's best Velmora setting: the grid, then a descent one step at
    a time from its best (what auto is held against). Returns {case: label}."""
    grid = GRID
    label = lambda g: "velmora " + options(g)
    b.run_all([(c, 0, label(g), False) for c in CASES for g in grid], "compressed: grid")
    best = {c: max(grid, key=lambda g: b.scores[(c, 0, label(g))]["psnr_y"]) for c in CASES}
    active = set(CASES)
    for round_ in range(rounds):
        if not active:
            break
        b.run_all([(c, 0, label(g), False) for c in active for g in around(best[c])],
                  "compressed: descent, round %d" % (round_ + 1))
        for c in list(active):
            top = max([best[c]] + around(best[c]),
                      key=lambda g: b.scores[(c, 0, label(g))]["psnr_y"])
            if b.scores[(c, 0, label(top))]["psnr_y"] > \
                    b.scores[(c, 0, label(best[c]))]["psnr_y"] + 0.005:
                best[c] = top
            else:
                active.discard(c)
    return {c: label(g) for c, g in best.items()}


def measure(b, presets):
    """The presets, auto and the peers on every case (PSNR only: an SSIM
    run per row would double the benchmark's time)."""
    rows = ["noisy"] + ["velmora --preset " + p for p in presets]
    rows += ["ffmpeg " + x for strengths in PEERS.values() for x in strengths]
    b.run_all([(c, 0, r, False) for c in CASES for r in rows], "compressed: presets and peers")


def tuned(b, peer, cases):
    """The peer's strength with the best mean over these cases."""
    return max(["ffmpeg " + x for x in PEERS[peer]],
               key=lambda x: sum(b.scores[(c, 0, x)]["psnr_y"] for c in cases))


def section(b, presets, estimates):
    """docs/quality.md's part on the encoded files, as Markdown lines, and
    the README's table."""
    def score(case, label):
        return b.scores[(case, 0, label)]["psnr_y"]

    def best(case):
        return max((v["psnr_y"], k[2]) for k, v in b.scores.items()
                   if k[0] == case and k[2].startswith("velmora --n"))

    def group(noise, coding):
        return ["%s~%s~%s" % (c, noise, coding) for c in CLIPS]

    peers = {(n, k, p): tuned(b, p, group(n, k)) for n in NOISES for k in CODINGS for p in PEERS}
    has_auto = "auto" in presets
    md = ["## Footage as users hold it: encoded files\n"]
    md.append(
        "The clean clips %s get noise (Gaussian of σ 2, 5 and 10 as above, and *phone*: noise a "
        "little correlated in space and stronger in the dark, σ 8 at black, 3.9 at mid-grey and "
        "2.5 at white, with stronger and smoother noise in the colour), and each noisy clip is "
        "encoded as cameras and editors encode: x264 at CRF 18, 23 and 28 (preset medium) and "
        "libvpx-vp9 at CRF 34. Every filter is given the encoded file itself and scored against "
        "the clean frames (PSNR-Y, dB). *Best found* is the best of %d Velmora settings and the "
        "presets on that file (no descent: an encoded file costs a decoder's time too). The "
        "peers are each tuned for every noise and coding, over the %d clips, among %s.\n"
        % (", ".join(CLIPS), len(GRID), len(CLIPS), "; ".join(
            "%s (%s)" % (p, ", ".join("`%s`" % x for x in PEERS[p])) for p in PEERS)))
    head = ["noisy input"] + (["`auto`", "best found", "auto − best"] if has_auto else
                              ["best found"])
    head += ["`%s`" % p for p in presets if p != "auto"] + ["%s, tuned" % p for p in PEERS]
    md.append("| file | " + " | ".join(head) + " |\n|---|" + "---|" * len(head))
    for case in CASES:
        cells = ["%.2f" % score(case, "noisy")]
        top = best(case)[0]
        if has_auto:
            a = score(case, "velmora --preset auto")
            cells += ["%.2f" % a, "%.2f" % top, "%+.2f" % (a - top)]
        else:
            cells.append("%.2f" % top)
        cells += ["%.2f" % score(case, "velmora --preset " + p) for p in presets if p != "auto"]
        clip, noise, coding = split(case)
        cells += ["%.2f" % score(case, peers[(noise, coding, p)]) for p in PEERS]
        md.append("| %s, %s, %s | %s |" % (clip, noise, coding, " | ".join(cells)))
    md.append("")
    # Means by coding, and over all.
    md.append("Means over the clips and noises, by coding:\n")
    cols = list(CODINGS) + ["all"]
    md.append("| filter | " + " | ".join(cols) + " |\n|---|" + "---|" * len(cols))

    def mean_of(f, coding):
        cases = [c for c in CASES if coding == "all" or split(c)[2] == coding]
        return sum(f(c) for c in cases) / len(cases)

    rows = [("noisy input", lambda c: score(c, "noisy"))]
    rows += [("Velmora `--preset %s`" % p, lambda c, p=p: score(c, "velmora --preset " + p))
             for p in presets]
    rows.append(("Velmora, best found for each file", lambda c: best(c)[0]))
    rows += [("%s, tuned" % p, lambda c, p=p: score(c, peers[(split(c)[1], split(c)[2], p)]))
             for p in PEERS]
    table = []
    for name, f in rows:
        table.append("| %s | %s |" % (name, " | ".join("%.2f" % mean_of(f, k) for k in cols)))
    md += table + [""]
    if has_auto:
        gaps = sorted((score(c, "velmora --preset auto") - best(c)[0], c) for c in CASES)
        below = [c for c in CASES if score(c, "velmora --preset auto") < score(c, "noisy") - 0.005]
        within = sum(1 for g, _ in gaps if g >= -0.5)
        md.append("`auto` is within 0.5 dB of the best found, or above it, on %d of the %d "
                  "files; furthest below: %s. Below its input on %s.\n" % (
                      within, len(CASES), "; ".join("%s %.2f dB" % (c.replace("~", ", "), g)
                                                     for g, c in gaps[:5]),
                      "; ".join(c.replace("~", ", ") for c in below) if below else "none"))
    if estimates:
        md.append("### The noise estimate on the encoded files\n")
        md.append("`velmora --estimate-noise` on each file (luma), against the noise left in the "
                  "file: the standard deviation of the encoded noisy clip less the clean clip "
                  "encoded the same way, over the %d frames the estimate reads (what the encoder "
                  "left of the noise, and the difference its coding of the two made).\n"
                  % int(estimates[CASES[0]]["frames"]))
        md.append("| file | " + " | ".join(CODINGS) + " |\n|---|" + "---|" * len(CODINGS))
        for clip in CLIPS:
            for noise in NOISES:
                cells = []
                for coding in CODINGS:
                    case = "%s~%s~%s" % (clip, noise, coding)
                    cells.append("%.2f for %.2f" % (estimates[case]["sigma_y"],
                                                    noise_left(b, case, int(
                                                        estimates[case]["frames"]))))
                md.append("| %s, %s | %s |" % (clip, noise, " | ".join(cells)))
        md.append("")
    readme = ["| filter | " + " | ".join(cols) + " |", "|---|" + "---|" * len(cols)] + table
    return md, readme
