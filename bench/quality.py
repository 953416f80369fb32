"""The quality benchmark's driver; bench/quality.sh sets it up and runs it.

Clean real clips get Gaussian noise of known sigma (bench/add_noise.cpp);
each filter's output is scored against the clean clip with ffmpeg's psnr and
ssim filters, and timed. Velmora's settings are swept (a coarse grid, then a
descent around the best ones); ffmpeg's denoisers run at their defaults and
at a small range of strengths, of which the best per noise level is "tuned".

Every score lands in WORK/scores.tsv as it comes, keyed by clip, sigma and
filter, and is never measured twice: a second run (or a run after a change
to the report only) reuses them. Delete the file, or WORK, to measure anew.
"""

import argparse
import concurrent.futures
import hashlib
import os
import math
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

import numpy

from quality_plan import (ALL, CHANGING, CHANGING_FRAMES, CHANGING_NAMES, CHECK, CHOOSE, CLIPS,
                          ESTIMATE_SIGMAS, FRAMES, MOTION_PRESETS, NLMEANS_FRAMES, OWN_STILL,
                          PEERS, SIGMAS, SPATIAL, STEPS, coarse_grid, options, weighted_grid)
import compressed
import quality_report


def step(values, v, by):
    i = values.index(v) + by if v in values else None
    return values[i] if i is not None and 0 <= i < len(values) else None


def around(s):
    """The settings one step from s in each direction that makes sense."""
    n, t, e, lp, cp, sp, w, d = s
    out = []
    for by in (-1, 1):
        if 1 <= n + by <= 4:
            out.append((n + by, t, e, lp, cp, sp, w, d))
        for key, at in (("t", 1), ("p", 3), ("p", 4)):
            v = step(STEPS[key], s[at], by)
            if v is not None:
                out.append(s[:at] + (v,) + s[at + 1:])
        lv, cv = step(STEPS["p"], lp, by), step(STEPS["p"], cp, by)
        if lv is not None and cv is not None:
            out.append((n, t, e, lv, cv, sp, w, d))
        i = SPATIAL.index(sp) + by
        if 0 <= i < len(SPATIAL):
            out.append((n, t, e, lp, cp, SPATIAL[i], w if SPATIAL[i] != "none" else 0, d))
        if w:
            v = step(STEPS["d"], d, by)
            if v is not None:
                out.append((n, t, e, lp, cp, sp, w, v))
    out.append((n, t, 1 - e, lp, cp, sp, w, d))
    # The same base threshold with the other scale (x4 extended).
    t2 = round(t / 4 / 5) * 5 if e == 0 else t * 4
    if e == 0 and 5 <= t2 <= 100:
        out.append((n, t2, 1, lp, cp, sp, w, d))
    if e == 1 and t2 <= 100:
        out.append((n, t2, 0, lp, cp, sp, w, d))
    if sp != "none":
        out.append((n, t, e, lp, cp, sp, 1 - w, d))
    return [o for o in out if o != s]



class Bench:
    def __init__(self, args):
        self.a = args
        self.work = args.work
        os.makedirs(self.work, exist_ok=True)
        self.scores_path = os.path.join(self.work, "scores.tsv")
        self.scores = {}
        if not args.report_only:
            self.forget_presets_of_another_build()
        if os.path.exists(self.scores_path):
            with open(self.scores_path) as f:
                for line in f:
                    r = line.rstrip("\n").split("\t")
                    self.scores[(r[0], int(r[1]), r[2])] = {
                        "frames": int(r[3]), "psnr_y": float(r[4]), "psnr": float(r[5]),
                        "ssim_y": float(r[6]) if r[6] else None,
                        "ssim": float(r[7]) if r[7] else None, "fps": float(r[8])}
        self.clean_frames = {}
        self.lock = threading.Lock()
        self.scratch = tempfile.mkdtemp(prefix="velmora-quality-", dir="/dev/shm"
                                        if os.path.isdir("/dev/shm") else None)

    def forget_presets_of_another_build(self):
        """What a preset stands for moves with the tool: scores of presets
        and the noise estimates measured with another build of it are
        dropped. (Explicit settings keep their scores: the tests hold the
        filter's output fixed.)"""
        with open(self.a.velmora, "rb") as f:
            build = hashlib.sha256(f.read()).hexdigest()
        mark = os.path.join(self.work, "velmora.sha256")
        if os.path.exists(mark) and open(mark).read() == build:
            return
        if os.path.exists(self.scores_path):
            with open(self.scores_path) as f:
                kept = [line for line in f if "--preset" not in line.split("\t")[2]]
            with open(self.scores_path, "w") as f:
                f.writelines(kept)
        # The noise estimates, too, are the build's.
        for kept in ("estimates.tsv", "compressed-estimates.tsv"):
            if os.path.exists(os.path.join(self.work, kept)):
                os.unlink(os.path.join(self.work, kept))
        with open(mark, "w") as f:
            f.write(build)

    # --- clips ---
    def clean(self, clip):
        return os.path.join(self.work, compressed.base(clip) + ".y4m")

    def noisy(self, clip, sigma):
        """The file the filters are given."""
        if compressed.is_case(clip):
            return compressed.encoded(self.work, clip)
        return self.clean(clip) if sigma == 0 else os.path.join(
            self.work, "%s-s%g.y4m" % (clip, sigma))

    def noisy_frames(self, clip, sigma):
        """The frames of that file, as a YUV4MPEG2 stream."""
        if compressed.is_case(clip):
            return compressed.decoded(self.work, clip)
        return self.noisy(clip, sigma)

    def prepare(self):
        for name, file, _, _, start, vf in CLIPS:
            out = self.clean(name)
            if not os.path.exists(out):
                chain = ",".join(x for x in (vf, "format=yuv420p") if x)
                subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-ss", str(start), "-i",
                                os.path.join(self.a.clips, file), "-an", "-frames:v",
                                str(FRAMES), "-vf", chain, "-f", "yuv4mpegpipe", "-y",
                                out + ".part"], check=True)
                os.rename(out + ".part", out)
            for sigma in sorted(set(SIGMAS + ESTIMATE_SIGMAS)):
                self.make_noisy(name, sigma)
        for name, _, file, graph in CHANGING:
            out = self.clean(name)
            if not os.path.exists(out):
                source = (["-i", os.path.join(self.a.clips, file), "-an", "-vf"] if file
                          else ["-filter_complex"])
                subprocess.run(["ffmpeg", "-v", "error", "-nostdin"] + source +
                               [graph + ",format=yuv420p", "-frames:v", str(CHANGING_FRAMES),
                                "-f", "yuv4mpegpipe", "-y", out + ".part"], check=True)
                os.rename(out + ".part", out)
            for sigma in SIGMAS:
                self.make_noisy(name, sigma)

    def make_noisy(self, clip, sigma):
        out = self.noisy(clip, sigma)
        if os.path.exists(out):
            return
        with open(self.clean(clip), "rb") as i, open(out + ".part", "wb") as o:
            # One seed for every clip and level: the noise differs only in scale.
            subprocess.run([self.a.add_noise, "%g" % sigma, "2026"], stdin=i, stdout=o,
                           check=True)
        os.rename(out + ".part", out)

    # --- measuring ---
    def command(self, label, src, dst, frames):
        if label.startswith("velmora"):
            return [self.a.velmora, "--quiet", "--threads", "1"] + label.split()[1:] + [src, dst]
        if label.startswith("ffmpeg "):
            return ["ffmpeg", "-v", "error", "-nostdin", "-threads", "1", "-i", src,
                    "-filter_threads", "1", "-vf", label.split(" ", 1)[1], "-frames:v",
                    str(frames), "-f", "yuv4mpegpipe", "-y", dst]
        raise ValueError(label)

    def planes(self, data):
        """The frames of a 4:2:0 8-bit YUV4MPEG2 stream as arrays (luma, all)."""
        _, w, h, frames = compressed.y4m_frames(data)
        return w * h, frames

    def psnr(self, clip, data):
        """PSNR-Y and PSNR of all planes as ffmpeg's psnr filter sums them:
        from the mean over frames of each frame's mean squared error."""
        if clip not in self.clean_frames:
            with open(self.clean(clip), "rb") as f:
                self.clean_frames[clip] = self.planes(f.read())
        luma, clean = self.clean_frames[clip]
        _, out = self.planes(data)
        mse_y, mse = [], []
        for a, b in zip(out, clean):
            d = (a.astype(numpy.int32) - b) ** 2
            mse_y.append(d[:luma].mean())
            mse.append(d.mean())
        db = lambda m: 10 * math.log10(255 ** 2 / m) if m > 0 else float("inf")
        return db(statistics.fmean(mse_y)), db(statistics.fmean(mse))

    def measure(self, clip, sigma, label, ssim=False):
        """Runs a filter and scores it. With ssim, both scores come from
        ffmpeg's psnr and ssim filters; without (the sweep), PSNR is summed
        here from the stream, as ffmpeg's psnr filter sums it, which saves an
        ffmpeg run for each of the sweep's thousands of settings."""
        key = (clip, sigma, label)
        have = self.scores.get(key)
        if have and (have["ssim_y"] is not None or not ssim):
            return have
        frames = (NLMEANS_FRAMES if "nlmeans" in label else
                  CHANGING_FRAMES if clip in CHANGING_NAMES else FRAMES)
        src = self.noisy(clip, sigma)
        out = self.noisy_frames(clip, sigma)
        seconds = 0.0
        if label != "noisy":
            fd, out = tempfile.mkstemp(suffix=".y4m", dir=self.scratch)
            os.close(fd)
            start = time.monotonic()
            subprocess.run(self.command(label, src, out, frames), check=True,
                           stdout=subprocess.DEVNULL)
            seconds = time.monotonic() - start
        try:
            row = {"frames": frames, "ssim_y": None, "ssim": None,
                   "fps": frames / seconds if seconds > 0 else 0.0}
            if ssim:
                lavfi = ("[0:v]split[a][b];[1:v]split[c][d];[a][c]psnr=shortest=1;"
                         "[b][d]ssim=shortest=1")
                r = subprocess.run(["ffmpeg", "-nostdin", "-threads", "1", "-i", out, "-i",
                                    self.clean(clip), "-filter_threads", "1", "-lavfi", lavfi,
                                    "-f", "null", "-"], capture_output=True, text=True)
                p = re.search(r"PSNR y:(\S+) u:\S+ v:\S+ average:(\S+)", r.stderr)
                q = re.search(r"SSIM Y:(\S+) .*All:(\S+)", r.stderr)
                if not p or not q:
                    raise RuntimeError("no scores for %s %s %s:\n%s" %
                                       (clip, sigma, label, r.stderr))
                row["psnr_y"], row["psnr"] = float(p.group(1)), float(p.group(2))
                row["ssim_y"], row["ssim"] = float(q.group(1)), float(q.group(2))
            else:
                with open(out, "rb") as f:
                    row["psnr_y"], row["psnr"] = self.psnr(clip, f.read())
        finally:
            if label != "noisy":
                os.unlink(out)
        with self.lock:
            self.scores[key] = row
            with open(self.scores_path, "a") as f:
                f.write("\t".join([clip, str(sigma), label, str(frames),
                                   "%.4f" % row["psnr_y"], "%.4f" % row["psnr"],
                                   "" if row["ssim_y"] is None else "%.5f" % row["ssim_y"],
                                   "" if row["ssim"] is None else "%.5f" % row["ssim"],
                                   "%.2f" % row["fps"]]) + "\n")
        return row

    def run_all(self, jobs, what):
        """Measures (clip, sigma, label, ssim) jobs on the worker pool."""
        todo = [j for j in dict.fromkeys(jobs)
                if not (j[0], j[1], j[2]) in self.scores or
                (j[3] and self.scores[(j[0], j[1], j[2])]["ssim_y"] is None)]
        if not todo:
            return
        print("%s: %d runs%s" % (what, len(todo), ", left out" if self.a.report_only else ""),
              file=sys.stderr, flush=True)
        if self.a.report_only:
            return
        with concurrent.futures.ThreadPoolExecutor(self.a.jobs) as pool:
            for f in [pool.submit(self.measure, *j) for j in todo]:
                f.result()

    def mean(self, clips, sigma, label, field="psnr_y"):
        return statistics.fmean(self.scores[(c, sigma, label)][field] for c in clips)

    # --- the sweep ---
    def sweep(self):
        grid = coarse_grid()
        self.run_all([(c, s, "velmora " + options(g), False)
                      for s in SIGMAS for c in ALL for g in grid], "coarse sweep")
        self.run_all([(c, s, "velmora " + options(g), False)
                      for s in SIGMAS for c in CHOOSE for g in weighted_grid()],
                     "weighted windows, on the choosing clips")
        # Descend from the best of the grid: for the presets' clips together,
        # and for each of the other clips alone (the best it can get, which
        # the automatic choice is held against).
        targets = [(tuple(CHOOSE), s) for s in SIGMAS] + [((c,), s) for s in SIGMAS for c in CHECK]
        best = {}
        for clips, s in targets:
            best[(clips, s)] = max(grid, key=lambda g: self.mean(clips, s,
                                                                 "velmora " + options(g)))
        active = set(targets)
        for round_ in range(6):
            if not active:
                break
            jobs = []
            for clips, s in active:
                for g in around(best[(clips, s)]):
                    jobs += [(c, s, "velmora " + options(g), False) for c in clips]
            self.run_all(jobs, "descent, round %d" % (round_ + 1))
            for t in list(active):
                clips, s = t
                here = best[t]
                top = max([here] + around(here),
                          key=lambda g: self.mean(clips, s, "velmora " + options(g)))
                score = lambda g: self.mean(clips, s, "velmora " + options(g))
                if score(top) > score(here) + 0.005:
                    best[t] = top
                else:
                    active.discard(t)
        self.best = best
        tried = {k[2] for k in self.scores if k[2].startswith("velmora --neighbours")}
        return tried

    def estimates(self, has_estimate):
        """velmora --estimate-noise on each clip, clean (sigma 0) and at each
        sigma it is checked at: {(clip, sigma): {"sigma_y": ..., ...}}, kept
        in estimates.tsv."""
        path = os.path.join(self.work, "estimates.tsv")
        found = {}
        if os.path.exists(path):
            with open(path) as f:
                for line in f:
                    c, s, name, value = line.split()
                    found.setdefault((c, float(s)), {})[name] = float(value)
        if has_estimate and not self.a.report_only:
            for c in ALL:
                for s in [0] + ESTIMATE_SIGMAS:
                    if (c, float(s)) in found:
                        continue
                    r = subprocess.run([self.a.velmora, "--estimate-noise", self.noisy(c, s)],
                                       capture_output=True, text=True, check=True)
                    with open(path, "a") as f:
                        for line in r.stdout.splitlines():
                            name, value = line.split()
                            found.setdefault((c, float(s)), {})[name] = float(value)
                            f.write("%s %g %s %s\n" % (c, s, name, value))
        return found

    def luma_frames(self, path, frames):
        """The first frames' luma of a stream, as signed arrays (height, width)."""
        with open(path, "rb") as f:
            data = f.read()
        head = data.partition(b"\n")[0]
        w = int(re.search(rb" W(\d+)", head).group(1))
        luma, all_frames = self.planes(data)
        return [x[:luma].astype(numpy.int32).reshape(-1, w) for x in all_frames[:frames]]

    def added_noise(self, clip, sigma, frames):
        """The standard deviation of the noise add_noise put in the first
        frames' luma (rounding to codes adds a little, clipping takes some)."""
        clean = self.luma_frames(self.clean(clip), frames)
        noisy = self.luma_frames(self.noisy(clip, sigma), frames)
        return float(numpy.std(numpy.concatenate([(n - c).ravel()
                                                  for n, c in zip(noisy, clean)])))

    def own_noise(self, clip):
        """The clean clip's own luma noise, measured apart from the estimator:
        in 8 x 8 blocks of the difference between each two frames of the
        clip, those whose mean absolute difference is under OWN_STILL codes
        count as still; the root of their mean squared difference about the
        block's mean, over 2 (a difference holds two frames' noise). Returns
        it and the share of blocks that were still: where the camera moves,
        few are, and moving detail adds to the figure."""
        frames = self.luma_frames(self.clean(clip), FRAMES)
        squares, still, blocks = 0.0, 0, 0
        for before, after in zip(frames, frames[1:]):
            h, w = (after.shape[0] // 8) * 8, (after.shape[1] // 8) * 8
            d = (after - before)[:h, :w].reshape(h // 8, 8, w // 8, 8).swapaxes(1, 2)
            d = d.reshape(-1, 64).astype(numpy.float64)
            keep = numpy.abs(d).mean(axis=1) < OWN_STILL
            spread = d[keep] - d[keep].mean(axis=1, keepdims=True)
            squares += float((spread ** 2).sum()) / 2
            still += int(keep.sum())
            blocks += len(d)
        return (math.sqrt(squares / (64 * still)) if still else float("nan"), still / blocks)

    def best_label(self, clips, sigma):
        return "velmora " + options(self.best[(tuple(clips), sigma)])

    def clip_best(self, clip, sigma):
        """The best score any Velmora setting measured on this clip got."""
        return max((v["psnr_y"], k[2]) for k, v in self.scores.items()
                   if k[0] == clip and k[1] == sigma and k[2].startswith("velmora --n"))

    def tuned(self, peer, clips, sigma):
        """The peer's strength with the best mean, of those measured on all the clips."""
        name, default, candidates = peer
        labels = ["ffmpeg " + x for x in [default] + candidates
                  if all((c, sigma, "ffmpeg " + x) in self.scores for c in clips)]
        if not labels:
            return "ffmpeg " + default  # none measured yet: the tables leave it out
        return max(labels, key=lambda x: self.mean(clips, sigma, x))


def changing(b, presets):
    """The clips that change after auto's first frames: the presets and auto
    (with SSIM), and the coarse grid."""
    b.run_all([(c, s, r, True) for s in SIGMAS for c in CHANGING_NAMES
               for r in ["noisy"] + ["velmora --preset " + p for p in presets]],
              "footage that changes: presets")
    b.run_all([(c, s, "velmora " + options(g), False) for s in SIGMAS for c in CHANGING_NAMES
               for g in coarse_grid()], "footage that changes: the grid")


def encoded(a, b, presets, has_estimate):
    """Footage as users hold it: the encoded files."""
    with concurrent.futures.ThreadPoolExecutor(a.jobs) as pool:
        compressed.prepare(b, pool)
    compressed.sweep(b, around, options)
    compressed.measure(b, presets)
    b.compressed_estimates = compressed.estimates(b) if has_estimate else {}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--velmora", required=True)
    ap.add_argument("--add-noise", required=True)
    ap.add_argument("--clips", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("--docs", required=True)
    ap.add_argument("--jobs", type=int, default=4)
    ap.add_argument("--report-only", action="store_true",
                    help="measure nothing: write the report from the scores kept")
    ap.add_argument("--compressed-only", action="store_true",
                    help="measure the encoded files alone and print their part of the report "
                    "(docs are left as they are)")
    a = ap.parse_args()
    b = Bench(a)
    try:
        run(a, b)
    finally:
        shutil.rmtree(b.scratch, ignore_errors=True)


def run(a, b):
    b.prepare()
    helptext = subprocess.run([a.velmora, "--help"], capture_output=True, text=True).stdout
    has_auto = re.search(r"\bauto\b", helptext) is not None
    has_estimate = "--estimate-noise" in helptext
    presets = ["light", "medium", "strong"] + (["auto"] if has_auto else [])
    if a.compressed_only:
        encoded(a, b, presets, has_estimate)
        md, _ = compressed.section(b, presets, b.compressed_estimates)
        print(quality_report.wrapped("\n".join(md)))
        return

    b.sweep()
    rows = ["noisy"] + ["velmora --preset " + p for p in presets]
    rows += [b.best_label(CHOOSE, s) for s in SIGMAS]
    rows += ["ffmpeg " + peer[1] for peer in PEERS]
    # Scored by ffmpeg (with SSIM) at once: these are the tables' rows. The
    # peers' other strengths are ranked by PSNR first; the tuned one gets
    # its SSIM below.
    b.run_all([(c, s, r, True) for s in SIGMAS for c in ALL for r in rows], "presets and peers")
    b.run_all([(c, s, "ffmpeg " + x, False) for s in SIGMAS for c in ALL for peer in PEERS
               for x in peer[2]], "peers' strengths")
    if has_auto:
        b.run_all([(c, 0, "velmora --preset auto", False) for c in ALL], "auto on clean clips")
    # The presets again with the neighbours moved onto each frame (--motion).
    motion = MOTION_PRESETS if "--motion" in helptext else []
    b.run_all([(c, s, "velmora --preset %s --motion" % p, True) for s in SIGMAS for c in ALL
               for p in motion if p in presets], "presets with --motion")
    # SSIM for what the tables show.
    shown = ["noisy"] + ["velmora --preset " + p for p in presets]
    jobs = []
    for s in SIGMAS:
        shown_s = shown + [b.best_label(CHOOSE, s)]
        shown_s += ["ffmpeg " + p[1] for p in PEERS]
        shown_s += [b.tuned(p, ALL, s) for p in PEERS]
        jobs += [(c, s, r, True) for c in ALL for r in shown_s]
    b.run_all(jobs, "SSIM of the rows shown")

    if has_auto:
        changing(b, presets)

    estimates = b.estimates(has_estimate)

    encoded(a, b, presets, has_estimate)

    quality_report.write(b, presets, [p for p in motion if p in presets], estimates, a.docs)


if __name__ == "__main__":
    main()
