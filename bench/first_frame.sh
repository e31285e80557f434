#!/usr/bin/env bash
# Times what a newcomer meets first: from a fresh clone with an empty compiler cache, `scripts/run`
# (install check, the optimised build of the game_bundle group, the data file from content/) up to
# the game's first frame, in a window on a virtual display (xvfb-run: -headless never runs a frame). The game records its input (-record, one record a step),
# so the first frame is the moment the record file first holds bytes; the game is then stopped.
#   bench/first_frame.sh [REPOSITORY]   (default: this clone; its committed HEAD is cloned)
# QP_JOBS sets the compile jobs, as for scripts/build. Prints the wall time and the CPU time of the
# whole run (user + sys of every child), and the machine's load (uptime) before and after.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
repository="${1:-$root}"
work="$(mktemp -d)"
game_pid=""
cleanup() {
  # xvfb-run starts the display and the game as children of its own: stop the whole group.
  if [ -n "$game_pid" ]; then kill -- -"$game_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

echo "load before: $(uptime)"
git clone -q "$repository" "$work/clone"
export CCACHE_DIR="$work/ccache"  # cold: nothing cached
record="$work/first.rec"
start=$(date +%s.%N)
setsid xvfb-run -a -s '-screen 0 1280x720x24' "$work/clone/scripts/run" -record "$record" > "$work/run.log" 2>&1 &
game_pid=$!
while [ ! -s "$record" ]; do
  if ! kill -0 "$game_pid" 2>/dev/null; then
    echo "first_frame: the run ended before its first frame:" >&2
    tail -n 30 "$work/run.log" >&2
    exit 1
  fi
  sleep 0.2
done
end=$(date +%s.%N)
kill -- -"$game_pid"
wait "$game_pid" 2>/dev/null || true
game_pid=""
echo "load after: $(uptime)"
awk -v s="$start" -v e="$end" 'BEGIN { w = e - s; printf "first frame after %d min %02d s wall\n", w / 60, w % 60 }'
echo "CPU time of the run (user, then sys, of this script and of its children):"
times
