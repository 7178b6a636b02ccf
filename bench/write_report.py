#!/usr/bin/env python3
"""Writes docs/performance.md and its chart from the measurements scripts/bench leaves in a
folder: NAME (the output), NAME.err, NAME.failed (why there is none), render.tsv, apply.tsv,
pairs.tsv."""
import datetime
import json
import os
import platform
import sys

work, report, chart = sys.argv[1:4]


def text(name, suffix=""):
    path = os.path.join(work, name + suffix)
    return open(path).read() if os.path.exists(path) else ""


def failed(name):
    return text(name, ".failed").strip()


def table(header, rows):
    lines = ["| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
    lines += ["| " + " | ".join(str(c) for c in row) + " |" for row in rows]
    return "\n".join(lines)


def benchmarks(name):
    try:
        return json.loads(text(name))["benchmarks"]
    except (ValueError, KeyError):
        return []


def mixer_section():
    rows = []
    for b in benchmarks("mixer_bench"):
        rate = b.get("items_per_second", 0)
        rows.append([b["name"].replace("BM_Mix/", ""), "%.0f" % (rate / 1e6),
                     "%.3f" % (1e9 / rate) if rate else "-"])
    out = ["## Mixer", "",
           "`bench/mixer_bench.cpp`: 32 voices of noise at about 0.17 frame per output frame "
           "(`bench/mixer_rig.h`), one core. Higher voice-frames per second is faster.", ""]
    out.append(table(["case", "M voice-frames/s", "ns per voice-frame"], rows) if rows
               else failed("mixer_bench") or "not measured")
    native = parse_rates(text("mixer_rate_native"))
    windows = parse_rates(text("mixer_rate_win32"))
    out += ["", "`bench/mixer_rate.cpp`, the same cases timed without the benchmark library, in "
            "the native build and in the 32-bit Windows build (SSE2, as the patch program is "
            "built) under Wine:", ""]
    if native:
        rows = [[c, "%.0f" % native[c],
                 "%.0f" % windows[c] if c in windows else "-",
                 "%.2f" % (windows[c] / native[c]) if c in windows else "-"] for c in native]
        out.append(table(["case", "native M voice-frames/s", "Windows M voice-frames/s",
                          "Windows rate / native rate"], rows))
        if not windows:
            out += ["", "Windows build: " + (failed("mixer_rate_win32") or "not measured")]
    else:
        out.append(failed("mixer_rate_native") or "not measured")
    return out


def parse_rates(output):
    rates = {}
    for line in output.splitlines():
        parts = line.split()
        if len(parts) >= 2:
            try:
                rates[parts[0]] = float(parts[1])
            except ValueError:
                pass
    return rates


UNITS = {"ns": 1e9, "us": 1e6, "ms": 1e3, "s": 1.0}


def gbench_section(title, name, note):
    rows = []
    for b in benchmarks(name):
        seconds = b["real_time"] / UNITS.get(b.get("time_unit", "ns"), 1e9)
        time = "%.3f ms" % (seconds * 1e3) if seconds >= 1e-4 else "%.0f ns" % (seconds * 1e9)
        rate = b.get("bytes_per_second")
        label = b.get("label", "")
        rows.append([b["name"], time, "%.0f MB/s" % (rate / 1e6) if rate else "-", label])
    out = ["## " + title, "", note, ""]
    out.append(table(["benchmark", "time per run (lower is faster)", "throughput", "input"], rows)
               if rows else failed(name) or "not measured")
    return out


def render_rows():
    lines = text("render.tsv").splitlines()
    if not lines:
        return [], []
    header = lines[0].split("\t")
    return header, [line.split("\t") for line in lines[1:]]


def render_section():
    header, rows = render_rows()
    out = ["## Rendering a song", "",
           "`bench/render_speed.sh`: CPU time (user + system) of the whole process rendering 60 s "
           "of each shared song at 48000 Hz, the least of five runs: `quillet render`, "
           "`xmp -i linear -f 48000` to a file, `openmpt123 --render`. The ratios are quillet's "
           "CPU time over the peer's: below 1 quillet takes less.", ""]
    if not rows:
        return out + [failed("render_speed") or "not measured"]
    names = {"quillet_cpu_s": "quillet CPU s", "xmp_cpu_s": "xmp CPU s",
             "openmpt123_cpu_s": "openmpt123 CPU s", "quillet/xmp": "quillet CPU / xmp CPU",
             "quillet/openmpt123": "quillet CPU / openmpt123 CPU"}
    cells = [r + ["-"] * (len(header) - len(r)) for r in rows]
    out.append(table([names.get(h, h) for h in header], cells))
    out += ["", "![Render speed per song](%s)" % os.path.basename(chart)]
    write_chart(header, rows)
    return out


def write_chart(header, rows):
    """Seconds of music per CPU second for each tool and song, as grouped horizontal bars."""
    tools = [h[:-len("_cpu_s")] for h in header if h.endswith("_cpu_s")]
    colours = ["#2b6cb0", "#dd6b20", "#718096"]
    songs = []
    for r in rows:
        speeds = []
        for i, tool in enumerate(tools):
            try:
                speeds.append(60.0 / float(r[1 + i]))
            except (ValueError, IndexError, ZeroDivisionError):
                speeds.append(0.0)
        if any(speeds):
            songs.append((r[0], speeds))
    top = max([max(s) for _, s in songs] + [1.0])
    left, width, bar, gap = 210, 520, 9, 12
    height = 50 + len(songs) * (bar * len(tools) + gap) + 40
    svg = ['<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" '
           'font-family="sans-serif" font-size="11">' % (left + width + 90, height),
           '<rect width="100%" height="100%" fill="white"/>',
           '<text x="10" y="18" font-size="13">Render speed: seconds of music per CPU second '
           '(longer bars are faster)</text>']
    for i, tool in enumerate(tools):
        svg.append('<rect x="%d" y="28" width="10" height="10" fill="%s"/>'
                   '<text x="%d" y="37">%s</text>' % (left + i * 110, colours[i], left + i * 110 + 14, tool))
    y = 50
    for name, speeds in songs:
        svg.append('<text x="%d" y="%d" text-anchor="end">%s</text>'
                   % (left - 6, y + bar * len(tools) / 2 + 4, name.replace("&", "&amp;")))
        for i, speed in enumerate(speeds):
            w = width * speed / top
            svg.append('<rect x="%d" y="%d" width="%.1f" height="%d" fill="%s"/>'
                       '<text x="%.1f" y="%d">%.0f</text>'
                       % (left, y, w, bar - 1, colours[i], left + w + 3, y + bar - 1, speed))
            y += bar
        y += gap
    svg.append('<line x1="%d" y1="45" x2="%d" y2="%d" stroke="black"/>' % (left, left, y))
    svg.append("</svg>")
    with open(chart, "w") as out:
        out.write("\n".join(svg) + "\n")


def apply_section():
    lines = text("apply.tsv").splitlines()
    out = ["## Applying a patch", "",
           "`bench/apply_vs_cp.sh`: wall-clock medians of `quillet apply` in place, `cp` of the same "
           "target, Flips (`--apply` to a new file) and the floor (`bench/apply_floor.cpp`: one "
           "write per record and the same journal on the disk, flushed the same way). Every ratio "
           "is quillet's figure over the other's: below 1 quillet takes less. `apply` keeps a "
           "journal beside the target and flushes it, its folder and the target (a patch at least "
           "half as long as a target of 1 MiB or more, as the dense one, makes the patched file "
           "beside it, flushes it and renames it over the target); `cp` and Flips flush nothing.", ""]
    if not lines:
        return out + [failed("apply_vs_cp") or "not measured"]
    header = lines[0].split("\t")
    rows = [line.split("\t") for line in lines[1:]]
    flushed = [c for c in header if " nf" not in c]
    unflushed = ["case", "cp ms"] + [c for c in header if " nf" in c]
    pick = lambda names: [[row[header.index(c)] for c in names] for row in rows]
    out.append(table(flushed, pick(flushed)))
    out += ["", "The same runs with every flush made a no-op by eatmydata (nf): the engine alone, a "
            "measurement only, never a mode of the product.", ""]
    out.append(table(unflushed, pick(unflushed)))
    return out


def pairs_section():
    lines = text("pairs.tsv").splitlines()
    out = ["## Making and applying a patch beside the peers", "",
           "`bench/peer_pairs.sh`: `quillet diff` and `quillet apply` (in place) on two builds of "
           "the same MinGW runtime libraries (the posix and win32 threading flavours, stripped, and "
           "libstdc++ as installed, with its debug information), changed all over, against Flips "
           "(`--create --ips`, `--apply` to a new file; it refuses files past 16 MiB); and on a 1 GiB "
           "random file with 20000 scattered changes against xdelta3 (`-e`, `-d` to a new file; "
           "another format, so its patch size is not compared). Wall-clock times, the least of 11 "
           "runs (3 for 1 GiB); the durable copy is `cp` of the target then `sync` of the copy; "
           "peak resident memory from /usr/bin/time (a mapped input counts in it). Ratios below 1: "
           "quillet takes less.", ""]
    if not lines:
        return out + [failed("peer_pairs") or "not measured"]
    header = lines[0].split("\t")
    rows = [line.split("\t") for line in lines[1:]]
    times = ["pair", "MB", "peer", "diff ms", "peer diff ms", "diff / peer", "patch B", "peer patch B",
             "apply ms", "durable copy ms", "apply / copy", "peer apply ms"]
    memory = ["pair", "diff RSS MiB", "peer diff RSS MiB", "apply RSS MiB", "peer apply RSS MiB"]
    pick = lambda names: [[row[header.index(c)] for c in names] for row in rows]
    out.append(table(times, pick(times)))
    out += ["", "Peak memory of the same runs:", ""]
    out.append(table(memory, pick(memory)))
    return out


def verbatim_section(title, name, note, lines=None):
    body = lines if lines is not None else text(name).rstrip()
    out = ["## " + title, "", note, ""]
    if body:
        out += ["```", body, "```"]
    else:
        out.append(failed(name) or "not measured")
    return out


KEPT_TITLE = "## Measurements behind the code's choices"


def kept_section():
    """The section kept by hand in the report being replaced, from its title to the end."""
    old = open(report).read() if os.path.exists(report) else ""
    at = old.find(KEPT_TITLE)
    return [old[at:].rstrip("\n"), ""] if at >= 0 else []


def main():
    music = "\n".join(l for l in (text("music_cpu") + text("music_cpu", ".err")).splitlines()
                      if "under Wine:" in l)
    parts = ["# Performance", "",
             "Written by `scripts/bench` on %s (%s, %d processors); every figure below comes "
             "from one run of it, side by side with the peers." % (
                 datetime.date.today().isoformat(), platform.machine(), os.cpu_count()), ""]
    parts += mixer_section() + [""]
    parts += gbench_section("Loading a module", "loader_bench",
                            "`bench/loader_bench.cpp`: one load of the largest shared module "
                            "from memory.") + [""]
    parts += render_section() + [""]
    parts += apply_section() + [""]
    parts += pairs_section() + [""]
    parts += verbatim_section("The Windows host tool's memory", "windows_tool_memory",
                              "`bench/windows_tool_memory.sh`: peak resident memory of "
                              "quillet.exe (32-bit, large address aware) under Wine, `--version` "
                              "being what Wine itself takes; sparse pairs with a few changes. "
                              "`diff` holds both files in memory, so past some 900 MiB each it "
                              "finds no room in a 32-bit process and says so.") + [""]
    parts += gbench_section("Patch engine", "patch_bench", "`bench/patch_bench.cpp`.") + [""]
    parts += verbatim_section("Music in the patch program", "music_cpu",
                              "`bench/music_cpu.sh`: the patch program's CPU share of one core "
                              "while it plays a song under Wine.", music) + [""]
    parts += kept_section()
    with open(report, "w") as out:
        out.write("\n".join(parts))


main()
