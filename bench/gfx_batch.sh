#!/usr/bin/env bash
# The batch scene in one run: bench_gfx_batch (10,000 rotated, scaled quads a frame into 640x360, of
# one texture and with the texture changing at every quad), then LÖVE 11.4's version of the
# one-texture scene (bench/love_quads) three times, both headless on SDL's offscreen driver. Prints
# the load average first and last.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps"
"$root/scripts/build" release >/dev/null
export SDL_VIDEODRIVER="${SDL_VIDEODRIVER:-offscreen}"
export SDL_AUDIODRIVER=dummy
uptime
"$root/build/release/bin/bench_gfx_batch" "$@"
for run in 1 2 3; do love "$root/bench/love_quads"; done
uptime
