#!/usr/bin/env bash
# CPU time (user + system, of the whole process) of `quillet render` making 60 s of music,
# against xmp (linear interpolation, 48000 Hz, to a raw file) and openmpt123 (rendering raw at
# 48000 Hz) on the same song, per shared song, side by side in one run; the least of five runs
# of each, the three taking turns. The ratios are ours over theirs: below 1 quillet takes less
# CPU than the peer.
#   usage: bench/render_speed.sh [QUILLET [TSV]]   (default: the optimised out/bin/quillet;
#          TSV: also write the figures there, one song a line, for scripts/bench)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
quillet=${1:-$here/out/bin/quillet}
tsv=${2:-}
shared=${QUILLET_SHARED_DIR:-$here/../shared}
[ -x "$quillet" ] || { echo "no quillet binary at $quillet; run scripts/build" >&2; exit 1; }
quillet=$(realpath "$quillet")
work=$(mktemp -d /tmp/quillet-render-speed.XXXXXX)
trap 'rm -rf "$work"' EXIT

python3 - "$quillet" "$shared/modules/songs" "$work" "$tsv" <<'PY'
import glob, os, shutil, subprocess, sys
quillet, songs, work, tsv = sys.argv[1:5]
RUNS, SECONDS = 5, 60

def cpu_seconds(command):
    """User + system CPU seconds of one run of the command, or None when it fails."""
    pid = os.fork()
    if pid == 0:
        null = os.open(os.devnull, os.O_WRONLY)
        os.dup2(null, 1)
        os.dup2(null, 2)
        os.chdir(work)
        try:
            os.execvp(command[0], command)
        finally:
            os._exit(127)
    _, status, usage = os.wait4(pid, 0)
    if os.waitstatus_to_exitcode(status) != 0:
        return None
    return usage.ru_utime + usage.ru_stime

def least(commands):
    """The least CPU seconds of each command over RUNS rounds, None for one that failed. The
    commands take turns within a round, so that a change in the machine's load in the middle of
    the measurement falls on all of them alike."""
    runs = {name: [] for name in commands}
    for _ in range(RUNS):
        for name, command in commands.items():
            runs[name].append(cpu_seconds(command))
    return {name: None if None in times else min(times) for name, times in runs.items()}

def tools(song):
    raw = os.path.join(work, "song.xm.raw")  # openmpt123 writes beside its input
    return {
        "quillet": [quillet, "render", song, "-o", os.path.join(work, "ours.wav"),
                    "--seconds", str(SECONDS)],
        "xmp": ["xmp", "-d", "file", "-o", os.path.join(work, "xmp.raw"), "-f", "48000",
                "-i", "linear", "-t", str(SECONDS), song],
        "openmpt123": ["openmpt123", "--render", "--force", "--output-type", "raw",
                       "--samplerate", "48000", "--end-time", str(SECONDS), song],
    }

peers = [p for p in ("xmp", "openmpt123") if shutil.which(p)]
columns = ["quillet_cpu_s"] + [p + "_cpu_s" for p in peers] + ["quillet/" + p for p in peers]
print("%-28s" % "song" + "".join("%20s" % c for c in columns))
lines = []
for path in sorted(glob.glob(os.path.join(songs, "*.xm"))):
    name = os.path.basename(path)
    song = os.path.join(work, "song.xm")
    shutil.copyfile(path, song)
    if cpu_seconds([quillet, "render", song, "-o", os.path.join(work, "probe.wav"),
                    "--seconds", "0.1"]) is None:
        print("%-28s not loaded by quillet" % name)
        lines.append([name, "not loaded"])
        continue
    commands = tools(song)
    times = least({tool: commands[tool] for tool in ["quillet"] + peers})
    cells = ["%.3f" % times[t] if times[t] is not None else "failed" for t in ["quillet"] + peers]
    for p in peers:
        ok = times[p] and times["quillet"] is not None
        cells.append("%.3f" % (times["quillet"] / times[p]) if ok else "-")
    print("%-28s" % name + "".join("%20s" % c for c in cells))
    lines.append([name] + cells)
if tsv:
    with open(tsv, "w") as out:
        out.write("\t".join(["song"] + columns) + "\n")
        for line in lines:
            out.write("\t".join(line) + "\n")
PY
