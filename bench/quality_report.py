"""The quality benchmark's report: docs/quality.md, docs/quality-speed.png and,
in the work folder, sweep.md (the best settings found, clip by clip)."""

import math
import os
import statistics
import textwrap

import compressed
import quality_plan as q

PEER_NAMES = [p[0] for p in q.PEERS]


def number(n):
    """A count as the report's sentences write it."""
    return ["no", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine",
            "ten"][n] if n <= 10 else str(n)


def short(label):
    """A row's name as the tables show it."""
    if label == "noisy":
        return "noisy input"
    if label.startswith("velmora --preset"):
        return "`" + label.replace("velmora ", "") + "`"
    if label.startswith("velmora"):
        return "`" + label[len("velmora "):] + "`"
    return "`" + label[len("ffmpeg "):] + "`"


def fps(b, clips, sigma, label):
    """Frames over seconds, all the clips together (the first clips' size)."""
    rows = [b.scores[(c, sigma, label)] for c in clips]
    seconds = sum(r["frames"] / r["fps"] for r in rows if r["fps"] > 0)
    return sum(r["frames"] for r in rows) / seconds if seconds > 0 else float("nan")


def table_rows(b, presets, sigma):
    """(group, label) for each row of a level's table."""
    rows = [("", "noisy")]
    rows += [("Velmora preset", "velmora --preset " + p) for p in presets]
    rows.append(("Velmora, best of the sweep on %s" % ", ".join(q.CHOOSE),
                 b.best_label(q.CHOOSE, sigma)))
    for peer in q.PEERS:
        rows.append(("ffmpeg, default", "ffmpeg " + peer[1]))
        tuned = b.tuned(peer, q.ALL, sigma)
        if tuned != "ffmpeg " + peer[1]:
            rows.append(("ffmpeg, tuned", tuned))
    return rows


def level_table(b, presets, sigma):
    head = ("| filter | " + " | ".join(q.ALL) + " | mean, first %s | mean, last %s | mean | SSIM-Y | fps |"
            % (number(len(q.CHOOSE)), number(len(q.CHECK))))
    lines = [head, "|" + "---|" * (len(q.ALL) + 6)]
    for group, label in table_rows(b, presets, sigma):
        if not all((c, sigma, label) in b.scores for c in q.ALL):
            continue  # not measured (a run cut short)
        cells = ["%.2f" % b.scores[(c, sigma, label)]["psnr_y"] for c in q.ALL]
        ssim = [b.scores[(c, sigma, label)]["ssim_y"] for c in q.ALL]
        name = short(label)
        if group:
            name = group + ": " + name
        if "nlmeans" in label:
            name += " (first %d frames)" % q.NLMEANS_FRAMES
        lines.append("| %s | %s | %.2f | %.2f | **%.2f** | %s | %s |" % (
            name, " | ".join(cells), b.mean(q.CHOOSE, sigma, label),
            b.mean(q.CHECK, sigma, label), b.mean(q.ALL, sigma, label),
            "%.4f" % statistics.fmean(ssim) if None not in ssim else "",
            "" if label == "noisy" else "%.0f" % fps(b, q.ALL, sigma, label)))
    cells = ["%.2f" % b.clip_best(c, sigma)[0] for c in q.ALL]
    lines.append("| Velmora, each clip's own best setting | %s | | | | | |" % " | ".join(cells))
    return "\n".join(lines)


def chart(b, presets, path):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    fig, axes = plt.subplots(2, 2, figsize=(11, 8.5))
    styles = {"Velmora": ("o", "tab:red"), "hqdn3d": ("s", "tab:blue"),
              "atadenoise": ("^", "tab:green"), "vaguedenoiser": ("v", "tab:purple"),
              "fftdnoiz": ("D", "tab:orange"), "nlmeans": ("P", "tab:brown")}
    for ax, sigma in zip(axes.flat, q.SIGMAS):
        noisy = b.mean(q.ALL, sigma, "noisy")
        seen = set()
        for group, label in table_rows(b, presets, sigma)[1:]:
            if not all((c, sigma, label) in b.scores for c in q.ALL):
                continue
            who = "Velmora" if label.startswith("velmora") else label.split()[1].split("=")[0]
            marker, colour = styles[who]
            x = fps(b, q.ALL, sigma, label)
            y = b.mean(q.ALL, sigma, label) - noisy
            filled = "default" not in group
            ax.scatter([x], [y], marker=marker, s=60, label=None if who in seen else who,
                       facecolors=colour if filled else "none", edgecolors=colour)
            seen.add(who)
            text = label.replace("velmora --preset ", "").replace("velmora ", "")
            if label.startswith("velmora --n"):
                text = "Velmora best"
            elif label.startswith("ffmpeg"):
                text = None
            if text:
                ax.annotate(text, (x, y), textcoords="offset points", xytext=(5, 4),
                            fontsize=8)
        ax.set_xscale("log")
        ax.set_title("σ = %d (noisy input %.1f dB)" % (sigma, noisy))
        ax.set_xlabel("frames per second, one thread (log)")
        ax.set_ylabel("PSNR-Y gain, dB (mean of %d clips)" % len(q.ALL))
        ax.grid(True, alpha=0.3)
        ax.legend(fontsize=8, loc="best")
    fig.suptitle("Quality against speed: filled = tuned or preset, hollow = ffmpeg default")
    fig.tight_layout()
    fig.savefig(path, dpi=80)


def wrapped(text, width=100):
    """The prose lines of Markdown `text` broken within `width` columns, as the
    house style asks; tables, headings and images stay whole."""
    out = []
    for line in text.split("\n"):
        if len(line) <= width or line.startswith(("|", "#", "!", "    ")):
            out.append(line)
        else:
            out += textwrap.wrap(line, width, break_long_words=False, break_on_hyphens=False)
    return "\n".join(out)


def estimate_section(b, estimates):
    """The noise estimate against the noise added and against all the noise
    the clip holds (what was added and the clean clip's own)."""
    md = ["## The noise estimate\n"]
    if any((c, float(s)) not in estimates for c in q.ALL for s in [0] + q.ESTIMATE_SIGMAS):
        return md + ["Not all measured (a run cut short): run `bench/quality.sh` again.\n"]
    frames = int(estimates[(q.ALL[0], 1.0)]["frames"])
    own = {c: b.own_noise(c) for c in q.ALL}
    added = {(c, s): b.added_noise(c, s, frames) for c in q.ALL for s in q.ESTIMATE_SIGMAS}
    md.append("`velmora --estimate-noise` on each clip, clean and with noise of a known σ "
              "added. The clean clip's own noise is measured apart from the estimator: "
              "in 8×8 blocks of the difference between each two of its %d frames, the "
              "blocks whose mean absolute difference is under %d codes count as still, "
              "and their spread about the block's mean, over √2, is the noise (a "
              "difference holds two frames'). Each cell is the luma's estimate over "
              "the σ added, then over all the noise the clip holds, "
              "√(added² + own²), where *added* is the spread of what `add_noise` put "
              "in the %d frames read (rounding to codes makes σ 1 about 1.04), and the "
              "motion figure.\n"
              % (q.FRAMES, q.OWN_STILL, frames))
    md.append("| | " + " | ".join(q.ALL) + " |\n|---|" + "---|" * len(q.ALL))
    md.append("| own noise (still blocks) | " + " | ".join(
        "%.2f (%.0f %%)" % (own[c][0], 100 * own[c][1]) for c in q.ALL) + " |")
    md.append("| estimate, clean clip | " + " | ".join(
        "%.2f" % estimates[(c, 0.0)]["sigma_y"] for c in q.ALL) + " |")
    md.append("| motion, clean clip | " + " | ".join(
        "%.1f" % estimates[(c, 0.0)]["motion"] for c in q.ALL) + " |")
    worst = []
    for s in q.ESTIMATE_SIGMAS:
        cells = []
        for c in q.ALL:
            e = estimates[(c, float(s))]
            total = math.hypot(added[(c, s)], own[c][0])
            cells.append("%.2f / %.2f (motion %.1f)" % (e["sigma_y"] / s, e["sigma_y"] / total,
                                                        e["motion"]))
            worst.append((abs(e["sigma_y"] / s - 1), c, s))
        md.append("| σ %g | %s |" % (s, " | ".join(cells)))
    far = max(worst)
    still = [c for c in q.ALL if own[c][1] >= 0.9]
    whole = max((abs(estimates[(c, float(s))]["sigma_y"] /
                     math.hypot(added[(c, s)], own[c][0]) - 1), c, s)
                for c in still for s in q.ESTIMATE_SIGMAS)
    own_most = max(still, key=lambda c: own[c][0])
    md.append("\nWhat it means: the estimate reads all the noise the picture holds, the "
              "clip's own with what was added, and cannot tell the two apart: it is within "
              "%.0f %% of that whole at every σ on the clips whose camera stands still "
              "(%s: 90 %% or more of the blocks still), though up to %.0f %% above the σ "
              "added where the clip's own noise is a large part of it (%s at σ %g, own "
              "noise %.2f); where the camera moves, moving detail raises the own-noise "
              "figure, and the second figure reads low."
              % (100 * whole[0], ", ".join(still),
                 100 * max(estimates[(own_most, float(s))]["sigma_y"] / s - 1
                           for s in q.ESTIMATE_SIGMAS),
                 own_most, min(q.ESTIMATE_SIGMAS,
                               key=lambda s: -estimates[(own_most, float(s))]["sigma_y"] / s),
                 own[own_most][0]))
    md.append("\nThe furthest from the σ added: %.0f %% (%s, σ %g). Chroma, the "
              "estimates over the σ added, Cb and Cr together, range from %.2f to %.2f."
              % (100 * far[0], far[1], far[2],
                 min(estimates[(c, float(s))][p] / s for c in q.ALL
                     for s in q.ESTIMATE_SIGMAS for p in ("sigma_cb", "sigma_cr")),
                 max(estimates[(c, float(s))][p] / s for c in q.ALL
                     for s in q.ESTIMATE_SIGMAS for p in ("sigma_cb", "sigma_cr"))))
    md.append("")
    return md


def motion_section(b, motion):
    """The presets with and without --motion, clip by clip: PSNR-Y, and the gain."""
    if not motion:
        return []
    md = ["## Neighbours moved onto the frame (`--motion`)\n"]
    md.append("PSNR-Y of each preset without and with `--motion`, and the gain (dB); "
              "frames per second on one thread with it. `--preset auto` tries `--motion` "
              "itself where the frames move; with `--motion` given, every trial moves the "
              "neighbours.\n")
    md.append("| σ | preset | " + " | ".join(q.ALL) + " |\n|---|---|" + "---|" * len(q.ALL))
    for sigma in q.SIGMAS:
        for p in motion:
            off, on = "velmora --preset " + p, "velmora --preset %s --motion" % p
            cells = []
            for c in q.ALL:
                a, m = b.scores.get((c, sigma, off)), b.scores.get((c, sigma, on))
                cells.append("—" if a is None or m is None else "%.2f → %.2f (%+.2f), %.1f fps" % (
                    a["psnr_y"], m["psnr_y"], m["psnr_y"] - a["psnr_y"], m["fps"]))
            md.append("| %d | %s | %s |" % (sigma, p, " | ".join(cells)))
    md.append("")
    return md


def changing_section(b, presets):
    """Footage that changes after auto's first frames: every preset, auto and
    the best of the coarse grid, clip by clip."""
    grid = ["velmora " + q.options(g) for g in q.coarse_grid()]
    md = ["## Footage that changes\n"]
    md.append("Clips still for their first %d frames, then moving (%d frames in all, the "
              "noise as above). `auto` chooses on the first 13 frames, and again where the "
              "footage changes. PSNR-Y in dB; *grid's best* is the best of the coarse "
              "grid's %d settings on that clip at that level.\n"
              % (q.HELD, q.CHANGING_FRAMES, len(grid)))
    md.append("| clip | what it is |\n|---|---|")
    for name, kind, _, _ in q.CHANGING:
        md.append("| %s | %s |" % (name, kind))
    md.append("")
    shown = ["noisy"] + ["velmora --preset " + p for p in presets]
    md.append("| clip | σ | " + " | ".join(short(x) for x in shown) +
              " | grid's best | `auto` − best |\n|---|---|" + "---|" * (len(shown) + 2))
    for c in q.CHANGING_NAMES:
        for sigma in q.SIGMAS:
            best = max(b.scores[(c, sigma, g)]["psnr_y"] for g in grid)
            cells = ["%.2f" % b.scores[(c, sigma, x)]["psnr_y"] for x in shown]
            auto = b.scores[(c, sigma, "velmora --preset auto")]["psnr_y"]
            md.append("| %s | %d | %s | %.2f | %+.2f |" % (c, sigma, " | ".join(cells), best,
                                                         auto - best))
    md.append("")
    return md


def write(b, presets, motion, estimates, docs):
    md = []
    md.append("# Picture quality, measured\n")
    md.append("Made by `bench/quality.sh` (how it works: "
              "[architecture.md](architecture.md#the-quality-benchmark)). Each clean clip "
              "(%d frames, 4:2:0, 8 bits) gets Gaussian noise of standard deviation σ "
              "(8-bit codes, every sample its own draw, fixed seed); the tables give "
              "PSNR-Y in dB against the clean clip (ffmpeg's `psnr`), the mean SSIM-Y "
              "(ffmpeg's `ssim`) and frames per second on one thread (all the clips "
              "together; four runs share the machine at a time, so speeds are rough).\n"
              % q.FRAMES)
    md.append("| clip | what it is | from |\n|---|---|---|")
    for name, file, kind, role, start, vf in q.CLIPS:
        md.append("| %s | %s, from %g s%s | `%s` |" % (
            name, kind, start, "; presets chosen on it" if role == "choose" else
            "; checks only", file))
    md.append("")
    md.append("Velmora's sweep: a grid of %d settings on every clip and level, then a "
              "descent one step at a time from the best (for the first %s clips "
              "together, and for each of the last %s alone), %d settings in all. ffmpeg's filters "
              "at their defaults and at a few strengths each; *tuned* is the strength "
              "with the best mean over the %s clips at that level.\n"
              % (len(q.coarse_grid()), number(len(q.CHOOSE)), number(len(q.CHECK)),
                 len({k[2] for k in b.scores if k[2].startswith("velmora --n")}),
                 number(len(q.ALL))))
    for sigma in q.SIGMAS:
        md.append("## σ = %d\n" % sigma)
        md.append(level_table(b, presets, sigma))
        md.append("")

    md.append("## The presets against the best setting\n")
    md.append("Mean PSNR-Y over %s; each preset is chosen for one level.\n" %
              ", ".join(q.CHOOSE))
    md.append("| level | preset | its PSNR-Y | best setting found | its PSNR-Y | gap |\n"
                  "|---|---|---|---|---|---|")
    for sigma, p in q.PRESET_LEVELS.items():
        best = b.best_label(q.CHOOSE, sigma)
        pv = b.mean(q.CHOOSE, sigma, "velmora --preset " + p)
        bv = b.mean(q.CHOOSE, sigma, best)
        md.append("| σ %d | `%s` | %.2f | %s | %.2f | %.2f dB |" % (
            sigma, p, pv, short(best), bv, bv - pv))
    md.append("")

    if "auto" in presets:
        md.append("## `--preset auto`\n")
        md.append("PSNR-Y of `auto`, and its distance to the best Velmora setting measured on "
                  "that clip. Its candidates were chosen on %s only; %s are the clips it is "
                  "checked on.\n" % (", ".join(q.CHOOSE), ", ".join(q.CHECK)))
        md.append("| σ | " + " | ".join(q.ALL) + " |\n|---|" + "---|" * len(q.ALL))
        for sigma in q.SIGMAS:
            cells = []
            for c in q.ALL:
                a = b.scores[(c, sigma, "velmora --preset auto")]["psnr_y"]
                best = b.clip_best(c, sigma)[0]
                cells.append("%.2f (%+.2f)" % (a, a - best))
            md.append("| %d | %s |" % (sigma, " | ".join(cells)))
        md.append("")
        wins = []
        for sigma in q.SIGMAS:
            for c in q.ALL:
                a = b.scores[(c, sigma, "velmora --preset auto")]["psnr_y"]
                for peer in q.PEERS:
                    label = b.tuned(peer, q.ALL, sigma)
                    v = b.scores.get((c, sigma, label), {}).get("psnr_y")
                    if v is not None and v > a:
                        wins.append("%s at σ %d, %s (%.2f dB against %.2f)" % (
                            c, sigma, label[len("ffmpeg "):], v, a))
        md.append("Where a tuned peer beats `auto` on a single clip: " +
                  ("; ".join(wins) if wins else "nowhere") + ".\n")
        md.append("Mean over %s and the four levels:\n" % ", ".join(q.CHECK))
        md.append("| filter | mean PSNR-Y |\n|---|---|")
        auto = statistics.fmean(b.mean(q.CHECK, s, "velmora --preset auto") for s in q.SIGMAS)
        md.append("| `--preset auto` | %.2f |" % auto)
        for peer in q.PEERS[:2]:
            v = statistics.fmean(b.mean(q.CHECK, s, b.tuned(peer, q.CHECK, s))
                                 for s in q.SIGMAS)
            md.append("| %s, tuned for each level on these clips | %.2f |" % (peer[0], v))
        md.append("")
        md.append("On the clean clips, `auto`'s output against its input: " + ", ".join(
            "%s %.1f dB" % (c, b.scores[(c, 0, "velmora --preset auto")]["psnr_y"])
            for c in q.ALL) + ".\n")
    md += motion_section(b, motion)
    if "auto" in presets:
        md += changing_section(b, presets)
    if estimates:
        md += estimate_section(b, estimates)
    compressed_md, compressed_readme = compressed.section(b, presets, b.compressed_estimates)
    md += compressed_md
    with open(os.path.join(b.work, "readme-compressed.md"), "w") as f:
        f.write("\n".join(compressed_readme) + "\n")
    md.append("![quality against speed](quality-speed.png)\n")
    with open(os.path.join(docs, "quality.md"), "w") as f:
        f.write(wrapped("\n".join(md)))
    chart(b, presets, os.path.join(docs, "quality-speed.png"))

    # The README's summary: mean PSNR-Y over all the clips at each level.
    t = ["| filter | " + " | ".join("σ %d" % x for x in q.SIGMAS) + " |",
         "|---|" + "---|" * len(q.SIGMAS)]
    labels = [("noisy input", lambda x: "noisy")]
    labels += [("Velmora `--preset %s`" % p, lambda x, p=p: "velmora --preset " + p)
               for p in presets]
    labels.append(("Velmora, best setting found for the level",
                   lambda x: b.best_label(q.CHOOSE, x)))
    for peer in q.PEERS:
        labels.append(("ffmpeg `%s`, tuned" % peer[0], lambda x, peer=peer: b.tuned(peer, q.ALL, x)))
    for name, at in labels:
        if not all((c, x, at(x)) in b.scores for c in q.ALL for x in q.SIGMAS):
            continue
        if "nlmeans" in name:
            name += " (8 frames)"
        # A peer whose strengths were not all measured at a level shows its
        # default there, marked.
        def untuned(x):
            peer = [p for p in q.PEERS if "`%s`" % p[0] in name]
            return bool(peer) and not any(
                all((c, x, "ffmpeg " + o) in b.scores for c in q.ALL) for o in peer[0][2])
        t.append("| %s | %s |" % (name, " | ".join(
            "%.2f%s" % (b.mean(q.ALL, x, at(x)), " ¹" if untuned(x) else "") for x in q.SIGMAS)))
    with open(os.path.join(b.work, "readme-table.md"), "w") as f:
        f.write("\n".join(t) + "\n")

    # For the engineers: every clip's best at every level.
    s = ["# Velmora sweep: the best settings found\n"]
    for sigma in q.SIGMAS:
        s.append("## σ %d\n" % sigma)
        best = b.best_label(q.CHOOSE, sigma)
        s.append("- mean over %s: %.2f dB with `%s`" % (
            ", ".join(q.CHOOSE), b.mean(q.CHOOSE, sigma, best), best))
        for c in q.ALL:
            v, label = b.clip_best(c, sigma)
            s.append("- %s: %.2f dB with `%s` (noisy %.2f)" % (
                c, v, label, b.scores[(c, sigma, "noisy")]["psnr_y"]))
        s.append("")
    with open(os.path.join(b.work, "sweep.md"), "w") as f:
        f.write("\n".join(s))
