#!/usr/bin/env python3
"""Reads a scene benchmark's frame events (BENCH_FRAME_EVENTS, see bench/content_run.h) and says what
the slowest frames hold that the median frames do not: for every column, its mean over the slowest
1 % and 5 % of frames beside the frames between the 40th and 60th percentile of time, and its
correlation with the frame's time; the spread of the fixed work timed after each frame beside the
frames'; then the frames' times by the collector's kind of call, by
migrations and by switches.

usage: bench/frame_events.py EVENTS"""
import statistics
import sys

from frame_trace import correlation


def read(path):
    columns, frames = None, []
    with open(path) as events:
        for number, line in enumerate(events, 1):
            if line.startswith("#"):
                names = line[1:].split()
                if columns is not None and names != columns:
                    sys.exit(f"{path}:{number}: the columns changed within the file")
                columns = names
                continue
            if columns is None:
                sys.exit(f"{path}:{number}: a frame before the header of column names")
            fields = line.split()
            if len(fields) != len(columns):
                sys.exit(f"{path}:{number}: {len(fields)} fields under {len(columns)} columns")
            frames.append({name: float(value) for name, value in zip(columns, fields)})
    if not frames:
        sys.exit(f"{path}: no frames")
    return columns, frames


def spread(times):
    ordered = sorted(times)
    return statistics.median(ordered), ordered[len(ordered) * 99 // 100]


def by_group(title, frames, key):
    groups = {}
    for frame in frames:
        groups.setdefault(key(frame), []).append(frame["ms"])
    slow_line = sorted(f["ms"] for f in frames)[len(frames) * 95 // 100]
    print(f"\nframes by {title}: group, frames, median ms, p99 ms, share of the group in the slowest 5 %")
    for name in sorted(groups):
        times = groups[name]
        median, p99 = spread(times)
        slow = sum(1 for t in times if t >= slow_line)
        print(f"  {name}: {len(times)}, {median:.3f}, {p99:.3f}, {100 * slow / len(times):.1f} %")


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    columns, frames = read(sys.argv[1])
    for run in sorted({f["run"] for f in frames}):
        median, p99 = spread([f["ms"] for f in frames if f["run"] == run])
        print(f"run {int(run)}: median {median:.3f} ms, p99 {p99:.3f} ms")
    ordered = sorted(frames, key=lambda f: f["ms"])
    n = len(ordered)
    groups = [("slowest 1 %", ordered[n * 99 // 100:]), ("slowest 5 %", ordered[n * 95 // 100:]),
              ("40-60th pct", ordered[n * 40 // 100: n * 60 // 100]), ("fastest 5 %", ordered[: n * 5 // 100])]
    print(f"\n{'column':>14} " + " ".join(f"{name:>12}" for name, _ in groups) + "  corr. with ms")
    times = [f["ms"] for f in frames]
    for column in columns:
        if column in ("run", "frame", "start_s", "end_s", "cpu_start", "cpu_end", "heap_top_kb"):
            continue
        means = [statistics.fmean(f[column] for f in group) for _, group in groups]
        print(f"{column:>14} " + " ".join(f"{m:12.3f}" for m in means) +
              f"  {correlation(times, [f[column] for f in frames]):6.2f}")
    # The fixed work timed after each frame: the machine's own spread, beside the frames'.
    median, p99 = spread(times)
    print(f"\nspread, p99 / median: frames {p99 / median:.2f} ({median:.3f} / {p99:.3f} ms)", end="")
    for column in ("probe_alu_us", "probe_mem_us"):
        if column in columns:
            m, p = spread([f[column] for f in frames])
            print(f", {column} {p / m:.2f} ({m:.1f} / {p:.1f} us)", end="")
    print()
    if "gc_gen" in columns:
        by_group("the collector's call (generation, new pass, ran to end)", frames,
                 lambda f: f"gen {int(f['gc_gen'])} new {int(f['gc_new'])} end {int(f['gc_to_end'])}")
    if "migrations" in columns:
        by_group("migrations in the frame", frames, lambda f: min(int(f["migrations"]), 3))
        by_group("processor changed over the frame", frames, lambda f: int(f["cpu_start"] != f["cpu_end"]))
    if "vcsw" in columns:
        by_group("voluntary switches (capped at 30)", frames, lambda f: min(int(f["vcsw"]) // 5 * 5, 30))
        by_group("involuntary switches (capped at 3)", frames, lambda f: min(int(f["ivcsw"]), 3))
    if "minflt" in columns:
        by_group("minor page faults (by 50)", frames, lambda f: min(int(f["minflt"]) // 50 * 50, 200))
    if "voice_changes" in columns:
        by_group("voice record changes (by 50)", frames, lambda f: min(int(f["voice_changes"]) // 50 * 50, 300))


if __name__ == "__main__":
    main()
