#!/usr/bin/env python3
"""Reads the frame-by-frame dumps of a scene benchmark run under callgrind with BENCH_FRAME_RANGE
(see bench/content_run.h: each dump holds the main thread's instructions of one frame, labelled
"run R frame F") and tells which frames do more work and where: each frame's instructions by
stage (Update, the draw, the collector step, the end of the frame, the rest of the loop), their
spread, the frames of most instructions and, against the median frame, the routines that hold
their extra. With a frame trace of the same scene (BENCH_FRAME_TRACE, from a plain run: the game
is deterministic, so frame F does the same work in every run) it also sets the times beside the
instructions: how much of the time's spread the work explains.

usage: bench/frame_costs.py [--top PERCENT] [--trace TRACE] [--routines N] DUMP...

Run it as, for example (the frames of a scene's fill are 1-60, the measured ones follow):
  BENCH_FRAMES=300 BENCH_FRAME_RANGE=61-360 valgrind --tool=callgrind --collect-atstart=no \\
      --instr-atstart=no \\
      --callgrind-out-file=/tmp/costs/cg.%p build/release/bin/bench_hazards_crowd \\
      --benchmark_filter=BM_HazardsCrowd
  bench/frame_costs.py /tmp/costs/cg.*"""
import argparse
import re
import statistics
import sys

from frame_trace import correlation  # the script's own folder is first on the path

# The frame's stages, by the routine that runs each (its inclusive cost); what the frame spends
# outside them is "rest" (the loop's own work, the audio tick, the frame's begin).
STAGES = [("update", "Run_Update"), ("draw", "Run_FrameDraw"), ("collector", "GC_Collect"),
          ("end of frame", "GR_D3D_EndFrame")]
LABEL = re.compile(r"run (\d+) frame (\d+)")


def parse_dump(path):
    """(run, frame, total, self cost by routine, inclusive cost by routine) of one dump; None for a
    dump without a frame's label (the one callgrind writes at the end of the program)."""
    names = {}  # compressed id -> routine name, for fn= and cfn=
    label = None
    total = 0
    self_cost = {}
    calls_out = {}  # routine -> {callee: inclusive cost of the calls}
    positions = 1
    current = None
    callee = None
    after_calls = False

    def name_of(text):
        text = text.strip()
        if text.startswith("("):
            end = text.index(")")
            key = text[1:end]
            if end + 1 < len(text):
                names[key] = text[end + 1:].strip()
            return names[key]
        return text

    with open(path, errors="replace") as dump:
        for line in dump:
            if not line or line[0] == "#":
                continue
            first = line[0]
            if first.isdigit() or first in "+-*":
                fields = line.split()
                cost = int(fields[positions]) if len(fields) > positions else 0
                if after_calls:
                    calls = calls_out.setdefault(current, {})
                    calls[callee] = calls.get(callee, 0) + cost
                    after_calls = False
                else:
                    self_cost[current] = self_cost.get(current, 0) + cost
                continue
            if line.startswith("fn="):
                current = name_of(line[3:])
            elif line.startswith("cfn="):
                callee = name_of(line[4:])
            elif line.startswith("calls="):
                after_calls = True
            elif line.startswith("desc: Trigger:"):
                match = LABEL.search(line)
                if match:
                    label = (int(match.group(1)), int(match.group(2)))
            elif line.startswith("positions:"):
                positions = len(line.split()) - 1
            elif line.startswith("totals:") or line.startswith("summary:"):
                total = int(line.split()[1])
    if label is None:
        return None
    inclusive = dict(self_cost)
    for caller, callees in calls_out.items():
        for target, cost in callees.items():
            if target != caller:
                inclusive[caller] = inclusive.get(caller, 0) + cost
    return label[0], label[1], total, self_cost, inclusive


def stage_costs(inclusive, total):
    costs = {}
    for stage, routine in STAGES:
        costs[stage] = sum(c for name, c in inclusive.items() if name.split("(")[0].split("<")[0] == routine)
    costs["rest"] = total - sum(costs.values())
    return costs


def percentile(ordered, p):
    return ordered[min(len(ordered) - 1, len(ordered) * p // 100)]


def read_trace(path):
    times = {}
    with open(path) as trace:
        for line in trace:
            fields = line.split()
            if line.startswith("#") or len(fields) < 3:
                continue
            times.setdefault(int(fields[1]), []).append(float(fields[2]))
    return {frame: statistics.median(t) for frame, t in times.items()}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--top", type=float, default=2.0, help="the heavy frames: this top percentage")
    parser.add_argument("--trace", help="a frame trace of the same scene, for the times")
    parser.add_argument("--routines", type=int, default=20, help="routines listed")
    parser.add_argument("--profile", metavar="PATTERN",
                        help="also list the routines matching this regular expression by their mean cost a frame")
    parser.add_argument("dumps", nargs="+")
    args = parser.parse_args()

    frames = {}
    for path in args.dumps:
        parsed = parse_dump(path)
        if parsed is not None:
            run, frame, total, self_cost, inclusive = parsed
            frames[(run, frame)] = (total, self_cost, inclusive, stage_costs(inclusive, total))
    if not frames:
        sys.exit("no dump holds a frame's label ('run R frame F'): was BENCH_FRAME_RANGE set?")

    keys = sorted(frames)
    median = statistics.median(frames[k][0] for k in keys)
    # A frame of more than twice the median's work does something once (a shader compiled on first
    # use): named here, then left out of the spread, which is that of the frames that repeat.
    once = [k for k in keys if frames[k][0] > 2 * median]
    for k in once:
        print(f"run {k[0]} frame {k[1]}: {frames[k][0] / 1e6:.3f} M instructions, {frames[k][0] / median:.1f} x the "
              f"median frame: left out of the spread")
    totals = [frames[k][0] for k in keys if k not in once]
    ordered = sorted(totals)
    print(f"{len(totals)} frames; instructions a frame: median {median / 1e6:.3f} M, p99 "
          f"{percentile(ordered, 99) / 1e6:.3f} M ({percentile(ordered, 99) / median:.3f} x), max "
          f"{ordered[-1] / 1e6:.3f} M, coefficient of variation {statistics.pstdev(totals) / statistics.fmean(totals):.4f}")
    runs = sorted({r for r, _ in keys})
    for a, b in zip(runs, runs[1:]):
        common = [f for r, f in keys if r == a and (b, f) in frames]
        if len(common) > 2:
            print(f"runs {a} and {b}: same-frame correlation of instructions "
                  f"{correlation([frames[(a, f)][0] for f in common], [frames[(b, f)][0] for f in common]):.3f} "
                  f"over {len(common)} frames")

    stages = [s for s, _ in STAGES] + ["rest"]
    medians = {s: statistics.median(frames[k][3][s] for k in keys) for s in stages}
    print("median frame by stage (M): " + ", ".join(f"{s} {medians[s] / 1e6:.3f}" for s in stages))

    count = max(1, round(len(keys) * args.top / 100))
    heavy = sorted((k for k in keys if k not in once), key=lambda k: frames[k][0], reverse=True)[:count]
    print(f"\nthe {count} frames of most instructions, M (each stage's excess over its median in brackets):")
    print("run frame total " + " ".join(stages))
    for k in heavy:
        costs = frames[k][3]
        print(f"{k[0]} {k[1]} {frames[k][0] / 1e6:.3f} " + " ".join(
            f"{costs[s] / 1e6:.3f}({(costs[s] - medians[s]) / 1e6:+.3f})" for s in stages))

    # The routines that hold the heavy frames' extra: their mean cost in the heavy frames against
    # their median over all frames.
    for title, index in (("inclusive", 2), ("self", 1)):
        names = set()
        for k in heavy:
            names.update(frames[k][index])
        excess = []
        for name in names:
            typical = statistics.median(frames[k][index].get(name, 0) for k in keys)
            # The frame's callers (the loop, the runner, main) hold all of it: left out.
            if index == 2 and typical >= 0.95 * median:
                continue
            mean_heavy = statistics.fmean(frames[k][index].get(name, 0) for k in heavy)
            excess.append((mean_heavy - typical, typical, mean_heavy, name))
        excess.sort(reverse=True)
        print(f"\nroutines by their {title} excess in those frames (K instructions: heavy mean, median frame, excess):")
        for difference, typical, mean_heavy, name in excess[: args.routines]:
            print(f"  {mean_heavy / 1e3:10.1f} {typical / 1e3:10.1f} {difference / 1e3:+10.1f}  {name[:150]}")

    if args.profile:
        pattern = re.compile(args.profile)
        ordinary = [k for k in keys if k not in once]
        names = set()
        for k in ordinary:
            names.update(n for n in frames[k][2] if pattern.search(n))
        rows = sorted(((statistics.fmean(frames[k][2].get(n, 0) for k in ordinary),
                        statistics.fmean(frames[k][1].get(n, 0) for k in ordinary), n) for n in names), reverse=True)
        print(f"\nroutines matching {args.profile!r}, mean K instructions a frame over {len(ordinary)} frames "
              f"(inclusive, self):")
        for inclusive, self_cost, name in rows[: args.routines]:
            print(f"  {inclusive / 1e3:10.1f} {self_cost / 1e3:10.1f}  {name[:150]}")

    if args.trace:
        times = read_trace(args.trace)
        common = [k for k in keys if k[1] in times and k not in once]
        if common:
            t = [times[k[1]] for k in common]
            n = [frames[k][0] for k in common]
            print(f"\nwith the trace's times ({len(set(k[1] for k in common))} frames in both): correlation of a "
                  f"frame's time (median of the trace's runs) and its instructions {correlation(t, n):.2f}")
            tm = statistics.median(t)
            to = sorted(t)
            print(f"time: coefficient of variation {statistics.pstdev(t) / statistics.fmean(t):.3f}; instructions "
                  f"{statistics.pstdev(n) / statistics.fmean(n):.4f}")
            print(f"time: median {tm:.3f} ms, p99 {percentile(to, 99):.3f} ms ({percentile(to, 99) / tm:.2f} x); "
                  f"instructions: p99 {percentile(sorted(n), 99) / statistics.median(n):.2f} x the median")
            heavy_times = [times[k[1]] for k in heavy if k[1] in times]
            if heavy_times:
                print(f"the heavy frames' times: median {statistics.median(heavy_times):.3f} ms "
                      f"(their rank among the trace's frames: "
                      + ", ".join(str(sum(1 for x in to if x < times[k[1]]) * 100 // len(to)) + " %"
                                  for k in heavy if k[1] in times) + ")")


if __name__ == "__main__":
    main()
