#!/usr/bin/env bash
# The particle scene in one run: bench_sprite_draw's particle cases (10,000 live particles of a
# built-in shape, then of a sprite, updated and drawn at 640x360), then LÖVE 11.4's ParticleSystem of
# 10,000 with the same texture three times, both headless on SDL's offscreen driver; prints the load
# average first and last.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps"
"$root/scripts/build" release >/dev/null
export SDL_VIDEODRIVER="${SDL_VIDEODRIVER:-offscreen}"
export SDL_AUDIODRIVER=dummy
uptime
"$root/build/release/bin/bench_sprite_draw" --benchmark_filter=Particle "$@"
for run in 1 2 3; do love "$root/bench/love_particles"; done
uptime
