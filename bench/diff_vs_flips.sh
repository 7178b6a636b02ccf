#!/usr/bin/env bash
# `quillet diff` side by side with Flips' IPS creation (a peer, built here from
# ../shared/peers/flips with its build.sh into out/peers/flips): the time of each (best of
# five runs) and the size of the patches, on
#   scattered: a 16 MiB pair with 2000 scattered changes of 1..40 bytes;
#   half:      a 4 MiB pair where every other byte, at random, differs;
#   random:    30 smaller pairs of every kind (sizes, change densities, runs, growth).
# Each of our patches is applied with `quillet apply` and must give the modified file; the
# script fails when one of them is larger than Flips' for the same pair.
# Usage: bench/diff_vs_flips.sh [path/to/quillet]   (default: the release build in out/)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
quillet=${1:-}
for candidate in "$root/out/bin/quillet" "$root/out/build/release/tools/quillet"; do
  [ -z "$quillet" ] && [ -x "$candidate" ] && quillet=$candidate
done
[ -x "${quillet:-}" ] || { echo "no quillet binary; run scripts/build or pass its path" >&2; exit 1; }
flips_src=$root/../shared/peers/flips
flips=$root/out/peers/flips
if [ ! -x "$flips" ]; then
  [ -x "$flips_src/build.sh" ] || { echo "no Flips sources at $flips_src" >&2; exit 1; }
  mkdir -p "$(dirname "$flips")"
  "$flips_src/build.sh" "$flips"
fi
work=$(mktemp -d /tmp/quillet-diff-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT

python3 - "$quillet" "$flips" "$work" <<'PY'
import os, random, subprocess, sys, time
quillet, flips, work = sys.argv[1:4]
rng = random.Random(11)

def scattered():
    a = bytearray(rng.randbytes(16 << 20)); b = bytearray(a)
    for _ in range(2000):
        at, n = rng.randrange(len(b) - 64), rng.randint(1, 40)
        b[at:at + n] = rng.randbytes(n)
    return a, b

def half():
    a = bytearray(rng.randbytes(4 << 20)); b = bytearray(a)
    for i in range(len(b)):
        if rng.random() < 0.5: b[i] = (b[i] + rng.randint(1, 255)) & 0xFF
    return a, b

def small(kind):
    size = rng.choice([1000, 30000, 200000, 1 << 20])
    a = bytearray(rng.randbytes(size) if kind % 2 else bytes(rng.choice([0, 0xFF]) for _ in range(size)))
    b = bytearray(a)
    for _ in range(rng.randint(1, 400)):
        at, n = rng.randrange(size), rng.randint(1, rng.choice([4, 40, 400, 5000]))
        fill = rng.random()
        piece = bytes([rng.randrange(256)]) * n if fill < 0.4 else rng.randbytes(n)
        b[at:at + n] = piece[:max(0, size - at)]
    if kind % 3 == 0: b += bytes(rng.randint(1, 5000)) + rng.randbytes(rng.randint(0, 50))
    return a, b

def best_ms(command):
    best = None
    for _ in range(5):
        start = time.perf_counter()
        subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
        spent = (time.perf_counter() - start) * 1000
        best = spent if best is None else min(best, spent)
    return best

def compare(name, a, b, timed):
    pa, pb = os.path.join(work, "a"), os.path.join(work, "b")
    ours, theirs, target = (os.path.join(work, n) for n in ("ours.ips", "flips.ips", "target"))
    open(pa, "wb").write(a); open(pb, "wb").write(b)
    ours_cmd = [quillet, "diff", pa, pb, "-o", ours]
    flips_cmd = [flips, "--create", "--ips", pa, pb, theirs]
    times = (best_ms(ours_cmd), best_ms(flips_cmd)) if timed else None
    if not timed:
        subprocess.run(ours_cmd, check=True); subprocess.run(flips_cmd, check=True, stdout=subprocess.DEVNULL)
    open(target, "wb").write(a)
    subprocess.run([quillet, "apply", ours, target], check=True)
    if open(target, "rb").read() != bytes(b): sys.exit("FAIL: %s: our patch does not make the modified file" % name)
    return times, os.path.getsize(ours), os.path.getsize(theirs)

print("%-10s %12s %12s %12s %12s %10s" % ("pair", "quillet ms", "flips ms", "quillet B", "flips B", "smaller by"))
larger = 0
for name, make in (("scattered", scattered), ("half", half)):
    (tq, tf), sq, sf = compare(name, *make(), True)
    print("%-10s %12.1f %12.1f %12d %12d %10d" % (name, tq, tf, sq, sf, sf - sq))
    larger += sq > sf
total_q = total_f = 0
smaller = 0
for kind in range(30):
    _, sq, sf = compare("random %d" % kind, *small(kind), False)
    total_q += sq; total_f += sf; smaller += sq < sf; larger += sq > sf
print("%-10s %12s %12s %12d %12d %10d   (30 pairs; smaller on %d, larger on %d)"
      % ("random", "", "", total_q, total_f, total_f - total_q, smaller, larger))
if larger: sys.exit("FAIL: a patch larger than Flips' on %d pair(s)" % larger)
PY
