#!/usr/bin/env bash
# The whole game (boot, menu, every level, the escape stage, the credits, back to the boot room) by
# its one input script, timed in the release flavour:
#   - through the test entry's frame loop (test_game's WholeGame run: unpaced, the fake clock, the
#     recording device), the figure held against 20 times real time (59,184 frames, 986 s of game
#     time at 60 steps a second, in under 49 s);
#   - through the game executable replaying the script's -playback file on SDL's offscreen driver
#     (test_game's WholeGamePlayback run: every frame drawn by Mesa's software rasteriser).
# Each run is pinned to one core (BENCH_CORE, default 0) unless BENCH_CORE is empty; the load is
# printed with the figures. Needs the release build of test_game and vosk
# (scripts/build release test_game vosk). BENCH_PLAYBACK=0 skips the executable's run.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bin="$root/build/release/bin"
for tool in "$bin/test_game" "$bin/vosk"; do
  [ -x "$tool" ] || { echo "whole_game: $tool is missing: run scripts/build release test_game vosk" >&2; exit 1; }
done
core="${BENCH_CORE-0}"
pin=()
[ -n "$core" ] && pin=(taskset -c "$core")

run() {
  local filter="$1" out
  out="$(mktemp)"
  echo "== $filter (load before: $(cut -d' ' -f1-3 /proc/loadavg))"
  /usr/bin/time -f "wall %e s, user %U s, sys %S s" "${pin[@]}" "$bin/test_game" --gtest_filter="$filter" \
    > "$out" 2>&1 || { tail -n 40 "$out"; rm -f "$out"; return 1; }
  grep -E "^whole game|^wall|\[  (PASSED|FAILED) " "$out" || true
  rm -f "$out"
  echo "   load after: $(cut -d' ' -f1-3 /proc/loadavg)"
}

run 'WholeGame.*'
[ "${BENCH_PLAYBACK:-1}" = 0 ] || run 'WholeGamePlayback.*'
