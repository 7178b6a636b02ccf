#!/usr/bin/env bash
# `quillet diff` and `quillet apply` side by side with peers on pairs a user patches:
#   real pairs: two builds of the same MinGW runtime libraries (the posix and the win32
#     threading flavours under /usr/lib/gcc/i686-w64-mingw32, stripped here with the cross
#     strip, and libstdc++ also as installed, 21 MB), changed all over; against Flips;
#   1 GiB:      a 1 GiB random file and a copy with 20000 scattered changes; against xdelta3
#     (its time to make and apply a patch; its patches are another format, so not its size).
# Times are the least of several runs (wall clock); apply is in place (journal, flushes) and
# is set beside a durable copy of the target (`cp`, then `sync` of the copy) and the peers'
# apply to a new file. Peak memory from /usr/bin/time. Pairs that are not on the machine are
# skipped. Writes a table (tab-separated) to OUT.
# Usage: bench/peer_pairs.sh QUILLET OUT.tsv
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
quillet=$1 out=$2
flips=$root/out/peers/flips
if [ ! -x "$flips" ] && [ -x "$root/../shared/peers/flips/build.sh" ]; then
  mkdir -p "$(dirname "$flips")"
  "$root/../shared/peers/flips/build.sh" "$flips" >/dev/null
fi
work=$(mktemp -d "${QUILLET_BENCH_TMP:-/var/tmp}/quillet-pairs.XXXXXX")
trap 'rm -rf "$work"' EXIT
gcc_lib=/usr/lib/gcc/i686-w64-mingw32
pairs=()
if command -v i686-w64-mingw32-strip >/dev/null; then
  for lib in libstdc++-6.dll libgfortran-5.dll adalib/libgnat-12.dll; do
    name=$(basename "$lib" .dll)
    ls -d "$gcc_lib"/*-posix/"$lib" "$gcc_lib"/*-win32/"$lib" >/dev/null 2>&1 || continue
    i686-w64-mingw32-strip -o "$work/$name.a" "$(ls -d "$gcc_lib"/*-posix/"$lib" | tail -1)"
    i686-w64-mingw32-strip -o "$work/$name.b" "$(ls -d "$gcc_lib"/*-win32/"$lib" | tail -1)"
    pairs+=("$name")
  done
fi
if ls -d "$gcc_lib"/*-posix/libstdc++-6.dll "$gcc_lib"/*-win32/libstdc++-6.dll >/dev/null 2>&1; then
  cp "$(ls -d "$gcc_lib"/*-win32/libstdc++-6.dll | tail -1)" "$work/libstdc++-6-debug.a"
  cp "$(ls -d "$gcc_lib"/*-posix/libstdc++-6.dll | tail -1)" "$work/libstdc++-6-debug.b"
  pairs+=("libstdc++-6-debug")
fi
python3 - "$quillet" "$flips" "$(command -v xdelta3 || true)" "$work" "$out" "${pairs[@]}" <<'PY'
import os, random, subprocess, sys, time
quillet, flips, xdelta3, work, out = sys.argv[1:6]
pairs = sys.argv[6:]
quiet = dict(stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

def run(command, before=None):
    """Wall-clock ms of one run of `command` (after `before`, not timed) and its peak RSS MiB."""
    if before: before()
    start = time.perf_counter()
    done = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", os.path.join(work, "rss")] + command, **quiet)
    spent = (time.perf_counter() - start) * 1000
    if done.returncode: return None, None
    return spent, int(open(os.path.join(work, "rss")).read().split()[-1]) / 1024

def best(command, before=None, rounds=7):
    results = [run(command, before) for _ in range(rounds)]
    if any(ms is None for ms, _ in results): return None, None
    return min(ms for ms, _ in results), max(rss for _, rss in results)

def f(value, digits=1): return "-" if value is None else "%.*f" % (digits, value)

def durable_copy(a, t):
    start = time.perf_counter()
    subprocess.run(["cp", a, t], check=True); subprocess.run(["sync", t], check=True)
    return (time.perf_counter() - start) * 1000

def measure(name, a, b, peer, rounds):
    p, q, t, t2 = (os.path.join(work, n) for n in ("ours.ips", "peer.patch", "target", "peer.out"))
    if os.path.getsize(a) > os.path.getsize(b): a, b = b, a
    diff_ms, diff_rss = best([quillet, "diff", a, b, "-o", p], rounds=rounds)
    if diff_ms is None: sys.exit("FAIL: %s: quillet diff failed" % name)
    fresh = lambda: subprocess.run(["cp", a, t], check=True)
    apply_ms, apply_rss = best([quillet, "apply", p, t], fresh, rounds)
    if open(t, "rb").read() != open(b, "rb").read(): sys.exit("FAIL: %s: our patch does not make the modified file" % name)
    copy_ms = min(durable_copy(a, t) for _ in range(rounds))
    if peer == "Flips" and os.access(flips, os.X_OK):
        make = [flips, "--create", "--ips", a, b, q]; use = [flips, "--apply", q, a, t2]
    elif peer == "xdelta3" and xdelta3:
        make = [xdelta3, "-e", "-f", "-s", a, b, q]; use = [xdelta3, "-d", "-f", "-s", a, q, t2]
    else:
        make = use = None
    peer_diff, peer_diff_rss = best(make, rounds=rounds) if make else (None, None)
    peer_size = os.path.getsize(q) if peer_diff is not None else None
    peer_apply, peer_apply_rss = best(use, rounds=rounds) if peer_diff is not None else (None, None)
    for n in (q, t2):
        if os.path.exists(n): os.remove(n)
    ratio = lambda x, y: None if x is None or y is None else x / y
    return [name, f(os.path.getsize(b) / 1e6, 2), peer, f(diff_ms), f(peer_diff), f(ratio(diff_ms, peer_diff), 2),
            str(os.path.getsize(p)), "-" if peer_size is None else str(peer_size),
            f(apply_ms), f(copy_ms), f(ratio(apply_ms, copy_ms), 2), f(peer_apply),
            f(diff_rss), f(peer_diff_rss), f(apply_rss), f(peer_apply_rss)]

rows = [["pair", "MB", "peer", "diff ms", "peer diff ms", "diff / peer", "patch B", "peer patch B",
         "apply ms", "durable copy ms", "apply / copy", "peer apply ms",
         "diff RSS MiB", "peer diff RSS MiB", "apply RSS MiB", "peer apply RSS MiB"]]
for name in pairs:
    rows.append(measure(name, os.path.join(work, name + ".a"), os.path.join(work, name + ".b"), "Flips", 11))
rng = random.Random(23)
a, b = os.path.join(work, "large.a"), os.path.join(work, "large.b")
with open(a, "wb") as fa, open(b, "wb") as fb:
    block = 64 << 20
    for chunk in range(16):
        data = bytearray(rng.randbytes(block)); fa.write(data)
        for _ in range(1250):
            at, n = rng.randrange(block - 64), rng.randint(1, 40)
            data[at:at + n] = rng.randbytes(n)
        fb.write(data)
rows.append(measure("1 GiB, 20000 changes", a, b, "xdelta3", 3))
with open(out, "w") as table:
    table.write("\n".join("\t".join(r) for r in rows) + "\n")
print("\n".join("\t".join(r) for r in rows))
PY
