#!/usr/bin/env bash
# Runs the LÖVE version of the batch scene headless (SDL's offscreen video driver, no audio, no
# vsync) and prints its per-quad submission time and frames per second. Compare with
# build/release/bin/bench_gfx_batch on the same machine.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps"
export SDL_VIDEODRIVER="${SDL_VIDEODRIVER:-offscreen}"
export SDL_AUDIODRIVER=dummy
exec love "$root/bench/love_quads"
