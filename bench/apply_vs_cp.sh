#!/usr/bin/env bash
# Times `quillet apply` against `cp` of the same target, and reports the peak memory of the
# apply beside the patch's size. Two cases:
#   scattered: a 16 MiB target, about 2000 records of 1..300 bytes and four zero runs of
#              64..320 KiB (the apply should take less time than cp);
#   dense:     a 4 MiB target with about 33000 records changing half its bytes (at most 1.5x cp).
# Usage: bench/apply_vs_cp.sh [path/to/quillet]   (default: the release build in out/)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
quillet=${1:-}
if [ -z "$quillet" ]; then
  command -v /usr/bin/time >/dev/null || { echo "needs GNU time (/usr/bin/time)" >&2; exit 1; }
  for candidate in "$root/out/bin/quillet" "$root/out/build/release/tools/quillet"; do
    [ -x "$candidate" ] && quillet=$candidate && break
  done
fi
[ -x "${quillet:-}" ] || { echo "no quillet binary; run scripts/build or pass its path" >&2; exit 1; }
work=$(mktemp -d /tmp/quillet-apply-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT

python3 - "$quillet" "$work" <<'PY'
import os, random, statistics, struct, subprocess, sys, time
quillet, work = sys.argv[1], sys.argv[2]
rng = random.Random(1)

def record(off, data): return struct.pack('>I', off)[1:] + struct.pack('>H', len(data)) + data
def run(off, n, v): return struct.pack('>I', off)[1:] + b'\0\0' + struct.pack('>HB', n, v)

def program(records):
    image = bytes(rng.getrandbits(8) for _ in range(65536)).replace(b'PATCH', b'PATCX') + b'\0\0\0\0'
    return b'MZ' + image + b'PATCH' + records + b'EOF'

def scattered():
    size = 16 << 20
    parts, step = [], size // 2000
    for i in range(2000):
        n = rng.randint(1, 300)
        parts.append(record(i * step + rng.randrange(step - n), rng.randbytes(n)))
    for r in range(4):
        length, off = rng.randint(64, 320) * 1024, (r * 4 + 1) << 20
        for done in range(0, length, 65535):
            parts.append(run(off + done, min(65535, length - done), 0))
    return size, b''.join(parts)

def dense():
    size = 4 << 20
    parts, step = [], size // 33000
    for i in range(33000):
        n = rng.randint(1, step - 1) if step > 1 else 1
        n = min(n * 2 // 2, 126)
        parts.append(record(i * step, rng.randbytes(min(n, step - 1))))
    return size, b''.join(parts)

def timed(argv):
    # Wall clock and the child's own CPU time (user + system), after the page cache has been
    # written back so neither command waits for the other's writes.
    os.sync()
    start = time.perf_counter()
    child = subprocess.Popen(argv, stdout=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    elapsed = time.perf_counter() - start
    if status != 0: raise SystemExit(f"{argv[0]} failed: {status}")
    return elapsed, usage.ru_utime + usage.ru_stime

def peak_kib(argv):
    # GNU time reports the child's own high-water mark (a forking parent's pages do not count).
    out = subprocess.run(['/usr/bin/time', '-f', '%M'] + argv, stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE, text=True, check=True)
    return int(out.stderr.strip().splitlines()[-1])

runs = 15
baseline_kib = peak_kib([quillet, 'list', '--help'])
for name, (size, records) in (('scattered', scattered()), ('dense', dense())):
    target = os.path.join(work, name + '.bin')
    with open(target, 'wb') as out: out.write(rng.randbytes(size))
    patch = os.path.join(work, name + '.exe')
    with open(patch, 'wb') as out: out.write(program(records))
    cp_times, apply_times, cp_cpu, apply_cpu, peaks = [], [], [], [], []
    for i in range(runs):
        copy = os.path.join(work, 'copy.bin')
        if os.path.exists(copy): os.remove(copy)
        wall, cpu = timed(['cp', target, copy])
        cp_times.append(wall); cp_cpu.append(cpu)
        fresh = os.path.join(work, 'fresh.bin')
        subprocess.run(['cp', target, fresh], check=True)
        wall, cpu = timed([quillet, 'apply', patch, fresh])
        apply_times.append(wall); apply_cpu.append(cpu)
    subprocess.run(['cp', target, fresh], check=True)
    peaks.append(peak_kib([quillet, 'apply', patch, fresh]))
    cp_t, apply_t = statistics.median(cp_times), statistics.median(apply_times)
    cp_c, apply_c = statistics.median(cp_cpu), statistics.median(apply_cpu)
    patch_kib = len(records) / 1024
    print(f"{name}: target {size >> 20} MiB, patch {patch_kib:.0f} KiB; "
          f"wall: cp {cp_t * 1000:.2f} ms, apply {apply_t * 1000:.2f} ms ({apply_t / cp_t:.2f}x cp); "
          f"cpu: cp {cp_c * 1000:.2f} ms, apply {apply_c * 1000:.2f} ms ({apply_c / cp_c:.2f}x); "
          f"peak RSS {max(peaks)} KiB = idle {baseline_kib} KiB + {max(peaks) - baseline_kib} KiB "
          f"(limit: patch {patch_kib:.0f} KiB + 1 MiB = {patch_kib + 1024:.0f} KiB besides the rollback copy, "
          f"which sits in 2 MiB blocks on large pages)")
PY
