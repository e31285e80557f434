#!/usr/bin/env bash
# Sequence drawing in one run: bench_sequences_draw (1,000 graphic-track keys in nested groups a frame
# into 640x360, and the same discs through draw_sprite_ext's path), then LÖVE 11.4's scene
# (bench/love_sequence_draw: nested love.graphics transforms) three times, headless on SDL's
# offscreen driver; prints the load average first and last.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps"
"$root/scripts/build" release bench_sequences_draw >/dev/null
export SDL_VIDEODRIVER="${SDL_VIDEODRIVER:-offscreen}"
export SDL_AUDIODRIVER=dummy
uptime
"$root/build/release/bin/bench_sequences_draw" "$@"
for run in 1 2 3; do love "$root/bench/love_sequence_draw"; done
uptime
