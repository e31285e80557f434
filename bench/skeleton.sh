#!/usr/bin/env bash
# Skeleton instances in one run: bench_skeleton_instances (200 skeletons of 30 bones and 20 region and
# mesh attachments, two animations on two tracks, posed and drawn a frame into 640x360), then LÖVE
# 11.4's scene (bench/love_skeleton: the same pose solved in Lua, one Mesh per skeleton) three times,
# headless on SDL's offscreen driver; prints the load average first and last. Arguments go to the
# engine's program (e.g. --benchmark_repetitions=3).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps"
"$root/scripts/build" release bench_skeleton_instances >/dev/null
export SDL_VIDEODRIVER="${SDL_VIDEODRIVER:-offscreen}"
export SDL_AUDIODRIVER=dummy
uptime
"$root/build/release/bin/bench_skeleton_instances" "$@"
for run in 1 2 3; do love "$root/bench/love_skeleton"; done
uptime
