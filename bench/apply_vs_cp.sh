#!/usr/bin/env bash
# Times `quillet apply` against `cp` of the same target, against Flips (a peer patcher, built
# here from ../shared/peers/flips when present) and against the floor (bench/apply_floor.cpp:
# one write per record, the same journal on the disk, nothing more), and reports the
# peak memory of the apply. The cases, each with its goal as a ratio to cp:
#   scattered: a 16 MiB target, 2000 records of 1..300 bytes and four zero runs of 64..320 KiB
#              (goal: at most 0.25x cp);
#   dense:     a 4 MiB target with 33000 records changing half its bytes (at most 1x cp);
#   growth:    an 8 MiB target and the scattered records over 16 MiB: half of them land past its
#              end and grow it to 16 MiB (at most 1.2x cp of the 8 MiB target);
#   large:     a 256 MiB target with the scattered records (no slower against cp than before).
# Peak memory of the apply: under 4.5 MiB whatever the target's size.
# The columns marked "nf" time apply and the floor once more with every flush made a no-op by
# eatmydata (LD_PRELOAD, when the package is there), so that the engine alone reads against
# cp, which flushes nothing. That is a measurement only: the product always flushes.
# Usage: bench/apply_vs_cp.sh [path/to/quillet [path/to/apply_floor [TABLE.tsv]]]   (default: out/)
# TABLE.tsv, when given, gets the same figures one case to a line for the bench report.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
quillet=${1:-}
floor=${2:-}
tsv=${3:-}
command -v /usr/bin/time >/dev/null || { echo "needs GNU time (/usr/bin/time)" >&2; exit 1; }
if [ -z "$quillet" ]; then
  for candidate in "$root/out/bin/quillet" "$root/out/build/release/tools/quillet"; do
    [ -x "$candidate" ] && quillet=$candidate && break
  done
fi
[ -n "$floor" ] || floor=$root/out/build/release/bench/apply_floor
[ -x "${quillet:-}" ] || { echo "no quillet binary; run scripts/build or pass its path" >&2; exit 1; }
[ -x "$floor" ] || { echo "no floor program at $floor; build the release tree with benchmarks" >&2; exit 1; }
flips=$root/out/peers/flips
if [ ! -x "$flips" ] && [ -x "$root/../shared/peers/flips/build.sh" ]; then
  mkdir -p "$root/out/peers"
  "$root/../shared/peers/flips/build.sh" "$flips" || rm -f "$flips"
fi
[ -x "$flips" ] || flips=
nosync=$(ldconfig -p 2>/dev/null | awk '/libeatmydata\.so /{print $NF; exit}')
[ -n "$nosync" ] || [ ! -e /usr/lib/x86_64-linux-gnu/libeatmydata.so ] || nosync=/usr/lib/x86_64-linux-gnu/libeatmydata.so
work=$(mktemp -d /tmp/quillet-apply-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT

python3 - "$quillet" "$floor" "$flips" "$work" "$nosync" "$tsv" <<'PY'
import os, random, statistics, struct, subprocess, sys, time
quillet, floor, flips, work, nosync, tsv = sys.argv[1:7]
table = []  # one dict per case, in column order
rng = random.Random(1)
MIB = 1 << 20

def record(off, data): return struct.pack('>I', off)[1:] + struct.pack('>H', len(data)) + data
def run(off, n, v): return struct.pack('>I', off)[1:] + b'\0\0' + struct.pack('>HB', n, v)

def program(records):
    image = bytes(rng.getrandbits(8) for _ in range(65536)).replace(b'PATCH', b'PATCX') + b'\0\0\0\0'
    return b'MZ' + image + b'PATCH' + records + b'EOF'

def scattered(extent=16 * MIB):
    parts, step = [], extent // 2000
    for i in range(2000):
        n = rng.randint(1, 300)
        parts.append(record(i * step + rng.randrange(step - n), rng.randbytes(n)))
    for r in range(4):
        length, off = rng.randint(64, 320) * 1024, (r * 4 + 1) * extent // 16
        for done in range(0, length, 65535):
            parts.append(run(off + done, min(65535, length - done), 0))
    # The last byte of the extent, so a target that is shorter grows to the whole extent.
    parts.append(record(extent - 1, b'\x01'))
    return b''.join(parts)

def dense(size=4 * MIB):
    parts, step = [], size // 33000
    for i in range(33000):
        n = min(rng.randint(1, step - 1), 126)
        parts.append(record(i * step, rng.randbytes(n)))
    return b''.join(parts)

# The environment of a child whose flushes are no-ops (eatmydata), for the "nf" columns.
no_flush = dict(os.environ, LD_PRELOAD=nosync) if nosync else None

def timed(argv, env=None):
    # Wall clock and the child's own CPU time (user + system), after the page cache has been
    # written back so no command waits for another's writes.
    os.sync()
    start = time.perf_counter()
    child = subprocess.Popen(argv, stdout=subprocess.DEVNULL, env=env)
    _, status, usage = os.wait4(child.pid, 0)
    elapsed = time.perf_counter() - start
    if status != 0: raise SystemExit(f"{argv[0]} failed: {status}")
    return elapsed, usage.ru_utime + usage.ru_stime

def peak_kib(argv):
    # GNU time reports the child's own high-water mark (a forking parent's pages do not count).
    out = subprocess.run(['/usr/bin/time', '-f', '%M'] + argv, stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE, text=True, check=True)
    return int(out.stderr.strip().splitlines()[-1])

cases = [  # name, target size, records, goal (x cp), runs
    ('scattered', 16 * MIB, scattered(), 0.25, 15),
    ('dense', 4 * MIB, dense(), 1.0, 15),
    ('growth', 8 * MIB, scattered(), 1.2, 15),
    ('large', 256 * MIB, scattered(), None, 5),
]
baseline_kib = peak_kib([quillet, 'list', '--help'])
print(f"{'case':<10} {'target':>8} {'patch':>9} {'cp ms':>7} {'apply ms':>9} {'floor ms':>9} {'flips ms':>9}"
      f" {'apply/cp':>9} {'goal':>6} {'apply/floor':>12} {'apply/flips':>12} {'apply cpu/cp cpu':>17} {'peak RSS':>13}"
      f" {'apply nf ms':>12} {'floor nf ms':>12} {'apply nf/cp':>12} {'apply nf/floor nf':>18}"
      f" {'apply nf cpu/cp cpu':>20}")
for name, size, records, goal, runs in cases:
    target = os.path.join(work, name + '.bin')
    with open(target, 'wb') as out:
        for _ in range(0, size, 16 * MIB): out.write(rng.randbytes(min(16 * MIB, size)))
    patch = os.path.join(work, name + '.exe')
    with open(patch, 'wb') as out: out.write(program(records))
    ips = os.path.join(work, name + '.ips')
    with open(ips, 'wb') as out: out.write(b'PATCH' + records + b'EOF')
    fresh, copy = os.path.join(work, 'fresh.bin'), os.path.join(work, 'copy.bin')
    times = {tool: [] for tool in ('cp', 'apply', 'floor', 'flips', 'apply nf', 'floor nf')}
    cpu = {tool: [] for tool in times}
    results = {}
    for i in range(runs):
        if os.path.exists(copy): os.remove(copy)
        wall, used = timed(['cp', target, copy])
        times['cp'].append(wall); cpu['cp'].append(used)
        runs_of = [('apply', [quillet, 'apply', patch, fresh], None), ('floor', [floor, ips, fresh], None)]
        if no_flush:
            runs_of += [('apply nf', [quillet, 'apply', patch, fresh], no_flush),
                        ('floor nf', [floor, ips, fresh], no_flush)]
        for tool, argv, env in runs_of:
            subprocess.run(['cp', target, fresh], check=True)
            wall, used = timed(argv, env)
            times[tool].append(wall); cpu[tool].append(used)
            with open(fresh, 'rb') as result: results.setdefault(tool, hash(result.read()))
        if flips:
            if os.path.exists(copy): os.remove(copy)
            wall, used = timed([flips, '--apply', ips, target, copy])
            times['flips'].append(wall); cpu['flips'].append(used)
    if len(set(results.values())) != 1: raise SystemExit(f"{name}: the results disagree: {sorted(results)}")
    subprocess.run(['cp', target, fresh], check=True)
    peak = peak_kib([quillet, 'apply', patch, fresh])
    med = {tool: statistics.median(values) * 1000 if values else float('nan') for tool, values in times.items()}
    med_cpu = {tool: statistics.median(values) * 1000 if values else float('nan') for tool, values in cpu.items()}
    goal_text = f"{goal:.2f}" if goal else '-'
    print(f"{name:<10} {size // MIB:>5} MiB {len(records) / 1024:>5.0f} KiB {med['cp']:>7.2f} {med['apply']:>9.2f}"
          f" {med['floor']:>9.2f} {med['flips']:>9.2f} {med['apply'] / med['cp']:>9.2f} {goal_text:>6}"
          f" {med['apply'] / med['floor']:>12.2f} {med['apply'] / med['flips']:>12.2f}"
          f" {med_cpu['apply'] / med_cpu['cp']:>17.2f} {peak / 1024:>8.1f} MiB"
          f" {med['apply nf']:>12.2f} {med['floor nf']:>12.2f} {med['apply nf'] / med['cp']:>12.2f}"
          f" {med['apply nf'] / med['floor nf']:>18.2f} {med_cpu['apply nf'] / med_cpu['cp']:>20.2f}")
    table.append({'case': name, 'target MiB': size // MIB, 'patch KiB': round(len(records) / 1024),
                  'cp ms': med['cp'], 'apply ms': med['apply'], 'floor ms': med['floor'], 'Flips ms': med['flips'],
                  'apply / cp': med['apply'] / med['cp'], 'goal for apply / cp': goal_text,
                  'apply / floor': med['apply'] / med['floor'], 'apply / Flips': med['apply'] / med['flips'],
                  'apply CPU / cp CPU': med_cpu['apply'] / med_cpu['cp'], 'apply peak RSS MiB': peak / 1024,
                  'apply nf ms': med['apply nf'], 'floor nf ms': med['floor nf'],
                  'apply nf / cp': med['apply nf'] / med['cp'], 'apply nf / floor nf': med['apply nf'] / med['floor nf'],
                  'apply nf CPU / cp CPU': med_cpu['apply nf'] / med_cpu['cp']})
    os.remove(target)
if tsv:
    with open(tsv, 'w') as out:
        out.write('\t'.join(table[0]) + '\n')
        for row in table:
            out.write('\t'.join(f"{v:.2f}" if isinstance(v, float) else str(v) for v in row.values()) + '\n')
print(f"(wall-clock medians; peak RSS of the whole apply process, {baseline_kib / 1024:.1f} MiB of it the idle "
      f"program; goal for peak RSS: under 4.5 MiB)")
print("(nf: the same programs with every flush made a no-op by eatmydata, a measurement of the engine alone, "
      + ("never a mode of the product)" if no_flush else "not measured: eatmydata is not installed)"))
PY
