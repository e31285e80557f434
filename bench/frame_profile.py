#!/usr/bin/env python3
"""Sets a profile's samples of the main thread into the frames of a scene benchmark's frame events
(BENCH_FRAME_EVENTS, see bench/content_run.h) and says where the slowest frames' extra time goes:
the samples a frame of the slowest 5 % (or 1 %) holds against a frame between the 40th and 60th
percentile of time, kernel and user apart, by routine.

The profile: `perf record -k CLOCK_MONOTONIC -e cpu-clock -F 20000 -t <main thread>` (or the whole
program: only the main thread's samples are read), then
`perf script -F tid,time,ip,sym,dso --hide-call-graph -i perf.data > samples.txt`.

usage: bench/frame_profile.py EVENTS SAMPLES [TOP]"""
import bisect
import collections
import statistics
import sys


def read_frames(path):
    columns, frames = None, []
    with open(path) as events:
        for line in events:
            if line.startswith("#"):
                columns = line[1:].split()
                continue
            frames.append(dict(zip(columns, map(float, line.split()))))
    frames.sort(key=lambda f: f["start_s"])
    return frames


def read_samples(path):
    """(tid, time, routine, is_kernel) of each sample line."""
    samples = []
    with open(path) as text:
        for line in text:
            fields = line.split()
            if len(fields) < 3 or not fields[1].rstrip(":").replace(".", "").isdigit():
                continue
            tid, time = int(fields[0]), float(fields[1].rstrip(":"))
            dso = fields[-1] if fields[-1].startswith("(") else ""
            routine = " ".join(fields[3:-1]) if dso else " ".join(fields[3:])
            routine = routine.split("+0x")[0] or "?"
            kernel = "kernel" in dso or "vmlinux" in dso
            samples.append((tid, time, routine, kernel, dso.strip("()").split("/")[-1]))
    return samples


def main():
    if len(sys.argv) not in (3, 4):
        sys.exit(__doc__)
    top = int(sys.argv[3]) if len(sys.argv) == 4 else 25
    frames = read_frames(sys.argv[1])
    samples = read_samples(sys.argv[2])
    starts = [f["start_s"] for f in frames]
    # The main thread is the thread with most samples inside the frames.
    inside = collections.Counter()
    held = collections.defaultdict(list)  # frame index -> samples
    for sample in samples:
        i = bisect.bisect_right(starts, sample[1]) - 1
        if i >= 0 and sample[1] <= frames[i]["end_s"]:
            inside[sample[0]] += 1
            held[i].append(sample)
    if not inside:
        sys.exit("no sample falls inside a frame (was perf recorded with -k CLOCK_MONOTONIC?)")
    main_tid = inside.most_common(1)[0][0]
    for i in held:
        held[i] = [s for s in held[i] if s[0] == main_tid]

    order = sorted(range(len(frames)), key=lambda i: frames[i]["ms"])
    n = len(order)
    groups = {"slowest 1 %": order[n * 99 // 100:], "slowest 5 %": order[n * 95 // 100:],
              "40-60th pct": order[n * 40 // 100: n * 60 // 100]}
    print(f"main thread {main_tid}: {sum(len(held[i]) for i in held)} samples in {n} frames")

    def per_frame(indices, key):
        counts = collections.Counter()
        for i in indices:
            for s in held[i]:
                counts[key(s)] += 1
        return {k: v / len(indices) for k, v in counts.items()}

    for name, indices in groups.items():
        ms = statistics.fmean(frames[i]["ms"] for i in indices)
        count = statistics.fmean(len(held[i]) for i in indices)
        kernel = per_frame(indices, lambda s: s[3]).get(True, 0.0)
        print(f"{name}: {len(indices)} frames, {ms:.3f} ms, {count:.1f} samples a frame, kernel {kernel:.2f}")
    base = groups["40-60th pct"]
    for slow_name in ("slowest 5 %", "slowest 1 %"):
        for what, key in (("by library", lambda s: ("[k] " if s[3] else "") + s[4]),
                          ("by routine", lambda s: ("[k] " if s[3] else "") + s[2])):
            slow = per_frame(groups[slow_name], key)
            mid = per_frame(base, key)
            extra = sorted(((slow.get(k, 0) - mid.get(k, 0), k) for k in set(slow) | set(mid)), reverse=True)
            total = sum(slow.values()) - sum(mid.values())
            print(f"\n{slow_name} against the 40-60th pct, {what}: samples a frame, slow / median / extra "
                  f"(extra in all {total:.1f})")
            for diff, k in extra[:top]:
                print(f"  {slow.get(k, 0):7.2f} {mid.get(k, 0):7.2f} {diff:+7.2f}  {k}")


if __name__ == "__main__":
    main()
