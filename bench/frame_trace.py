#!/usr/bin/env python3
"""Reads a scene benchmark's frame trace (BENCH_FRAME_TRACE, see bench/content_run.h) and tells how
much of the frames' spread is the scene's own work: each run's median and 99th percentile, how a
frame's time follows the frame before it, and how the same frame reads in two runs. The game is
deterministic, so a frame that is slow for its own work is slow in every run; a correlation near 0
between runs says the slow frames are the machine's. Traces with a fourth column (the times the main
thread was taken off its processor during the frame) also get the frames' times by that count: when
interrupted frames are the slow ones, the tail is the threads that take the main thread's processor.

usage: bench/frame_trace.py TRACE"""
import statistics
import sys


def correlation(a, b):
    ma, mb = statistics.fmean(a), statistics.fmean(b)
    cov = sum((x - ma) * (y - mb) for x, y in zip(a, b))
    va = sum((x - ma) ** 2 for x in a)
    vb = sum((y - mb) ** 2 for y in b)
    return cov / (va * vb) ** 0.5 if va > 0 and vb > 0 else float("nan")


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    runs = {}
    interrupted = {}  # (run, frame) -> the frame's involuntary switches
    with open(sys.argv[1]) as trace:
        for number, line in enumerate(trace, 1):
            fields = line.split()
            if len(fields) not in (3, 4):
                sys.exit(f"{sys.argv[1]}:{number}: expected 'run frame ms [switches]', got {line.strip()!r}")
            runs.setdefault(int(fields[0]), {})[int(fields[1])] = float(fields[2])
            if len(fields) == 4 and int(fields[3]) >= 0:
                interrupted[(int(fields[0]), int(fields[1]))] = int(fields[3])
    for run, frames in sorted(runs.items()):
        times = [frames[f] for f in sorted(frames)]
        ordered = sorted(times)
        print(f"run {run}: {len(times)} frames, median {statistics.median(times):.3f} ms, "
              f"p99 {ordered[len(ordered) * 99 // 100]:.3f} ms, next-frame correlation "
              f"{correlation(times[:-1], times[1:]):.2f}")
    numbers = sorted(runs)
    for a, b in zip(numbers, numbers[1:]):
        # Frames far out (a one-time stall in both runs) would decide the figure alone: left out.
        common = [f for f in runs[a] if f in runs[b] and runs[a][f] < 10 and runs[b][f] < 10]
        print(f"runs {a} and {b}: same-frame correlation "
              f"{correlation([runs[a][f] for f in common], [runs[b][f] for f in common]):.2f} "
              f"over {len(common)} frames")

    if interrupted:
        groups = [("none", 0, 0), ("1-2", 1, 2), ("3-9", 3, 9), ("10-29", 10, 29), ("30 or more", 30, 1 << 30)]
        for name, low, high in groups:
            times = sorted(runs[r][f] for (r, f), n in interrupted.items() if low <= n <= high)
            if times:
                print(f"frames interrupted {name} times: {len(times)}, median {statistics.median(times):.3f} ms, "
                      f"p99 {times[len(times) * 99 // 100]:.3f} ms")
        counts = sorted(interrupted.values())
        print(f"interruptions a frame: median {statistics.median(counts)}, mean {statistics.fmean(counts):.1f}")


if __name__ == "__main__":
    main()
