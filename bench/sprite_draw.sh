#!/usr/bin/env bash
# The sprite scene in one run: bench_sprite_draw (10,000 rotated, scaled draw_sprite_ext a frame into
# 640x360, and page decoding), then LÖVE 11.4's version of the same scene (bench/love_quads), both
# headless on SDL's offscreen driver. Prints the load average first.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps"
"$root/scripts/build" release >/dev/null
export SDL_VIDEODRIVER="${SDL_VIDEODRIVER:-offscreen}"
export SDL_AUDIODRIVER=dummy
uptime
"$root/build/release/bin/bench_sprite_draw" "$@"
for run in 1 2 3; do love "$root/bench/love_quads"; done
