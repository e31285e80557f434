#!/usr/bin/env python3
"""Reads a scene benchmark's frame trace (BENCH_FRAME_TRACE, see bench/content_run.h) and tells how
much of the frames' spread is the scene's own work: each run's median and 99th percentile, how a
frame's time follows the frame before it, and how the same frame reads in two runs. The game is
deterministic, so a frame that is slow for its own work is slow in every run; a correlation near 0
between runs says the slow frames are the machine's. Traces with a fourth column (the times the main
thread was taken off its processor during the frame) also get the frames' times by that count: when
interrupted frames are the slow ones, the tail is the threads that take the main thread's processor.
Traces with a fifth column (the main thread's user-mode instructions in the frame, -1 where the
processor's counter could not be opened) also get the instructions' spread beside the times' and
the frames whose instructions are in the top 2 %: a p99 frame that did more work shows there.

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
    instructions = {}  # (run, frame) -> the main thread's user-mode instructions in the frame
    with open(sys.argv[1]) as trace:
        for number, line in enumerate(trace, 1):
            if line.startswith("#"):
                print(line.strip())
                continue
            fields = line.split()
            if len(fields) not in (3, 4, 5):
                sys.exit(f"{sys.argv[1]}:{number}: expected 'run frame ms [switches [instructions]]', "
                         f"got {line.strip()!r}")
            key = (int(fields[0]), int(fields[1]))
            runs.setdefault(key[0], {})[key[1]] = float(fields[2])
            if len(fields) >= 4 and int(fields[3]) >= 0:
                interrupted[key] = int(fields[3])
            if len(fields) == 5 and int(fields[4]) >= 0:
                instructions[key] = int(fields[4])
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

    if instructions:
        work_against_time(runs, instructions)


def spread(values):
    """median, p99 and p99 / median of a list."""
    ordered = sorted(values)
    median = statistics.median(ordered)
    p99 = ordered[len(ordered) * 99 // 100]
    return median, p99, p99 / median if median else float("nan")


def work_against_time(runs, instructions):
    """How much of the frames' time spread is their work: the instructions' spread beside the times',
    how a frame's time follows its instructions, and what the heaviest frames read."""
    keys = sorted(instructions)
    times = [runs[r][f] for r, f in keys]
    counts = [instructions[k] for k in keys]
    tm, tp, tr = spread(times)
    im, ip, ir = spread(counts)
    print(f"time a frame: median {tm:.3f} ms, p99 {tp:.3f} ms ({tr:.2f} x the median)")
    print(f"instructions a frame: median {im / 1e6:.3f} M, p99 {ip / 1e6:.3f} M ({ir:.2f} x the median)")
    print(f"time against instructions, frame by frame: correlation {correlation(times, counts):.2f}")
    # A frame's time at the median rate of instructions: what its work alone would take.
    rate = statistics.median(t / c for t, c in zip(times, counts) if c > 0)
    worked = sorted(c * rate for c in counts)
    print(f"the time the frames' instructions would take at the median rate: p99 {worked[len(worked) * 99 // 100]:.3f} ms "
          f"of the measured {tp:.3f} ms")
    numbers = sorted(runs)
    for a, b in zip(numbers, numbers[1:]):
        common = [f for (r, f) in keys if r == a and (b, f) in instructions]
        if common:
            print(f"runs {a} and {b}: same-frame instruction correlation "
                  f"{correlation([instructions[(a, f)] for f in common], [instructions[(b, f)] for f in common]):.2f}")
    heavy = sorted(keys, key=lambda k: instructions[k], reverse=True)[: max(1, len(keys) // 50)]
    print(f"the {len(heavy)} frames of most instructions (top 2 %): run frame ms M-instructions")
    for r, f in heavy:
        print(f"  {r} {f} {runs[r][f]:.3f} {instructions[(r, f)] / 1e6:.3f}")


if __name__ == "__main__":
    main()
